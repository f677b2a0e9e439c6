/*
 * Opens a listed file, shows its pages and carries the drawn regions between the viewer and the
 * workspace. loadDocument clears the old document, opens the new one and goes to page 0; loadPage
 * then stores the old regions, renders, restores the new page's regions and extracts their text.
 * The workspace holds the current path, page number, rotations and regions, while the viewer holds
 * only what is on screen, so regions must be saved before either the page number or the viewer
 * changes.
 */
#include "base/console.h"
#include "main_window.h"
#include "document/supported_files.h"
#include "document/pdf_document.h"
#include "panels/page_panel.h"
#include "panels/region_panel.h"
#include "panels/template_bar.h"
#include "widgets/pdf_viewer.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

namespace {
void showNoPage(MainWindow& w)
{
    w.viewer->clearPage();
    w.updateSelectionList();
    w.regionPanel()->clearPreview();  // its placeholder asks for a region again
}
}  // namespace

// loadDocument clears the viewer without saving, so the regions on screen are stored first.
void MainWindow::openListedFile(const QString& path)
{
    saveCurrentPageSelections();
    loadDocument(path);
}

// Does not keep the regions on screen; a caller that wants them goes through openListedFile. An
// unsupported or unreadable file leaves no document open.
void MainWindow::loadDocument(const QString& path)
{
    viewer->clearAllSelections();
    // Nothing of the previous document stays on screen, also when this one shows no page.
    workspace->closeDocument();
    showNoPage(*this);

    const QString ext = lower_extension(path);
    try {
        if (ext == QLatin1String(".pdf")) {
            // Opened here just for the page count; loadPage opens the file again to render a page.
            const PdfDocument doc = PdfDocument::open(path);
            workspace->openPdf(path, doc.page_count());
        } else if (is_image_path(path)) {
            workspace->openImage(path, image_io::ImageFile(path));
        } else {
            closeDocument();
            QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("不支持的文件格式: %1").arg(ext));
            return;
        }
    } catch (const std::exception& e) {
        closeDocument();
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("无法加载文件: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    loadPage(0);
    m_templateBar->setSaveEnabled(true);
}

// Besides emptying the workspace and viewer, sets the page panel to index 0 of 1, a neutral
// display with no document.
void MainWindow::closeDocument()
{
    workspace->closeDocument();
    m_pagePanel->showPage(0, 1);
    showNoPage(*this);
}

// `n` counts from 0. A number out of range, or no open document, is ignored.
void MainWindow::loadPage(int n)
{
    if (workspace->documentPath().isEmpty() || n < 0 || n >= workspace->pageCount())
        return;
    // Must come before setPage(), because the regions are stored under the workspace's current
    // page number.
    saveCurrentPageSelections();
    workspace->setPage(n);
    m_pagePanel->showPage(n, workspace->pageCount());

    try {
        QImage page_image;
        if (workspace->isImage()) {
            // An image frame is turned in its pixels, while a PDF page below is turned through its
            // rotation value before rendering.
            page_image = image_io::rotate_clockwise(image_io::to_rgb(workspace->image().frame(n)), workspace->currentRotation());
        } else {
            PdfDocument doc = PdfDocument::open(workspace->documentPath());
            const PageKey key(workspace->documentPath(), n);
            const int stored = doc.page_rotation(n);
            // Noted before the override below, while `stored` is still the file's own value.
            workspace->noteOriginalRotation(key, stored);
            // The pending turn is added to the stored one: 90 stored and 270 pending give 360 %
            // 360 = 0, so the page is rendered upright.
            const int effective = (stored + workspace->currentRotation()) % 360;
            if (effective != stored)
                doc.set_page_rotation(n, effective);
            const double scale = settings::get_double(config, "render_scale", 2.0);
            page_image = doc.render_page(n, scale);
        }
        viewer->loadPixmap(QPixmap::fromImage(page_image));
    } catch (const std::exception& e) {
        console_line(QStringLiteral("加载页面失败: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // Regions are restored once the new picture is in the viewer, and extraction follows because
    // it reads the regions of this page.
    restorePageSelections(n);
    updateSelectionList();
    extractAndPreview();
    fitWidth();
}

void MainWindow::saveCurrentPageSelections()
{
    if (workspace->documentPath().isEmpty())
        return;
    // Leaving the page (or handing its regions on): what is on screen needs no refresh.
    const QSignalBlocker quiet(workspace);
    workspace->keepRegions(workspace->page(), viewer->getSelectionsAsRegions());
}

// The index is passed along with each region, so the selections keep the order they have in the
// workspace.
void MainWindow::restorePageSelections(int n)
{
    viewer->clearAllSelections();
    const QList<SelectionRegion> regions = workspace->regionsOf(n);
    for (int i = 0; i < regions.size(); ++i)
        viewer->addSelectionFromRegion(regions.at(i), i);
}

void MainWindow::prevPage()
{
    if (workspace->page() > 0)
        loadPage(workspace->page() - 1);
}

// Pages count from 0, so with 5 pages the last is 4, and 4 + 1 < 5 fails there.
void MainWindow::nextPage()
{
    if (workspace->page() + 1 < workspace->pageCount())
        loadPage(workspace->page() + 1);
}

void MainWindow::zoomIn()
{
    viewer->zoomBy(1.2);
}

// Not the exact inverse of zoomIn: 1.2 × 0.8 is 0.96, so one step in and one out ends slightly
// smaller.
void MainWindow::zoomOut()
{
    viewer->zoomBy(0.8);
}

// loadPage ends with this, so every page that loads is fitted afresh.
void MainWindow::fitWidth()
{
    viewer->fitPage();
}
