#pragma once
// Splitting one PDF into several, without widgets: plain (one file per page) or at
// blank pages (one file per run of non-blank pages). Failures throw (PdfError or
// std::runtime_error); files already written stay on disk.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class PdfDocument;

// A file-list entry worth splitting: a PDF with more than one page.
struct SplitCandidate {
    QString path;
    int page_count = 0;
    bool operator==(const SplitCandidate& other) const = default;
};

// The ".pdf" entries of `files` (letter case ignored) with more than one page, in list
// order. A file that cannot be opened is skipped with a console line.
QList<SplitCandidate> find_split_candidates(const QStringList& files);

// What blank detection found for one page (pages numbered from 1).
struct PageVerdict {
    int page = 0;
    int text_length = 0;                // characters of the trimmed embedded text
    std::optional<double> white_share;  // measured only for pages without text
    bool blank = false;
};

// Text first, then the white share for pages without text (rendered one page at a
// time, in bands). Prints the report to the console.
QList<PageVerdict> detect_blank_pages(const PdfDocument& doc);

// One file per page: "{base}_{n}.pdf" in `dir`, or the first free "{base}_{n}_{k}.pdf".
// Returns the written paths in page order.
QStringList split_into_pages(const PdfDocument& src, const QString& dir, const QString& base);

// One file per run of non-blank pages, numbered from 1 like the plain split; blank
// pages are dropped. No file at all when every page is blank.
QStringList split_at_blank_pages(const PdfDocument& src, const QString& dir, const QString& base);

// Writes each group (1-based page numbers) as its own file, numbered from 1.
QStringList write_page_groups(const PdfDocument& src, const QList<QList<int>>& groups, const QString& dir,
                              const QString& base);

// The check after the run: the message for a source whose outputs look incomplete,
// nothing when they look complete. Plain split: all of "{base}_1.pdf".."{base}_{p}.pdf"
// exist; blank split: at least "{base}_1.pdf" exists.
std::optional<QString> check_split_outputs(const QString& dir, const QString& base, int page_count,
                                           bool blank_split);

// Text of the summary box: the heading, an empty line, the first 10 problems.
QString split_summary_text(const QStringList& errors);
