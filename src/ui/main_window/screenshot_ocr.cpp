// "截图": hide the window, grab the primary screen, let the user mark a part of it,
// save that part, show it as the open document and read it by OCR.
#include "base/console.h"
#include "main_window.h"
#include "ocr/ocr_setup.h"
#include "platform/screenshot_capture.h"
#include "widgets/screenshot_window.h"
#include "document/image_io.h"
#include "widgets/pdf_viewer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <stdexcept>
#include <utility>

namespace {

// Long enough for the hidden window to leave the screen before it is grabbed.
constexpr int SCREEN_GRAB_DELAY_MS = 300;
// Lets the window paint the capture before OCR blocks it.
constexpr int OCR_DELAY_MS = 50;

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

void bring_back(MainWindow& w)
{
    w.show();
    w.raise();
    w.activateWindow();
}

void grab_and_show_overlay(MainWindow& w)
{
    try {
        ScreenGrab grab = screen_grab_override ? screen_grab_override() : grab_primary_screen();
        if (grab.pixmap.isNull())
            throw std::runtime_error("屏幕图像为空");
        w._full_screen_pixmap = grab.pixmap;
        auto* overlay = new ScreenshotWindow(grab.pixmap, grab.origin);
        w._screenshot_win = overlay;
        // A top-level window of its own; it goes with the main window at the latest.
        QObject::connect(&w, &QObject::destroyed, overlay, &QObject::deleteLater);
        QObject::connect(overlay, &ScreenshotWindow::closed, &w, &MainWindow::_on_screenshot_closed);
        overlay->show();
    } catch (const std::exception& e) {
        // The window is hidden at this point: it must come back, and say why nothing happened.
        w._full_screen_pixmap = QPixmap();
        console_line(QStringLiteral("[截图ERROR] 截屏失败: ") + what(e));
        bring_back(w);
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("警告"),
                                    QStringLiteral("截屏失败: %1").arg(what(e)), QMessageBox::Ok, &w);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

QString corners(int a, int b, int c, int d)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(a).arg(b).arg(c).arg(d);
}

}  // namespace

void MainWindow::start_screenshot()
{
    pdf_viewer->clear_all_selections();
    selection_list->clear();
    workspace->clearPreview();

    // A new capture replaces an overlay that is somehow still around.
    if (ScreenshotWindow* old = _screenshot_win) {
        disconnect(old, nullptr, this, nullptr);
        old->deleteLater();
        _screenshot_win = nullptr;
    }

    hide();
    QTimer::singleShot(SCREEN_GRAB_DELAY_MS, this, [this] { grab_and_show_overlay(*this); });
}

void MainWindow::_on_screenshot_closed()
{
    ScreenshotWindow* overlay = _screenshot_win;
    const std::optional<CaptureRect> rect = overlay ? overlay->capture_rect : std::nullopt;
    const QPoint origin = overlay ? overlay->win_offset : QPoint();
    if (overlay)
        overlay->deleteLater();
    _screenshot_win = nullptr;

    if (!rect) {
        _full_screen_pixmap = QPixmap();
        bring_back(*this);
        debug_line(QStringLiteral("[截图] 已取消"));
        return;
    }

    const QPixmap pixmap = std::exchange(_full_screen_pixmap, QPixmap());
    bring_back(*this);

    try {
        if (pixmap.isNull())
            throw std::runtime_error("没有屏幕图像");
        const QScreen* screen = QGuiApplication::screens().value(0);
        const QSize logical = screen ? screen->geometry().size() : pixmap.deviceIndependentSize().toSize();
        const QRect crop = capture_crop_rect(*rect, origin, pixmap.size(), logical);
        debug_line(QStringLiteral("[截图] 逻辑坐标: ") + corners(rect->left, rect->top, rect->right, rect->bottom));
        debug_line(QStringLiteral("[截图] 物理像素: ")
                   + corners(crop.x(), crop.y(), crop.x() + crop.width(), crop.y() + crop.height()));
        if (crop.width() <= 0 || crop.height() <= 0)
            throw std::runtime_error("截图区域为空");

        QImage image = pixmap.toImage().copy(crop);
        if (image.isNull())
            throw std::runtime_error("无法裁剪屏幕图像");
        image.setDevicePixelRatio(1.0);
        image = image_io::to_rgb(image);

        const QString path = screenshot_capture_path();
        image_io::write_frames(path, QStringLiteral(".png"), {image});
        _screenshot_image_path = path;
        debug_line(QStringLiteral("[截图] 已保存: ") + path);

        _load_screenshot_to_viewer(path);
        QTimer::singleShot(OCR_DELAY_MS, this, [this] { _do_screenshot_ocr(); });
    } catch (const std::exception& e) {
        console_line(QStringLiteral("[截图ERROR] ") + what(e));
    }
}

void MainWindow::_load_screenshot_to_viewer(const QString& path)
{
    try {
        image_io::ImageFile file(path);
        const QImage rgb = image_io::to_rgb(file.frame(0));
        const QPixmap pixmap = QPixmap::fromImage(rgb);
        if (pixmap.isNull())
            throw std::runtime_error("无法生成图像");
        workspace->openImage(path, file, Workspace::TemplateRegions::Skip);
        // The zoom the user had stays: no refit.
        pdf_viewer->load_pixmap(pixmap, false);
    } catch (const std::exception& e) {
        console_line(QStringLiteral("[截图] 加载到渲染区失败: ") + what(e));
    }
}

void MainWindow::_do_screenshot_ocr()
{
    const QString path = _screenshot_image_path;
    if (!OCR_AVAILABLE || !ocr_engine) {
        console_line(QStringLiteral("[截图] OCR引擎不可用，跳过识别"));
        return;
    }
    QStringList texts;
    try {
        texts = capture_ocr_texts(capture_answer_from(ocr_engine->run(path)));
    } catch (const std::exception& e) {
        console_line(QStringLiteral("[截图ERROR] ") + what(e));
        return;
    }
    debug_line(QStringLiteral("[截图] 识别到 %1 行").arg(texts.size()));

    if (texts.isEmpty()) {
        extract_preview->setPlainText(QStringLiteral("(未识别到文字)"));
        workspace->setPreviewTexts({});
        return;
    }
    extract_preview->setPlainText(texts.join(u'\n'));
    workspace->setPreviewTexts(texts);
    _on_preview_text_changed();
}

void MainWindow::_on_preview_text_changed()
{
    // The mode first: the per-line box's handler redraws the preview, and that redraw
    // must already see the raw-text mode. Programmatic, so the mode's own handler does
    // not run and the stored mode stays.
    if (cleanup_combo->currentIndex() != 0)
        cleanup_combo->setCurrentIndex(0);
    // Its own handler stores the setting and redraws the preview line by line.
    if (!show_per_line_checkbox->isChecked())
        show_per_line_checkbox->setChecked(true);
}
