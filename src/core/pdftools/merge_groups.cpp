/*
 * Finds numbered series among PDF paths and puts their members in order. match_series_stem splits
 * a stem into a base and a trailing number, and both the sorting and the grouping rest on that
 * split. sort_by_merge_key only reorders the paths it is given, while analyze_merge_groups
 * collects entries by base, adds the file named exactly like the base as number 0 and drops bases
 * with fewer than two members. Numbers stay digit strings, so comparing them relies on from_digits
 * having removed leading zeros.
 */
#include "pdftools/merge_groups.h"

#include "document/supported_files.h"
#include "naming/code_points.h"

#include "pdftools/natural_sort.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace {

// Code point order (QString's own operator< compares UTF-16 units, which puts
// supplementary characters before U+E000..U+FFFF).
int compare_code_points(const QString& a, const QString& b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    const auto [ia, ib] = std::mismatch(ua.begin(), ua.end(), ub.begin(), ub.end());
    // The end checks must come before the dereference below: mismatch stops at the shorter list,
    // and a prefix sorts first, "A" before "AB".
    if (ia == ua.end())
        return ib == ub.end() ? 0 : -1;
    if (ib == ub.end())
        return 1;
    return *ia < *ib ? -1 : 1;
}

} // namespace

SeriesNumber SeriesNumber::from_digits(const QString& unicode_digits)
{
    QString ascii;
    ascii.reserve(unicode_digits.size());
    for (const uint cp : unicode_digits.toUcs4()) {
        const int v = QChar::digitValue(char32_t(cp));
        if (v < 0)
            continue;
        if (v == 0 && ascii.isEmpty())
            continue;
        ascii.append(QChar(u'0' + v));
    }
    SeriesNumber n;
    // A run of zeros only leaves ascii empty, and n keeps its default "0".
    if (!ascii.isEmpty())
        n.digits = ascii;
    return n;
}

int SeriesNumber::compare(const SeriesNumber& other) const
{
    // Without leading zeros the longer number is the larger, so "9" sorts before "10"; equal
    // lengths compare digit by digit.
    if (digits.size() != other.digits.size())
        return digits.size() < other.digits.size() ? -1 : 1;
    const int c = digits.compare(other.digits);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool MergeSortKey::operator<(const MergeSortKey& other) const
{
    const int c = compare_code_points(base, other.base);
    if (c != 0)
        return c < 0;
    return number < other.number;
}

std::optional<MergeSortKey> match_series_stem(const QString& stem)
{
    // Walk back over the trailing run of decimal digits.
    qsizetype start = stem.size();
    while (start > 0) {
        qsizetype len = 1;
        char32_t cp = stem.at(start - 1).unicode();
        // Some digits take two UTF-16 units; such a pair is stepped over whole, so start never
        // lands inside it.
        if (stem.at(start - 1).isLowSurrogate() && start >= 2 && stem.at(start - 2).isHighSurrogate()) {
            cp = QChar::surrogateToUcs4(stem.at(start - 2), stem.at(start - 1));
            len = 2;
        }
        if (!is_decimal_digit(cp))
            break;
        start -= len;
    }
    if (start == stem.size())
        return std::nullopt;
    MergeSortKey key;
    key.number = SeriesNumber::from_digits(stem.mid(start));
    // At most one separator goes: "A__01" gives base "A_" and number 1. A stem of digits only,
    // like "12", gives an empty base.
    qsizetype base_end = start;
    if (base_end > 0 && (stem.at(base_end - 1) == u'_' || stem.at(base_end - 1) == u'-'))
        --base_end;
    key.base = stem.left(base_end);
    return key;
}

QString file_stem(const QString& path)
{
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
#endif
    const QString name = cut < 0 ? path : path.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

MergeSortKey get_sort_key(const QString& path)
{
    const QString stem = file_stem(path);
    if (auto key = match_series_stem(stem))
        return *key;
    return MergeSortKey{stem, SeriesNumber{}};
}

void sort_by_merge_key(QStringList& paths)
{
    // Keys are built once per path here, not again in each comparison.
    std::vector<std::pair<MergeSortKey, QString>> keyed;
    keyed.reserve(size_t(paths.size()));
    for (const QString& p : paths)
        keyed.emplace_back(get_sort_key(p), p);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (qsizetype i = 0; i < paths.size(); ++i)
        paths[i] = std::move(keyed[size_t(i)].second);
}

QList<MergeGroup> analyze_merge_groups(const QStringList& pdf_files)
{
    struct Entry {
        QString path;
        QString stem;
        std::optional<MergeSortKey> key;
    };
    std::vector<Entry> entries;
    for (const QString& p : pdf_files) {
        if (!is_pdf_file(p))
            continue;
        Entry e{p, file_stem(p), std::nullopt};
        e.key = match_series_stem(e.stem);
        entries.push_back(std::move(e));
    }

    // Candidate bases in order of first appearance; the head of each stem; the numbered
    // members of each base in list order.
    QStringList bases;
    QHash<QString, qsizetype> head_of_stem;
    QHash<QString, QList<qsizetype>> numbered_of_base;
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        const Entry& e = entries[size_t(i)];
        const QString& candidate = e.key ? e.key->base : e.stem;
        // Only the first entry with a given stem can be the head; numbered entries sharing a stem
        // are all kept as members.
        if (!head_of_stem.contains(e.stem))
            head_of_stem.insert(e.stem, i);
        auto it = numbered_of_base.find(candidate);
        if (it == numbered_of_base.end()) {
            bases.append(candidate);
            it = numbered_of_base.insert(candidate, {});
        }
        if (e.key)
            it->append(i);
    }

    QList<MergeGroup> groups;
    for (const QString& base : bases) {
        std::vector<std::pair<SeriesNumber, QString>> members;
        // The head is looked up by whole stem, so a numbered file can serve twice: of A, A1 and
        // A1_2, A1 is number 1 under A and also the head of A1.
        if (auto head = head_of_stem.constFind(base); head != head_of_stem.cend())
            members.emplace_back(SeriesNumber{}, entries[size_t(*head)].path);
        for (const qsizetype i : numbered_of_base.value(base))
            members.emplace_back(entries[size_t(i)].key->number, entries[size_t(i)].path);
        if (members.size() < 2)
            continue;
        // The head was added first, so the stable sort keeps it ahead of an "A_0", which also
        // counts as zero.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        MergeGroup g;
        g.base = base;
        for (auto& m : members)
            g.members.append(std::move(m.second));
        groups.append(std::move(g));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const MergeGroup& x, const MergeGroup& y) { return natural_less(x.base, y.base); });
    return groups;
}
