#pragma once
#include <QString>
#include <QStringList>

// The order in which Explorer lists file names: runs of digits by numeric value,
// letters without regard to case. On Windows the shell's own StrCmpLogicalW decides;
// elsewhere a comparison of the same kind stands in:
//   - the name is read as a sequence of tokens: a run of decimal digits (any script),
//     a letter (compared case-folded), or any other character (compared by code point);
//   - other characters sort before digit runs, digit runs before letters;
//   - digit runs compare by value, of any length (no overflow);
//   - names equal in all of that are ordered by their leading zeros, more zeros first
//     ("a001" < "a01" < "a1"), so that only names differing in letter case compare equal.
// It is a strict weak ordering; a stable sort keeps equal names in their previous order.
int natural_compare(const QString& a, const QString& b);
bool natural_less(const QString& a, const QString& b);

// Key object that holds one name; only less-than is defined.
struct WindowsSortKey {
    QString name;
    bool operator<(const WindowsSortKey& other) const { return natural_less(name, other.name); }
};
WindowsSortKey windows_sort_key(const QString& filename);

// Stable sort of paths by their file names only (the folder plays no part).
void sort_paths_naturally(QStringList& paths);
