/*
 * Filters text one character at a time so that it can serve in a file name. The functions share no
 * state. Space removal and file name repair work on UTF-16 units, and the line-wise form hands
 * each line to the single-line one. The mode-driven clean-up decodes to code points first, and its
 * modes differ only in the test a character must pass.
 */
#include "naming/text_cleanup.h"

#include "naming/code_points.h"

QString clean_filename(const QString& text)
{
    if (text.isEmpty())
        return {};
    QString out;
    out.reserve(text.size());
    // Every character looked at is ASCII, so walking UTF-16 units never touches a surrogate pair.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\': case u'/': case u':': case u'*': case u'?':
        case u'"': case u'<': case u'>': case u'|':
            out.append(QLatin1Char('_'));
            continue;
        case u'\n': case u'\r': case u'\'':
            continue;
        default:
            break;
        }
        // Tabs end here too and leave no blank behind: "A\tB" becomes "AB".
        if (u < 0x20 || u == 0x7F)
            continue;
        out.append(c);
    }
    // Trimming comes last because dropped characters can expose blanks at the ends: "A/B '" is
    // "A_B " before this step and "A_B" after it. Input made only of blanks and line breaks gives
    // an empty string.
    return out.trimmed();
}

QString clean_chinese_spaces(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    // Neighbours are read from the input. A surrogate unit is never inside the ideograph
    // range, so comparing adjacent UTF-16 units gives the same answer as code points.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // In "图 纸 A" the first blank goes and the second stays, since A is no ideograph. The index
        // tests keep both at() calls in range.
        if (c == QLatin1Char(' ') && i > 0 && i + 1 < n && is_cjk_ideograph(text.at(i - 1).unicode())
            && is_cjk_ideograph(text.at(i + 1).unicode()))
            continue;
        out.append(c);
    }
    return out;
}

QString clean_chinese_spaces_keep_newlines(const QString& text)
{
    if (text.isEmpty())
        return text;
    QStringList kept;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        qsizetype end = line.size();
        // This also takes the carriage return left by a CRLF line ending.
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        if (end == 0)
            continue;
        kept.append(clean_chinese_spaces(line.left(end)));
    }
    return kept.join(QLatin1Char('\n'));
}

namespace {

// `keep` judges whole code points, so a character stored as a surrogate pair stays or goes as one.
template <typename Keep>
QString filter_code_points(const QString& text, Keep keep)
{
    std::u32string cps = to_code_points(text);
    std::u32string out;
    out.reserve(cps.size());
    for (char32_t cp : cps)
        if (keep(cp))
            out.push_back(cp);
    return from_code_points(out);
}

}  // namespace

QString cleanup_text(const QString& text, int mode)
{
    switch (mode) {
    case CLEANUP_ALNUM_CJK:
        return filter_code_points(text, [](char32_t cp) {
            return is_ascii_letter(cp) || is_ascii_digit(cp) || is_cjk_ideograph(cp);
        });
    case CLEANUP_DIGITS:
        return filter_code_points(text, [](char32_t cp) { return is_ascii_digit(cp); });
    case CLEANUP_REMOVE_CJK:
        return filter_code_points(text, [](char32_t cp) { return !is_cjk_ideograph(cp); });
    case CLEANUP_REMOVE_SPACES:
        // Tabs and the ideographic space U+3000 are not in this test and stay.
        return filter_code_points(text, [](char32_t cp) { return cp != ' ' && cp != '\n' && cp != '\r'; });
    default:
        return text;
    }
}
