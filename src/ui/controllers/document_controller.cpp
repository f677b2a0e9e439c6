/*
 * Joins the viewer, the page panel and the region panel to the workspace, which holds the open
 * path, the page number and the regions of each page. load() opens a document and hands over to
 * showPage(), which shows a cached render or a white page and leaves the drawing to the
 * PageRenderer; its answer returns through onPageRendered(). Edits in the viewer pass through
 * storeRegions() into the workspace, whose regionsChanged signal comes back to onRegionsChanged()
 * to refresh the region list. The viewer's regions must be kept with keepShownRegions() before the
 * page number changes, because they are stored under the workspace's current page.
 */
#include "controllers/document_controller.h"

#include "base/console.h"
#include "base/settings_store.h"
#include "document/document.h"
#include "document/image_io.h"
#include "document/pdf_document.h"
#include "document/supported_files.h"
#include "naming/region_check.h"
#include "panels/page_panel.h"
#include "panels/region_panel.h"
#include "widgets/pdf_viewer.h"
#include "widgets/selection_rect_item.h"
#include "workspace.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSignalBlocker>
#include <exception>
#include <stdexcept>

DocumentController::DocumentController(Workspace* workspace, Views views, settings::Store* settings, QWidget* window)
    : QObject(window),
      m_workspace(workspace),
      m_views(views),
      m_viewer(views.pages->viewer()),
      m_settings(settings),
      m_window(window),
      m_renderer(new PageRenderer(this))
{
    connect(m_renderer, &PageRenderer::rendered, this, &DocumentController::onPageRendered);
    connect(m_renderer, &PageRenderer::failed, this, &DocumentController::onPageRenderFailed);
    // Every edit in the viewer is stored as shown; the workspace's signal refreshes the rest.
    connect(m_viewer, &PdfViewer::selectionAdded, this, &DocumentController::storeRegions);
    connect(m_viewer, &PdfViewer::selectionRemoved, this, &DocumentController::storeRegions);
    connect(m_viewer, &PdfViewer::selectionModified, this, &DocumentController::storeRegions);
    connect(m_workspace, &Workspace::regionsChanged, this, &DocumentController::onRegionsChanged);
    // A reset names no page, so the page on screen is passed on and gets through the page check in
    // onRegionsChanged().
    connect(m_workspace, &Workspace::regionsReset, this, [this] { onRegionsChanged(m_workspace->page()); });
    connect(m_workspace, &Workspace::rotationChanged, this, [this](const PageKey& key) {
        // A turn of any other page needs no drawing now: showPage() reads the rotation when that
        // page is turned to.
        if (key == PageKey(m_workspace->documentPath(), m_workspace->page()))
            reloadPage();
    });

    PagePanel* pages = views.pages;
    connect(pages, &PagePanel::previousPageRequested, this, &DocumentController::previousPage);
    connect(pages, &PagePanel::nextPageRequested, this, &DocumentController::nextPage);
    connect(pages, &PagePanel::zoomInRequested, this, &DocumentController::zoomIn);
    connect(pages, &PagePanel::zoomOutRequested, this, &DocumentController::zoomOut);
    connect(pages, &PagePanel::fitWidthRequested, this, &DocumentController::fitWidth);

    RegionPanel* regions = views.regions;
    connect(regions, &RegionPanel::currentRowChanged, this, &DocumentController::selectRegionRow);
    connect(regions, &RegionPanel::renameRequested, this, &DocumentController::renameRegion);
    connect(regions, &RegionPanel::moveUpRequested, this, &DocumentController::moveRegionUp);
    connect(regions, &RegionPanel::moveDownRequested, this, &DocumentController::moveRegionDown);
    connect(regions, &RegionPanel::deleteRequested, this, &DocumentController::deleteRegion);
    connect(regions, &RegionPanel::clearRequested, this, &DocumentController::clearRegions);
    connect(regions, &RegionPanel::patternChosen, this, &DocumentController::setRegionPattern);
    connect(regions, &RegionPanel::anchorChosen, this, &DocumentController::setRegionAnchor);
}

namespace {

// Other leaves the switch and shares the general text at the end. There is no default label, so a
// compiler that checks enum switches can point out a Kind without a case.
QString pdfOpenFailure(PdfError::Kind kind)
{
    switch (kind) {
    case PdfError::Kind::Missing:
        return QStringLiteral("文件不存在");
    case PdfError::Kind::Damaged:
        return QStringLiteral("PDF文件已损坏");
    case PdfError::Kind::Encrypted:
        return QStringLiteral("PDF文件已加密，需要密码才能打开");
    case PdfError::Kind::TimedOut:
        return QStringLiteral("处理超时");
    case PdfError::Kind::TooLarge:
        return QStringLiteral("文件过大");
    case PdfError::Kind::Other:
        break;
    }
    return QStringLiteral("无法读取这个PDF文件");
}

}  // namespace

// Empties the viewer but changes nothing in the workspace. load() and close() call it after
// closeDocument(); showUnrenderablePage() calls it with the document still open, so the list can
// then hold rows for which the viewer has no item.
void DocumentController::showNoPage()
{
    m_viewer->clearPage();
    m_views.regions->showRegions(m_workspace->regionsOf(m_workspace->page()));
    m_views.regions->clearPreview();  // its placeholder asks for a region again
}

void DocumentController::open(const QString& path)
{
    // Comes before hasAnyRegion() is asked, so a region drawn a moment ago counts too, and before
    // load() clears the viewer.
    keepShownRegions();
    // Regions drawn without a template belong to that document: say so when they go.
    const bool dropsRegions = !m_workspace->currentTemplate() && m_workspace->hasDocument()
        && path != m_workspace->documentPath() && m_workspace->hasAnyRegion();
    // Closes the previous document, which is why dropsRegions had to be worked out beforehand.
    load(path);
    // load() returns no result; the path now open tells whether it succeeded.
    if (dropsRegions && m_workspace->documentPath() == path)
        emit statusShown(
            QStringLiteral("状态: 已打开其他文件，刚才框选的区域没有带过来（保存为模板后，选区用于每个打开的文件）"));
}

// Clears the viewer without storing what was drawn, so a caller that wants the regions kept must
// call keepShownRegions() first, as open() does. On failure the document is closed before the
// message box appears, because the box runs its own event loop and the window behind it stays
// visible meanwhile.
void DocumentController::load(const QString& path)
{
    m_viewer->clearAllSelections();
    // Nothing of the previous document stays on screen, also when this one shows no page.
    m_workspace->closeDocument();
    // After closeDocument(), so that the region list is filled from the closed state and not from
    // the previous document.
    showNoPage();

    if (!is_supported_file(path)) {
        close();
        QMessageBox::critical(
            m_window, QStringLiteral("错误"), QStringLiteral("不支持的文件格式: %1").arg(lower_extension(path)));
        return;
    }
    try {
        // A picture's header is read here, a PDF's objects: neither draws a page.
        const std::unique_ptr<Document> doc = open_document(path);
        // Only the path, the kind and the page count are handed on; `doc` ends with this block,
        // and showPage() opens the file again for the page it needs.
        m_workspace->openDocument(path, doc->kind(), doc->page_count());
    } catch (const PdfError& e) {
        // MuPDF's own words ("no objects found") go to the console; the user reads what happened.
        console_line(QStringLiteral("无法加载文件: %1").arg(QString::fromUtf8(e.what())));
        close();
        QMessageBox::critical(m_window, QStringLiteral("错误"),
            QStringLiteral("无法加载文件: %1\n%2").arg(pdfOpenFailure(e.kind()), path));
        return;
    } catch (const std::exception& e) {
        close();
        QMessageBox::critical(
            m_window, QStringLiteral("错误"), QStringLiteral("无法加载文件: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // Outside the try block because showPage() handles its own failures: a first page that cannot
    // be drawn leaves the document open, and its other pages can still be reached.
    showPage(0);
}

void DocumentController::close()
{
    m_workspace->closeDocument();
    showNoPage();
}

// While the open file is still listed nothing happens, so its page and zoom stay. Otherwise it
// goes through load() and not open(): the regions on screen are not stored first, and no note
// about dropped regions is shown.
void DocumentController::followList()
{
    const QString open_path = m_workspace->documentPath();
    if (open_path.isEmpty() || m_workspace->files().contains(open_path))
        return;
    m_workspace->clearPreview();
    if (!m_workspace->files().isEmpty())
        load(m_workspace->files().first());
    else
        close();
}

// `n` counts from 0, and a number out of range is ignored. The page number is set before the page
// is opened, so if the drawing fails the workspace is already on page `n` and the previous and
// next buttons go on from there.
void DocumentController::showPage(int n)
{
    if (m_workspace->documentPath().isEmpty() || n < 0 || n >= m_workspace->pageCount())
        return;
    // Must come before setPage(): the regions are stored under the workspace's current page, and
    // after the change they would land on page `n`.
    keepShownRegions();
    m_workspace->setPage(n);
    // The render asked for the page being left is no longer wanted.
    m_renderer->cancel();

    try {
        // Opening and measuring the page is quick; its drawing (a scan's decoding above all)
        // is not: the page's size stands in, white, until the render arrives.
        const QString path = m_workspace->documentPath();
        const std::unique_ptr<Document> doc = open_document(path);
        const PageKey key(path, n);
        const int stored = doc->page_rotation(n);
        m_workspace->noteOriginalRotation(key, stored);
        // The turn is added to the rotation stored in the file and wrapped at a full circle:
        // stored 270 with a turn of 180 gives 450 % 360 = 90.
        const int effective = (stored + m_workspace->currentRotation()) % 360;
        // Set on this short-lived Document before render_size() is asked, so the white page is
        // measured with the turn applied.
        if (effective != stored)
            doc->set_page_rotation(n, effective);
        // A picture is shown pixel for pixel, a PDF page at the scale the settings ask.
        const double scale = doc->pixel_zoom() > 0 ? doc->pixel_zoom() : settings::render_scale(m_settings->values());
        // Carries what the picture depends on, including the file's modification time, so that a
        // file rewritten on disk can be told from the one drawn before.
        const PageRender render{path, n, effective, scale, QFileInfo(path).lastModified()};
        if (const std::optional<RenderedPage> known = m_renderer->cached(render)) {
            m_viewer->loadPixmap(QPixmap::fromImage(known->image));
            m_viewer->setPixelsPerMm(known->pixelsPerMm);
        } else {
            QImage blank(doc->render_size(n, scale), QImage::Format_RGB32);
            // QImage is null for an empty size and also when its memory cannot be allocated. The
            // throw leads to the handler below, which treats the page as one that cannot be shown.
            if (blank.isNull())
                throw std::runtime_error("页面尺寸无效");
            blank.fill(Qt::white);
            m_viewer->loadPixmap(QPixmap::fromImage(blank));
            // A picture's comes with its pixels.
            m_viewer->setPixelsPerMm(doc->known_units_per_mm(n) * scale);
            // Set before the request goes out, because onPageRendered() and onPageRenderFailed()
            // accept only an answer equal to it.
            m_shownRender = render;
            m_renderer->request(render);
        }
    } catch (const std::exception& e) {
        showUnrenderablePage(n, QString::fromUtf8(e.what()));
        return;
    }
    // Only after the new pixmap is in place, so the regions are drawn on the page they belong to.
    restoreRegions(n);
    m_views.regions->showRegions(m_workspace->regionsOf(n));
    emit shownRegionsChanged();
    fitWidth();
}

// The document stays open on page `n`; only the view is emptied. The status line counts from 1, so
// n = 2 is reported as page 3.
void DocumentController::showUnrenderablePage(int n, const QString& reason)
{
    // The last page must not stay on screen: a region drawn on it would be kept for this one.
    console_line(QStringLiteral("加载页面失败: %1").arg(reason));
    showNoPage();
    emit statusShown(QStringLiteral("第 %1 页无法显示：这一页的数据已损坏").arg(n + 1));
}

// An answer can arrive after the user has moved on. m_shownRender is set only where showPage()
// requests a render, so it can outlive its page, for example after close() or when the next page
// came from the cache; the path and page are therefore compared as well.
void DocumentController::onPageRendered(const PageRender& render, const RenderedPage& page)
{
    if (!(render == m_shownRender) || m_workspace->documentPath() != render.path || m_workspace->page() != render.page)
        return;
    const QImage& image = page.image;
    m_viewer->setPixelsPerMm(page.pixelsPerMm);
    // A picture of the announced size takes the place of the white page, and the regions and the
    // zoom are left alone.
    if (!m_viewer->replacePagePixmap(QPixmap::fromImage(image))) {
        // Not the size announced: show it as a new page, with the regions drawn again.
        keepShownRegions();
        // The regions were kept just before because the user may have drawn on the white page
        // while the render was running; they are now read back onto the new one.
        m_viewer->loadPixmap(QPixmap::fromImage(image));
        restoreRegions(render.page);
        fitWidth();
    }
}

// Accepts an answer under the same conditions as onPageRendered(). The regions are kept first,
// since showUnrenderablePage() empties the viewer and anything drawn on the white page would be
// lost.
void DocumentController::onPageRenderFailed(const PageRender& render, const QString& message)
{
    if (!(render == m_shownRender) || m_workspace->documentPath() != render.path || m_workspace->page() != render.page)
        return;
    keepShownRegions();
    showUnrenderablePage(render.page, message);
}

void DocumentController::reloadPage()
{
    showPage(m_workspace->page());
}

// Stores whatever the viewer holds, an empty list included. It must therefore run while the viewer
// still shows the workspace's current page; after a clear it would replace the stored regions with
// none. The blocker silences all signals of the workspace until the return, so other changes to
// the workspace do not belong in this scope.
void DocumentController::keepShownRegions()
{
    if (m_workspace->documentPath().isEmpty())
        return;
    // What is on screen needs no refresh.
    const QSignalBlocker quiet(m_workspace);
    m_workspace->keepRegions(m_workspace->page(), m_viewer->getSelectionsAsRegions());
}

// Items are added in stored order with their index. Region list, viewer items and stored regions
// are all addressed by the same row number, and the row methods below rely on that.
void DocumentController::restoreRegions(int page)
{
    m_viewer->clearAllSelections();
    const QList<SelectionRegion> regions = m_workspace->regionsOf(page);
    for (int i = 0; i < regions.size(); ++i)
        m_viewer->addSelectionFromRegion(regions.at(i), i);
}

void DocumentController::previousPage()
{
    if (m_workspace->page() > 0)
        showPage(m_workspace->page() - 1);
}

void DocumentController::nextPage()
{
    if (m_workspace->page() + 1 < m_workspace->pageCount())
        showPage(m_workspace->page() + 1);
}

void DocumentController::zoomIn()
{
    m_viewer->zoomBy(ZOOM_STEP);
}

void DocumentController::zoomOut()
{
    m_viewer->zoomBy(1.0 / ZOOM_STEP);
}

// showPage() ends here too, so turning to a page or reloading it gives up the zoom the user had
// set.
void DocumentController::fitWidth()
{
    m_viewer->fitPage();
}

// Every edit of the page's regions is stored as the viewer shows it, also an emptied list,
// so removed regions stay removed.
void DocumentController::storeRegions()
{
    if (m_workspace->documentPath().isEmpty())
        return;
    // Unlike in keepShownRegions(), the workspace's signals are live here, so onRegionsChanged()
    // can bring the list and the preview up to date.
    m_workspace->setRegions(m_workspace->page(), m_viewer->getSelectionsAsRegions());
}

// Changes to other pages are skipped, as showPage() reads their regions when they are turned to.
// After storeRegions() the viewer and the workspace agree, so the items stay as they are and only
// the list and the preview follow.
void DocumentController::onRegionsChanged(int page)
{
    if (!m_workspace->hasDocument() || page != m_workspace->page())
        return;
    // Edits came from the viewer, which shows them already; a change from elsewhere
    // (a template) is drawn again.
    if (m_viewer->getSelectionsAsRegions() != m_workspace->regionsOf(page))
        restoreRegions(page);
    m_views.regions->showRegions(m_workspace->regionsOf(page));
    emit shownRegionsChanged();
}

// Selects the item of `row` and deselects the others. A row without an item, such as -1, leaves
// the selection unchanged. The viewer's list may hold items that are gone, so isAlive() is asked
// before an item is touched.
void DocumentController::selectRegionRow(int row)
{
    const QList<SelectionRectItem*>& items = m_viewer->selectionItems();
    if (row < 0 || row >= items.size())
        return;
    for (int i = 0; i < items.size(); ++i)
        if (m_viewer->isAlive(items[i]))
            items[i]->setSelected(i == row);
}

void DocumentController::renameRegion()
{
    const int row = m_views.regions->currentRow();
    const QList<SelectionRectItem*>& items = m_viewer->selectionItems();
    if (row < 0 || row >= items.size() || !m_viewer->isAlive(items[row]))
        return;
    SelectionRectItem* target = items[row];
    // The region's own name is left out, so confirming it unchanged is not refused as a duplicate.
    QStringList other_names;
    for (SelectionRectItem* item : items)
        if (item != target && m_viewer->isAlive(item) && !item->name().isEmpty())
            other_names.append(item->name());
    // Asks again until the name is unique. Cancelling or entering nothing ends the method with the
    // old name kept and nothing stored; after a duplicate the field starts again from the current
    // name, not from the refused one.
    for (;;) {
        bool ok = false;
        const QString name = QInputDialog::getText(m_window, QStringLiteral("命名选区"),
            QStringLiteral("请输入选区名称:"), QLineEdit::Normal, target->name(), &ok);
        if (!ok || name.isEmpty())
            return;
        if (other_names.contains(name)) {
            QMessageBox::warning(
                m_window, QStringLiteral("警告"), QStringLiteral("选区名称已存在，不能保存为已有名称"));
            continue;
        }
        target->setName(name);
        break;
    }
    storeRegions();
}

// Builds the order 0, 1, 2, ... with two entries exchanged: for four regions, row 2 and other 1
// give 0, 2, 1, 3. The regions are stored first and the current row is set after that, because
// storing can refill the list; the selection then follows the moved region to its new row.
void DocumentController::swapRows(int row, int other)
{
    QList<int> order;
    for (int i = 0; i < m_viewer->selectionItems().size(); ++i)
        order.append(i);
    order.swapItemsAt(row, other);
    m_viewer->reorderSelections(order);
    storeRegions();
    m_views.regions->setCurrentRow(other);
    selectRegionRow(other);
}

void DocumentController::moveRegionUp()
{
    const int row = m_views.regions->currentRow();
    // Refuses the first row, which has nothing above it, and -1 for no row.
    if (row > 0 && row < m_viewer->selectionItems().size())
        swapRows(row, row - 1);
}

void DocumentController::moveRegionDown()
{
    const int row = m_views.regions->currentRow();
    if (row >= 0 && row + 1 < m_viewer->selectionItems().size())
        swapRows(row, row + 1);
}

void DocumentController::deleteRegion()
{
    const int row = m_views.regions->currentRow();
    if (row < 0 || row >= m_viewer->selectionItems().size())
        return;
    m_viewer->removeItem(m_viewer->selectionItems()[row]);
    storeRegions();
}

// The empty list is stored as well, otherwise the regions would come back the next time the page
// is shown.
void DocumentController::clearRegions()
{
    m_viewer->clearAllSelections();
    storeRegions();
}

// Changes the pattern in two places, the viewer's item and the stored region. An empty pattern
// removes the old one; one for which pattern_problem() returns a text is dropped without a
// message.
void DocumentController::setRegionPattern(int row, const QString& pattern)
{
    if (!m_workspace->hasDocument())
        return;
    const int page = m_workspace->page();
    QList<SelectionRegion> regions = m_workspace->regionsOf(page);
    if (row < 0 || row >= regions.size())
        return;
    if (!pattern.isEmpty() && !pattern_problem(pattern).isEmpty())
        return;
    // The item carries it for the viewer's next edit.
    const QList<SelectionRectItem*>& items = m_viewer->selectionItems();
    if (row < items.size() && m_viewer->isAlive(items[row]))
        items[row]->setPattern(pattern);
    // The stored region changes only in its pattern (not in pixels read back from the view),
    // so the preview finds the page's texts in its cache.
    regions[row].pattern = pattern;
    m_workspace->setRegions(page, regions);
}

// Computes the anchor from the stored region, the size of the pixmap shown and its pixels per
// millimetre, then puts it on the viewer's item and into the workspace.
void DocumentController::setRegionAnchor(int row, AnchorCorner corner)
{
    if (!m_workspace->hasDocument())
        return;
    const int page = m_workspace->page();
    QList<SelectionRegion> regions = m_workspace->regionsOf(page);
    if (row < 0 || row >= regions.size())
        return;
    const QSizeF pixels(m_viewer->currentPixmap().size());
    const SelectionRegion anchored = anchored_at(regions[row], corner, pixels, m_viewer->pixelsPerMm());
    // A corner was asked for but no anchor came out. `regions` is still unchanged here, so showing
    // it again resets the panel to what is really stored.
    if (corner != AnchorCorner::None && !anchored.anchor.on()) {
        console_line(QStringLiteral("图片未记录分辨率，选区只能按页面比例定位"));
        m_views.regions->showRegions(regions);
        return;
    }
    const QList<SelectionRectItem*>& items = m_viewer->selectionItems();
    if (row < items.size() && m_viewer->isAlive(items[row]))
        items[row]->setAnchor(anchored.anchor);
    regions[row] = anchored;
    m_workspace->setRegions(page, regions);
}

// Hides the regions without storing the empty state. keepShownRegions() must not run between this
// and showRegionsAfterCapture(), or the emptied viewer would overwrite the page's regions.
void DocumentController::clearForCapture()
{
    m_viewer->clearAllSelections();
    m_views.regions->showRegions({});
    m_workspace->clearPreview();
}

void DocumentController::showRegionsAfterCapture()
{
    // The workspace kept the page's regions while the capture hid them. A confirmed capture
    // opens its picture afterwards, which starts without regions.
    if (!m_workspace->hasDocument())
        return;
    restoreRegions(m_workspace->page());
    m_views.regions->showRegions(m_workspace->regionsOf(m_workspace->page()));
    emit shownRegionsChanged();
}

// Reads and converts the first frame before the workspace is touched, so a picture that cannot be
// loaded leaves the open document in place and only writes to the console. The pixmap is drawn
// here directly, without the renderer.
void DocumentController::showCapture(const QString& path)
{
    try {
        image_io::ImageFile file(path);
        const QPixmap pixmap = QPixmap::fromImage(image_io::to_rgb(file.frame(0)));
        if (pixmap.isNull())
            throw std::runtime_error("无法生成图像");
        m_workspace->openDocument(path, DocumentKind::Picture, file.frame_count(), Workspace::TemplateRegions::Skip);
        // The zoom the user had stays: no refit.
        m_viewer->loadPixmap(pixmap, false);
        // No scale in millimetres is given for a capture; setRegionAnchor() passes this 0 on when
        // a corner is chosen.
        m_viewer->setPixelsPerMm(0);
        m_views.regions->showRegions(m_workspace->regionsOf(0));
    } catch (const std::exception& e) {
        console_line(QStringLiteral("[截图] 加载到渲染区失败: ") + QString::fromUtf8(e.what()));
    }
}
