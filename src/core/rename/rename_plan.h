#pragma once
// A plan of renames in a file: written from a review or a dry run, checked and corrected by a
// person in a spreadsheet (CSV, UTF-8 with a byte order mark so that Chinese text opens right)
// or read by a script (JSON), then applied. Applying renames exactly the rows with a new name,
// and only while each file still has the size and modification time the plan recorded.
//
// CSV: a header row, then one row per file. Columns are found by their header, in Chinese as
// written or as the JSON key: 原文件 (old_path), 新文件名 (new_name), 状态 (status), 原因
// (reason), 需核对 (flags), 大小 (size), 修改时间 (mtime), then one 文字 column per region
// (texts). Only old_path and new_name are required; status, reason, flags and texts are for
// the reader and are not read back. mtime is ISO 8601 with milliseconds and the UTC offset
// ("2026-05-01T09:30:00.123+08:00"); milliseconds since the epoch are read too.
//
// JSON: {"plan": "velmora", "version": 1, "regions": [names], "rows": [{"old_path", "new_name",
// "status", "reason", "flags": [keys], "size", "mtime", "texts": [...]}, ...]}.
#include "rename/review.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace rename_core {
class Journal;
}

namespace rename_plan {

// A plan file that cannot be read or written.
class PlanError : public std::runtime_error {
public:
    explicit PlanError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

struct PlanRow {
    QString old_path;
    QString new_name;  // a file name; empty leaves the file alone
    QString status;  // as planned: rename, numbered, unchanged, failed, unticked, held
    QString reason;  // why it failed or was held
    QStringList flags;  // flag keys (naming/region_check)
    QStringList texts;  // one per region
    bool has_state = false;  // size and mtime were recorded
    qint64 size = -1;
    qint64 mtime_ms = 0;
    int line = 0;  // where the row stands in its file: the spreadsheet's row (the header is 1); JSON: from 1
};

struct Plan {
    QStringList region_names;
    QList<PlanRow> rows;
};

enum class Format { Csv, Json };

// JSON for a name ending in ".json" (any case), CSV otherwise.
Format format_for_path(const QString& path);

QByteArray to_csv(const Plan& plan);
QByteArray to_json(const Plan& plan);
// Throws PlanError. CSV may also be separated by ";" or tabs (as some spreadsheet programs
// save it) and come as UTF-16 with a byte order mark; other encodings are refused.
Plan parse_csv(const QByteArray& bytes);
Plan parse_json(const QByteArray& bytes);

// Reads a plan, JSON or CSV by its content; relative old paths are taken from the plan's
// folder. Throws PlanError.
Plan read_plan(const QString& path);
// Writes the plan whole or not at all, in the format of its name. Throws PlanError.
void write_plan(const QString& path, const Plan& plan);

// The size and modification time of the row's file now (has_state false when it is missing).
void record_file_state(PlanRow& row);
// The status keys and their words in the CSV.
QString status_words(const QString& status);

// The plan of a review as it stands: the planned new name of every row that is renamed or
// keeps its name, none for failed and unticked rows; the files' state as they are now.
Plan plan_from_review(const review::ReviewTable& table, const QStringList& region_names);

// What is done with a row.
struct RowCheck {
    enum class Kind {
        Take,  // renamed to `file_name`
        Leave,  // no new name: left alone
        Refuse,  // a name that cannot be used, or a second row for the same file or name
        Skip,  // the file is missing or changed since the plan was written
    };
    Kind kind = Kind::Leave;
    QString file_name;  // Take: the checked name (extension added as a run adds it)
    QString reason;  // otherwise
};

// The checks of every row in order: names (review::check_file_name, and not only an
// extension), a file or a new name in one folder (letter case ignored) given by an earlier
// row, and with `check_state` the files' size and time.
QList<RowCheck> check_rows(const Plan& plan, bool check_state = true);

enum class ApplyStatus { Renamed, Unchanged, Skipped, Failed };

struct ApplyOutcome {
    int line = 0;
    QString old_path;
    QString new_path;  // old_path when nothing moved
    ApplyStatus status = ApplyStatus::Unchanged;
    QString reason;
    bool numbered = false;  // the name was taken: a "_N" form of it was used
};

// "renamed", "unchanged", "skipped", "failed".
QString apply_status_name(ApplyStatus status);

// Applies the rows in order with place_file (never replacing a file), each move written to
// `journal` first; a file is checked against its recorded state right before it moves.
// `each` gets every outcome as it is done; `stop` is asked before each row.
QList<ApplyOutcome> apply_plan(const Plan& plan, rename_core::Journal* journal,
    const std::function<void(const ApplyOutcome&)>& each = {}, const std::function<bool()>& stop = {});

// A plan taken into a review table: the rows of its files with a usable name get that name
// and are ticked (applied only while the file is as recorded), every other row is unticked.
struct ImportReport {
    int taken = 0;
    int unticked = 0;  // table rows without a usable row in the plan
    int not_in_table = 0;  // plan rows with a name whose file the table does not hold
    QStringList problems;  // "第 n 行 name: reason" for refused and skipped rows
};
ImportReport import_into_review(review::ReviewTable& table, const Plan& plan);

}  // namespace rename_plan
