#include "widgets/selection_rect_item.h"

#include "document/selection_region.h"

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QSet>
#include <cmath>

namespace {
QSet<const SelectionRectItem*>& live_items()
{
    static QSet<const SelectionRectItem*> items;
    return items;
}

int slot_of(int index)
{
    const int n = int(SELECTION_COLORS.size());
    return ((index % n) + n) % n;
}
}  // namespace

SelectionRectItem::SelectionRectItem(qreal x, qreal y, qreal w, qreal h, int index, const QString& item_name)
    : QGraphicsRectItem(x, y, w, h)
{
    color_index = slot_of(index);
    color = SELECTION_COLORS[size_t(color_index)];
    name = item_name.isEmpty() ? QStringLiteral("选区%1").arg(index + 1) : item_name;
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemIsMovable, true);
    setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
    setBrush(QBrush(color));
    set_solid_outline();
    live_items().insert(this);
}

SelectionRectItem::~SelectionRectItem()
{
    live_items().remove(this);
}

bool SelectionRectItem::alive(const SelectionRectItem* item)
{
    return item && live_items().contains(item);
}

void SelectionRectItem::set_color_index(int index)
{
    color_index = index;
    color = SELECTION_COLORS[size_t(slot_of(index))];
    setBrush(QBrush(color));
    set_solid_outline();
}

void SelectionRectItem::set_solid_outline()
{
    QColor outline = color;
    outline.setAlpha(255);
    setPen(QPen(outline, 2, Qt::SolidLine));
}

void SelectionRectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsRectItem::paint(painter, option, widget);
    painter->setPen(QPen(Qt::black, 1));
    QFont font(QStringLiteral("Arial"), 12);
    font.setBold(true);
    painter->setFont(font);
    const QRectF r = rect();
    painter->drawText(QPointF(std::trunc(r.x() + 5), std::trunc(r.y() + 18)), QStringLiteral("#%1").arg(color_index + 1));
}
