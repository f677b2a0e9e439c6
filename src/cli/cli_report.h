#pragma once
// What velmora-cli prints: one record per file, streamed as the files are done,
// either as one JSON object or as a table, and the progress line on a terminal.
#include "cli/cli_args.h"
#include "naming/region_check.h"
#include "ocr/parallel_extraction.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace cli {

struct FileReport {
    QString path;    // absolute
    QString status;  // extract: ok / failed; rename: renamed (planned) / unchanged / skipped / failed;
                     // undo: restored / unchanged / skipped / failed
    QString reason;  // the failure reason, or ""
    QStringList texts;                // not with undo and apply
    std::optional<QString> new_path;  // rename: the new name; undo: the old name given back
    QStringList flags;                // not with undo and apply: why the file wants checking, [] when nothing
    QList<RegionResult> regions;      // not with undo and apply: each region as read and checked
    int turned = 0;                   // extract, rename: the clockwise turn the page was read at
};

// A read file's report before its outcome: path, texts, flags, regions and turn.
FileReport report_of(const extraction::ExtractedFile& file);

struct Summary {
    int renamed = 0;
    int unchanged = 0;
    int skipped = 0;
    int failed = 0;
    int planned = 0;
    int ok = 0;  // extract
    int restored = 0;  // undo

    // rename, undo, apply and watch: the journal this run wrote ("" when it moved nothing).
    QString journal;
    QString undone;  // undo: the journal it reversed

    void count(const QString& status);
};

// The exit status of a run that ends with `summary`: EXIT_SOME_FAILED when a file failed or
// was skipped, else EXIT_ALL_DONE.
int exit_status(const Summary& summary);

class ReportWriter {
public:
    ReportWriter(std::FILE* out, bool json, Command command, bool dry_run);
    void begin();
    void file(const FileReport& report);
    void end(const Summary& summary);
    // With orientation on, each file says the turn it was read at ("turned"); off, the
    // report is as it was before orientation existed.
    void set_orient(bool on) { orient_ = on; }

private:
    void write(const QByteArray& bytes);

    std::FILE* out_;
    bool json_;
    Command command_;
    bool dry_run_;
    bool orient_ = false;
    int written_ = 0;
};

// "[#####.....] 12/100 8.3 个/秒 name.pdf" rewritten in place; silent unless `stream` is a terminal.
class ProgressLine {
public:
    ProgressLine(std::FILE* stream, qsizetype total);
    void update(qsizetype done, const QString& current_file);
    void finish();

private:
    std::FILE* stream_;
    bool active_;
    qsizetype total_;
    QElapsedTimer clock_;
    qint64 last_draw_ms_ = -1;
};

// The table's text for a list of texts: each quoted, with line breaks shown as \n.
QString quoted_texts(const QStringList& texts);

}  // namespace cli
