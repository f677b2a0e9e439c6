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

PdfViewer::PdfViewer(QWidget* parent) : QGraphicsView(parent), scene(new QGraphicsScene(this))
{
    setScene(scene);
    setRenderHint(QPainter::Antialiasing);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
}

bool PdfViewer::is_alive(const SelectionRectItem* item) const
{
    if (!SelectionRectItem::alive(item))
        return false;
    return item->scene() == scene;
}

QList<SelectionRectItem*> PdfViewer::live_items() const
{
    QList<SelectionRectItem*> items;
    for (SelectionRectItem* item : selection_items)
        if (is_alive(item))
            items.append(item);
    return items;
}

void PdfViewer::load_pixmap(const QPixmap& pixmap, bool fit)
{
    scene->clear();
    current_rect = nullptr;
    current_pixmap = pixmap;
    pixmap_item = scene->addPixmap(pixmap);
    selection_items.clear();
    next_color_index = 0;
    scene->setSceneRect(pixmap_item->boundingRect());
    if (fit)
        QTimer::singleShot(50, this, [this] { fit_page(); });
}

void PdfViewer::fit_page()
{
    fitted = true;
    if (!pixmap_item)
        return;
    resetTransform();
    fitInView(pixmap_item->boundingRect(), Qt::KeepAspectRatio);
}

void PdfViewer::zoom_by(double factor)
{
    zoom_at(factor, QRectF(viewport()->rect()).center());
}

void PdfViewer::zoom_at(double factor, const QPointF& viewport_pos)
{
    fitted = false;
    const QPointF anchor = mapToScene(viewport_pos.toPoint());
    // Placed by hand: the view's own anchor follows the mouse, which for a button press
    // is outside the view.
    const ViewportAnchor old_anchor = transformationAnchor();
    setTransformationAnchor(NoAnchor);
    scale(factor, factor);
    setTransformationAnchor(old_anchor);
    const QPointF drift = mapFromScene(anchor) - viewport_pos;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(drift.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(drift.y())));
}

void PdfViewer::clear_page()
{
    if (pixmap_item)
        scene->removeItem(pixmap_item);
    delete pixmap_item;
    pixmap_item = nullptr;
    current_pixmap = QPixmap();
    current_rect = nullptr;
    scene->clear();
}

std::array<int, 4> PdfViewer::get_pixel_coords(const SelectionRectItem* item) const
{
    const QRectF r = item->mapRectToScene(item->rect());
    return {int(std::trunc(r.x())), int(std::trunc(r.y())), int(std::trunc(r.width())), int(std::trunc(r.height()))};
}

std::array<double, 4> PdfViewer::pixel_to_ratio(int x, int y, int w, int h) const
{
    if (current_pixmap.isNull())
        return {0, 0, 0, 0};
    const double W = current_pixmap.width();
    const double H = current_pixmap.height();
    return {x / W, y / H, (x + w) / W, (y + h) / H};
}

std::array<int, 4> PdfViewer::ratio_to_pixel(double x_ratio, double y_ratio, double x2_ratio, double y2_ratio) const
{
    if (current_pixmap.isNull())
        return {0, 0, 0, 0};
    const double W = current_pixmap.width();
    const double H = current_pixmap.height();
    // Truncated like int(); values far off the page are pinned first (a template may hold
    // any finite ratio), so that the conversion and the width stay within int.
    const auto px = [](double v) { return int(std::trunc(std::clamp(v, -1e8, 1e8))); };
    const int x = px(x_ratio * W);
    const int y = px(y_ratio * H);
    const int x2 = px(x2_ratio * W);
    const int y2 = px(y2_ratio * H);
    return {x, y, x2 - x, y2 - y};
}

QList<SelectionRegion> PdfViewer::get_selections_as_regions() const
{
    QList<SelectionRegion> regions;
    for (const SelectionRectItem* item : live_items()) {
        const std::array<int, 4> pixels = get_pixel_coords(item);
        const auto [x, y, w, h] = pixels;
        const auto [rx, ry, rx2, ry2] = item->source_ratios && pixels == item->source_pixels
                                            ? *item->source_ratios
                                            : pixel_to_ratio(x, y, w, h);
        regions.append(SelectionRegion{item->name, x, y, w, h, rx, ry, rx2, ry2});
    }
    return regions;
}

SelectionRectItem* PdfViewer::add_selection_from_region(const SelectionRegion& region, int color_index)
{
    if (color_index < 0)
        color_index = next_color_index;
    const auto [x, y, w, h] = ratio_to_pixel(region.x_ratio, region.y_ratio, region.x2_ratio, region.y2_ratio);
    auto* item = new SelectionRectItem(x, y, w, h, color_index, region.name);
    scene->addItem(item);
    item->source_ratios = std::array<double, 4>{region.x_ratio, region.y_ratio, region.x2_ratio, region.y2_ratio};
    item->source_pixels = get_pixel_coords(item);
    selection_items.append(item);
    next_color_index = std::max(next_color_index, color_index + 1);
    return item;
}

void PdfViewer::remove_item(SelectionRectItem* item)
{
    selection_items.removeAll(item);
    if (is_alive(item)) {
        scene->removeItem(item);
        delete item;
    }
    next_color_index = std::max(0, next_color_index - 1);
}

void PdfViewer::remove_selected_selections()
{
    QList<SelectionRectItem*> selected;
    for (SelectionRectItem* item : live_items())
        if (item->isSelected())
            selected.append(item);
    for (SelectionRectItem* item : selected) {
        const int index = item->color_index;
        selection_items.removeAll(item);
        scene->removeItem(item);
        delete item;
        emit selectionRemoved(index);
    }
}

void PdfViewer::clear_all_selections()
{
    for (SelectionRectItem* item : live_items()) {
        scene->removeItem(item);
        delete item;
    }
    selection_items.clear();
    next_color_index = 0;
}

void PdfViewer::reorder_selections(const QList<int>& new_order)
{
    QList<SelectionRectItem*> reordered;
    for (int index : new_order)
        if (index >= 0 && index < selection_items.size())
            reordered.append(selection_items[index]);
    for (int i = 0; i < reordered.size(); ++i)
        if (is_alive(reordered[i]))
            reordered[i]->set_color_index(i);
    selection_items = reordered;
}

void PdfViewer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPointF pos = mapToScene(event->position().toPoint());
        bool on_region = false;
        for (QGraphicsItem* item : scene->items(pos))
            if (dynamic_cast<SelectionRectItem*>(item)) {
                on_region = true;
                break;
            }
        if (!on_region) {
            is_selecting = true;
            selection_start = pos;
            setCursor(Qt::CrossCursor);
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void PdfViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (is_selecting) {
        const QPointF pos = mapToScene(event->position().toPoint());
        const QRectF r = QRectF(selection_start, pos).normalized();
        if (!current_rect) {
            current_rect = new SelectionRectItem(r.x(), r.y(), r.width(), r.height(), next_color_index);
            current_rect->setPen(QPen(QColor(100, 100, 100), 1, Qt::DashLine));
            scene->addItem(current_rect);
        } else {
            current_rect->setRect(r);
        }
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PdfViewer::mouseReleaseEvent(QMouseEvent* event)
{
    if (is_selecting && current_rect && SelectionRectItem::alive(current_rect)) {
        SelectionRectItem* item = current_rect;
        current_rect = nullptr;
        const QRectF r = item->rect();
        if (r.width() > 5 && r.height() > 5) {
            item->set_solid_outline();
            selection_items.append(item);
            ++next_color_index;
            emit selectionAdded(item);
        } else {
            scene->removeItem(item);
            delete item;
        }
    } else {
        current_rect = nullptr;
        for (const SelectionRectItem* item : live_items())
            if (item->isSelected()) {
                emit selectionModified();
                break;
            }
    }
    is_selecting = false;
    setCursor(Qt::CrossCursor);
    QGraphicsView::mouseReleaseEvent(event);
}

void PdfViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete)
        remove_selected_selections();
    QGraphicsView::keyPressEvent(event);
}

void PdfViewer::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // A chosen zoom survives: scroll bars appearing after a zoom resize the viewport too.
    if (fitted && pixmap_item && pixmap_item->boundingRect().isValid())
        fitInView(pixmap_item->boundingRect(), Qt::KeepAspectRatio);
}

void PdfViewer::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoom_at(steps > 0 ? std::pow(1.2, steps) : std::pow(0.8, -steps), event->position());
    event->accept();
}
