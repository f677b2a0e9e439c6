/*
 * Decides where the program's files live. app_paths_for() first asks is_portable_copy() about the
 * folder, then resolve_app_paths() turns that yes or no into full paths without touching the disk.
 * The one disk write is a short-lived probe file, made to learn whether the folder accepts files.
 * executable_dir() stands apart and supplies a starting folder.
 */
#include "base/app_paths.h"

#include "build_config.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

const char* const APP_VERSION = VELMORA_VERSION;  // from the CMake project, in one place
namespace {

// Named without an application object: set-up runs before it exists.
QString user_folder(QStandardPaths::StandardLocation kind)
{
    return QDir(QStandardPaths::writableLocation(kind)).filePath(QStringLiteral("velmora"));
}

}  // namespace

AppPaths resolve_app_paths(const QString& app_dir, bool portable)
{
    AppPaths p;
    // Made absolute so that the paths built on it survive a later change of working folder.
    p.app_dir = QDir(app_dir).absolutePath();
    if (portable) {
        const QDir dir(p.app_dir);
        p.config_file = dir.filePath(QStringLiteral("velmora_config.json"));
        p.templates_dir = dir.filePath(QStringLiteral("templates"));
        p.log_dir = dir.filePath(QStringLiteral("_internal"));
    } else {
        const QDir config(user_folder(QStandardPaths::GenericConfigLocation));
        const QDir data(user_folder(QStandardPaths::GenericDataLocation));
        p.config_file = config.filePath(QStringLiteral("velmora_config.json"));
        p.templates_dir = data.filePath(QStringLiteral("templates"));
        p.log_dir = data.filePath(QStringLiteral("logs"));
    }
    return p;
}

bool is_portable_copy(const QString& app_dir)
{
    const QDir dir(app_dir);
    const bool marked = QFileInfo::exists(dir.filePath(QString::fromLatin1(PORTABLE_MARKER)))
        || QFileInfo(dir.filePath(QStringLiteral("velmora_config.json"))).isFile();
    // The probe runs only for a marked folder, so an unmarked one is never written to.
    return marked && folder_is_writable(app_dir);
}

AppPaths app_paths_for(const QString& app_dir)
{
    return resolve_app_paths(app_dir, is_portable_copy(app_dir));
}

QString AppPaths::internal_dir() const
{
    return QDir(app_dir).filePath(QStringLiteral("_internal"));
}

bool folder_is_writable(const QString& dir)
{
    if (!QFileInfo(dir).isDir())
        return false;
    // Qt replaces the XXXXXX with characters that make the name unique, so an existing file is not
    // overwritten.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".velmora-write-test-XXXXXX")));
    return probe.open();  // removed again when `probe` goes
}

#ifdef Q_OS_WIN
#include <windows.h>
QString executable_dir()
{
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
    return QFileInfo(QString::fromWCharArray(buf, int(n))).absolutePath();
}
#else
QString executable_dir()
{
    // On Linux this link names the running program's file, however it was started.
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // Where the link cannot be read, the current folder stands in.
    return target.isEmpty() ? QDir::currentPath() : QFileInfo(target).absolutePath();
}
#endif
