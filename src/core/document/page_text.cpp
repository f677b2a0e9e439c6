#include "document/page_text.h"

#include <QChar>

#include <algorithm>
#include <cmath>

namespace {

// Half of a cap height of 0.7 em: the middle of what the eye sees of a line.
constexpr double kReferenceHeight = 0.35;
// Baselines closer than this share of the smaller font size are one line; super-
// and subscripts move by about 0.3 em, lines are at least 1 em apart.
constexpr double kBaselineShare = 0.4;
// A repeat of the same character closer than this share of an em lies over it;
// the narrowest real pair, "ll" in a proportional font, is 0.22 em apart.
constexpr double kOverdrawShare = 0.1;
// Writing directions this close (cosine) belong to the same lines.
constexpr double kSameDirection = 0.98;

double dot(const QPointF& a, const QPointF& b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// Towards the top of the glyphs: the writing direction turned a quarter against the
// clock, on a page whose y axis points down.
QPointF up_of(const QPointF& dir)
{
    return QPointF(dir.y(), -dir.x());
}

double em_of(const PageChar& c)
{
    return c.size > 0 ? c.size : 1.0;
}

bool has_width(const PageChar& c)
{
    return c.end - c.start > 1e-3 * em_of(c);
}

// Blanks only separate; characters the PDF does not map to text are no text.
bool is_blank(char32_t code)
{
    return code < 0x10000 && QChar(char16_t(code)).isSpace();
}

bool is_text(char32_t code)
{
    return code >= 0x20 && code != 0x7f && code != 0xfffd && !(code >= 0x80 && code < 0xa0)
        && !(code >= 0xd800 && code < 0xe000) && code <= 0x10ffff;
}

// Some writers map a glyph that serves both a Kangxi radical and the ideograph to the
// radical (the first code point of the font's table that points at it): the page shows
// the ideograph, and only it belongs in a name. Nothing else is folded.
char32_t as_read(char32_t code)
{
    const bool radical = (code >= 0x2e80 && code <= 0x2eff) || (code >= 0x2f00 && code <= 0x2fdf);
    if (!radical)
        return code;
    const QChar c{char16_t(code)};
    const QString d = c.decomposition();
    if (c.decompositionTag() == QChar::Compat && d.size() == 1)
        return d[0].unicode();
    return code;
}

struct Placed {
    const PageChar* c;
    double start;  // along the writing direction
    double end;    // an ideograph's em when the box has no width
    double across;  // baseline, growing towards the following lines
    bool blank;
};

struct Line {
    QList<Placed> chars;
    double baseline_sum = 0;
    double min_size = 0;
    double baseline() const { return baseline_sum / double(chars.size()); }
};

// `chars` in order along the writing direction.
QString line_text(const QList<Placed>& chars)
{
    QString text;
    const Placed* prev = nullptr;
    bool blank_seen = false;
    for (const Placed& p : chars) {
        if (p.blank) {
            blank_seen = prev != nullptr;
            continue;
        }
        if (prev) {
            const double gap = p.start - prev->end;
            const double em = std::max(em_of(*prev->c), em_of(*p.c));
            // The same character drawn again over itself (bold made by drawing twice,
            // a shadow) is read once.
            if (p.c->code == prev->c->code && p.start - prev->start < kOverdrawShare * em)
                continue;
            if (blank_seen || gap > SPACE_GAP_SHARE * em)
                text += QLatin1Char(' ');
        }
        const char32_t code = as_read(p.c->code);
        text += QString::fromUcs4(&code, 1);
        prev = &p;
        blank_seen = false;
    }
    return text;
}

}  // namespace

QPointF char_reference_point(const PageChar& c)
{
    const double em = em_of(c);
    const double origin_along = dot(c.origin, c.dir);
    const double middle = has_width(c) ? (c.start + c.end) / 2 : origin_along + em / 2;
    return c.origin + c.dir * (middle - origin_along) + up_of(c.dir) * (kReferenceHeight * em);
}

QString text_in_rect(const QList<PageChar>& chars, const QRectF& rect)
{
    const QRectF r = rect.normalized();
    // Characters in the region, split by writing direction.
    QList<QList<Placed>> by_direction;
    QList<QPointF> directions;
    for (const PageChar& c : chars) {
        const bool blank = is_blank(c.code);
        if (!blank && !is_text(c.code))
            continue;
        const QPointF p = char_reference_point(c);
        if (p.x() < r.left() || p.x() > r.right() || p.y() < r.top() || p.y() > r.bottom())
            continue;
        qsizetype k = 0;
        while (k < directions.size() && dot(directions[k], c.dir) < kSameDirection)
            ++k;
        if (k == directions.size()) {
            directions.append(c.dir);
            by_direction.append(QList<Placed>());
        }
        const double start = has_width(c) ? c.start : dot(c.origin, c.dir);
        const double end = has_width(c) ? c.end : start + em_of(c);
        by_direction[k].append(Placed{&c, start, end, -dot(c.origin, up_of(c.dir)), blank});
    }
    if (by_direction.isEmpty())
        return {};

    // Lines by baseline within each direction.
    struct Built {
        QString text;
        QPointF origin;  // of its first character along the line
    };
    QList<Built> lines;
    qsizetype main = 0;
    for (qsizetype k = 0; k < by_direction.size(); ++k) {
        if (by_direction[k].size() > by_direction[main].size())
            main = k;
        QList<Placed>& group = by_direction[k];
        std::stable_sort(group.begin(), group.end(),
                         [](const Placed& a, const Placed& b) { return a.across < b.across; });
        QList<Line> found;
        for (const Placed& p : group) {
            const double size = em_of(*p.c);
            if (!found.isEmpty()) {
                Line& last = found.last();
                if (std::abs(p.across - last.baseline()) <= kBaselineShare * std::min(size, last.min_size)) {
                    last.chars.append(p);
                    last.baseline_sum += p.across;
                    last.min_size = std::min(last.min_size, size);
                    continue;
                }
            }
            found.append(Line{QList<Placed>{p}, p.across, size});
        }
        for (Line& line : found) {
            std::stable_sort(line.chars.begin(), line.chars.end(),
                             [](const Placed& a, const Placed& b) { return a.start < b.start; });
            const QString text = line_text(line.chars);
            if (!text.isEmpty())
                lines.append(Built{text, line.chars.first().c->origin});
        }
    }

    // Reading order of the page as displayed: down the lines of the main direction,
    // then along them.
    const QPointF dir = directions[main];
    const QPointF down = -up_of(dir);
    std::stable_sort(lines.begin(), lines.end(), [&](const Built& a, const Built& b) {
        const double da = dot(a.origin, down), db = dot(b.origin, down);
        if (da != db)
            return da < db;
        return dot(a.origin, dir) < dot(b.origin, dir);
    });
    QStringList texts;
    for (const Built& line : lines)
        texts.append(line.text);
    return texts.join(QLatin1Char('\n'));
}
