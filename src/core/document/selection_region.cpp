#include "document/selection_region.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>

const std::array<QColor, 8> SELECTION_COLORS = {
    QColor(255, 0, 0, 80),   QColor(0, 100, 255, 80), QColor(0, 200, 0, 80),   QColor(255, 165, 0, 80),
    QColor(128, 0, 128, 80), QColor(0, 200, 200, 80), QColor(200, 100, 150, 80), QColor(150, 100, 50, 80),
};

QString format_ratio(double value)
{
    // Room for the largest double written out in full (309 digits before the point).
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 7);
    if (res.ec != std::errc())
        return QStringLiteral("nan");
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

namespace {

const QString PATTERN_TAG = QStringLiteral("pattern:");
const QString ANCHOR_TAG = QStringLiteral("anchor:");

// Millimetres with two decimals: a hundredth of a millimetre is below any scan's pixel.
QString format_mm(double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::clamp(value, -1e7, 1e7), std::chars_format::fixed, 2);
    return res.ec == std::errc() ? QString::fromLatin1(buf, int(res.ptr - buf)) : QStringLiteral("0.00");
}

QString encode_anchor(const RegionAnchor& a)
{
    return ANCHOR_TAG + anchor_corner_code(a.corner) + u',' + format_mm(a.dx_mm) + u',' + format_mm(a.dy_mm) + u','
        + format_mm(a.w_mm) + u',' + format_mm(a.h_mm);
}

// A pattern travels inside a line that is trimmed and split at "&&&": '%', '&' and white
// space are written as %XX (%uXXXX beyond Latin-1) so that nothing can cut or shorten it.
QString encode_pattern(const QString& pattern)
{
    QString out;
    for (const QChar c : pattern) {
        if (c == u'%' || c == u'&' || c.isSpace()) {
            const uint code = c.unicode();
            out += code > 0xff ? QStringLiteral("%u%1").arg(code, 4, 16, QChar(u'0'))
                               : QStringLiteral("%%1").arg(code, 2, 16, QChar(u'0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString decode_pattern(const QString& text)
{
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'%') {
            const bool wide = text.mid(i + 1, 1) == QLatin1String("u");
            const qsizetype digits = wide ? 4 : 2;
            const QString hex = text.mid(i + 1 + (wide ? 1 : 0), digits);
            bool ok = false;
            const uint code = hex.toUInt(&ok, 16);
            if (ok && hex.size() == digits) {
                out += QChar(char16_t(code));
                i += 1 + (wide ? 1 : 0) + digits;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace

SelectionRegion SelectionRegion::without_pattern() const
{
    SelectionRegion r = *this;
    r.pattern.clear();
    return r;
}

QString SelectionRegion::to_save_format() const
{
    QString tail = pattern.isEmpty() ? QString() : QStringLiteral("&&&") + PATTERN_TAG + encode_pattern(pattern);
    if (anchor.on())
        tail += QStringLiteral("&&&") + encode_anchor(anchor);
    return name + QStringLiteral("&&&") + QString::number(px_x) + ',' + QString::number(px_y) + ',' +
           QString::number(px_w) + ',' + QString::number(px_h) + QStringLiteral("&&&") + format_ratio(x_ratio) +
           ',' + format_ratio(y_ratio) + ',' + format_ratio(x2_ratio) + ',' + format_ratio(y2_ratio) + tail;
}

namespace {

int parse_int_field(const QString& field)
{
    const QString t = field.trimmed();
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok)
        throw RegionFormatError(QStringLiteral("invalid literal for int() with base 10: '%1'").arg(field).toStdString());
    return v;
}

double parse_double_field(const QString& field);

// "br,12.50,8.00,180.00,40.00". A number that does not read is an error like any other field
// of the line; an unknown corner or a negative size leaves the region unanchored (placed by
// its ratios), as a program that knows no anchor would place it.
RegionAnchor decode_anchor(const QString& text)
{
    const QStringList f = text.split(u',');
    if (f.size() != 5)
        return {};
    RegionAnchor a;
    a.corner = anchor_corner_from_code(f[0].trimmed());
    double v[4] = {};
    for (int i = 0; i < 4; ++i)
        v[i] = parse_double_field(f[i + 1]);
    if (a.corner == AnchorCorner::None || v[2] < 0 || v[3] < 0)
        return {};
    a.dx_mm = v[0], a.dy_mm = v[1], a.w_mm = v[2], a.h_mm = v[3];
    return a;
}

double parse_double_field(const QString& field)
{
    QString t = field.trimmed();
    if (t.startsWith('+'))  // from_chars takes no plus sign; a leading one is still a number
        t.remove(0, 1);
    const QByteArray bytes = t.toLatin1();
    double v = 0;
    auto res = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), v);
    // "nan" and "inf" read as numbers but place no region on a page.
    if (t.isEmpty() || res.ec != std::errc() || res.ptr != bytes.constData() + bytes.size() || !std::isfinite(v))
        throw RegionFormatError(QStringLiteral("could not convert string to float: '%1'").arg(field).toStdString());
    return v;
}

}  // namespace

std::optional<SelectionRegion> SelectionRegion::from_save_format(const QString& line)
{
    const QStringList pieces = line.trimmed().split(QStringLiteral("&&&"));
    if (pieces.size() < 3)
        return std::nullopt;
    const QStringList px = pieces[1].split(',');
    const QStringList ratios = pieces[2].split(',');
    if (px.size() != 4 || ratios.size() != 4)
        return std::nullopt;
    SelectionRegion r;
    r.name = pieces[0];
    r.px_x = parse_int_field(px[0]);
    r.px_y = parse_int_field(px[1]);
    r.px_w = parse_int_field(px[2]);
    r.px_h = parse_int_field(px[3]);
    r.x_ratio = parse_double_field(ratios[0]);
    r.y_ratio = parse_double_field(ratios[1]);
    r.x2_ratio = parse_double_field(ratios[2]);
    r.y2_ratio = parse_double_field(ratios[3]);
    // Further pieces that are neither a pattern nor an anchor are left alone, as before.
    for (qsizetype i = 3; i < pieces.size(); ++i) {
        if (i == 3 && pieces[i].startsWith(PATTERN_TAG))
            r.pattern = decode_pattern(pieces[i].mid(PATTERN_TAG.size()));
        else if (pieces[i].startsWith(ANCHOR_TAG))
            r.anchor = decode_anchor(pieces[i].mid(ANCHOR_TAG.size()));
    }
    return r;
}

QString anchor_corner_code(AnchorCorner corner)
{
    switch (corner) {
    case AnchorCorner::TopLeft:
        return QStringLiteral("tl");
    case AnchorCorner::TopRight:
        return QStringLiteral("tr");
    case AnchorCorner::BottomLeft:
        return QStringLiteral("bl");
    case AnchorCorner::BottomRight:
        return QStringLiteral("br");
    case AnchorCorner::None:
        break;
    }
    return {};
}

AnchorCorner anchor_corner_from_code(const QString& code)
{
    for (AnchorCorner c :
        {AnchorCorner::TopLeft, AnchorCorner::TopRight, AnchorCorner::BottomLeft, AnchorCorner::BottomRight})
        if (code == anchor_corner_code(c))
            return c;
    return AnchorCorner::None;
}

namespace {

bool right_side(AnchorCorner c)
{
    return c == AnchorCorner::TopRight || c == AnchorCorner::BottomRight;
}

bool bottom_side(AnchorCorner c)
{
    return c == AnchorCorner::BottomLeft || c == AnchorCorner::BottomRight;
}

QRectF ratio_rect(const SelectionRegion& r, QSizeF page)
{
    const double w = page.width(), h = page.height();
    return QRectF(QPointF(r.x_ratio * w, r.y_ratio * h), QPointF(r.x2_ratio * w, r.y2_ratio * h)).normalized();
}

}  // namespace

QRectF region_rect_on_page(const SelectionRegion& r, QSizeF page, double units_per_mm)
{
    if (!r.anchor.on() || !(units_per_mm > 0))
        return ratio_rect(r, page);
    const RegionAnchor& a = r.anchor;
    const double w = a.w_mm * units_per_mm, h = a.h_mm * units_per_mm;
    const double x1 = right_side(a.corner) ? page.width() - a.dx_mm * units_per_mm - w : a.dx_mm * units_per_mm;
    const double y1 = bottom_side(a.corner) ? page.height() - a.dy_mm * units_per_mm - h : a.dy_mm * units_per_mm;
    return QRectF(x1, y1, w, h).normalized();
}

SelectionRegion anchored_at(const SelectionRegion& region, AnchorCorner corner, QSizeF page, double units_per_mm)
{
    SelectionRegion out = region;
    if (corner == AnchorCorner::None) {
        out.anchor = {};
        return out;
    }
    if (!(units_per_mm > 0) || page.isEmpty())
        return out;
    // Where its ratios put it now (a region moved in a view has new ratios, its old anchor).
    const QRectF rect = ratio_rect(region, page);
    RegionAnchor& a = out.anchor;
    a.corner = corner;
    a.w_mm = rect.width() / units_per_mm;
    a.h_mm = rect.height() / units_per_mm;
    a.dx_mm = (right_side(corner) ? page.width() - rect.right() : rect.left()) / units_per_mm;
    a.dy_mm = (bottom_side(corner) ? page.height() - rect.bottom() : rect.top()) / units_per_mm;
    // The ratios follow, so that the line places the region where it was anchored.
    return placed_on(out, page, units_per_mm);
}

SelectionRegion placed_on(const SelectionRegion& region, QSizeF page, double units_per_mm)
{
    if (!region.anchor.on() || !(units_per_mm > 0) || page.isEmpty())
        return region;
    const QRectF rect = region_rect_on_page(region, page, units_per_mm);
    SelectionRegion out = region;
    out.x_ratio = rect.left() / page.width();
    out.y_ratio = rect.top() / page.height();
    out.x2_ratio = rect.right() / page.width();
    out.y2_ratio = rect.bottom() / page.height();
    return out;
}
