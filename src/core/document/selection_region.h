#pragma once
#include <QColor>
#include <QString>
#include <array>
#include <optional>
#include <stdexcept>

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

    // name&&&x,y,w,h&&&r1,r2,r3,r4 (ratios with 7 decimals), then &&&pattern:… when the
    // region has a pattern. Programs that know no pattern ignore that fourth piece, so
    // such a line still places the region for them.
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

// Fixed-point with 7 decimals, correctly rounded, independent of the C locale.
QString format_ratio(double value);

// Eight translucent region colours (alpha 80); outlines use alpha 255.
extern const std::array<QColor, 8> SELECTION_COLORS;
