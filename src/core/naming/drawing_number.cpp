/*
 * Boils the text down to one line, then tidies that line. Every non-blank line is trimmed and
 * reduced to three character flags, and those flags alone choose the line in up to three passes of
 * falling strictness. The order of the tidying steps matters, because each relies on the form the
 * earlier ones leave: "GS— -01." becomes "GS- -01.", then "GS-01.", then "GS-01".
 */
#include "naming/drawing_number.h"

#include "naming/code_points.h"

#include <QStringList>

namespace {

struct LineTraits {
    bool letter = false;  // ASCII only
    bool digit = false;   // any Unicode decimal digit (Nd), full-width included
    bool hyphen = false;  // hyphen-minus only; en and em dashes do not count
};

LineTraits traits_of(const QString& line)
{
    LineTraits t;
    for (char32_t cp : to_code_points(line)) {
        if (is_ascii_letter(cp))
            t.letter = true;
        else if (cp == '-')
            t.hyphen = true;
        else if (QChar::isDigit(cp))
            t.digit = true;
    }
    return t;
}

// "<mark> whitespace+ <mark>" -> "<mark>", matches taken left to right without overlap.
QString merge_spaced_pair(const QString& s, QChar mark)
{
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        if (s.at(i) == mark) {
            qsizetype j = i + 1;
            while (j < n && s.at(j).isSpace())
                ++j;
            // At least one space is required between the marks; touching marks such as "--" are
            // left for squeeze_runs. Since i jumps past the second mark, "- - -" gives "- -", not
            // "-".
            if (j > i + 1 && j < n && s.at(j) == mark) {
                out.append(mark);
                i = j + 1;
                continue;
            }
        }
        out.append(s.at(i));
        ++i;
    }
    return out;
}

QString squeeze_runs(const QString& s, QChar mark)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == mark && !out.isEmpty() && out.back() == mark)
            continue;
        out.append(c);
    }
    return out;
}

QString strip_marks(const QString& s)
{
    auto is_mark = [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('.'); };
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && is_mark(s.at(begin)))
        ++begin;
    // The end > begin test stops a line made of marks alone, such as "--.", from running past the
    // start; the result is then empty.
    while (end > begin && is_mark(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

}  // namespace

QString extract_drawing_number(const QString& text)
{
    if (text.isEmpty())
        return text;

    QStringList lines;
    QList<LineTraits> traits;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        traits.append(traits_of(line));
        lines.append(std::move(line));
    }
    if (lines.isEmpty())
        return text.trimmed();

    // The earliest line wins within a pass, but a stricter pass beats position: with "Sheet 3"
    // above "GS-01", the first pass picks "GS-01".
    auto first_where = [&](auto test) -> qsizetype {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (test(traits.at(i)))
                return i;
        return -1;
    };
    qsizetype chosen = first_where([](const LineTraits& t) { return t.letter && t.digit && t.hyphen; });
    if (chosen < 0)
        chosen = first_where([](const LineTraits& t) { return t.letter && t.digit; });
    if (chosen < 0)
        chosen = first_where([](const LineTraits& t) { return t.digit && t.hyphen && !t.letter; });
    if (chosen < 0)
        chosen = 0;

    QString line = lines.at(chosen);
    // Folded only after the choice, so an em dash never helps a line to be picked, and before the
    // hyphen steps, which would otherwise miss it.
    line.replace(QChar(0x2014), QLatin1Char('-'));
    line = merge_spaced_pair(line, QLatin1Char('.'));
    line = merge_spaced_pair(line, QLatin1Char('-'));
    line = squeeze_runs(line, QLatin1Char('-'));
    line = squeeze_runs(line, QLatin1Char('.'));
    line = strip_marks(line);
    return line.toUpper();
}
