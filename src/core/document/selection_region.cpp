#include "document/selection_region.h"

#include <QStringList>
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
    const QString tail = pattern.isEmpty() ? QString() : QStringLiteral("&&&") + PATTERN_TAG + encode_pattern(pattern);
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
    // Further pieces that are no pattern are left alone, as before.
    if (pieces.size() > 3 && pieces[3].startsWith(PATTERN_TAG))
        r.pattern = decode_pattern(pieces[3].mid(PATTERN_TAG.size()));
    return r;
}
