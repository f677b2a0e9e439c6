#pragma once
// Splitting a PDF where the text of its first region changes: a drawing set scanned as one
// file becomes one file per drawing, named after the drawing's number. A part starts at a
// page whose first region reads a text (not empty) other than the part's; a page that reads
// nothing stays with the part before it. Parts are planned first (nothing written: what a
// dry run shows), then written beside the source and checked page by page before the source
// may go to the trash.
#include "document/selection_region.h"
#include "naming/naming.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class OcrEngine;

// A run of pages (numbered from 1) that reads one text.
struct PageRun {
    int first_page = 0;
    int last_page = 0;
    int text_page = 0;  // the first page of the run whose first region read its text
    QString text;
    bool operator==(const PageRun&) const = default;
};

// The text a change is judged by: white space runs count as one space, ends trimmed.
QString split_key(const QString& text);

// The runs of one text per page, in page order: a new run where a text is not empty and its
// key differs from the run's; empty texts join the run before them, or the first run when
// they lead. No run when no page reads a text.
QList<PageRun> runs_of_page_texts(const QStringList& first_texts);

struct TextSplitPart {
    int first_page = 0;  // from 1
    int last_page = 0;
    QString text;  // the first region's text that names the part
    QStringList texts;  // every region's text on the page that named it
    QString path;  // where it goes: a free name beside the source
    QString naming_error;  // why the name fell back to "{source}_{n}" ("" when it did not)
    int page_count() const { return last_page - first_page + 1; }
};

struct TextSplitPlan {
    QString source;  // absolute
    int page_count = 0;
    QList<int> turns;  // with orientation: the clockwise turn each page was read at
    QList<TextSplitPart> parts;
    QString error;  // why the source is not split ("" when it can be)
    bool ok() const { return error.isEmpty(); }
};

// Reads `regions` on every page of `path` (the first region on every page, all of them on a
// part's naming page; patterns applied), and plans the parts. Names come from the naming
// options; a taken name, on disk or in `planned` (names planned earlier in the same run),
// gets "_1", "_2", ...; the chosen paths are added to `planned`. `progress` (may be empty) is
// told after each page read. With `orient`, pages are read turned upright (read_regions).
// `engine` is asked for the OCR engine only when a region has no
// embedded text; empty, or giving null: only embedded text is read.
using EngineGetter = std::function<OcrEngine*()>;
TextSplitPlan plan_text_split(const QString& path, const QList<SelectionRegion>& regions, const NamingOptions& options,
    const EngineGetter& engine, QSet<QString>* planned, const std::function<void(int done, int total)>& progress = {},
    bool orient = false);

struct TextSplitOutcome {
    QStringList written;  // the parts on disk, in part order (a part whose planned name was
                          // taken meanwhile goes to the next free one)
    QString error;  // the first failure ("" when every part was written and checked)
    bool trashed = false;
    QString trash_error;  // the trash's failure ("" when not asked or done)
    bool ok() const { return error.isEmpty() && trash_error.isEmpty(); }
};

// Writes the parts of a plan that is ok(), each checked by opening it again and counting its
// pages; stops at the first part that fails (parts already written stay). Only when every part
// is written and checked, and `trash` is given, the source goes to `trash`; otherwise it stays.
TextSplitOutcome write_text_split(const TextSplitPlan& plan, const std::function<void(const QString&)>& trash);

// "A-101.pdf  第 1–2 页" per part, for the window's confirmation and the command's table.
QString part_line(const TextSplitPart& part);
