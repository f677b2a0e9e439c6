/*
 * Turns mouse, wheel and key input on one page image into a list of rectangular regions. A press
 * on bare page starts a rectangle, moves stretch it, and the release either adds it to the list
 * and signals it or throws it away. The scene owns the items while the list holds plain pointers,
 * so code that walks the list skips dead items, and code that deletes an item must also drop it
 * from the list. Regions go in and out as ratios of the page size, and a counter gives the next
 * colour slot.
 */
#include "widgets/pdf_viewer.h"

#include "widgets/selection_rect_item.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

PdfViewer::PdfViewer(QWidget* parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
}

bool PdfViewer::isAlive(const SelectionRectItem* item) const
{
    // The pointer may dangle, so alive() must answer before item->scene() touches it.
    if (!SelectionRectItem::alive(item))
        return false;
    return item->scene() == scene();
}

QList<SelectionRectItem*> PdfViewer::liveItems() const
{
    QList<SelectionRectItem*> items;
    for (SelectionRectItem* item : m_selectionItems)
        if (isAlive(item))
            items.append(item);
    return items;
}

void PdfViewer::loadPixmap(const QPixmap& pixmap, bool fit)
{
    // clear() deletes the regions and the old page image; the pointers to them are replaced or
    // reset below without being read.
    scene()->clear();
    m_currentRect = nullptr;
    m_currentPixmap = pixmap;
    m_pixmapItem = scene()->addPixmap(pixmap);
    m_selectionItems.clear();
    m_nextColorIndex = 0;
    scene()->setSceneRect(m_pixmapItem->boundingRect());
    if (fit)
        QTimer::singleShot(50, this, [this] { fitPage(); });
}

bool PdfViewer::replacePagePixmap(const QPixmap& pixmap)
{
    // Another size would leave the regions and the scene rectangle out of step with the image.
    if (!m_pixmapItem || pixmap.size() != m_currentPixmap.size())
        return false;
    m_currentPixmap = pixmap;
    m_pixmapItem->setPixmap(pixmap);
    return true;
}

void PdfViewer::fitPage()
{
    // Set even without a page, so that one loaded later is fitted on the next resize.
    m_fitted = true;
    if (!m_pixmapItem)
        return;
    resetTransform();
    fitInView(m_pixmapItem->boundingRect(), Qt::KeepAspectRatio);
}

void PdfViewer::zoomBy(double factor)
{
    zoomAt(factor, QRectF(viewport()->rect()).center());
}

void PdfViewer::zoomAt(double factor, const QPointF& viewport_pos)
{
    m_fitted = false;
    const QPointF anchor = mapToScene(viewport_pos.toPoint());
    // Placed by hand: the view's own anchor follows the mouse, which for a button press
    // is outside the view.
    const ViewportAnchor old_anchor = transformationAnchor();
    setTransformationAnchor(NoAnchor);
    scale(factor, factor);
    setTransformationAnchor(old_anchor);
    // drift is how far the anchored point slid on screen: if it stood at 100 and now maps to 130,
    // the scroll bar goes up by 30 and brings it back. Where a scroll bar is at its limit, the
    // point cannot be held.
    const QPointF drift = mapFromScene(anchor) - viewport_pos;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(drift.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(drift.y())));
}

void PdfViewer::clearPage()
{
    if (m_pixmapItem)
        scene()->removeItem(m_pixmapItem);
    delete m_pixmapItem;
    m_pixmapItem = nullptr;
    m_currentPixmap = QPixmap();
    m_currentRect = nullptr;
    m_isSelecting = false;
    // The scene deletes the region items: the list must not keep them (a new item may take
    // an old one's address and be deleted twice).
    scene()->clear();
    m_selectionItems.clear();
    m_nextColorIndex = 0;
}

int PdfViewer::freeSlot() const
{
    // After the list deleted a region, the counter is behind the slots still in use.
    int slot = m_nextColorIndex;
    QStringList names;
    // With the counter at 1 and slots 0 and 2 in use, slot becomes 3 and the name tried is number
    // 4; a region already named so pushes it to slot 4.
    for (const SelectionRectItem* item : liveItems()) {
        slot = std::max(slot, item->colorIndex() + 1);
        names.append(item->name());
    }
    while (names.contains(QStringLiteral("选区%1").arg(slot + 1)))
        ++slot;
    return slot;
}

std::array<int, 4> PdfViewer::getPixelCoords(const SelectionRectItem* item) const
{
    // A dragged item keeps its rect() and changes its position, so the rectangle is mapped to the
    // scene first. Values are cut toward zero: x 10.7 with width 20.9 gives 10 and 20.
    const QRectF r = item->mapRectToScene(item->rect());
    return {int(std::trunc(r.x())), int(std::trunc(r.y())), int(std::trunc(r.width())), int(std::trunc(r.height()))};
}

std::array<double, 4> PdfViewer::pixelToRatio(int x, int y, int w, int h) const
{
    if (m_currentPixmap.isNull())
        return {0, 0, 0, 0};
    const double W = m_currentPixmap.width();
    const double H = m_currentPixmap.height();
    // A box at 100, 200 of 300 by 400 on a 1000 by 2000 page gives 0.1, 0.1, 0.4, 0.3; the last
    // two are the far corner, not a size.
    return {x / W, y / H, (x + w) / W, (y + h) / H};
}

std::array<int, 4> PdfViewer::ratioToPixel(double x_ratio, double y_ratio, double x2_ratio, double y2_ratio) const
{
    if (m_currentPixmap.isNull())
        return {0, 0, 0, 0};
    const double W = m_currentPixmap.width();
    const double H = m_currentPixmap.height();
    // Truncated like int(); values far off the page are pinned first (a template may hold
    // any finite ratio), so that the conversion and the width stay within int.
    const auto px = [](double v) { return int(std::trunc(std::clamp(v, -1e8, 1e8))); };
    const int x = px(x_ratio * W);
    const int y = px(y_ratio * H);
    const int x2 = px(x2_ratio * W);
    const int y2 = px(y2_ratio * H);
    // Width and height are differences of the cut edges: on a page 1000 wide, 0.1004 and 0.2509
    // become 100 and 250, so the width is 150.
    return {x, y, x2 - x, y2 - y};
}

QList<SelectionRegion> PdfViewer::getSelectionsAsRegions() const
{
    QList<SelectionRegion> regions;
    for (const SelectionRectItem* item : liveItems()) {
        const std::array<int, 4> pixels = getPixelCoords(item);
        const auto [x, y, w, h] = pixels;
        // An untouched region returns the ratios it came with. Working them out again from whole
        // pixels would lose digits: 0.1004 of 1000 pixels would come back as 0.1.
        const std::optional<std::array<double, 4>> source = item->sourceRatiosAt(pixels);
        const auto [rx, ry, rx2, ry2] = source.value_or(pixelToRatio(x, y, w, h));
        SelectionRegion region{item->name(), x, y, w, h, rx, ry, rx2, ry2, item->pattern()};
        region.anchor = item->anchor();
        // Moved or resized: it stays anchored to its corner where it lies now.
        if (!source && region.anchor.on())
            region = anchored_at(region, region.anchor.corner, QSizeF(m_currentPixmap.size()), m_pixelsPerMm);
        regions.append(region);
    }
    return regions;
}

SelectionRectItem* PdfViewer::addSelectionFromRegion(const SelectionRegion& region, int color_index)
{
    if (color_index < 0)
        color_index = m_nextColorIndex;
    // An anchored region lies where its millimetres put it on this page.
    const SelectionRegion placed
        = m_currentPixmap.isNull() ? region : placed_on(region, QSizeF(m_currentPixmap.size()), m_pixelsPerMm);
    const auto [x, y, w, h] = ratioToPixel(placed.x_ratio, placed.y_ratio, placed.x2_ratio, placed.y2_ratio);
    auto* item = new SelectionRectItem(x, y, w, h, color_index, region.name);
    item->setPattern(region.pattern);
    item->setAnchor(region.anchor);
    scene()->addItem(item);
    // The pixel box stored with the ratios comes from getPixelCoords, whose result
    // getSelectionsAsRegions later hands to sourceRatiosAt, so both are cut alike.
    item->setSource({placed.x_ratio, placed.y_ratio, placed.x2_ratio, placed.y2_ratio}, getPixelCoords(item));
    m_selectionItems.append(item);
    m_nextColorIndex = std::max(m_nextColorIndex, color_index + 1);
    return item;
}

void PdfViewer::removeItem(SelectionRectItem* item)
{
    // Dropping the pointer compares addresses only, so this works for an item the scene has
    // already deleted.
    m_selectionItems.removeAll(item);
    if (isAlive(item)) {
        scene()->removeItem(item);
        delete item;
    }
    m_nextColorIndex = std::max(0, m_nextColorIndex - 1);
}

void PdfViewer::removeSelectedSelections()
{
    QList<SelectionRectItem*> selected;
    for (SelectionRectItem* item : liveItems())
        if (item->isSelected())
            selected.append(item);
    for (SelectionRectItem* item : selected) {
        // Read before the item is deleted, for the signal sent afterwards. The colour counter is
        // not lowered here, unlike in removeItem.
        const int index = item->colorIndex();
        m_selectionItems.removeAll(item);
        scene()->removeItem(item);
        delete item;
        emit selectionRemoved(index);
    }
}

void PdfViewer::clearAllSelections()
{
    for (SelectionRectItem* item : liveItems()) {
        scene()->removeItem(item);
        delete item;
    }
    m_selectionItems.clear();
    m_nextColorIndex = 0;
}

void PdfViewer::reorderSelections(const QList<int>& new_order)
{
    QList<SelectionRectItem*> reordered;
    // new_order holds old list positions: {2, 0, 1} puts the third region first, and positions
    // outside the list are skipped. Slots are then renumbered from 0 in the new order.
    for (int index : new_order)
        if (index >= 0 && index < m_selectionItems.size())
            reordered.append(m_selectionItems[index]);
    for (int i = 0; i < reordered.size(); ++i)
        if (isAlive(reordered[i]))
            reordered[i]->setColorIndex(i);
    m_selectionItems = reordered;
}

void PdfViewer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPointF pos = mapToScene(event->position().toPoint());
        bool on_region = false;
        for (QGraphicsItem* item : scene()->items(pos))
            if (dynamic_cast<SelectionRectItem*>(item)) {
                on_region = true;
                break;
            }
        // No page, nothing to draw on.
        if (!on_region && m_pixmapItem) {
            m_isSelecting = true;
            m_selectionStart = pos;
            setCursor(Qt::CrossCursor);
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void PdfViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (m_isSelecting) {
        const QPointF pos = mapToScene(event->position().toPoint());
        const QRectF r = QRectF(m_selectionStart, pos).normalized();
        // Created on the first move, so a click without movement makes no item. Until the release
        // it is in the scene but not in the list.
        if (!m_currentRect) {
            m_currentRect = new SelectionRectItem(r.x(), r.y(), r.width(), r.height(), freeSlot());
            m_currentRect->setPen(QPen(QColor(100, 100, 100), 1, Qt::DashLine));
            scene()->addItem(m_currentRect);
        } else {
            m_currentRect->setRect(r);
        }
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PdfViewer::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_isSelecting && m_currentRect && SelectionRectItem::alive(m_currentRect)) {
        SelectionRectItem* item = m_currentRect;
        m_currentRect = nullptr;
        const QRectF r = item->rect();
        // Both sides must exceed 5 scene units: 6 by 6 is kept, 5 by 40 is dropped.
        if (r.width() > 5 && r.height() > 5) {
            item->setSolidOutline();
            m_selectionItems.append(item);
            m_nextColorIndex = item->colorIndex() + 1;
            emit selectionAdded(item);
        } else {
            scene()->removeItem(item);
            delete item;
        }
    } else {
        m_currentRect = nullptr;
        // Sent when a region is selected at the release, whether or not it moved; one signal
        // covers them all.
        for (const SelectionRectItem* item : liveItems())
            if (item->isSelected()) {
                emit selectionModified();
                break;
            }
    }
    m_isSelecting = false;
    setCursor(Qt::CrossCursor);
    QGraphicsView::mouseReleaseEvent(event);
}

void PdfViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
        removeSelectedSelections();
    QGraphicsView::keyPressEvent(event);
}

void PdfViewer::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // A chosen zoom survives: scroll bars appearing after a zoom resize the viewport too.
    if (m_fitted && m_pixmapItem && m_pixmapItem->boundingRect().isValid())
        fitInView(m_pixmapItem->boundingRect(), Qt::KeepAspectRatio);
}

void PdfViewer::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const double steps = event->angleDelta().y() / 120.0;
    // A full notch is 120: 240 zooms by 1.25 squared, 1.5625, and -120 by 0.8. A purely sideways
    // turn is zero and must not reach zoomAt, which would end the fitted state.
    if (steps != 0)
        zoomAt(std::pow(ZOOM_STEP, steps), event->position());
    event->accept();
}
