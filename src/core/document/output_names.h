#pragma once
#include <QSet>
#include <QString>

// Free names for new files; an existing file is never overwritten. A name counts as taken
// when anything of that name is in the folder, a dangling symbolic link included (a rename
// onto it would replace the link). Checking and using the name are separate steps, so a
// file created in between is not seen.

// True when `path` names an existing entry (file, folder or link, dangling links included).
bool path_taken(const QString& path);

// Windows keeps CON, PRN, AUX, NUL, COM1-9 and LPT1-9 for devices, with any extension:
// "CON.pdf" names the console, not a file.
bool is_device_name(const QString& file_name);

// `path` as Windows' file calls take it past 260 characters ("\\?\" before an absolute
// path, backslashes); elsewhere the path unchanged.
QString native_long_path(const QString& path);

// Absolute path of "{base}{ext}" in `dir`, or else "{base}_{k}{ext}" with the smallest k = 1, 2, ...
// that is free and not in `reserved` (absolute paths promised to files not written yet).
// `ext` includes its dot or is empty.
QString first_free_name(const QString& dir, const QString& base, const QString& ext, const QSet<QString>& reserved = {});

// Split output for number `n`: "{base}_{n}.pdf", or else "{base}_{n}_{k}.pdf", first free k.
QString free_numbered_name(const QString& dir, const QString& base, int n);
