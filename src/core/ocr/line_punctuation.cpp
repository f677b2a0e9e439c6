/*
 * Rewrites a line's punctuation in passes whose order matters. Dashes become 一 first, so that the
 * numeral counts as an ideograph when brackets are judged; brackets get their width next, so that
 * a separator after one sees its final form; blanks go last, once all widths are settled. Every
 * pass but the last keeps the number of code points, so stored indices stay valid.
 */
#include "ocr/line_punctuation.h"

#include "naming/code_points.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Full-width digits and letters lie in the gaps between these ranges and do not count.
bool is_fullwidth_punct(char32_t c)
{
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20)
        || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// Ideographs, the extension A block included.
bool is_han(char32_t c)
{
    return is_cjk_ideograph(c) || (c >= 0x3400 && c <= 0x4DBF);
}

bool is_wide(char32_t c)
{
    return is_han(c) || is_fullwidth_punct(c);
}

bool is_open(char32_t c) { return c == U'(' || c == U'（'; }
bool is_close(char32_t c) { return c == U')' || c == U'）'; }

// The punctuation whose width follows its context; each full-width form lies 0xFEE0
// above its ASCII one.
constexpr std::u32string_view kPaired = U"():,;!?";
constexpr char32_t kWideOffset = 0xFEE0;

char32_t wide_of(char32_t c)
{
    return kPaired.find(c) != std::u32string_view::npos ? c + kWideOffset : c;
}

// Brings either width to one form: "：" is U+FF1A, less 0xFEE0 gives U+003A, ":". Characters
// outside kPaired come back unchanged.
char32_t narrow_of(char32_t c)
{
    return c > kWideOffset && kPaired.find(c - kWideOffset) != std::u32string_view::npos ? c - kWideOffset : c;
}

// The nearest character before `i` that is not a space, or 0.
char32_t before(const std::u32string& s, size_t i)
{
    while (i > 0) {
        if (s[--i] != U' ')
            return s[i];
    }
    return 0;
}

// Mirror of before(): the search starts behind `i`, and 0 means only spaces or nothing follow.
char32_t after(const std::u32string& s, size_t i)
{
    while (++i < s.size()) {
        if (s[i] != U' ')
            return s[i];
    }
    return 0;
}

}  // namespace

QString punctuation_by_context(const QString& line)
{
    std::u32string s = to_code_points(line);
    // The recogniser reads a lone 一 between Chinese characters or in brackets as a dash.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != U'—' && s[i] != U'－')
            continue;
        // Both direct neighbours must fit, so "第—层" becomes "第一层" while "A—B" and a dash at either
        // end of the line stay.
        const char32_t l = i > 0 ? s[i - 1] : 0, r = i + 1 < s.size() ? s[i + 1] : 0;
        const bool l_cjk = l != 0 && (is_wide(l) || is_open(l)) && l != U'—';
        const bool r_cjk = r != 0 && (is_wide(r) || is_close(r)) && r != U'—';
        if (l_cjk && r_cjk)
            s[i] = U'一';
    }
    // Bracket decisions read this copy, taken after the dash repair: "(—)" is "(一)" by now and so
    // ends as "（一）".
    const std::u32string original = s;

    // Brackets by pairs: what they enclose decides.
    std::vector<size_t> open;
    std::vector<std::pair<size_t, size_t>> pairs;
    std::vector<size_t> lone;
    for (size_t i = 0; i < s.size(); ++i) {
        if (is_open(s[i])) {
            open.push_back(i);
        } else if (is_close(s[i])) {
            if (open.empty()) {
                lone.push_back(i);
            } else {
                pairs.emplace_back(open.back(), i);
                open.pop_back();
            }
        }
    }
    // Openers still on the stack never met a closer and join the closers that found no opener.
    lone.insert(lone.end(), open.begin(), open.end());
    for (const auto& [a, b] : pairs) {
        bool wide = false;
        // Only ideographs count here, nested ones included: "(详图A)" turns full-width, "(1：200)"
        // half-width despite its colon.
        for (size_t k = a + 1; k < b && !wide; ++k)
            wide = is_han(original[k]);
        s[a] = wide ? wide_of(narrow_of(s[a])) : narrow_of(s[a]);
        s[b] = wide ? wide_of(narrow_of(s[b])) : narrow_of(s[b]);
    }
    for (const size_t i : lone) {
        // An unpaired bracket is judged by the side it would enclose: "(续" looks right and becomes
        // "（续", a closer looks left.
        const char32_t inner = is_open(s[i]) ? after(original, i) : before(original, i);
        const bool wide = inner != 0 && is_wide(inner) && !is_open(inner) && !is_close(inner);
        s[i] = wide ? wide_of(narrow_of(s[i])) : narrow_of(s[i]);
    }

    // Separators by what precedes them.
    for (size_t i = 0; i < s.size(); ++i) {
        const char32_t narrow = narrow_of(s[i]);
        if (narrow != U':' && narrow != U',' && narrow != U';' && narrow != U'!' && narrow != U'?')
            continue;
        // Read from `s`, not `original`, so brackets and separators already set count: in "(续):"
        // the closer is full-width by now and the colon follows it. After a space, a half-width
        // bracket or at the line's start, the separator stays as read.
        const char32_t prev = i > 0 ? s[i - 1] : 0;
        if (prev != 0 && is_wide(prev))
            s[i] = wide_of(narrow);
        else if (prev != 0 && (is_ascii_letter(prev) || is_ascii_digit(prev)))
            s[i] = narrow;
    }

    return without_blanks_beside_fullwidth(from_code_points(s));
}

QString without_blanks_beside_fullwidth(const QString& text)
{
    const std::u32string s = to_code_points(text);
    std::u32string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == U' ' && i > 0 && i + 1 < s.size() && s[i - 1] != U' ' && s[i + 1] != U' ') {
            const char32_t l = s[i - 1], r = s[i + 1];
            // One side must be punctuation, so the blank in "楼梯 详图" stays while the one in "楼梯
            // （续）" goes.
            if ((is_wide(l) && is_fullwidth_punct(r)) || (is_fullwidth_punct(l) && is_wide(r)))
                continue;
        }
        out.push_back(s[i]);
    }
    return from_code_points(out);
}
