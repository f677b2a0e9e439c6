#pragma once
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

    int colorIndex;
    QColor color;
    QString name;
    // The page fractions the item was drawn from and the pixels they gave: while the item
    // keeps those pixels it stands for exactly those fractions (whole pixels would shift a
    // stored region by up to a pixel of the view every time it is drawn and read back).
    std::optional<std::array<double, 4>> sourceRatios;
    std::array<int, 4> sourcePixels{};

    // Colour slot by position after a reorder (not reduced, so labels keep counting).
    void setColorIndex(int index);
    void setSolidOutline();

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
