#pragma once
#include "document/selection_region.h"

#include <QGraphicsView>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <array>

#include "widgets/selection_rect_item.h"
class QGraphicsPixmapItem;

// The page view: shows one page image and lets the user draw, select, move and delete regions.
class PdfViewer : public QGraphicsView {
    Q_OBJECT
public:
    explicit PdfViewer(QWidget* parent = nullptr);

    QGraphicsScene* scene;
    QPixmap current_pixmap;
    QGraphicsPixmapItem* pixmap_item = nullptr;
    QList<SelectionRectItem*> selection_items;
    int next_color_index = 0;
    bool is_selecting = false;
    QPointF selection_start;
    SelectionRectItem* current_rect = nullptr;

    void load_pixmap(const QPixmap& pixmap, bool fit = true);
    std::array<int, 4> get_pixel_coords(const SelectionRectItem* item) const;
    std::array<double, 4> pixel_to_ratio(int x, int y, int w, int h) const;
    std::array<int, 4> ratio_to_pixel(double x_ratio, double y_ratio, double x2_ratio, double y2_ratio) const;
    QList<SelectionRegion> get_selections_as_regions() const;
    SelectionRectItem* add_selection_from_region(const SelectionRegion& region, int color_index = -1);
    void remove_selected_selections();
    void clear_all_selections();
    void reorder_selections(const QList<int>& new_order);
    // Whether `item` still lives in the scene (an outside scene clear destroys items).
    bool is_alive(const SelectionRectItem* item) const;
    // Removes one region without a signal (the region list's delete) and lowers the
    // colour counter, so the next region drawn takes the freed colour.
    void remove_item(SelectionRectItem* item);
    // Drops the page image and every item (the file list was emptied).
    void clear_page();
    // Shows the whole page; until the next zoom, resizes fit it again.
    void fit_page();
    // Scales by `factor`, keeping the scene point under the view's centre in place.
    void zoom_by(double factor);
    // Scales by `factor`, keeping the scene point under `viewport_pos` in place.
    void zoom_at(double factor, const QPointF& viewport_pos);
    // Whether the page is fitted (no zoom chosen since the last fit).
    bool is_fitted() const { return fitted; }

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
    QList<SelectionRectItem*> live_items() const;

    bool fitted = true;
};
