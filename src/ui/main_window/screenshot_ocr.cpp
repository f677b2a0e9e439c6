// "截图": the window's side of the capture. It hides and comes back when told, shows the
// saved image as the open document and puts the lines read into the preview.
#include "base/console.h"
#include "controllers/capture_controller.h"
#include "document/image_io.h"
#include "main_window.h"
#include "panels/naming_panel.h"
#include "panels/region_panel.h"
#include "widgets/pdf_viewer.h"

#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <exception>
#include <stdexcept>

namespace {

void bringBack(MainWindow& w)
{
    // The window is shown before it is raised and activated, because a hidden window can be
    // neither.
    w.show();
    w.raise();
    w.activateWindow();
}

// The image file is opened once and used twice: its first frame becomes the pixmap for the viewer,
// and the same open file is handed to the workspace as the document.
void showCapture(MainWindow& w, const QString& path)
{
    try {
        image_io::ImageFile file(path);
        const QImage rgb = image_io::to_rgb(file.frame(0));
        const QPixmap pixmap = QPixmap::fromImage(rgb);
        // A null pixmap is turned into an exception here, before the workspace opens anything, so
        // a conversion failure leaves the current document alone.
        if (pixmap.isNull())
            throw std::runtime_error("无法生成图像");
        w.workspace->openImage(path, file, Workspace::TemplateRegions::Skip);
        // The zoom the user had stays: no refit.
        w.viewer->loadPixmap(pixmap, false);
    } catch (const std::exception& e) {
        // A standard exception ends here as a console line, so it doesn't travel out through the
        // signal that led to this call.
        console_line(QStringLiteral("[截图] 加载到渲染区失败: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace

void MainWindow::connectCapture()
{
    connect(capture, &CaptureController::started, this, [this] {
        viewer->clearAllSelections();
        m_regionPanel->showRegions({});
        workspace->clearPreview();
    });
    connect(capture, &CaptureController::windowHideRequested, this, &QWidget::hide);
    connect(capture, &CaptureController::windowRestoreRequested, this, [this] { bringBack(*this); });
    connect(capture, &CaptureController::grabFailed, this, [this](const QString& message) {
        // open() returns at once, so the box has to live on the heap; WA_DeleteOnClose frees it
        // when the user closes it.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("警告"),
                                    QStringLiteral("截屏失败: %1").arg(message), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    connect(capture, &CaptureController::captureSaved, this, [this](const QString& path) { showCapture(*this, path); });
    connect(capture, &CaptureController::nothingRead, this, [this] {
        m_regionPanel->showPreview(QStringLiteral("(未识别到文字)"), false);
        workspace->setPreviewTexts({});
    });
    // The panel gets the lines joined into one text, while the workspace keeps them as a list.
    // Switching to raw lines comes last, so whatever that sets off already finds the new texts.
    connect(capture, &CaptureController::textsRead, this, [this](const QStringList& texts) {
        m_regionPanel->showPreview(texts.join(u'\n'), false);
        workspace->setPreviewTexts(texts);
        m_namingPanel->showRawLines();
    });
}
