#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Numbered series of PDFs (A, A_01, A-2, A3 ...) that a class merge joins into one file.

// A series number of any length, kept as its decimal digits without leading zeros
// ("0" for zero), so that a run of a hundred digits neither overflows nor wraps.
// Digits of any script count by their value ("١٢" is 12).
struct SeriesNumber {
    QString digits = QStringLiteral("0");

    static SeriesNumber from_digits(const QString& unicode_digits);
    int compare(const SeriesNumber& other) const;
    bool operator<(const SeriesNumber& other) const { return compare(other) < 0; }
    bool operator==(const SeriesNumber& other) const { return digits == other.digits; }
};

struct MergeSortKey {
    QString base;
    SeriesNumber number;
    // By base text (code point order), then by number.
    bool operator<(const MergeSortKey& other) const;
    bool operator==(const MergeSortKey& other) const = default;
};

// The stem (file name without its last extension) read as "^(.*?)[_-]?(\d+)$":
// the base is the shortest prefix, so the number is the whole run of decimal digits
// at the end, and one "_" or "-" before it is dropped. Nothing when there is no
// trailing digit.
std::optional<MergeSortKey> match_series_stem(const QString& stem);

// File name without folder and without its last extension ("a.b.pdf" -> "a.b", ".pdf" -> "").
QString file_stem(const QString& path);

// (base, number) for a stem that matches, else (stem, 0).
MergeSortKey get_sort_key(const QString& path);

// Stable sort by get_sort_key (members of one group: the unnumbered file first, then by number).
void sort_by_merge_key(QStringList& paths);

struct MergeGroup {
    QString base;
    QStringList members;  // at least two paths, unnumbered head first, then by number
    bool operator==(const MergeGroup& other) const = default;
};

// Groups over the ".pdf" entries (letter case ignored) of `pdf_files`, by file name only.
// Per base: the first entry whose stem equals the base joins as number 0, then every
// entry with that base, in list order; members sorted stably by number. Groups appear
// in natural order of their bases (ties, i.e. bases differing only in case, in order of
// first appearance in the list).
QList<MergeGroup> analyze_merge_groups(const QStringList& pdf_files);
