#pragma once
#include <QString>
#include <QStringList>

// The eight extensions every part of the program accepts, compared in lower case.
const QStringList& supported_extensions();
// The part of the file name from the last dot on, lower-cased ("" without a dot).
QString lower_extension(const QString& path);
bool is_supported_file(const QString& path);
bool is_image_path(const QString& path);
// Absolute, separators unified, "." and ".." resolved; letter case kept.
QString normalized_path(const QString& path);
// Direct entries of `folder` with a supported extension, in the file system's listing order.
QStringList supported_entries_of_folder(const QString& folder);
