/*
 * Shows the files a run failed on in a dialog, copies their paths and renames them to a numbered
 * series. Renaming works on a copy of the workspace's failed list: the files are renamed on disk
 * first, and the workspace is then told the new paths of those that succeeded. A result without
 * errors appears as a toast, one with errors as a message box that waits for the user.
 */
#include "controllers/failed_files_controller.h"

#include "controllers/run_guard.h"
#include "dialogs/failed_files_dialog.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"
#include "workspace.h"

#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace {

// Keeps the message box at a readable height: with 13 errors, 10 are listed and the last line says
// that 3 more remain.
constexpr int kReportedErrors = 10;

// A toast closes itself once; a second one simply shows over the first.
void closeLater(QLabel* toast, int ms)
{
    // The toast is also the timer's context object, so if the window destroys it earlier the
    // lambda is not run on a dead pointer. close() only hides the label; deleteLater() frees it.
    QTimer::singleShot(ms, toast, [toast] {
        toast->close();
        toast->deleteLater();
    });
}

// Inside the window, centred horizontally, its top 100 px above the window's bottom edge.
void showRenameToast(QWidget* window, const QString& text)
{
    auto* toast = new QLabel(text, window);
    toast->setObjectName(QStringLiteral("rename_toast"));
    toast->setStyleSheet(QStringLiteral("background-color: #333; color: white; padding: 15px 25px;"
                                        " border-radius: 8px; font-size: 14px;"));
    toast->adjustSize();
    // Needs the size set by adjustSize(): in a window 1000 px wide, a toast of 300 px starts at x
    // = 350. The toast is a child widget, so the position is relative to the window.
    toast->move((window->width() - toast->width()) / 2, window->height() - 100);
    toast->show();
    toast->raise();
    closeLater(toast, 3000);
}

// A tool-tip window centred on the main window.
void showCopyToast(QWidget* window, const QString& text)
{
    auto* toast = new QLabel(text, window, Qt::ToolTip);
    toast->setObjectName(QStringLiteral("copy_toast"));
    toast->setStyleSheet(QStringLiteral("background-color: #333; color: white; padding: 10px 20px;"
                                        " border-radius: 5px; font-size: 13px;"));
    toast->adjustSize();
    // Qt::ToolTip makes the label a window of its own, which is placed in screen coordinates,
    // hence the mapping.
    const QPoint centre = window->mapToGlobal(window->rect().center());
    toast->move(centre - QPoint(toast->width() / 2, toast->height() / 2));
    toast->show();
    closeLater(toast, 2000);
}

}  // namespace

FailedFilesController::FailedFilesController(Workspace* workspace, QString logDir, QWidget* window)
    : QObject(window), m_workspace(workspace), m_logDir(std::move(logDir)), m_window(window)
{
}

void FailedFilesController::showDialog()
{
    if (m_workspace->failedFiles().isEmpty()) {
        QMessageBox::warning(m_window, QStringLiteral("提示"), QStringLiteral("没有失败文件需要处理"));
        return;
    }

    FailedFilesDialog dialog(m_workspace->failedFiles(), m_workspace->failureReasons(), m_window);
    connect(&dialog, &FailedFilesDialog::copyRequested, this, &FailedFilesController::copyPaths);
    // Capturing the local dialog by reference works because exec() returns before it is destroyed,
    // and the connection ends with it.
    connect(&dialog, &FailedFilesDialog::renameRequested, this, [this, &dialog] { renameAll(&dialog); });
    dialog.exec();
}

// One file's RenameError is noted and the rest go on. The dialog may be null; if given, it is
// closed whatever the outcome.
void FailedFilesController::renameAll(QDialog* dialog)
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;

    QList<rename_core::RenameResult> renamed;
    QStringList errors;
    const QStringList failed = m_workspace->failedFiles();
    rename_core::Journal journal(m_logDir, QString());
    for (qsizetype k = 0; k < failed.size(); ++k) {
        const QString path = failed[k];
        if (!QFileInfo::exists(path))
            continue;  // gone: its number stays unused
        try {
            // The number is the file's place in the failed list, starting at 1: if the second of
            // three files is gone, the others still get 1 and 3.
            renamed.append(rename_core::rename_to_series(path, static_cast<int>(k + 1), nullptr, &journal));
        } catch (const rename_core::RenameError& e) {
            errors.append(rename_core::series_error_text(path, e));
        }
    }

    // Both the file list and the failed list hold the path, so both must learn the new one.
    for (const rename_core::RenameResult& r : renamed) {
        m_workspace->renameFile(r.old_path, r.new_path);
        m_workspace->renameFailedFile(r.old_path, r.new_path);
    }

    QString report = !renamed.isEmpty() ? QStringLiteral("已重命名 %1 个文件").arg(renamed.size())
                                        : QStringLiteral("未成功重命名任何文件");
    const bool with_errors = !errors.isEmpty();
    if (with_errors) {
        report += QStringLiteral("\n\n失败原因：\n") + errors.mid(0, kReportedErrors).join(u'\n');
        if (errors.size() > kReportedErrors)
            report += QStringLiteral("\n... 还有 %1 个").arg(errors.size() - kReportedErrors);
    }

    // Accepted before the report, so the message box or toast does not compete with the open
    // dialog.
    if (dialog)
        dialog->accept();
    if (with_errors)
        QMessageBox::warning(m_window, QStringLiteral("处理完成（部分失败）"), report);
    else
        showRenameToast(m_window, report);
}

void FailedFilesController::copyPaths()
{
    QGuiApplication::clipboard()->setText(m_workspace->failedFiles().join(u'\n'));
    showCopyToast(m_window, QStringLiteral("已复制 %1 个文件路径").arg(m_workspace->failedFiles().size()));
}
