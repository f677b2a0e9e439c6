/*
 * Runs a screen capture as a chain of steps: start asks for the window to hide, a timer leads to
 * the grab and the overlay, the overlay's closed signal leads to the crop, and a saved file leads
 * to OCR. Writing and reading run in m_pool and post their results back as queued calls, so the
 * outcome is handled on the controller's own thread. Exceptions from the grab, the crop and the
 * engine's run end in a failed signal, after the window has been asked back.
 */
#include "controllers/capture_controller.h"

#include "base/console.h"
#include "document/image_io.h"
#include "ocr/ocr_service.h"
#include "platform/screenshot_capture.h"
#include "widgets/screenshot_window.h"

#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QTimer>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// Long enough for the hidden window to leave the screen before it is grabbed.
constexpr int kScreenGrabDelayMs = 300;
// Lets the window paint the capture before OCR blocks it.
constexpr int kOcrDelayMs = 50;

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

QString corners(int a, int b, int c, int d)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(a).arg(b).arg(c).arg(d);
}

}  // namespace

CaptureController::CaptureController(OcrService& ocr, QObject* parent) : QObject(parent), m_ocr(ocr)
{
    // One thread takes the tasks in the order they were queued, so a write and a reading never
    // overlap.
    m_pool.setMaxThreadCount(1);
}

void CaptureController::setScreenGrab(std::function<ScreenGrab()> grab)
{
    m_grab = std::move(grab);
}

ScreenshotWindow* CaptureController::overlay() const
{
    return m_overlay;
}

void CaptureController::start()
{
    emit started();

    // A new capture replaces an overlay that is somehow still around.
    if (ScreenshotWindow* old = m_overlay) {
        // deleteLater leaves the old overlay alive until the event loop gets to it; a late closed
        // signal from it would run onOverlayClosed against the new overlay.
        disconnect(old, nullptr, this, nullptr);
        old->deleteLater();
        m_overlay = nullptr;
    }

    emit windowHideRequested();
    QTimer::singleShot(kScreenGrabDelayMs, this, &CaptureController::grabAndShowOverlay);
}

void CaptureController::grabAndShowOverlay()
{
    try {
        ScreenGrab grab = m_grab();
        if (grab.pixmap.isNull())
            throw std::runtime_error("屏幕图像为空");
        m_screenPixmap = grab.pixmap;
        auto* overlay = new ScreenshotWindow(grab.pixmap, grab.origin);
        m_overlay = overlay;
        // A top-level window of its own; it goes with the window (this controller's
        // parent) at the latest.
        connect(this, &QObject::destroyed, overlay, &QObject::deleteLater);
        connect(overlay, &ScreenshotWindow::closed, this, &CaptureController::onOverlayClosed);
        overlay->show();
    } catch (const std::exception& e) {
        // The window is hidden at this point: it must come back, and say why nothing happened.
        m_screenPixmap = QPixmap();
        console_line(QStringLiteral("[截图ERROR] 截屏失败: ") + what(e));
        emit windowRestoreRequested();
        emit failed(QStringLiteral("截屏失败: %1").arg(what(e)));
    }
}

// No rectangle means that nothing was marked or the overlay is already gone, and the capture ends
// without a failed signal. On both paths the grabbed screen is released and the window is asked
// back first, so a failure in the crop is reported with the window in view.
void CaptureController::onOverlayClosed()
{
    ScreenshotWindow* overlay = m_overlay;
    const std::optional<CaptureRect> rect = overlay ? overlay->captureRect() : std::nullopt;
    const QPoint origin = overlay ? overlay->winOffset() : QPoint();
    if (overlay)
        overlay->deleteLater();
    m_overlay = nullptr;

    if (!rect) {
        m_screenPixmap = QPixmap();
        emit windowRestoreRequested();
        debug_line(QStringLiteral("[截图] 已取消"));
        return;
    }

    const QPixmap pixmap = std::exchange(m_screenPixmap, QPixmap());
    emit windowRestoreRequested();

    try {
        if (pixmap.isNull())
            throw std::runtime_error("没有屏幕图像");
        // The mark is in logical units and the pixmap in physical pixels, so captureCropRect gets
        // both sizes. With no screen listed, the pixmap gives the logical size: 3840x2160 pixels
        // at ratio 2 make 1920x1080.
        const QScreen* screen = QGuiApplication::screens().value(0);
        const QSize logical = screen ? screen->geometry().size() : pixmap.deviceIndependentSize().toSize();
        const QRect crop = captureCropRect(*rect, origin, pixmap.size(), logical);
        debug_line(QStringLiteral("[截图] 逻辑坐标: ") + corners(rect->left, rect->top, rect->right, rect->bottom));
        // x + width is the edge just past the last pixel: a crop at (100, 50) of 300x200 is logged
        // as (100, 50, 400, 250).
        debug_line(QStringLiteral("[截图] 物理像素: ")
            + corners(crop.x(), crop.y(), crop.x() + crop.width(), crop.y() + crop.height()));
        if (crop.width() <= 0 || crop.height() <= 0)
            throw std::runtime_error("截图区域为空");

        // The crop and the PNG take a screen-sized picture a while: off the UI thread, which
        // keeps the QPixmap (its conversion belongs there).
        const QImage shot = pixmap.toImage();
        const QString path = screenshotCapturePath();
        m_pool.start([this, shot, crop, path] {
            QString error;
            try {
                QImage image = shot.copy(crop);
                if (image.isNull())
                    throw std::runtime_error("无法裁剪屏幕图像");
                image.setDevicePixelRatio(1.0);
                image = image_io::to_rgb(image);
                image_io::write_frames(path, QStringLiteral(".png"), {image});
            } catch (const std::exception& e) {
                // An exception must not leave a pool task, as it would end the program; its text
                // carries the failure to the queued call instead.
                error = what(e);
            }
            QMetaObject::invokeMethod(
                this, [this, path, error] { onCaptureWritten(path, error); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        onCaptureWritten({}, what(e));
    }
}

void CaptureController::onCaptureWritten(const QString& path, const QString& error)
{
    if (!error.isEmpty()) {
        console_line(QStringLiteral("[截图ERROR] ") + error);
        emit failed(QStringLiteral("截图没有保存: %1").arg(error));
        return;
    }
    m_imagePath = path;
    debug_line(QStringLiteral("[截图] 已保存: ") + path);
    emit captureSaved(path);
    QTimer::singleShot(kOcrDelayMs, this, [this] { readText(m_imagePath); });
}

void CaptureController::readText(const QString& path)
{
    // Fetched before the task is queued; the task keeps the bare pointer, so the engine must live
    // until the task ends.
    OcrEngine* engine = m_ocr.engine();
    if (!engine) {
        console_line(QStringLiteral("[截图] OCR引擎不可用，跳过识别"));
        emit failed(QStringLiteral("OCR引擎不可用，截图中的文字没有识别"));
        return;
    }
    // Read on a thread of its own: a large capture takes the engine a while.
    m_pool.start([this, path, engine] {
        QStringList texts;
        QString error;
        try {
            // The engine is shared, so the lock covers the whole run; it is taken on the pool
            // thread, so waiting for another user of the engine does not block the UI.
            const std::lock_guard<std::mutex> hold(m_ocr.mutex());
            texts = captureOcrTexts(captureAnswerFrom(engine->run(path)));
        } catch (const std::exception& e) {
            error = what(e);
        }
        QMetaObject::invokeMethod(
            this, [this, texts, error] { onTextRead(texts, error); }, Qt::QueuedConnection);
    });
}

// The error is tested before the lines, because a failed run also arrives with no lines and would
// otherwise pass for a picture without text.
void CaptureController::onTextRead(const QStringList& texts, const QString& error)
{
    if (!error.isEmpty()) {
        console_line(QStringLiteral("[截图ERROR] ") + error);
        emit failed(QStringLiteral("截图文字识别失败: %1").arg(error));
        return;
    }
    debug_line(QStringLiteral("[截图] 识别到 %1 行").arg(texts.size()));

    if (texts.isEmpty())
        emit nothingRead();
    else
        emit textsRead(texts);
}
