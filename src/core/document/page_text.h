#pragma once
// The embedded text of a rectangle, rebuilt from the page's characters as a person
// reads it: which characters lie in the rectangle, which of them share a line, and
// where a gap is wide enough to be a space. Coordinates are displayed points.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

// One character of a page's text layer as the PDF maps it.
struct PageChar {
    char32_t code = 0;
    QPointF origin;             // on the baseline
    QPointF dir{1, 0};          // writing direction, unit length
    double size = 0;            // font size, points
    double start = 0, end = 0;  // box extent along `dir` (dot products with `dir`); equal when the box has no width
    // The characters one glyph stands for (a ligature "ﬁ" read as f and i) share the
    // glyph's origin, size and box: `part` numbers them in reading order from 0, `parts`
    // is how many there are. A glyph of one character has part 0 of 1.
    int part = 0;
    int parts = 1;
};

// The reference point of a character (half a cap height, 0.35 em, above the baseline,
// in the middle of its advance): whether it lies in a region decides whether the
// character belongs to it. The declared box is not used for height: some fonts
// declare boxes of nearly three ems. A box without width is taken from its origin
// to half an em further along the writing direction.
QPointF char_reference_point(const PageChar& c);

// A gap between two characters of a line wider than this share of the font size is
// a space. Measured on text PDFs of several producers (Qt, reportlab, cairo, TeX,
// LibreOffice and Ghostscript with TJ kerning): gaps between letters of a word stay
// below 0.1 em (0.134 beside punctuation), word gaps start at 0.22 em
// (bench/text_measurements.md). A gap before closing punctuation is never a space.
constexpr double SPACE_GAP_SHARE = 0.15;

// Characters whose reference point lies in `rect` (edges included), put into lines:
// characters whose baselines lie within 0.4 of the smaller font size form one line
// (a superscript or subscript within 0.45 em of its text), unless glyphs of quite
// different sizes would lie over each other; lines are ordered along their writing
// direction and run in reading order of the displayed page. A line of quite another
// size that the region cuts, beside one it holds wholly, is the neighbour's and left
// out. The characters of one glyph (a ligature) are read together in their order. A
// glyph drawn again over itself counts once. One space stands for every gap or run of
// blanks inside a line; lines are joined with "\n". Characters are kept as mapped (no
// width folding or normalising), except Kangxi radicals, which stand for the ideograph
// of the same glyph.
QString text_in_rect(const QList<PageChar>& chars, const QRectF& rect);
