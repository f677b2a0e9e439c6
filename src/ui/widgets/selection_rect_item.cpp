/*
 * Draws one selectable, movable region and keeps a file-wide set of the items that currently
 * exist. The constructor enters the item in that set and the destructor takes it out, so a holder
 * of a raw pointer can ask whether its item still exists before using it. Colour changes go
 * through one slot calculation, after which brush and pen are rebuilt from the new colour.
 */
#include "widgets/selection_rect_item.h"

#include "document/selection_region.h"

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QSet>
#include <cmath>

namespace {
QSet<const SelectionRectItem*>& liveItems()
{
    static QSet<const SelectionRectItem*> items;
    return items;
}

int slotOf(int index)
{
    // The second modulo handles negative indexes, for which % yields a negative remainder: -1
    // becomes n - 1 and n wraps to 0.
    const int n = int(SELECTION_COLORS.size());
    return ((index % n) + n) % n;
}
}  // namespace

SelectionRectItem::SelectionRectItem(qreal x, qreal y, qreal w, qreal h, int index, const QString& item_name)
    : QGraphicsRectItem(x, y, w, h)
{
    m_colorIndex = slotOf(index);
    m_color = SELECTION_COLORS[size_t(m_colorIndex)];
    m_name = item_name.isEmpty() ? QStringLiteral("选区%1").arg(index + 1) : item_name;
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemIsMovable, true);
    setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
    setBrush(QBrush(m_color));
    setSolidOutline();
    liveItems().insert(this);
}

SelectionRectItem::~SelectionRectItem()
{
    liveItems().remove(this);
}

bool SelectionRectItem::alive(const SelectionRectItem* item)
{
    // Only the pointer's value is looked up, so a pointer to a destroyed item is never
    // dereferenced here.
    return item && liveItems().contains(item);
}

void SelectionRectItem::setColorIndex(int index)
{
    m_colorIndex = index;
    m_color = SELECTION_COLORS[size_t(slotOf(index))];
    setBrush(QBrush(m_color));
    setSolidOutline();
}

void SelectionRectItem::setSolidOutline()
{
    QColor outline = m_color;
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
    painter->drawText(
        QPointF(std::trunc(r.x() + 5), std::trunc(r.y() + 18)), QStringLiteral("#%1").arg(m_colorIndex + 1));
}

void SelectionRectItem::setSource(const std::array<double, 4>& ratios, const std::array<int, 4>& pixels)
{
    m_sourceRatios = ratios;
    m_sourcePixels = pixels;
}

std::optional<std::array<double, 4>> SelectionRectItem::sourceRatiosAt(const std::array<int, 4>& pixels) const
{
    // A move or resize by even one pixel makes the comparison fail, and the caller gets nothing.
    if (m_sourceRatios && pixels == m_sourcePixels)
        return m_sourceRatios;
    return std::nullopt;
}
