#pragma once
// Code-point view of UTF-16 text. Rule patterns and the ideograph range are defined
// per code point, so a character outside the BMP must count once and never be split.
#include <QString>
#include <string>
#include <string_view>

// An unpaired surrogate stays as its own unit value, so a round trip is lossless.
inline std::u32string to_code_points(const QString& text)
{
    std::u32string out;
    out.reserve(static_cast<size_t>(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, text.at(i + 1).unicode()));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

inline QString from_code_points(std::u32string_view cps)
{
    QString out;
    out.reserve(static_cast<qsizetype>(cps.size()));
    for (char32_t cp : cps) {
        if (QChar::requiresSurrogates(cp)) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(static_cast<char16_t>(cp)));
        }
    }
    return out;
}

// U+4E00..U+9FFF, the range every naming rule calls "Chinese".
inline bool is_cjk_ideograph(char32_t cp)
{
    return cp >= 0x4E00 && cp <= 0x9FFF;
}

inline bool is_ascii_letter(char32_t cp)
{
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}

inline bool is_ascii_digit(char32_t cp)
{
    return cp >= '0' && cp <= '9';
}

// The code point starting at UTF-16 index `i` of `s`; `len` gets its length in units
// (a lone surrogate counts as itself).
inline char32_t code_point_at(const QString& s, qsizetype i, qsizetype& len)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
        len = 2;
        return QChar::surrogateToUcs4(c, s.at(i + 1));
    }
    len = 1;
    return c.unicode();
}

// Any Unicode decimal digit (category Nd), full-width and other scripts included.
inline bool is_decimal_digit(char32_t cp)
{
    return QChar::category(cp) == QChar::Number_DecimalDigit;
}
