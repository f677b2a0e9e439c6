#pragma once
// The document on screen: opening a listed file, turning to a page and drawing it, zoom,
// and the regions of the page shown. Edits in the viewer and in the region list are stored
// in the workspace; the workspace's change of a page's regions is drawn again here.
#include "controllers/page_renderer.h"

#include <QList>
#include <QObject>
#include <QString>

class PagePanel;
class PdfViewer;
class RegionPanel;
class Workspace;
struct SelectionRegion;
enum class AnchorCorner;
namespace settings {
class Store;
}

class DocumentController : public QObject {
    Q_OBJECT
public:
    struct Views {
        PagePanel* pages = nullptr;
        RegionPanel* regions = nullptr;
    };
    // Messages about files that cannot be shown are parented to `window`.
    DocumentController(Workspace* workspace, Views views, settings::Store* settings, QWidget* window);

    // A click in the file list: the regions of the page shown are kept first.
    void open(const QString& path);
    // Opens `path` on its first page; a file that cannot be read leaves nothing on screen.
    void load(const QString& path);
    void showPage(int page);
    // Draws the page shown again (after a turn).
    void reloadPage();
    // Nothing open any more: an empty view, region list and preview, as in a fresh window.
    void close();
    // After the list changed under the open document (split, merge): the first listed file
    // is opened when the open one left the list.
    void followList();
    void previousPage();
    void nextPage();
    void zoomIn();
    void zoomOut();
    void fitWidth();
    // Renders the PDF page shown off the UI thread (tests wait on it).
    PageRenderer* renderer() const { return m_renderer; }

    // The regions drawn on the page shown, into the workspace, without a refresh (leaving
    // the page, or handing them to a run or a template).
    void keepShownRegions();
    // The same as an edit in the viewer: stored, and the list and preview follow.
    void storeRegions();

    // The region list's requests, on its current row.
    void selectRegionRow(int row);
    void renameRegion();
    void moveRegionUp();
    void moveRegionDown();
    void deleteRegion();
    void clearRegions();
    // The pattern of the region in `row` (empty: none), stored like any edit of the regions.
    // A pattern that cannot be used is ignored.
    void setRegionPattern(int row, const QString& pattern);
    // Anchors the region in `row` to a page corner where it lies on the page shown (None:
    // placed by fractions again).
    void setRegionAnchor(int row, AnchorCorner corner);

    // A screen capture: the regions go, the captured image is shown at the zoom the user had.
    void clearForCapture();
    // After a capture ended in any way: the viewer and the list show the page's regions again.
    void showRegionsAfterCapture();
    void showCapture(const QString& path);

signals:
    // The page shown or its regions changed: the preview is read again.
    void shownRegionsChanged();
    // A note for the status line.
    void statusShown(const QString& text);

private:
    void showNoPage();
    void showUnrenderablePage(int page, const QString& reason);
    void onPageRendered(const PageRender& render, const RenderedPage& page);
    void onPageRenderFailed(const PageRender& render, const QString& message);
    void restoreRegions(int page);
    void onRegionsChanged(int page);
    void swapRows(int row, int other);

    Workspace* m_workspace;
    Views m_views;
    PdfViewer* m_viewer;
    settings::Store* m_settings;
    QWidget* m_window;
    PageRenderer* m_renderer;
    PageRender m_shownRender;  // the render the page shown waits for
};
