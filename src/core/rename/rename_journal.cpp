/*
 * Logs renames as JSON lines, each written before its move is made, reads such a log back and
 * moves the files back by it. A Journal creates its file at the first move; a caller runs
 * before_move, makes the move, and calls move_failed if it did not happen. announce may come
 * first: it writes a batch of lines under one sync, which later before_move calls claim in order.
 * read_journal leaves out cancelled entries, and undo_moves walks the rest newest first, logging
 * its own moves through a Journal when given one. The private writers take no lock themselves: the
 * public methods hold lock_ around them.
 */
#include "rename/rename_journal.h"

#include "document/output_names.h"
#include "rename/rename_core.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#ifdef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace rename_core {

namespace {

using OJson = nlohmann::ordered_json;

// Stands first in the head line. read_journal compares it as a parsed value and, in a file without
// a line break, as raw bytes, so the head's key order must stay as it is; ordered_json keeps it.
const char* const JOURNAL_MARK = "velmora";
constexpr int JOURNAL_VERSION = 1;

// ---- the platform's file calls ----

#ifdef Q_OS_WIN

// A new file for writing; null when it cannot be created, `exists` when the name is taken.
std::FILE* create_new_file(const QString& path, bool* exists, QString* error)
{
    const std::wstring name = native_long_path(path).toStdWString();
    // _O_EXCL makes an existing name fail with EEXIST instead of opening or truncating that
    // journal. Binary mode keeps each line end a single byte.
    const int fd
        = _wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        *exists = errno == EEXIST;
        *error = qt_error_string(errno);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) {
        *error = qt_error_string(errno);
        // A failed _fdopen leaves the descriptor with the caller. The error text is taken first
        // because closing may change errno.
        _close(fd);
    }
    return f;
}

bool sync_file(std::FILE* f)
{
    return _commit(_fileno(f)) == 0;  // FlushFileBuffers
}

void sync_folder(const QString&) {}  // a new file's entry goes to disk with the file

#else

std::FILE* create_new_file(const QString& path, bool* exists, QString* error)
{
    // O_EXCL makes an existing name, even a dangling link, fail with EEXIST, so no earlier journal
    // is overwritten.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *exists = errno == EEXIST;
        *error = qt_error_string(errno);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) {
        *error = qt_error_string(errno);
        ::close(fd);
    }
    return f;
}

bool sync_file(std::FILE* f)
{
#ifdef Q_OS_LINUX
    return ::fdatasync(::fileno(f)) == 0;  // the length is data here; the times are not needed
#else
    return ::fsync(::fileno(f)) == 0;
#endif
}

// The folder's entry of a new file reaches the disk only with the folder itself.
void sync_folder(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: a folder that cannot be opened or synced is not reported and the journal is
    // used all the same.
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

#endif

// ---- names in the log folder ----

const QString& stamp_format()
{
    // Fixed width with the largest unit first, so sorting names as text sorts them by time. It is
    // 8+1+6+1+3 = 19 characters, the length journal_time cuts out.
    static const QString format = QStringLiteral("yyyyMMdd-HHmmss-zzz");
    return format;
}

// UTC keeps the names in order when local time is set back for the season. For example, 5 ms gives
// rename-19700101-000000-005.jsonl.
QString journal_name(qint64 ms)
{
    return QStringLiteral("rename-%1.jsonl")
        .arg(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(stamp_format()));
}

// Skips the 7 characters of "rename-" and reads the stamp. The parsed value counts as local time,
// so its date and time are taken again as UTC; otherwise the result would be off by the local
// offset. Digits that form no date, such as month 13, give 0.
qint64 journal_time(const QString& name)
{
    const QDateTime read = QDateTime::fromString(name.mid(7, 19), stamp_format());
    return read.isValid() ? QDateTime(read.date(), read.time(), QTimeZone::utc()).toMSecsSinceEpoch() : 0;
}

// The journals of `dir`, oldest first.
QStringList journal_names(const QString& dir)
{
    QStringList names;
    const QStringList all = QDir(dir).entryList({QStringLiteral("rename-*.jsonl")}, QDir::Files | QDir::Hidden);
    for (const QString& name : all) {
        // The wildcard also lets through names like rename-old.jsonl. Since create_file deletes
        // from this list, the strict pattern is what protects other files.
        if (is_journal_name(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// get throws on a value that is not a string, so callers check is_string first.
QString qstr(const OJson& j)
{
    return QString::fromStdString(j.get<std::string>());
}

// Does not need the path to exist and does not resolve links. Lines and plan comparisons both go
// through it, so two spellings of a path, such as a/../b and b, match.
QString absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

qint64 modified_ms(const QFileInfo& info)
{
    return info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
}

}  // namespace

JournalError::JournalError(const QString& message) : std::runtime_error(message.toStdString()) {}

// ---- writing ----

Journal::Journal(const QString& folder, const QString& path, const QString& kind, const QString& undoes)
    : folder_(folder), wanted_path_(path), kind_(kind), undoes_(undoes)
{
}

// Lines announced but never claimed by before_move are cancelled, so an undo does not take them
// for moves. No lock is taken: no other thread may still use the object.
Journal::~Journal()
{
    for (const Announced& a : std::as_const(announced_))
        cancel(a.entry);
    if (file_)
        std::fclose(file_);
    // The file is closed first because Windows does not delete one that is open this way. live_ is
    // 0 when each claimed entry was followed by move_failed.
    if (file_ && live_ == 0)
        QFile::remove(path_);  // nothing in it to undo
}

// Empty while no move counts as made, since the destructor would then remove the file.
QString Journal::path() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return live_ > 0 ? path_ : QString();
}

int Journal::moves() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    return moves_;
}

void Journal::create_file()
{
    bool exists = false;
    QString error;
    // A path chosen by the caller must not exist yet, and no old journals are cleared away beside
    // it.
    if (!wanted_path_.isEmpty()) {
        const QString path = absolute(wanted_path_);
        file_ = create_new_file(path, &exists, &error);
        if (!file_)
            throw RenameError(QStringLiteral("无法创建改名日志 %1: %2").arg(path, error), false);
        path_ = path;
    } else {
        const QString& dir = folder_;
        if (!QDir().mkpath(dir))
            throw RenameError(QStringLiteral("无法创建日志文件夹: %1").arg(dir), false);
        // Never older than the newest journal there, so that the names keep the order of
        // the runs even when the clock goes back; a name taken (another run in the same
        // millisecond) moves on by one millisecond.
        const QStringList names = journal_names(dir);
        qint64 ms = QDateTime::currentMSecsSinceEpoch();
        // With the clock at 5000 and the newest journal at 7000, the new one starts at 7001.
        if (!names.isEmpty())
            ms = std::max(ms, journal_time(names.last()) + 1);
        // Only a taken name leads to another try; any other error ends the loop at once, with its
        // text kept for the exception.
        for (int attempt = 0; attempt < 1000 && !file_; ++attempt, ++ms) {
            const QString path = QDir(dir).filePath(journal_name(ms));
            exists = false;
            file_ = create_new_file(path, &exists, &error);
            if (file_)
                path_ = path;
            else if (!exists)
                break;
        }
        if (!file_)
            throw RenameError(QStringLiteral("无法创建改名日志 %1: %2").arg(dir, error), false);
        sync_folder(dir);
        // Only our own journals go, never the newest KEPT_JOURNALS and never this one.
        const QStringList all = journal_names(dir);
        const QString own = QFileInfo(path_).fileName();
        // The list is oldest first. If KEPT_JOURNALS were 10 and 12 journals were there, i would
        // reach 0 and 1 and the two oldest would go.
        for (qsizetype i = 0; i + KEPT_JOURNALS < all.size(); ++i) {
            if (all[i] != own)
                QFile::remove(QDir(dir).filePath(all[i]));
        }
    }
    OJson head = OJson::object();
    head["journal"] = JOURNAL_MARK;
    head["version"] = JOURNAL_VERSION;
    head["kind"] = utf8(kind_);
    head["started"] = utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!undoes_.isEmpty())
        head["undoes"] = utf8(absolute(undoes_));
    // Not synced by itself: the move lines that follow at once are synced, and that covers the
    // head too.
    write_line(QByteArray::fromStdString(head.dump()), false);
}

// `line` may hold several lines joined by line breaks; only the last break is added here. Pass
// `sync` for lines that must survive a crash before their move starts.
void Journal::write_line(const QByteArray& line, bool sync)
{
    const QByteArray bytes = line + '\n';
    bool ok = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file_) == size_t(bytes.size());
    ok = std::fflush(file_) == 0 && ok;
    // fflush only hands the bytes to the system; the sync puts them on disk.
    if (ok && sync)
        ok = sync_file(file_);
    if (!ok) {
        // A line may be half written: no line may follow it.
        broken_ = true;
        broken_message_ = QStringLiteral("无法写入改名日志 %1: %2").arg(path_, qt_error_string(errno));
        throw RenameError(broken_message_, false);
    }
}

// Must run while the file is still at `from`, as size and time are read there. A rename keeps
// both, so the undo can recognise the file under either name.
QByteArray Journal::move_line(int entry, const QString& from, const QString& to, const QString& reason) const
{
    const QFileInfo info(from);
    OJson line = OJson::object();
    line["n"] = entry;
    line["from"] = utf8(absolute(from));
    line["to"] = utf8(absolute(to));
    line["size"] = info.size();
    line["mtime"] = modified_ms(info);
    if (!reason.isEmpty())
        line["reason"] = utf8(reason);
    // Indent -1 keeps the record on one line, and a line break inside a name is escaped. Invalid
    // UTF-8 is replaced, where the default handler would throw.
    return QByteArray::fromStdString(line.dump(-1, ' ', false, OJson::error_handler_t::replace));
}

// Returns the entry number that move_failed needs. When it throws, the move must not be made.
int Journal::before_move(const QString& from, const QString& to, const QString& reason)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (broken_)
        throw RenameError(broken_message_, false);
    if (!announced_.isEmpty()) {
        const QString source = absolute(from);
        const auto it = std::find_if(
            announced_.cbegin(), announced_.cend(), [&](const Announced& a) { return a.from == source; });
        const qsizetype k = it - announced_.cbegin();
        // With A, B and C announced, a call for B finds k = 1: A is cancelled, A and B leave the
        // plan, and C stays for a later call.
        if (it != announced_.cend() && it->to == absolute(to)) {
            // Its line is on disk already; the moves planned before it were passed over.
            const int entry = it->entry;
            for (qsizetype i = 0; i < k; ++i)
                cancel(announced_[i].entry);
            announced_.remove(0, k + 1);
            ++live_;
            return entry;
        }
        // Off the plan: a line written now would come after lines of moves still to be made.
        for (const Announced& a : std::as_const(announced_))
            cancel(a.entry);
        announced_.clear();
    }
    try {
        if (!file_)
            create_file();
    } catch (const RenameError& e) {
        // The failure is kept, so later calls throw the same message instead of trying to create
        // the file again.
        broken_ = true;
        broken_message_ = e.message();
        throw;
    }
    // The counters go up only after the write, so a throw leaves them unchanged. With moves_ at 4
    // the line gets number 5, which is returned.
    write_line(move_line(moves_ + 1, from, to, reason), true);
    ++live_;
    return ++moves_;
}

// Does not throw on a failed write: the journal is marked broken and the next before_move throws
// the kept message. Each file must still be at its old path.
void Journal::announce(const QList<RenameResult>& moves)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (broken_)
        return;
    QByteArray lines;
    QList<Announced> planned;
    int n = moves_;
    for (const RenameResult& m : moves) {
        if (!m.renamed())
            continue;
        if (!lines.isEmpty())
            lines += '\n';
        lines += move_line(++n, m.old_path, m.new_path);
        planned.append({absolute(m.old_path), absolute(m.new_path), n});
    }
    if (lines.isEmpty())
        return;
    try {
        if (!file_)
            create_file();
        write_line(lines, true);
    } catch (const RenameError& e) {
        broken_ = true;
        broken_message_ = e.message();
        return;
    }
    // live_ stays as it is; an announced move counts only once before_move claims it.
    moves_ = n;
    announced_.append(planned);
}

// Appends a line such as {"n":5,"moved":false} instead of changing the earlier one. live_ is left
// alone because announced entries were never counted in it; move_failed lowers it itself.
void Journal::cancel(int entry)
{
    if (!file_ || broken_)
        return;
    OJson line = OJson::object();
    line["n"] = entry;
    line["moved"] = false;
    try {
        // Not synced: lost in a crash, the line still reads as a move the undo finds not done.
        write_line(QByteArray::fromStdString(line.dump()), false);
    } catch (const RenameError&) {
    }
}

// Call once, and only for an entry that before_move returned.
void Journal::move_failed(int entry)
{
    const std::lock_guard<std::mutex> guard(lock_);
    cancel(entry);
    --live_;
}

// ---- finding and reading ----

bool is_journal_name(const QString& file_name)
{
    static const QRegularExpression pattern(QStringLiteral("^rename-\\d{8}-\\d{6}-\\d{3}\\.jsonl$"));
    return pattern.match(file_name).hasMatch();
}

QString latest_journal(const QString& folder)
{
    const QStringList names = journal_names(folder);
    return names.isEmpty() ? QString() : QDir(folder).filePath(names.last());
}

JournalContents read_journal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw JournalError(QStringLiteral("无法读取改名日志 %1: %2").arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    JournalContents out;
    const QList<QByteArray> pieces = data.split('\n');
    // After the last line break comes nothing, or a line cut off by the end of the run.
    out.cut_off = !pieces.last().isEmpty();
    // "a\nb\n" splits into a, b and an empty piece, giving 2 complete lines; "a\nb" gives 1, and
    // the cut-off b is ignored.
    const qsizetype complete = pieces.size() - 1;
    if (complete == 0) {
        // Cut short in its head line, or some other file without a line break.
        const QByteArray start = QByteArrayLiteral("{\"journal\":\"") + JOURNAL_MARK + '"';
        // Compares only as many bytes as there are, so a head cut after {"jour passes. An empty
        // file passes too and yields no moves.
        const qsizetype n = std::min(start.size(), data.size());
        if (data.left(n) != start.left(n))
            throw JournalError(QStringLiteral("不是改名日志: %1").arg(path));
    }
    // A cancelling line comes after the entry it cancels, so entries are filtered only once the
    // whole file is read.
    QSet<qint64> not_moved;
    QList<std::pair<qint64, JournalEntry>> moves;
    for (qsizetype i = 0; i < complete; ++i) {
        const QByteArray line = pieces[i].trimmed();
        // With exceptions off, bad JSON gives a discarded value, which is no object and so fails
        // the checks below.
        const OJson o = OJson::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        const auto bad
            = [&] { return JournalError(QStringLiteral("改名日志第 %1 行无法读取: %2").arg(i + 1).arg(path)); };
        if (i == 0) {
            if (!o.is_object() || o.value("journal", OJson()) != JOURNAL_MARK || !o.value("kind", OJson()).is_string())
                throw JournalError(QStringLiteral("不是改名日志: %1").arg(path));
            out.kind = qstr(o["kind"]);
            continue;
        }
        if (!o.is_object() || !o.contains("n") || !o["n"].is_number_integer())
            throw bad();
        // The key's presence alone cancels the entry; its value is not read.
        if (o.contains("moved")) {
            not_moved.insert(o["n"].get<qint64>());
            continue;
        }
        if (!o.value("from", OJson()).is_string() || !o.value("to", OJson()).is_string()
            || !o.value("size", OJson()).is_number_integer() || !o.value("mtime", OJson()).is_number_integer())
            throw bad();
        JournalEntry e;
        e.from = qstr(o["from"]);
        e.to = qstr(o["to"]);
        e.size = o["size"].get<qint64>();
        e.mtime_ms = o["mtime"].get<qint64>();
        if (o.value("reason", OJson()).is_string())
            e.reason = qstr(o["reason"]);
        moves.append({o["n"].get<qint64>(), e});
    }
    for (const auto& [n, e] : moves) {
        if (!not_moved.contains(n))
            out.moves.append(e);
    }
    return out;
}

// ---- undo ----

QString undo_status_name(UndoStatus status)
{
    switch (status) {
    case UndoStatus::Restored:
        return QStringLiteral("restored");
    case UndoStatus::Unchanged:
        return QStringLiteral("unchanged");
    case UndoStatus::Skipped:
        return QStringLiteral("skipped");
    case UndoStatus::Failed:
        break;
    }
    return QStringLiteral("failed");
}

namespace {

// How many moves back share one sync of the undo's journal.
constexpr qsizetype UNDO_GROUP = 64;

bool same_file_state(const QFileInfo& info, const JournalEntry& e)
{
    return info.isFile() && info.size() == e.size && modified_ms(info) == e.mtime_ms;
}

UndoOutcome undo_move(const JournalEntry& e, Journal* journal)
{
    UndoOutcome out;
    out.path = e.to;
    out.old_path = e.from;
    const auto left = [&out](UndoStatus status, const QString& reason) {
        out.status = status;
        out.reason = reason;
        return out;
    };
    // e.to is where the run put the file. Size and time must both match, so a file edited since or
    // another one under that name is not moved back.
    if (!same_file_state(QFileInfo(e.to), e)) {
        // Cut short between its journal line and the move, or undone before.
        if (same_file_state(QFileInfo(e.from), e))
            return left(UndoStatus::Unchanged, QStringLiteral("文件仍为原名，无需恢复"));
        if (!path_taken(e.to))
            return left(UndoStatus::Skipped, QStringLiteral("改名后文件已被移动或删除"));
        return left(UndoStatus::Skipped, QStringLiteral("改名后文件已被修改"));
    }
    // Checked early to spare a journal line; move_no_replace still refuses if the name is taken in
    // the meantime.
    if (path_taken(e.from))
        return left(UndoStatus::Skipped, QStringLiteral("原文件名已被占用"));
    int entry = 0;
    if (journal) {
        try {
            entry = journal->before_move(e.to, e.from);
        } catch (const RenameError& error) {
            return left(UndoStatus::Failed, error.message());
        }
    }
    const MoveResult moved = move_no_replace(e.to, e.from);
    // Cancels the line just written, so undoing this undo does not count the move.
    if (moved.status != MoveStatus::Done && journal)
        journal->move_failed(entry);
    switch (moved.status) {
    case MoveStatus::Done:
        return left(UndoStatus::Restored, QString());
    case MoveStatus::TargetTaken:
        return left(UndoStatus::Skipped, QStringLiteral("原文件名已被占用"));
    case MoveStatus::Missing:
        if (!path_taken(e.to))
            return left(UndoStatus::Skipped, QStringLiteral("改名后文件已被移动或删除"));
        return left(UndoStatus::Failed, moved.error);  // the old folder is gone
    case MoveStatus::Permission:
        return left(UndoStatus::Failed, failure_reason(FailureKind::FileInUse, moved.error));
    case MoveStatus::Failed:
        break;
    }
    return left(UndoStatus::Failed, moved.error.isEmpty() ? QStringLiteral("未知错误") : moved.error);
}

}  // namespace

// The whole journal is read first, so a JournalError comes before any file is touched.
QList<UndoOutcome> undo_journal(
    const QString& path, Journal* journal, const std::function<void(const UndoOutcome&)>& each)
{
    return undo_moves(read_journal(path), journal, each);
}

QList<UndoOutcome> undo_moves(
    const JournalContents& contents, Journal* journal, const std::function<void(const UndoOutcome&)>& each)
{
    QList<UndoOutcome> outcomes;
    // Newest first: a file that took a name freed earlier in the run leaves it before the
    // file that had the name comes back to it.
    const qsizetype n = contents.moves.size();
    // With 130 moves the groups are 129 to 66, 65 to 2 and 1 to 0. The index must be signed, since
    // it ends below zero.
    for (qsizetype group = n - 1; group >= 0; group -= UNDO_GROUP) {
        const qsizetype last = std::max<qsizetype>(group - UNDO_GROUP + 1, 0);
        if (journal) {
            // The moves back that look possible now share one sync; the journal keeps any
            // that turns out otherwise in order.
            QList<RenameResult> planned;
            for (qsizetype i = group; i >= last; --i) {
                const JournalEntry& e = contents.moves[i];
                // Only a forecast. After b→c and then a→b, the undo plans b→a, but c→b is left out
                // because b is still taken. Once b is free, undo_move makes that move and
                // before_move writes its line then.
                if (same_file_state(QFileInfo(e.to), e) && !path_taken(e.from))
                    planned.append({e.to, e.from});
            }
            journal->announce(planned);
        }
        for (qsizetype i = group; i >= last; --i) {
            // A skipped or failed file does not stop the rest; there is one outcome for each move,
            // newest first.
            outcomes.append(undo_move(contents.moves[i], journal));
            if (each)
                each(outcomes.last());
        }
    }
    return outcomes;
}

}  // namespace rename_core
