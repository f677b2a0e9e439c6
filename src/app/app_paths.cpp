/*
 * Holds the program's version and file locations; init_app_paths() must run before the path
 * globals or internal_dir() are used, as they start empty.
 */
#include "app/app_paths.h"

#include <QDir>

const char* const APP_VERSION = "9.4.2";
QString APP_DIR;
QString CONFIG_FILE;
QString TEMPLATES_DIR;

void init_app_paths(const QString& app_dir)
{
    APP_DIR = QDir(app_dir).absolutePath();
    CONFIG_FILE = QDir(APP_DIR).filePath(QStringLiteral("velmora_config.json"));
    TEMPLATES_DIR = QDir(APP_DIR).filePath(QStringLiteral("templates"));
}

QString internal_dir()
{
    return QDir(APP_DIR).filePath(QStringLiteral("_internal"));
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
#include <QFileInfo>
QString executable_dir()
{
    // The link names the running binary whatever the working directory; if it cannot be read, the
    // current directory stands in.
    const QString target = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return target.isEmpty() ? QDir::currentPath() : QFileInfo(target).absolutePath();
}
#endif
