#pragma once
// The journal of a run's renames and its undo. Before each move a line with the old and the
// new path and the file's size and modification time is written and put on disk, so a run
// cut short leaves a journal of exactly the moves that may have happened.
//
// A journal is a UTF-8 text file of JSON objects, one per line: a head line
// {"journal": "velmora", "version": 1, "kind": "rename" | "undo", "started": ..., ["undoes": path]},
// then one line per move {"n": 1, "from": ..., "to": ..., "size": bytes, "mtime": ms since the
// epoch[, "reason": why a file was moved aside]}, and {"n": 1, "moved": false} after a move that did not happen.
// Journals of the log folder are named "rename-YYYYMMDD-HHMMSS-zzz.jsonl" (UTC), so their names sort by time.
#include <QList>
#include <QString>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace rename_core {

struct RenameResult;

// A journal that cannot be read: missing, not a journal, or damaged before its last line.
class JournalError : public std::runtime_error {
public:
    explicit JournalError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// One move, with the file's size and modification time before it.
struct JournalEntry {
    QString from;
    QString to;
    qint64 size = -1;
    qint64 mtime_ms = 0;
    QString reason;  // why the file was moved, when the line says
};

// The journal of one run. Nothing is created before the first move, and a journal whose
// moves all failed or never came is removed when it closes: a run that moves nothing leaves
// no file. One thread at a time writes a journal's lines (the lock only keeps them whole).
class Journal {
public:
    // A journal at `path`, which must not exist yet; with an empty path, a new file in the
    // log folder `folder` (created when missing), where the journals older than the last 20
    // are removed. `kind` is "rename" or "undo"; an undo names the journal it reverses in `undoes`.
    Journal(const QString& folder, const QString& path, const QString& kind = QStringLiteral("rename"),
        const QString& undoes = QString());
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Writes the line of the move `from` -> `to` and puts it on disk before returning its
    // number. Throws RenameError when that fails: the move must not happen then, and the
    // journal takes no further line.
    int before_move(const QString& from, const QString& to, const QString& reason = QString());
    // The move numbered `entry` did not happen (nothing to undo for it).
    void move_failed(int entry);

    // Writes the lines of the renamed ones of `moves`, planned in this order, and puts them on
    // disk with one sync: before_move of such a move then costs nothing. Announced moves that
    // are passed over are cancelled; one that goes elsewhere cancels itself and all after it,
    // so that the lines keep the order of the moves. The rest are cancelled when the journal
    // closes (cut short before, they read as moves that never happened). A failure here makes
    // the following before_move calls throw.
    void announce(const QList<RenameResult>& moves);

    // The file while it holds a move that may have happened, else empty.
    QString path() const;
    int moves() const;  // move lines written, announced ones included

private:
    void create_file();  // throws RenameError
    void write_line(const QByteArray& line, bool sync);
    QByteArray move_line(int entry, const QString& from, const QString& to, const QString& reason = QString()) const;
    void cancel(int entry);

    mutable std::mutex lock_;
    QString folder_;
    QString wanted_path_;
    QString kind_;
    QString undoes_;
    QString path_;
    std::FILE* file_ = nullptr;
    bool broken_ = false;
    QString broken_message_;
    int moves_ = 0;
    int live_ = 0;  // moves begun and not known to have failed
    struct Announced {
        QString from;  // absolute
        QString to;
        int entry;
    };
    QList<Announced> announced_;  // in planned order
};

// How many journals the log folder keeps.
constexpr int KEPT_JOURNALS = 20;

// True for the name of a journal of the log folder ("rename-YYYYMMDD-HHMMSS-zzz.jsonl").
bool is_journal_name(const QString& file_name);
// The newest journal in the log folder `folder`, or "" when there is none.
QString latest_journal(const QString& folder);

struct JournalContents {
    QString kind;
    QList<JournalEntry> moves;  // in the order written, moves that did not happen left out
    bool cut_off = false;  // the last line was incomplete (the run ended while writing it)
};

// Reads a journal up to its last complete line. Throws JournalError.
JournalContents read_journal(const QString& path);

// ---- undo ----

enum class UndoStatus {
    Restored,  // moved back to its old name
    Unchanged,  // already under its old name (the move never happened, or was undone before)
    Skipped,  // changed, moved or deleted since the run, or its old name is taken: left alone
    Failed,  // the move back failed (access refused, file in use, ...)
};

struct UndoOutcome {
    QString path;  // where the run put the file
    QString old_path;  // the name it had before the run
    UndoStatus status = UndoStatus::Failed;
    QString reason;  // when not Restored
};

// "restored", "unchanged", "skipped", "failed".
QString undo_status_name(UndoStatus status);

// Moves each file of the journal at `path` back to its old name, newest move first, with
// move_no_replace; the undo's own moves go into `journal` (so the undo can be undone too).
// A file whose size or modification time differ from the journal's, that is no longer at its
// new name, or whose old name is taken is left alone. `each` gets every outcome as it is done.
// Throws JournalError when the journal cannot be read; nothing has been moved then.
QList<UndoOutcome> undo_journal(
    const QString& path, Journal* journal, const std::function<void(const UndoOutcome&)>& each = {});
// The same for a journal read already.
QList<UndoOutcome> undo_moves(
    const JournalContents& contents, Journal* journal, const std::function<void(const UndoOutcome&)>& each = {});

}  // namespace rename_core
