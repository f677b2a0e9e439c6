/*
 * Moves a file to the system trash, shows a file in the file manager or opens a folder, with a
 * Windows branch and a D-Bus and Qt branch chosen at compile time. The public functions make their
 * path absolute first, so a relative one depends on the working directory. Failures seen before
 * they return are thrown through fail; an error reply to ShowItems comes later and is logged.
 */
#include "pdftools/shell_ops.h"

#include "app/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <QProcess>
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDesktopServices>
#endif

namespace {
// The message is stored as UTF-8, so a catcher has to decode what() as UTF-8.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

#ifdef Q_OS_WIN
void start_explorer(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("explorer"));
    process.setArguments(arguments);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* args) {
        args->flags |= CREATE_NO_WINDOW;
    });
    if (!process.startDetached())
        fail(process.errorString());
}
#else
void open_folder_url(const QString& folder)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        fail(QStringLiteral("无法启动文件管理器: ") + folder);
}

const QString FILE_MANAGER_SERVICE = QStringLiteral("org.freedesktop.FileManager1");

// Whether the file manager interface is running or can be started by the session bus.
bool file_manager_service_available(const QDBusConnection& bus)
{
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface)
        return false;
    if (iface->isServiceRegistered(FILE_MANAGER_SERVICE).value())
        return true;
    // An error reply to the query above gives false and leads here too; this call blocks until the
    // bus answers.
    const QDBusReply<QStringList> activatable = iface->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(FILE_MANAGER_SERVICE);
}
#endif
} // namespace

void send_to_recycle_bin(const QString& file_path)
{
    const QString absolute = QFileInfo(file_path).absoluteFilePath();
#ifdef Q_OS_WIN
    // Source list: one path, ended by two NULs.
    std::wstring from = QDir::toNativeSeparators(absolute).toStdWString();
    // c_str() adds one NUL of its own, so this one makes the pair; without it the shell would read
    // on past the path for further names.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.hwnd = nullptr;
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.pTo = nullptr;
    // FOF_ALLOWUNDO is what sends the file to the recycle bin instead of deleting it outright; the
    // other flag answers the confirmation prompts with yes.
    op.fFlags = FILEOP_FLAGS(FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    op.fAnyOperationsAborted = FALSE;
    op.hNameMappings = nullptr;
    op.lpszProgressTitle = nullptr;
    const int result = SHFileOperationW(&op);
    if (result != 0)
        fail(QStringLiteral("删除失败，错误码: ") + QString::number(result));
#else
    // exists() follows links, so a link whose target is gone counts as missing; the isSymLink test
    // still lets the link itself be trashed.
    if (!QFileInfo::exists(absolute) && !QFileInfo(absolute).isSymLink())
        fail(QStringLiteral("删除失败，文件不存在: ") + absolute);
    if (!QFile::moveToTrash(absolute))
        fail(QStringLiteral("删除失败，无法移到回收站: ") + absolute);
#endif
}

void reveal_in_file_manager(const QString& file_path)
{
    const QString absolute = QFileInfo(file_path).absoluteFilePath();
#ifdef Q_OS_WIN
    start_explorer({QStringLiteral("/select,"), QDir::toNativeSeparators(absolute)});
#else
    const QString folder = QFileInfo(absolute).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !file_manager_service_available(bus)) {
        open_folder_url(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(FILE_MANAGER_SERVICE, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       FILE_MANAGER_SERVICE, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // Not waited for: starting a file manager can take seconds. If it refuses, show the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The function has returned by the time this runs from the event loop, so a failure is logged
    // here rather than thrown. The watcher has no parent and deletes itself on both outcomes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError()) {
            console_line(QStringLiteral("文件管理器未响应，改为打开文件夹: ") + watcher->error().message());
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
                console_line(QStringLiteral("无法打开文件夹: ") + folder);
        }
        watcher->deleteLater();
    });
#endif
}

void open_folder(const QString& folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
#ifdef Q_OS_WIN
    start_explorer({QDir::toNativeSeparators(absolute)});
#else
    open_folder_url(absolute);
#endif
}
