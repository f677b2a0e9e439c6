#pragma once
// One file's rename without widgets: the window's batch run, the failed-file series and the
// headless command all go through these functions, so they name and move files alike.
#include "naming/naming.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace rename_core {

class Journal;

// ---- moving a file without ever replacing another ----

enum class MoveStatus {
    Done,
    TargetTaken,  // something of that name exists: nothing was changed
    Permission,  // access refused or the file is in use
    Missing,  // the source is gone
    Failed,
};

struct MoveResult {
    MoveStatus status = MoveStatus::Failed;
    QString error;  // system message when not Done
};

// Renames `from` to `to` in one step that refuses to replace an existing entry (also one
// created a moment before). QFile::rename is not used: when the no-replace rename meets an
// existing target it falls back to copying over it.
// Across file systems (outside Windows) the file is copied beside the target under a hidden
// name, renamed into place without replacing, and the source removed only then.
MoveResult move_no_replace(const QString& from, const QString& to);

// A file that could not be renamed; `permission_error` marks a locked file or refused access.
class RenameError : public std::runtime_error {
public:
    RenameError(const QString& message, bool permission_error);
    QString message() const { return QString::fromUtf8(what()); }
    bool permission_error() const { return permission_error_; }

private:
    bool permission_error_;
};

// ---- dry runs ----

// What a dry run assumes beyond the disk: the names earlier files would have taken and
// the names they would have left. Plan the files in run order with the same object.
class PlannedFolder {
public:
    bool taken(const QString& path) const;  // on disk (and not left) or given to an earlier file
    void record(const QString& from, const QString& to);

private:
    QSet<QString> taken_;
    QSet<QString> freed_;
};

// ---- the batch step ----

struct RenameResult {
    QString old_path;
    QString new_path;  // equals old_path when the file was left as it is
    bool renamed() const { return new_path != old_path; }
};

// The file name (no folder) that the texts give: compose_name, then the source's extension
// in lower case unless the name already ends with it. Throws NamingError ("未提取到有效内容"
// also for a name that would leave the folder, such as "..").
QString target_file_name(const QString& file_path, const QStringList& texts, const NamingOptions& options);

// Gives the file `file_name` in its own folder. When that is the file's present path the file
// is left alone. Otherwise the first free of `file_name`, "{stem}_1{ext}", "{stem}_2{ext}", ...
// is taken, counting from 1 on every call, `ext` being the source's lower-case extension and
// `stem` the name without it; the search also stops at the file's own path (a file that already
// carries a numbered form of its name keeps it). A name taken between the check and the move
// is skipped and counting goes on. With `plan` nothing is touched: the name is chosen against
// the disk and `plan`, which records it. With `journal` each move is written there first; a
// journal that cannot be written stops the move. Throws RenameError.
RenameResult place_file(
    const QString& file_path, const QString& file_name, PlannedFolder* plan = nullptr, Journal* journal = nullptr);

// place_file into the folder `dir` instead of the file's own (the search does not stop at the
// file's own path). `reason`, when given, goes into the journal's line. Throws RenameError.
RenameResult place_file_in(const QString& file_path, const QString& dir, const QString& file_name,
    Journal* journal = nullptr, const QString& reason = QString());

// target_file_name + place_file; into the folder `dir` when one is given (the watched
// folder's --out). Throws NamingError or RenameError.
RenameResult rename_by_texts(const QString& file_path, const QStringList& texts, const NamingOptions& options,
    PlannedFolder* plan = nullptr, Journal* journal = nullptr, const QString& dir = QString());

// ---- failure reasons ----

// What stopped a file, decided where the failure arose.
enum class FailureKind {
    None,
    EmptyName,  // the texts gave no name: NamingError EmptyName or NoMatch
    FileInUse,  // access refused or the file locked: a permission RenameError
    Unreadable,  // the PDF did not open for another reason (access refused)
    Missing,     // the file is not there
    Damaged,     // not a PDF, or a damaged one
    Encrypted,   // a PDF that needs a password
    NoPage,      // a PDF without pages
    TimedOut,    // a PDF whose reading took longer than its limit
    TooLarge,    // a PDF whose reading needed more memory than its limit
    Held,        // read, but flagged for checking and left under its name: the message lists the flags
    Other,       // anything else, told by its message
};

// The reason shown for a failed file: 识别为空 / 文件被占用 / PDF解析失败 / 文件不存在 /
// PDF文件已损坏 / PDF文件已加密 / PDF文件没有页面 / 处理超时 / 文件过大 / 需核对: and the flags in
// words; for Other
// the message's first 30 characters, 未知错误 when it is empty; "" for None.
QString failure_reason(FailureKind kind, const QString& message);

// The same file gives the same key: an absolute, clean path (case ignored on Windows).
QString path_key(const QString& path);

struct FileOutcome {
    bool ok = false;
    RenameResult result;  // when ok
    FailureKind kind = FailureKind::None;  // when not ok
    QString message;  // when not ok: the failure's message
    QString reason;  // when not ok: failure_reason of kind and message
    QStringList flags;  // run_step: the reading's flags, "numbered" added when the name was taken
    bool held() const { return !ok && kind == FailureKind::Held; }
};

// rename_by_texts with every failure caught and classified.
FileOutcome rename_file_outcome(const QString& file_path, const QStringList& texts, const NamingOptions& options,
    PlannedFolder* plan = nullptr, Journal* journal = nullptr, const QString& dir = QString());

// The outcome of a file that failed before its rename was tried (its texts could not be read).
FileOutcome failed_outcome(FailureKind kind, const QString& message);
// The outcome of a move that failed: FileInUse for a permission error, else Other.
FileOutcome failed_outcome(const RenameError& error);

// What a run knows of one file when it comes to rename it.
struct FileStep {
    QString path;
    QStringList texts;  // after the regions' patterns
    QStringList flags;  // check_regions' flags
    FailureKind read_failure = FailureKind::None;  // the reading's failure, None when all was read
    QString read_error;
};

// One file of a run, the window's and the command's alike. A file whose reading failed fails
// with the reading's reason (its texts are not all there). Otherwise rename_file_outcome, with
// "numbered" added to the flags when the name was taken. With `hold_flagged` a file with any
// flag, "numbered" included (planned first without moving), is left under its name: kind Held.
// `dir`, when given, is the folder the file goes to instead of its own.
FileOutcome run_step(const FileStep& step, const NamingOptions& options, bool hold_flagged,
    PlannedFolder* plan = nullptr, Journal* journal = nullptr, const QString& dir = QString());

// ---- the failed-file series ----

// "File_" and the 1-based position with at least three digits: File_001, File_042, File_1000.
QString series_base(int position);
// The file name's part from its last dot on, in its own letter case ("" without a dot).
QString own_case_extension(const QString& path);
// "File_{i:03d}{ext}" for the file at `position` (clashes not considered: the preview).
QString series_file_name(const QString& path, int position);
// Renames the file to its series name in its own folder: the first free of "{base}{ext}",
// "{base}_1{ext}", ...; its own present name counts as taken. Throws RenameError.
RenameResult rename_to_series(
    const QString& path, int position, PlannedFolder* plan = nullptr, Journal* journal = nullptr);
// The report line of a failed series rename.
QString series_error_text(const QString& path, const RenameError& error);

namespace testing {
// Called with each target right before the move, after its journal line (tests make the
// target appear there, or hold the run there).
void set_before_move_hook(std::function<void(const QString& target)> hook);
}  // namespace testing

}  // namespace rename_core
