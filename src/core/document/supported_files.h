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

enum class DocumentKind { Pdf, Picture };

// What open_document makes of `path`: a picture by its extension, a PDF otherwise.
DocumentKind document_kind(const QString& path);
// A file of a supported kind that opens as a PDF: what split and merge take as PDFs.
bool is_pdf_file(const QString& path);
