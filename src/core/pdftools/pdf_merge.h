#pragma once
// Joining files into one PDF, without widgets. Failures of single files and of saving
// go to the console; none of these functions throws for them.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class PdfDocument;

// A new document holding the pages of `files` in order. A PDF gives all its pages; an
// image gives one page per frame, showing its picture. A file that is missing or cannot be
// read refuses the whole merge (nothing, `error` says which file and why): a result without
// its pages would stand in for it. The files that gave pages are appended to `contributed`.
std::optional<PdfDocument> merge_to_memory(const QStringList& files, QStringList* contributed = nullptr,
                                           QString* error = nullptr);

// merge_to_memory, then a save to `output_path`; false (console line, `error`) when a file
// refused the merge or the save failed, and then `output_path` is left as it was.
bool merge_pdf_files(const QStringList& files, const QString& output_path, QStringList* contributed = nullptr,
                     QString* error = nullptr);

// Local date and time as 14 digits, "yyyyMMddHHmmss".
QString merge_timestamp(const QDateTime& when = QDateTime::currentDateTime());

// A free name for the temporary result "{base}_{timestamp}.pdf" in `dir` (a number is
// added when two merges meet in the same second).
QString merge_temp_path(const QString& dir, const QString& base, const QString& timestamp);

// Finishing a merged result written to `temp_path`: with `delete_sources`, every source
// that still exists goes to the trash (and leaves `listed`), then a file already named
// `output_path`; then the temporary file is renamed to `output_path` when that name is
// free. Returns the result: `output_path`, or `temp_path` when the rename failed.
// `recycle` throws std::exception on failure; failures are console lines.
QString finish_merge_result(const QString& temp_path, const QString& output_path, const QStringList& sources,
                            bool delete_sources, QStringList& listed,
                            const std::function<void(const QString&)>& recycle);
