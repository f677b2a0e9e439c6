#include "base/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the headers below need its types.
#include <shellapi.h>
#include <objbase.h>
#else
#include "document/output_names.h"
#include "rename/rename_core.h"

#include <QDateTime>
#include <QStorageInfo>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

#ifdef Q_OS_WIN
// SHFileOperationW answers with codes of its own for some failures, system error codes
// for the rest.
QString shell_error_text(int code)
{
    switch (code) {
    case 0x78:  // DE_ACCESSDENIEDSRC
        return QStringLiteral("拒绝访问");
    case 0x7C:  // DE_INVALIDFILES
    case 0x402:  // an unknown error, given for a path that does not exist
        return QStringLiteral("文件不存在或路径无效 (错误码 %1)").arg(code);
    case 0x4C7:  // ERROR_CANCELLED
        return QStringLiteral("已取消");
    default:
        return QStringLiteral("%1 (错误码 %2)").arg(qt_error_string(code)).arg(code);
    }
}
#else
// The user's trash, as file managers of the desktop share it.

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when that is unset or not absolute.
QString home_trash_dir()
{
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    if (data_home.isEmpty() || QDir::isRelativePath(data_home)) {
        // Never a relative folder: that would put the trash inside the working folder.
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home))
            fail(QStringLiteral("删除失败，找不到用户主文件夹"));
        data_home = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data_home + QStringLiteral("/Trash"));
}

// Creates `dir` and its missing parents, each readable only by the user.
bool make_private_dir(const QString& dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent == dir || !make_private_dir(parent))
        return false;
    return QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) || QFileInfo(dir).isDir();
}

QString nearest_existing(QString path)
{
    while (!QFileInfo::exists(path) && QFileInfo(path).absolutePath() != path)
        path = QFileInfo(path).absolutePath();
    return path;
}

// "{stem}{ext}", then "{stem}_1{ext}", "{stem}_2{ext}", ... for the k-th try.
QString trash_name(const QString& file_name, int k)
{
    if (k == 0)
        return file_name;
    const QFileInfo info(file_name);
    const QString suffix = info.suffix();
    if (suffix.isEmpty() || info.completeBaseName().isEmpty())
        return QStringLiteral("%1_%2").arg(file_name).arg(k);
    return QStringLiteral("%1_%2.%3").arg(info.completeBaseName()).arg(k).arg(suffix);
}

// The trash of another file system, at its top folder `topdir`: $topdir/.Trash/$uid when the
// administrator prepared $topdir/.Trash (a real folder with the sticky bit), else $topdir/.Trash-$uid.
QString volume_trash_dir(const QString& topdir)
{
    const QString uid = QString::number(::getuid());
    const QString shared = QDir(topdir).filePath(QStringLiteral(".Trash"));
    struct stat st {};
    if (::lstat(QFile::encodeName(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        return shared + u'/' + uid;
    return QDir(topdir).filePath(QStringLiteral(".Trash-") + uid);
}

// Moves the file into the trash of its own file system: a rename cannot cross file systems,
// and a copy would leave half a file behind when it fails.
void move_into_trash(const QString& absolute)
{
    QString trash = home_trash_dir();
    QString topdir;  // empty for the home trash
    const QStorageInfo file_volume(QFileInfo(absolute).absolutePath());
    const QStorageInfo trash_volume(nearest_existing(trash));
    if (file_volume.isValid() && trash_volume.isValid() && file_volume.rootPath() != trash_volume.rootPath()) {
        topdir = file_volume.rootPath();
        trash = volume_trash_dir(topdir);
        if (QFileInfo(trash).isSymLink())
            fail(QStringLiteral("删除失败，回收站文件夹是链接: ") + trash);
    }

    const QString files_dir = trash + QStringLiteral("/files");
    const QString info_dir = trash + QStringLiteral("/info");
    for (const QString& dir : {files_dir, info_dir})
        if (!make_private_dir(dir))
            fail(QStringLiteral("删除失败，无法创建回收站文件夹: ") + dir);

    // A volume's trash records the place relative to its top folder, so that it still
    // holds when the volume is mounted elsewhere.
    const QString origin = topdir.isEmpty() ? absolute : QDir(topdir).relativeFilePath(absolute);
    const QByteArray info_text = QByteArrayLiteral("[Trash Info]\nPath=")
        + QFile::encodeName(origin).toPercentEncoding("/") + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + '\n';
    const QString file_name = QFileInfo(absolute).fileName();
    for (int k = 0; k < 100000; ++k) {
        const QString name = trash_name(file_name, k);
        const QString info_path = info_dir + u'/' + name + QStringLiteral(".trashinfo");
        const QString target = files_dir + u'/' + name;
        // The info file claims the name: created only when it did not exist.
        QFile info(info_path);
        if (!info.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (path_taken(info_path))
                continue;
            fail(QStringLiteral("删除失败，无法写入回收站信息: %1 - %2").arg(info_path, info.errorString()));
        }
        const bool written = info.write(info_text) == info_text.size() && info.flush();
        info.close();
        if (!written) {
            QFile::remove(info_path);
            fail(QStringLiteral("删除失败，无法写入回收站信息: ") + info_path);
        }
        const rename_core::MoveResult moved = rename_core::move_no_replace(absolute, target);
        if (moved.status == rename_core::MoveStatus::TargetTaken) {
            QFile::remove(info_path);  // a file without its info file holds this name
            continue;
        }
        if (moved.status != rename_core::MoveStatus::Done) {
            QFile::remove(info_path);
            fail(QStringLiteral("删除失败，无法移到回收站: %1 - %2").arg(absolute, moved.error));
        }
        if (path_taken(absolute) || !path_taken(target)) {
            if (!path_taken(target))
                QFile::remove(info_path);
            fail(QStringLiteral("删除失败，文件未进入回收站: ") + absolute);
        }
        return;
    }
    fail(QStringLiteral("删除失败，回收站中找不到可用的文件名: ") + absolute);
}

#endif
}  // namespace

void move_to_trash(const QString& file_path)
{
    const QString absolute = QFileInfo(file_path).absoluteFilePath();
#ifdef Q_OS_WIN
    // Asked first: the shell's own answer for a missing file is a bare code.
    if (!QFileInfo::exists(absolute) && !QFileInfo(absolute).isSymLink())
        fail(QStringLiteral("删除失败，文件不存在: ") + QDir::toNativeSeparators(absolute));
    // Source list: one path, ended by two NULs.
    std::wstring from = QDir::toNativeSeparators(absolute).toStdWString();
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.hwnd = nullptr;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.pTo = nullptr;
    // No boxes of the shell's own: the caller reports, and velmora-cli has no window.
    op.fFlags = FILEOP_FLAGS(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI);
    op.fAnyOperationsAborted = FALSE;
    op.hNameMappings = nullptr;
    op.lpszProgressTitle = nullptr;
    // The shell's file operations want a single-threaded apartment, which a worker thread
    // (the window splits and merges on one) does not have yet.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const int result = SHFileOperationW(&op);
    if (SUCCEEDED(com))
        CoUninitialize();
    const QString shown = QDir::toNativeSeparators(absolute);
    if (result != 0)
        fail(QStringLiteral("删除失败，无法移到回收站: %1 - %2").arg(shown, shell_error_text(result)));
    if (op.fAnyOperationsAborted)
        fail(QStringLiteral("删除失败，已取消: ") + shown);
    if (QFileInfo::exists(absolute))
        fail(QStringLiteral("删除失败，文件仍在原处（可能正被其他程序使用）: ") + shown);
#else
    if (!path_taken(absolute))
        fail(QStringLiteral("删除失败，文件不存在: ") + absolute);
    move_into_trash(absolute);
#endif
}
