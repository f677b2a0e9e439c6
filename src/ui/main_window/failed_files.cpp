/*
 * Deals with the files a batch could not name: a link in the status label opens a dialog from
 * which their paths can be copied or the files renamed to a numbered series. The failures and
 * their reasons come from the workspace, which is updated after renaming so that the list and
 * later copies use the new paths. Short results appear as toasts that close by themselves; a
 * report with errors gets a message box.
 */
#include "widgets/common_ui.h"
#include "main_window.h"
#include "dialogs/failed_files_dialog.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"

#include <QMessageBox>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Limits the report's length: 13 errors give 10 lines and a closing "还有 3 个".
constexpr int kReportedErrors = 10;

// A toast closes itself once; a second one simply shows over the first.
void closeLater(QLabel* toast, int ms)
{
    // The toast is the timer's context object, so if the window destroys it earlier the callback
    // is not run on a dead pointer.
    QTimer::singleShot(ms, toast, [toast] {
        toast->close();
        toast->deleteLater();
    });
}

// Inside the window, centred horizontally, its top 100 px above the window's bottom edge.
void showRenameToast(MainWindow& w, const QString& text)
{
    auto* toast = new QLabel(text, &w);
    toast->setObjectName(QStringLiteral("rename_toast"));
    toast->setStyleSheet(QStringLiteral("background-color: #333; color: white; padding: 15px 25px;"
                                        " border-radius: 8px; font-size: 14px;"));
    // The label must take its final size before its width is used: a 300 px toast in a 1000 px
    // window is placed at x = 350.
    toast->adjustSize();
    toast->move((w.width() - toast->width()) / 2, w.height() - 100);
    toast->show();
    toast->raise();
    closeLater(toast, 3000);
}

// A tool-tip window centred on the main window.
void showCopyToast(MainWindow& w, const QString& text)
{
    auto* toast = new QLabel(text, &w, Qt::ToolTip);
    toast->setObjectName(QStringLiteral("copy_toast"));
    toast->setStyleSheet(QStringLiteral("background-color: #333; color: white; padding: 10px 20px;"
                                        " border-radius: 5px; font-size: 13px;"));
    toast->adjustSize();
    // Qt::ToolTip makes the label a window of its own, which is placed in screen coordinates, so
    // the centre has to be mapped first.
    const QPoint centre = w.mapToGlobal(w.rect().center());
    toast->move(centre - QPoint(toast->width() / 2, toast->height() / 2));
    toast->show();
    closeLater(toast, 2000);
}

}  // namespace

// The link's target is ignored: both links in the summary lead to this dialog.
void MainWindow::onFailLinkClicked(const QString&)
{
    if (workspace->failedFiles().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("没有失败文件需要处理"));
        return;
    }

    // The dialog lives on the stack and exec() blocks until it closes, so the handler that
    // captures it by reference stays valid while it can be called.
    FailedFilesDialog dialog(workspace->failedFiles(), workspace->failureReasons(), this);
    connect(&dialog, &FailedFilesDialog::copyRequested, this, [this] { onCopyLinkClicked(QStringLiteral("#")); });
    connect(&dialog, &FailedFilesDialog::renameRequested, this, [this, &dialog] { renameFailedFiles(&dialog); });
    dialog.exec();
}

// `dialog` may be null; otherwise it is accepted once the renaming is done.
void MainWindow::renameFailedFiles(QDialog* dialog)
{
    if (refuseWhileRunning())
        return;

    int renamed_count = 0;
    QList<rename_core::RenameResult> renamed;
    QStringList errors;
    // A copy, so the loop and its numbering do not depend on changes to the workspace's list.
    const QStringList failed = workspace->failedFiles();
    // One journal serves the whole loop, so the renames are recorded together.
    rename_core::Journal journal;
    for (qsizetype k = 0; k < failed.size(); ++k) {
        const QString path = failed[k];
        if (!QFileInfo::exists(path))
            continue;  // gone: its number stays unused
        try {
            // The number is the place in the failure list, counted from 1. With three files of
            // which the second is gone, the others get 1 and 3. An error is noted and the loop
            // goes on to the next file.
            renamed.append(rename_core::rename_to_series(path, static_cast<int>(k + 1), nullptr, &journal));
            ++renamed_count;
        } catch (const rename_core::RenameError& e) {
            errors.append(rename_core::series_error_text(path, e));
        }
    }

    for (const rename_core::RenameResult& r : renamed) {
        // The path is kept in two places, the file list and the failure list. Both must change, or
        // one would still point to the old name.
        workspace->renameFile(r.old_path, r.new_path);
        workspace->renameFailedFile(r.old_path, r.new_path);
    }
    refillFileList();
    updateFileCount();

    QString report = renamed_count > 0 ? QStringLiteral("已重命名 %1 个文件").arg(renamed_count)
                                       : QStringLiteral("未成功重命名任何文件");
    const bool with_errors = !errors.isEmpty();
    if (with_errors) {
        report += QStringLiteral("\n\n失败原因：\n") + errors.mid(0, kReportedErrors).join(u'\n');
        if (errors.size() > kReportedErrors)
            report += QStringLiteral("\n... 还有 %1 个").arg(errors.size() - kReportedErrors);
    }

    // Closed before the report, so that the message box or toast does not appear behind a modal
    // dialog showing old paths.
    if (dialog)
        dialog->accept();
    if (with_errors)
        QMessageBox::warning(this, QStringLiteral("处理完成（部分失败）"), report);
    else
        showRenameToast(*this, report);
}

// The argument is ignored, which is why the dialog's handler can pass a mere "#". The paths are
// copied one per line.
void MainWindow::onCopyLinkClicked(const QString&)
{
    QGuiApplication::clipboard()->setText(workspace->failedFiles().join(u'\n'));
    showCopyToast(*this, QStringLiteral("已复制 %1 个文件路径").arg(workspace->failedFiles().size()));
}
