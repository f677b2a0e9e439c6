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
// Glyphs whose sizes differ by this factor or more are of different kinds of line (an
// amount set big beside body text): the rules of a big glyph below apply between them.
constexpr double kBigRatio = 1.5;
// Such glyphs overlapping along the line by more than this share of the smaller em, on
// baselines apart, cannot be one line: one is drawn above the other.
constexpr double kCollisionShare = 0.25;
// What the eye sees of a line: from its baseline up to this share of its largest size.
constexpr double kBandHeight = 0.7;
// Scripts: sizes between these shares of the text's size, moved by up to this share of its em.
constexpr double kScriptLow = 0.55;
constexpr double kScriptHigh = 0.85;
constexpr double kScriptShift = 0.45;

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

Placed placed(const PageChar& c, bool blank)
{
    const double start = has_width(c) ? c.start : dot(c.origin, c.dir);
    const double end = has_width(c) ? c.end : start + em_of(c);
    return Placed{&c, start, end, -dot(c.origin, up_of(c.dir)), blank};
}

// Whether a character belongs to the region: its reference point lies in it.
bool in_region(const PageChar& c, const QRectF& r)
{
    const QPointF p = char_reference_point(c);
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

struct Line {
    QList<Placed> chars;
    double baseline_sum = 0;
    double min_size = 0;
    double max_size = 0;
    double baseline() const { return baseline_sum / double(chars.size()); }
};

bool big_apart(double a, double b)
{
    return std::max(a, b) >= kBigRatio * std::min(a, b);
}

// How far apart the baselines of glyphs of sizes `a` and `b` may be on one line. A
// superscript or subscript (0.55 to 0.85 of the text's size) moves by up to 0.45 em of the
// text; other glyphs by 0.4 em of the smaller size, so that a big amount set apart beside
// body text (half its size or less) is no script of it.
double baseline_reach(double a, double b)
{
    const double small = std::min(a, b), large = std::max(a, b);
    if (small >= kScriptLow * large && small <= kScriptHigh * large)
        return kScriptShift * large;
    return kBaselineShare * small;
}

// Whether `p` would overlap a glyph of `line` of quite another size on another baseline.
bool collides(const Line& line, const Placed& p)
{
    const double size = em_of(*p.c);
    // Sizes near both of the line's extremes are near all of them: no glyph to look at
    // (a page of one size would otherwise cost the square of its characters).
    if (!big_apart(size, line.min_size) && !big_apart(size, line.max_size))
        return false;
    for (const Placed& q : line.chars) {
        const double other = em_of(*q.c);
        if (!big_apart(size, other))
            continue;
        const double small = std::min(size, other);
        if (std::abs(q.across - p.across) > 0.1 * small
            && std::min(q.end, p.end) - std::max(q.start, p.start) > kCollisionShare * small)
            return true;
    }
    return false;
}

// Punctuation that closes what comes before it: a gap before it is no word gap.
bool closes(char32_t code)
{
    if (code >= 0x10000)
        return false;
    const QChar::Category category = QChar(char16_t(code)).category();
    return category == QChar::Punctuation_Close || category == QChar::Punctuation_FinalQuote;
}

// `chars` in order along the writing direction.
QString line_text(const QList<Placed>& chars)
{
    QString text;
    const Placed* prev = nullptr;        // the last character read
    const Placed* prev_glyph = nullptr;  // the first character of its glyph
    bool blank_seen = false;
    bool skipping = false;  // the glyph being passed is drawn over the one before
    for (const Placed& p : chars) {
        if (p.blank) {
            blank_seen = prev != nullptr;
            continue;
        }
        if (p.c->part > 0) {
            // The further characters of a ligature follow its first without a gap.
            if (prev && !skipping) {
                const char32_t code = as_read(p.c->code);
                text += QString::fromUcs4(&code, 1);
                prev = &p;
            }
            continue;
        }
        skipping = false;
        if (prev) {
            const double gap = p.start - prev->end;
            const double em = std::max(em_of(*prev->c), em_of(*p.c));
            // The same glyph drawn again over itself (bold made by drawing twice, a
            // shadow) is read once.
            if (p.c->code == prev_glyph->c->code && p.c->parts == prev_glyph->c->parts
                && p.start - prev_glyph->start < kOverdrawShare * em) {
                skipping = true;
                continue;
            }
            if (blank_seen || (gap > SPACE_GAP_SHARE * em && !closes(p.c->code)))
                text += QLatin1Char(' ');
        }
        const char32_t code = as_read(p.c->code);
        text += QString::fromUcs4(&code, 1);
        prev = prev_glyph = &p;
        blank_seen = false;
    }
    return text;
}

// A big glyph's reference point lies high above its baseline and a small one's far below
// a big line's top: a region drawn around one line can catch the middle of a neighbour of
// quite another size. When a line lies wholly in the region (from its baseline up to what
// the eye sees of it, and no glyph of it just beyond the region's sides), a line of quite
// another size that the region cuts is the neighbour's and is dropped. `outside`: the
// page's characters.
void drop_neighbour_lines(QList<Line>& lines, const QRectF& r, const QPointF& dir, const QList<PageChar>& chars)
{
    // The region's extent across the lines, in the lines' own measure (growing downwards).
    const QPointF up = up_of(dir);
    double lo = 0, hi = 0;
    bool first = true;
    for (const QPointF& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
        const double across = -dot(corner, up);
        lo = first ? across : std::min(lo, across);
        hi = first ? across : std::max(hi, across);
        first = false;
    }
    bool mixed = false;
    for (const Line& a : std::as_const(lines))
        for (const Line& b : std::as_const(lines))
            mixed = mixed || big_apart(a.max_size, b.max_size);
    if (!mixed)
        return;
    QList<Placed> outside;  // text characters beyond the region
    for (const PageChar& c : chars) {
        if (is_text(c.code) && !is_blank(c.code) && !in_region(c, r))
            outside.append(placed(c, false));
    }
    auto whole = [&](const Line& line) {
        const double base = line.baseline();
        if (base - kBandHeight * line.max_size < lo || base > hi)
            return false;
        double from = line.chars.first().start, to = line.chars.first().end;
        for (const Placed& p : line.chars) {
            from = std::min(from, p.start);
            to = std::max(to, p.end);
        }
        // Within an em of its ends, a glyph of the same size on its baseline continues it.
        const double em = line.min_size;
        for (const Placed& p : outside) {
            if (dot(p.c->dir, dir) >= kSameDirection && std::abs(p.across - base) <= 0.1 * em
                && std::abs(em_of(*p.c) - em) <= 0.1 * em && p.end > from - em && p.start < to + em)
                return false;
        }
        return true;
    };
    QList<bool> in_whole;
    for (const Line& line : std::as_const(lines))
        in_whole.append(whole(line));
    QList<Line> kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        bool neighbour = false;
        for (qsizetype j = 0; j < lines.size() && !in_whole[i] && !neighbour; ++j)
            neighbour = in_whole[j] && big_apart(lines[i].max_size, lines[j].max_size);
        if (!neighbour)
            kept.append(lines[i]);
    }
    lines = kept;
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
        if ((!blank && !is_text(c.code)) || !in_region(c, r))
            continue;
        qsizetype k = 0;
        while (k < directions.size() && dot(directions[k], c.dir) < kSameDirection)
            ++k;
        if (k == directions.size()) {
            directions.append(c.dir);
            by_direction.append(QList<Placed>());
        }
        by_direction[k].append(placed(c, blank));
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
            // The nearest line above whose baseline is close enough, unless the glyph would
            // lie over one of its glyphs of quite another size.
            Line* joined = nullptr;
            for (qsizetype i = found.size() - 1; i >= 0 && !joined; --i) {
                Line& line = found[i];
                const double reach = std::min(baseline_reach(size, line.min_size), baseline_reach(size, line.max_size));
                if (std::abs(p.across - line.baseline()) <= reach && !collides(line, p))
                    joined = &line;
            }
            if (!joined) {
                found.append(Line{QList<Placed>{p}, p.across, size, size});
                continue;
            }
            joined->chars.append(p);
            joined->baseline_sum += p.across;
            joined->min_size = std::min(joined->min_size, size);
            joined->max_size = std::max(joined->max_size, size);
        }
        drop_neighbour_lines(found, r, directions[k], chars);
        for (Line& line : found) {
            // The characters of one glyph share its start and follow each other in the
            // page's order: a stable sort keeps them together and in their own order.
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
