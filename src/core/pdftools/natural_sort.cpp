/*
 * Orders names so that digit runs count by value, "a2" before "a10". On Windows natural_compare
 * hands both strings to StrCmpLogicalW; elsewhere it cuts them into tokens in step, one letter,
 * one other character or one whole digit run at a time, and the first pair that differs decides.
 * sort_paths_naturally applies this order to file names alone, leaving folders out.
 */
#include "pdftools/natural_sort.h"

#include "naming/code_points.h"

#include <algorithm>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the headers below need its types.
#include <shlwapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "shlwapi.lib")
#endif
#endif

namespace {

#ifndef Q_OS_WIN

// The values are the rank between kinds, since natural_compare orders tokens of different kinds by
// them: other characters, then digits, then letters.
enum class Kind { Other = 0, Digits = 1, Letter = 2 };

struct Token {
    Kind kind = Kind::Other;
    char32_t cp = 0;          // Other: the code point; Letter: its case folding
    qsizetype sig_begin = 0;  // Digits: first significant digit (after leading zeros)
    qsizetype end = 0;        // Digits: end of the run
    qsizetype sig_count = 0;  // Digits: number of significant digits
    qsizetype zeros = 0;      // Digits: number of leading zeros
};

Token next_token(const QString& s, qsizetype& pos)
{
    Token t;
    qsizetype len = 0;
    char32_t cp = code_point_at(s, pos, len);
    if (!is_decimal_digit(cp)) {
        pos += len;
        if (QChar::isLetter(cp)) {
            t.kind = Kind::Letter;
            t.cp = QChar::toCaseFolded(cp);
        } else {
            t.cp = cp;
        }
        return t;
    }
    t.kind = Kind::Digits;
    // Minus one means no significant digit has been met yet.
    t.sig_begin = -1;
    qsizetype i = pos;
    while (i < s.size()) {
        cp = code_point_at(s, i, len);
        if (!is_decimal_digit(cp))
            break;
        // Only zeros before the first significant digit count as leading: "0070" has two leading
        // zeros and two significant digits.
        if (t.sig_begin < 0 && QChar::digitValue(cp) == 0) {
            ++t.zeros;
        } else {
            if (t.sig_begin < 0)
                t.sig_begin = i;
            ++t.sig_count;
        }
        i += len;
    }
    // In a run of zeros only, sig_begin moves to the end, so the run has no significant digits and
    // "0" equals "00" in value.
    if (t.sig_begin < 0)
        t.sig_begin = i;
    t.end = i;
    pos = i;
    return t;
}

// Value comparison of two digit runs of any length: more significant digits is larger,
// otherwise the first differing digit decides.
int compare_runs(const QString& a, const Token& ta, const QString& b, const Token& tb)
{
    if (ta.sig_count != tb.sig_count)
        return ta.sig_count < tb.sig_count ? -1 : 1;
    qsizetype i = ta.sig_begin;
    qsizetype j = tb.sig_begin;
    // Each side advances by its own code point length, as equal digits of two scripts may differ
    // in UTF-16 units.
    while (i < ta.end && j < tb.end) {
        qsizetype la = 0;
        qsizetype lb = 0;
        const int da = QChar::digitValue(code_point_at(a, i, la));
        const int db = QChar::digitValue(code_point_at(b, j, lb));
        if (da != db)
            return da < db ? -1 : 1;
        i += la;
        j += lb;
    }
    return 0;
}
#endif

} // namespace

int natural_compare(const QString& a, const QString& b)
{
#ifdef Q_OS_WIN
    const int r = StrCmpLogicalW(reinterpret_cast<const wchar_t*>(a.utf16()),
                                 reinterpret_cast<const wchar_t*>(b.utf16()));
    // The result is reduced to -1, 0 or 1, the same values the other branch returns.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
#else
    qsizetype pa = 0;
    qsizetype pb = 0;
    // First difference in leading zeros; decides only when everything else is equal.
    int zero_order = 0;
    while (true) {
        const bool end_a = pa >= a.size();
        const bool end_b = pb >= b.size();
        // A string that runs out first is the smaller; when both end together, only the leading
        // zeros can still separate them.
        if (end_a || end_b) {
            if (end_a && end_b)
                return zero_order;
            return end_a ? -1 : 1;
        }
        const Token ta = next_token(a, pa);
        const Token tb = next_token(b, pb);
        if (ta.kind != tb.kind)
            return ta.kind < tb.kind ? -1 : 1;
        if (ta.kind == Kind::Digits) {
            const int c = compare_runs(a, ta, b, tb);
            if (c != 0)
                return c;
            // More leading zeros sort first, so "a01" comes before "a1"; yet "a01b" comes after
            // "a1a", because the later letters differ and return before zero_order is used.
            if (zero_order == 0 && ta.zeros != tb.zeros)
                zero_order = ta.zeros > tb.zeros ? -1 : 1;
        } else if (ta.cp != tb.cp) {
            return ta.cp < tb.cp ? -1 : 1;
        }
    }
#endif
}

bool natural_less(const QString& a, const QString& b)
{
    return natural_compare(a, b) < 0;
}

WindowsSortKey windows_sort_key(const QString& filename)
{
    return WindowsSortKey{filename};
}

namespace {
QString file_name_of(const QString& path)
{
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return cut < 0 ? path : path.mid(cut + 1);
}
} // namespace

void sort_paths_naturally(QStringList& paths)
{
    std::vector<std::pair<QString, QString>> named;
    named.reserve(size_t(paths.size()));
    for (const QString& p : paths)
        named.emplace_back(file_name_of(p), p);
    // Equal names, such as the same file name in two folders, keep their order in the list.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& x, const auto& y) { return natural_less(x.first, y.first); });
    for (qsizetype i = 0; i < paths.size(); ++i)
        paths[i] = std::move(named[size_t(i)].second);
}
