#pragma once
#include "document/selection_region.h"

#include <QGraphicsRectItem>
#include <QString>

#include <array>
#include <optional>

// One region on the page: translucent fill, solid outline and a "#n" label of its colour slot.
class SelectionRectItem : public QGraphicsRectItem {
public:
    SelectionRectItem(qreal x, qreal y, qreal w, qreal h, int color_index = 0, const QString& name = {});
    ~SelectionRectItem() override;
    // False once the item has been destroyed (a scene clear deletes items behind the viewer's back).
    static bool alive(const SelectionRectItem* item);

    int colorIndex() const { return m_colorIndex; }
    QColor color() const { return m_color; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // The region's pattern travels with the item, so that an edit in the viewer keeps it.
    const QString& pattern() const { return m_pattern; }
    void setPattern(const QString& pattern) { m_pattern = pattern; }
    // So is its anchor to a page corner.
    const RegionAnchor& anchor() const { return m_anchor; }
    void setAnchor(const RegionAnchor& anchor) { m_anchor = anchor; }

    // Remembers the page fractions the item was drawn from and the pixels they gave.
    void setSource(const std::array<double, 4>& ratios, const std::array<int, 4>& pixels);
    // Those fractions while the item still has those pixels: whole pixels would shift a
    // stored region by up to a pixel of the view every time it is drawn and read back.
    std::optional<std::array<double, 4>> sourceRatiosAt(const std::array<int, 4>& pixels) const;

    // Colour slot by position after a reorder (not reduced, so labels keep counting).
    void setColorIndex(int index);
    void setSolidOutline();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    int m_colorIndex;
    QColor m_color;
    QString m_name;
    QString m_pattern;
    RegionAnchor m_anchor;
    std::optional<std::array<double, 4>> m_sourceRatios;
    std::array<int, 4> m_sourcePixels{};
};
