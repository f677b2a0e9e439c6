/*
 * Moves files to the trash and opens the system's file manager, through an Explorer process on
 * Windows and through D-Bus or a folder URL elsewhere. Paths for the file manager are made
 * absolute first. A failure seen before the function returns is thrown as std::runtime_error. A
 * refusal that comes back later over D-Bus can only go to the console, because the caller has
 * moved on by then.
 */
#include "platform/shell_ops.h"

#include "base/console.h"
#include "base/trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <QProcess>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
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
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

#ifdef Q_OS_WIN
// `shown`: the file or folder named by the message when Explorer cannot start.
void start_explorer(const QStringList& arguments, const QString& shown)
{
    QProcess process;
    process.setProgram(QStringLiteral("explorer"));
    process.setArguments(arguments);
    // Has to be set before the start. The flag is or-ed in so that the flags Qt has already chosen
    // survive.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
    // Detached, so Explorer outlives the local `process`. Only a failed start is noticed here, not
    // what Explorer then does with the path.
    if (!process.startDetached())
        fail(QStringLiteral("无法启动资源管理器: %1 - %2").arg(QDir::toNativeSeparators(shown), process.errorString()));
}
#else
void openFolderUrl(const QString& folder)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        fail(QStringLiteral("无法启动文件管理器: ") + folder);
}

const QString FILE_MANAGER_SERVICE = QStringLiteral("org.freedesktop.FileManager1");

// Whether the file manager interface is running or can be started by the session bus.
bool fileManagerServiceAvailable(const QDBusConnection& bus)
{
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface)
        return false;
    // A failed query yields false here and falls through to the list of startable services.
    if (iface->isServiceRegistered(FILE_MANAGER_SERVICE).value())
        return true;
    // A service that is not running but is listed here gets started by the bus when the ShowItems
    // call reaches it.
    const QDBusReply<QStringList> activatable = iface->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(FILE_MANAGER_SERVICE);
}
#endif
}  // namespace

void sendToRecycleBin(const QString& file_path)
{
    move_to_trash(file_path);
}

void revealInFileManager(const QString& file_path)
{
    const QString absolute = QFileInfo(file_path).absoluteFilePath();
#ifdef Q_OS_WIN
    // The switch and the path are separate arguments, so for a path with spaces the quotes go
    // around the path alone and not around "/select," as well.
    start_explorer({QStringLiteral("/select,"), QDir::toNativeSeparators(absolute)}, absolute);
#else
    const QString folder = QFileInfo(absolute).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus or the service the file cannot be selected, so its folder is opened instead; a
    // failure there still throws to the caller.
    if (!bus.isConnected() || !fileManagerServiceAvailable(bus)) {
        openFolderUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(FILE_MANAGER_SERVICE,
        QStringLiteral("/org/freedesktop/FileManager1"), FILE_MANAGER_SERVICE, QStringLiteral("ShowItems"));
    // ShowItems takes URIs, not paths, hence the full encoding: a space in a file name becomes
    // %20.
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // Not waited for: starting a file manager can take seconds. If it refuses, show the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The lambda holds `folder` by value because it runs after this function has returned. The
    // watcher has no parent and must stay alive until the reply, so it deletes itself at the end.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError()) {
            console_line(QStringLiteral("文件管理器未响应，改为打开文件夹: ") + watcher->error().message());
            // Opened directly rather than through openFolderUrl, which throws: an exception must
            // not leave a slot run by the event loop.
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
                console_line(QStringLiteral("无法打开文件夹: ") + folder);
        }
        watcher->deleteLater();
    });
#endif
}

void openFolder(const QString& folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
#ifdef Q_OS_WIN
    start_explorer({QDir::toNativeSeparators(absolute)}, absolute);
#else
    openFolderUrl(absolute);
#endif
}
