#pragma once
#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <optional>
#include <stdexcept>

// The page corner a region keeps its distance to.
enum class AnchorCorner { None, TopLeft, TopRight, BottomLeft, BottomRight };

// A region held in millimetres from a page corner instead of fractions of the page: a
// title block keeps its size and its distance to the sheet's corner on every sheet size.
struct RegionAnchor {
    AnchorCorner corner = AnchorCorner::None;
    double dx_mm = 0;  // from the corner's vertical page edge to the region's nearer side
    double dy_mm = 0;  // from the corner's horizontal page edge to the region's nearer side
    double w_mm = 0;
    double h_mm = 0;

    bool on() const { return corner != AnchorCorner::None; }
    bool operator==(const RegionAnchor&) const = default;
};

// One region, both as pixels of the page image shown and as fractions of it.
// The fractions are authoritative; the pixels travel along.
struct SelectionRegion {
    QString name;
    int px_x = 0;
    int px_y = 0;
    int px_w = 0;
    int px_h = 0;
    double x_ratio = 0;
    double y_ratio = 0;
    double x2_ratio = 0;
    double y2_ratio = 0;
    // A regular expression the region's text must contain; empty for none.
    QString pattern;
    // When on, the region is placed by it; the ratios are those of the page it was anchored
    // on, which is where programs that know no anchor place it.
    RegionAnchor anchor = {};

    // name&&&x,y,w,h&&&r1,r2,r3,r4 (ratios with 7 decimals), then &&&pattern:… when the
    // region has a pattern, then &&&anchor:br,dx,dy,w,h (millimetres) when it is anchored.
    // Programs that know neither ignore those pieces (and read a pattern only as the fourth
    // piece), so such a line still places the region for them.
    QString to_save_format() const;
    // Nothing when the line has too few pieces or fields; throws RegionFormatError
    // when a field is not a number (callers report it).
    static std::optional<SelectionRegion> from_save_format(const QString& line);
    // The same region without its pattern: what is read from the page does not depend on it.
    SelectionRegion without_pattern() const;

    bool operator==(const SelectionRegion&) const = default;
};

class RegionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Millimetres per PDF point.
inline constexpr double MM_PER_POINT = 25.4 / 72.0;

// "tl", "tr", "bl", "br" ("" for None), and back (None for anything else).
QString anchor_corner_code(AnchorCorner corner);
AnchorCorner anchor_corner_from_code(const QString& code);

// The region's rectangle on a page `page` units large, `units_per_mm` of them to the
// millimetre (72/25.4 for PDF points), ordered so that left <= right and top <= bottom.
// An anchored region is placed by its millimetres when `units_per_mm` > 0, by its ratios
// otherwise (a picture whose resolution is unknown).
QRectF region_rect_on_page(const SelectionRegion& region, QSizeF page, double units_per_mm);

// `region` anchored to `corner` where its ratios put it on a page `page` units large (any
// anchor it had is replaced);
// None takes the anchor off. Unchanged when `units_per_mm` is not > 0.
SelectionRegion anchored_at(const SelectionRegion& region, AnchorCorner corner, QSizeF page, double units_per_mm);

// `region` with the ratios it has on a page `page` units large (its anchor kept): where a
// view of that page shows it.
SelectionRegion placed_on(const SelectionRegion& region, QSizeF page, double units_per_mm);

// Fixed-point with 7 decimals, correctly rounded, independent of the C locale.
QString format_ratio(double value);

// Eight translucent region colours (alpha 80); outlines use alpha 255.
extern const std::array<QColor, 8> SELECTION_COLORS;
