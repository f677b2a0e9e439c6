#pragma once
// Reviewing a batch run before it renames anything: every file's new name is planned as the
// run would choose it, the user corrects names and unticks files, then the ticked files are
// renamed in table order through place_file.
#include "naming/naming.h"
#include "naming/region_check.h"
#include "rename/rename_journal.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace review {

// What reading one file gave.
struct FileReading {
    QString path;
    QStringList texts;  // one per region, in region order
    bool read_failed = false;
    QString read_failure_reason;  // the reason shown (rename_core::failure_reason of the read's failure)
    // Lowest OCR line score of the file's OCR'd regions; 1.0 when all text was embedded.
    double confidence = 1.0;
    QList<RegionResult> regions;  // each region as read and checked
    QStringList flags;            // check_regions' flags
    QList<QImage> crops;          // a small picture of each region, when kept
    int turned = 0;               // the clockwise turn the page was read at (0: as stored)
};


enum class PlanStatus {
    Rename,  // gets the name it asks for
    Unchanged,  // already carries it (or a numbered form of it)
    Numbered,  // the name is taken: it gets a "_N" form of it
    Failed,  // no name: `reason` says why
    Unticked,  // left out by the user: keeps its name
};

struct ReviewRow {
    FileReading reading;
    QString computed_name;  // what the texts give (target_file_name); empty when that failed
    QString name_failure;  // why there is no computed name: failure_reason of the read or the naming
    QString edited_name;  // what the user typed, checked; empty when not edited
    bool ticked = true;
    bool low_confidence = false;  // a read below the threshold
    // From an imported plan: the file's size and modification time when the plan was written;
    // apply leaves the file alone when it differs.
    bool check_state = false;
    qint64 expected_size = -1;
    qint64 expected_mtime_ms = 0;

    // The plan, refreshed after every change of the table.
    PlanStatus status = PlanStatus::Failed;
    QString wanted_name;  // edited_name, else computed_name
    QString new_path;  // where the file goes; its present path unless it is renamed
    QString reason;  // when Failed: "识别为空", "PDF解析失败", ...

    // The reading's flags, "numbered" added while the plan numbers the name.
    QStringList flags() const;
    // Flagged, below the threshold, or without a name: a person should look at it.
    bool needs_check() const { return low_confidence || status == PlanStatus::Failed || !flags().isEmpty(); }

    QString current_name() const;  // file name of reading.path
    QString new_name() const;  // file name of new_path
    bool edited() const { return !edited_name.isEmpty(); }
};

// A typed name: accepted as `file_name` (trimmed, extension added as the run adds it), or refused.
struct NameCheck {
    bool ok = false;
    QString file_name;
    QString message;  // why it is refused
};

// The rules every file name must meet wherever the file goes: not empty, none of the
// characters clean_filename takes out (\ / : * ? " < > | ' line breaks, control characters),
// no trailing dot, no device name (CON, NUL, COM1, ...), at most 255 characters (and, outside
// Windows, 255 bytes in UTF-8).
// `source_path` gives the extension that is added when the name lacks it.
NameCheck check_file_name(const QString& typed, const QString& source_path);

// Why the file at `path` is no longer the one of a plan that recorded `size` and `mtime_ms`
// (modification time, ms since the epoch): "文件不存在", "文件在写出计划后已被修改"; "" when it is.
QString changed_since(const QString& path, qint64 size, qint64 mtime_ms);

enum class ApplyStatus {
    Renamed,  // got the name it asked for
    Numbered,  // got a "_N" form of it (differs_from_review: the review showed another)
    Unchanged,  // already had the name
    Failed,
    Skipped,  // unticked, failed already in the review, or changed since its plan: not touched
};

struct ApplyResult {
    ApplyStatus status = ApplyStatus::Skipped;
    QString old_path;
    QString new_path;  // old_path when nothing moved
    QString reason;  // when Failed, or Skipped for a file changed since its plan
    // The file did not get the path the review showed: a name was taken (or freed) meanwhile.
    bool differs_from_review = false;
};

// Called after each ticked file; returning false stops before the next one.
using ApplyProgress = std::function<bool(qsizetype done, qsizetype total)>;

// Where an apply in steps stands (ReviewTable::begin_apply).
struct ApplyState {
    QList<ApplyResult> results;
    qsizetype next = 0;  // the next row to look at
    qsizetype done = 0;
    qsizetype total = 0;
};

// The files of one review, in run order.
class ReviewTable {
public:
    ReviewTable() = default;
    ReviewTable(const QList<FileReading>& readings, const NamingOptions& options,
        double low_confidence_threshold = LOW_CONFIDENCE_THRESHOLD);

    qsizetype size() const { return rows_.size(); }
    const ReviewRow& row(qsizetype i) const { return rows_.at(i); }
    const QList<ReviewRow>& rows() const { return rows_; }

    // check_file_name, and refused when another ticked row's new name in the same folder is
    // the same (letter case ignored: one file on Windows).
    NameCheck check_edit(qsizetype i, const QString& typed) const;
    // check_edit; when accepted the name is stored and the table planned again.
    NameCheck edit_name(qsizetype i, const QString& typed);
    // Back to the name the texts give.
    void reset_name(qsizetype i);

    void set_ticked(qsizetype i, bool ticked);
    void set_all_ticked(bool ticked);

    // The names of a plan, taken at once: every row in `names` is ticked with its name (its
    // own computed name clears the edit) and is applied only while its file keeps the size and
    // time given; every other row is unticked. The names must have passed check_file_name.
    struct TakenName {
        qsizetype row = -1;
        QString file_name;
        qint64 size = -1;
        qint64 mtime_ms = 0;
    };
    void take_names(const QList<TakenName>& names);

    // Counts of the plan by status.
    qsizetype count(PlanStatus status) const;
    qsizetype low_confidence_count() const;

    // Renames the ticked rows in table order with place_file (never replacing a file). The
    // rows then hold the files' new paths and are planned again; results are in table order,
    // one per row (Skipped for rows that were not attempted).
    // With `journal` every move is written there first, so the apply can be undone.
    QList<ApplyResult> apply(const ApplyProgress& progress = {}, rename_core::Journal* journal = nullptr);

    // The same apply in steps, for a caller that keeps its event loop running between them:
    // begin_apply, then apply_next until it returns false (or the caller stops), then
    // end_apply, which gives the results (rows not reached are Skipped) and plans again.
    void begin_apply();
    // Applies the next ticked row (moved or found changed since); false when none is left.
    bool apply_next(rename_core::Journal* journal = nullptr);
    QList<ApplyResult> end_apply();
    // Between begin_apply and end_apply.
    bool is_applying() const { return applying_.has_value(); }
    // Rows applied so far, of those to apply.
    qsizetype applied_count() const { return applying_ ? applying_->done : 0; }
    qsizetype to_apply_count() const { return applying_ ? applying_->total : 0; }

    // Plans every row again, also those that no change of the table can have reached (a file
    // that appeared or went away on disk since shows up here).
    void refresh() { plan(-1); }

private:
    // Plans the rows again after a change of row `changed` (-1: every row). A row that shares
    // no name with any other row (its own, the one it asks for, or their unnumbered forms) in
    // its folder keeps its plan: what it gets depends on the disk alone.
    void plan(qsizetype changed);
    QList<bool> rows_alone() const;
    // The names under which row `i` can meet others (see rows_alone); after its path or name changed.
    void update_keys(qsizetype i);

    // Hashes of lower-case "{folder}/{name}": two names that share a hash are taken as one,
    // which can only join more rows than needed.
    struct RowKeys {
        QList<size_t> touched;  // its own and its wanted name, each also unnumbered
        size_t wanted = 0;  // its wanted name
        bool wants = false;  // false: no name (failed)
        bool usable = false;  // false: names without an extension, the row meets every other
    };

    QList<ReviewRow> rows_;
    QList<RowKeys> keys_;
    std::optional<ApplyState> applying_;
    QList<bool> alone_;  // rows_alone() of the last plan
};

}  // namespace review
