#include "rename/rename_core.h"

#include "naming/region_check.h"

#include "document/output_names.h"
#include "document/supported_files.h"
#include "rename/rename_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rename_core {

namespace {

std::function<void(const QString&)>& before_move_hook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

#ifdef Q_OS_WIN

MoveResult move_result_from_error(DWORD code);

// A new name that differs in case only: some file systems (Wine's among them) take the
// rename as done and keep the old spelling, so it goes through a name of its own between.
MoveResult move_case_only(const std::wstring& src, const std::wstring& dst)
{
    const std::wstring between = dst + L".velmora-case";
    if (!MoveFileExW(src.c_str(), between.c_str(), 0))
        return move_result_from_error(GetLastError());
    if (MoveFileExW(between.c_str(), dst.c_str(), 0))
        return {MoveStatus::Done, {}};
    const DWORD code = GetLastError();
    MoveFileExW(between.c_str(), src.c_str(), 0);
    return move_result_from_error(code);
}

MoveResult move_result_from_error(DWORD code)
{
    MoveResult r;
    r.error = qt_error_string(static_cast<int>(code));
    switch (code) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        r.status = MoveStatus::TargetTaken;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        r.status = MoveStatus::Permission;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        r.status = MoveStatus::Missing;
        break;
    default:
        r.status = MoveStatus::Failed;
        break;
    }
    return r;
}

#else

MoveResult move_result_from_errno(int code)
{
    MoveResult r;
    r.error = qt_error_string(code);
    switch (code) {
    case EEXIST:
    case ENOTEMPTY:
        r.status = MoveStatus::TargetTaken;
        break;
    case EACCES:
    case EPERM:
        r.status = MoveStatus::Permission;
        break;
    case ENOENT:
        r.status = MoveStatus::Missing;
        break;
    default:
        r.status = MoveStatus::Failed;
        break;
    }
    return r;
}

// `tmp` to `dst` in one folder, never replacing `dst`: errno on failure, 0 when done.
int rename_into_place(const QByteArray& tmp, const QByteArray& dst)
{
#if defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    if (::link(tmp.constData(), dst.constData()) != 0)
        return errno;
    ::unlink(tmp.constData());
    return 0;
}

bool write_all(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Across file systems no rename exists: the file is copied under a hidden name beside the
// target, put on disk with the source's times, renamed to the target without replacing
// anything, and only then is the source removed. The target appears whole or not at all;
// a crash in the middle leaves only the hidden copy.
MoveResult copy_across(const QByteArray& src, const QByteArray& dst)
{
    struct stat target {};
    if (::lstat(dst.constData(), &target) == 0)
        return move_result_from_errno(EEXIST);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return move_result_from_errno(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return {MoveStatus::Failed, QStringLiteral("只能移动普通文件")};
    }
    const qsizetype slash = dst.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : dst.left(slash);
    const QByteArray name = dst.mid(slash + 1);
    QByteArray tmp;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        tmp = dir + "/." + name + ".part-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(attempt);
        out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return move_result_from_errno(code);
    }
    int code = 0;
    static constexpr ssize_t kChunk = 1 << 16;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(kChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !write_all(out, buffer.constData(), n))) {
            code = errno ? errno : EIO;
            break;
        }
        if (n == 0)
            break;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (code == 0 && (::futimens(out, times) != 0 || ::fsync(out) != 0))
        code = errno;
    if (::close(out) != 0 && code == 0)
        code = errno;
    ::close(in);
    if (code == 0)
        code = rename_into_place(tmp, dst);
    if (code != 0) {
        ::unlink(tmp.constData());
        return move_result_from_errno(code);
    }
    if (::unlink(src.constData()) != 0) {
        // The source stays: the move did not happen.
        code = errno;
        ::unlink(dst.constData());
        return move_result_from_errno(code);
    }
    return {MoveStatus::Done, {}};
}

#endif

}  // namespace

MoveResult move_no_replace(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    const std::wstring src = native_long_path(from).toStdWString();
    const std::wstring dst = native_long_path(to).toStdWString();
    if (from != to && path_key(from) == path_key(to))
        return move_case_only(src, dst);
    // Past 255 characters Windows answers "not found", which sends the user looking for
    // the wrong fault.
    if (QFileInfo(to).fileName().size() > 255)
        return move_result_from_error(ERROR_FILENAME_EXCED_RANGE);
    // Another drive: copied and the source removed, as on Linux across file systems.
    if (MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_COPY_ALLOWED))
        return {MoveStatus::Done, {}};
    return move_result_from_error(GetLastError());
#else
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
#if defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return {MoveStatus::Done, {}};
    if (errno == EXDEV)
        return copy_across(src, dst);
    // Some file systems do not know the flag; a hard link is just as exclusive.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return move_result_from_errno(errno);
#endif
    if (::link(src.constData(), dst.constData()) != 0) {
        const int code = errno;
        if (code == EXDEV)
            return copy_across(src, dst);
        if (code == EEXIST || code == EACCES || code == ENOENT)
            return move_result_from_errno(code);
        // No hard links here either: there is no way to rename without the risk of
        // replacing a file created meanwhile, so the file keeps its name.
        return {MoveStatus::Failed, QStringLiteral("此文件系统不支持安全改名: %1").arg(qt_error_string(code))};
    }
    if (::unlink(src.constData()) != 0) {
        const int code = errno;
        ::unlink(dst.constData());
        return move_result_from_errno(code);
    }
    return {MoveStatus::Done, {}};
#endif
}

RenameError::RenameError(const QString& message, bool permission_error)
    : std::runtime_error(message.toStdString()), permission_error_(permission_error)
{
}

// ---- dry runs ----

QString path_key(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
#ifdef Q_OS_WIN
    return clean.toLower();
#else
    return clean;
#endif
}

bool PlannedFolder::taken(const QString& path) const
{
    const QString key = path_key(path);
    if (taken_.contains(key))
        return true;
    return path_taken(path) && !freed_.contains(key);
}

void PlannedFolder::record(const QString& from, const QString& to)
{
    const QString old_key = path_key(from);
    const QString new_key = path_key(to);
    if (old_key == new_key)
        return;
    taken_.remove(old_key);
    freed_.insert(old_key);
    freed_.remove(new_key);
    taken_.insert(new_key);
}

// ---- the batch step ----

QString target_file_name(const QString& file_path, const QStringList& texts, const NamingOptions& options)
{
    const QString name = final_file_name(compose_name(texts, options), lower_extension(file_path));
    // clean_filename leaves no separator; this keeps the target in the file's folder whatever
    // the naming does.
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/') || name.contains(u'\\'))
        throw NamingError(NamingError::Kind::EmptyName, QStringLiteral("未提取到有效内容"));
    return name;
}

namespace {

// The first free candidate of `name`, "{stem}_1{ext}", "{stem}_2{ext}", ... in `dir`; moves
// the file there unless planning. `stop_at_own` lets the search end at the file's own path.
RenameResult place_as(const QString& file_path, const QString& dir, const QString& name, const QString& stem,
    const QString& ext, bool stop_at_own, PlannedFolder* plan, Journal* journal, const QString& reason = QString())
{
    const QDir folder(dir);
    auto candidate = [&](qint64 k) { return folder.filePath(k == 0 ? name : stem + u'_' + QString::number(k) + ext); };
    constexpr qint64 kMaxAttempts = 1'000'000;
    for (qint64 k = 0; k < kMaxAttempts; ++k) {
        const QString target = candidate(k);
        if (stop_at_own && target == file_path)
            return {file_path, file_path};
#ifdef Q_OS_WIN
        // Names differing in case only are one file here: the file itself takes that name.
        const bool own_in_other_case = stop_at_own && path_key(target) == path_key(file_path);
        // A device's name ("CON.pdf") would send the move to the device.
        if (is_device_name(QFileInfo(target).fileName()))
            continue;
#else
        const bool own_in_other_case = false;
#endif
        if (!own_in_other_case && (plan ? plan->taken(target) : path_taken(target)))
            continue;
        if (plan) {
            plan->record(file_path, target);
            return {file_path, target};
        }
        const int entry = journal ? journal->before_move(file_path, target, reason) : 0;
        if (before_move_hook())
            before_move_hook()(target);
        const MoveResult moved = move_no_replace(file_path, target);
        if (journal && moved.status != MoveStatus::Done)
            journal->move_failed(entry);
        switch (moved.status) {
        case MoveStatus::Done:
            return {file_path, target};
        case MoveStatus::TargetTaken:
            continue;  // taken since the check: go on counting
        case MoveStatus::Permission:
            throw RenameError(moved.error, true);
        case MoveStatus::Missing:
        case MoveStatus::Failed:
            throw RenameError(moved.error, false);
        }
    }
    throw RenameError(QStringLiteral("找不到可用的文件名"), false);
}

// place_file and place_file_in: the search stops at the file's own path only in its own folder.
RenameResult place_in(const QString& file_path, const QString& dir, const QString& file_name, PlannedFolder* plan,
    Journal* journal, const QString& reason = QString())
{
    const QString ext = lower_extension(file_path);
    // Numbered forms go before the extension that the name ends with (final_file_name).
    const QString stem = file_name.toLower().endsWith(ext) ? file_name.left(file_name.size() - ext.size()) : file_name;
    const bool own_folder
        = QDir::cleanPath(QFileInfo(dir).absoluteFilePath()) == QDir::cleanPath(QFileInfo(file_path).absolutePath());
    return place_as(file_path, QDir(dir).path(), file_name, stem, ext, own_folder, plan, journal, reason);
}

}  // namespace

RenameResult place_file(const QString& file_path, const QString& file_name, PlannedFolder* plan, Journal* journal)
{
    return place_in(file_path, QFileInfo(file_path).path(), file_name, plan, journal);
}

RenameResult place_file_in(
    const QString& file_path, const QString& dir, const QString& file_name, Journal* journal, const QString& reason)
{
    return place_in(file_path, dir, file_name, nullptr, journal, reason);
}

RenameResult rename_by_texts(const QString& file_path, const QStringList& texts, const NamingOptions& options,
    PlannedFolder* plan, Journal* journal, const QString& dir)
{
    const QString name = target_file_name(file_path, texts, options);
    return dir.isEmpty() ? place_file(file_path, name, plan, journal) : place_in(file_path, dir, name, plan, journal);
}

// ---- failure reasons ----

QString failure_reason(FailureKind kind, const QString& message)
{
    switch (kind) {
    case FailureKind::None:
        return {};
    case FailureKind::EmptyName:
        return QStringLiteral("识别为空");
    case FailureKind::FileInUse:
        return QStringLiteral("文件被占用");
    case FailureKind::Unreadable:
        return QStringLiteral("PDF解析失败");
    case FailureKind::Missing:
        return QStringLiteral("文件不存在");
    case FailureKind::Damaged:
        return QStringLiteral("PDF文件已损坏");
    case FailureKind::Encrypted:
        return QStringLiteral("PDF文件已加密");
    case FailureKind::NoPage:
        return QStringLiteral("PDF文件没有页面");
    case FailureKind::TimedOut:
        return QStringLiteral("处理超时");
    case FailureKind::TooLarge:
        return QStringLiteral("文件过大");
    case FailureKind::Held:
        return QStringLiteral("需核对: %1").arg(message);
    case FailureKind::Other:
        break;
    }
    if (message.isEmpty())
        return QStringLiteral("未知错误");
    // Characters, not UTF-16 units: a pair is never cut in half.
    const QList<uint> chars = message.toUcs4();
    return chars.size() <= 30 ? message : QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), 30);
}

FileOutcome failed_outcome(FailureKind kind, const QString& message)
{
    FileOutcome out;
    out.kind = kind == FailureKind::None ? FailureKind::Other : kind;
    out.message = message;
    out.reason = failure_reason(out.kind, message);
    return out;
}

FileOutcome failed_outcome(const RenameError& error)
{
    return failed_outcome(error.permission_error() ? FailureKind::FileInUse : FailureKind::Other, error.message());
}

namespace {

// The file got a "_N" form of the name its texts give (also one it already carried).
bool took_numbered_name(
    const RenameResult& result, const QString& file_path, const QStringList& texts, const NamingOptions& options)
{
    try {
        return QFileInfo(result.new_path).fileName() != target_file_name(file_path, texts, options);
    } catch (...) {
        return false;
    }
}

FileOutcome held_outcome(const QStringList& flags)
{
    FileOutcome out = failed_outcome(FailureKind::Held, flags_in_words(flags));
    out.flags = flags;
    return out;
}

}  // namespace

FileOutcome run_step(const FileStep& step, const NamingOptions& options, bool hold_flagged, PlannedFolder* plan,
    Journal* journal, const QString& dir)
{
    if (step.read_failure != FailureKind::None)
        return failed_outcome(step.read_failure, step.read_error);
    if (hold_flagged && !step.flags.isEmpty())
        return held_outcome(step.flags);
    if (hold_flagged) {
        // Whether the name is taken is known only by planning it: against the disk and,
        // in a dry run, the names given before.
        PlannedFolder ahead = plan ? *plan : PlannedFolder();
        const FileOutcome planned = rename_file_outcome(step.path, step.texts, options, &ahead, nullptr, dir);
        if (planned.ok && took_numbered_name(planned.result, step.path, step.texts, options))
            return held_outcome(with_numbered_flag(step.flags));
    }
    FileOutcome out = rename_file_outcome(step.path, step.texts, options, plan, journal, dir);
    out.flags = step.flags;
    if (out.ok && took_numbered_name(out.result, step.path, step.texts, options))
        out.flags = with_numbered_flag(out.flags);
    return out;
}

FileOutcome rename_file_outcome(const QString& file_path, const QStringList& texts, const NamingOptions& options,
    PlannedFolder* plan, Journal* journal, const QString& dir)
{
    FileOutcome out;
    FailureKind kind = FailureKind::Other;
    QString message;
    try {
        out.result = rename_by_texts(file_path, texts, options, plan, journal, dir);
        out.ok = true;
        return out;
    } catch (const NamingError& e) {
        message = e.message();
        if (e.kind() != NamingError::Kind::RuleCount)
            kind = FailureKind::EmptyName;
    } catch (const RenameError& e) {
        return failed_outcome(e);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return failed_outcome(kind, message);
}

// ---- the failed-file series ----

QString series_base(int position)
{
    return QStringLiteral("File_%1").arg(position, 3, 10, QLatin1Char('0'));
}

QString own_case_extension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString series_file_name(const QString& path, int position)
{
    return series_base(position) + own_case_extension(path);
}

RenameResult rename_to_series(const QString& path, int position, PlannedFolder* plan, Journal* journal)
{
    const QString base = series_base(position);
    const QString ext = own_case_extension(path);
    return place_as(path, QFileInfo(path).path(), base + ext, base, ext, false, plan, journal);
}

QString series_error_text(const QString& path, const RenameError& error)
{
    const QString name = QFileInfo(path).fileName();
    if (error.permission_error())
        return QStringLiteral("%1 - 文件被占用，无法重命名").arg(name);
    return QStringLiteral("%1 - %2").arg(name, error.message());
}

void testing::set_before_move_hook(std::function<void(const QString& target)> hook)
{
    before_move_hook() = std::move(hook);
}

}  // namespace rename_core
