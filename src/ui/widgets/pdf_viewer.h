#pragma once
#include "document/selection_region.h"

#include <QGraphicsView>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <array>

#include "widgets/selection_rect_item.h"
class QGraphicsPixmapItem;

// One zoom step; zooming out divides by it, so a step in and a step out cancel.
inline constexpr double ZOOM_STEP = 1.25;

// The page view: shows one page image and lets the user draw, select, move and delete regions.

class PdfViewer : public QGraphicsView {
    Q_OBJECT
public:
    explicit PdfViewer(QWidget* parent = nullptr);

    // The page shown, its item in the scene, and the regions drawn on it in list order.
    const QPixmap& currentPixmap() const { return m_currentPixmap; }
    QGraphicsPixmapItem* pixmapItem() const { return m_pixmapItem; }
    const QList<SelectionRectItem*>& selectionItems() const { return m_selectionItems; }
    // Pixels of the page image per millimetre of the page, 0 when unknown (a picture that
    // records no resolution): anchored regions are placed by it.
    void setPixelsPerMm(double pixelsPerMm) { m_pixelsPerMm = pixelsPerMm; }
    double pixelsPerMm() const { return m_pixelsPerMm; }
    // The colour slot the next region drawn takes.
    int nextColorIndex() const { return m_nextColorIndex; }

    void loadPixmap(const QPixmap& pixmap, bool fit = true);
    // The same page, sharper (a render that arrived after its stand-in): regions, zoom and
    // scroll stay. False when the page shown has another size, or none is shown.
    bool replacePagePixmap(const QPixmap& pixmap);
    std::array<int, 4> getPixelCoords(const SelectionRectItem* item) const;
    std::array<double, 4> pixelToRatio(int x, int y, int w, int h) const;
    std::array<int, 4> ratioToPixel(double x_ratio, double y_ratio, double x2_ratio, double y2_ratio) const;
    QList<SelectionRegion> getSelectionsAsRegions() const;
    SelectionRectItem* addSelectionFromRegion(const SelectionRegion& region, int color_index = -1);
    void removeSelectedSelections();
    void clearAllSelections();
    void reorderSelections(const QList<int>& new_order);
    // Whether `item` still lives in the scene (an outside scene clear destroys items).
    bool isAlive(const SelectionRectItem* item) const;
    // Removes one region without a signal (the region list's delete) and lowers the
    // colour counter, so the next region drawn takes the freed colour.
    void removeItem(SelectionRectItem* item);
    // Drops the page image and every item (the file list was emptied).
    void clearPage();
    // Shows the whole page; until the next zoom, resizes fit it again.
    void fitPage();
    // Scales by `factor`, keeping the scene point under the view's centre in place.
    void zoomBy(double factor);
    // Scales by `factor`, keeping the scene point under `viewport_pos` in place.
    void zoomAt(double factor, const QPointF& viewport_pos);
    // Whether the page is fitted (no zoom chosen since the last fit).
    bool isFitted() const { return m_fitted; }

signals:
    void selectionAdded(SelectionRectItem* item);
    void selectionRemoved(int color_index);
    void selectionModified();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QList<SelectionRectItem*> liveItems() const;

    QPixmap m_currentPixmap;
    QGraphicsPixmapItem* m_pixmapItem = nullptr;
    QList<SelectionRectItem*> m_selectionItems;
    int m_nextColorIndex = 0;
    // The colour slot of the next region drawn: after every slot in use, its name "选区N" free.
    int freeSlot() const;
    bool m_isSelecting = false;
    QPointF m_selectionStart;
    SelectionRectItem* m_currentRect = nullptr;

    bool m_fitted = true;
    double m_pixelsPerMm = 0;
};
