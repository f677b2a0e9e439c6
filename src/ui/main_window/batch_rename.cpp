/*
 * Runs a batch over the listed files from the window's side: it checks and collects the inputs,
 * switches the buttons and progress bar to their running look, and shows the outcome. A rename run
 * and a review run share startBatch and endBatchLook; the first ends in onBatchFinished with a
 * summary, the second in onReviewRead with a dialog where names are checked before renaming. Undo
 * works from the latest rename journal instead of from anything kept in the window. After files
 * have moved, the workspace is told the new paths before the list is refilled.
 */
#include "widgets/common_ui.h"
#include "base/console.h"
#include "main_window.h"
#include "widgets/styles.h"
#include "naming/naming.h"
#include "rename/rename_core.h"
#include "controllers/batch_controller.h"
#include "dialogs/review_dialog.h"
#include "rename/rename_journal.h"
#include "rename/review.h"

#include <QMessageBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// The label says 停止 because the same button stops a run: startBatch decides by isRunning(), not by
// this look.
void setRunningLook(MainWindow& w)
{
    w.batchButton->setText(QStringLiteral("停止"));
    w.batchButton->setStyleSheet(batchButtonStyle(QStringLiteral("#f44336")));
}

// Counterpart of setRunningLook; endBatchLook applies it after either kind of run.
void setIdleLook(MainWindow& w)
{
    w.batchButton->setText(QStringLiteral("开始批量重命名"));
    w.batchButton->setStyleSheet(batchButtonStyle(QStringLiteral("#4CAF50")));
}

// Lays the bar over the button's face, so that the button seems to fill up.
void layBarOverButton(MainWindow& w)
{
    // Qt hides a widget when its parent changes, so show() has to come after this call. The
    // geometry is relative to the button, hence the origin (0, 0).
    w.progressBar->setParent(w.batchButton);
    w.progressBar->setGeometry(QRect(QPoint(0, 0), w.batchButton->size()));
    w.progressBar->raise();
    w.progressBar->show();
}

// Takes the bar off the button. It goes back to its place in the panel (hidden) rather than
// belonging to no widget, where showing it would open a window of its own.
void takeBarOffButton(MainWindow& w)
{
    w.progressBar->hide();
    // A bar that is not on the button is already in its place, so a second call changes nothing
    // more.
    if (w.progressBar->parentWidget() != w.batchButton)
        return;
    w.progressBar->setParent(w.batchButton->parentWidget());
    if (w.leftLayout) {
        // The bar goes directly below the button: with the button at index 4 it is inserted at 5.
        // If the layout does not hold the button, indexOf gives -1 and the bar is appended at the
        // end.
        const int at = w.leftLayout->indexOf(w.batchButton);
        w.leftLayout->insertWidget(at < 0 ? -1 : at + 1, w.progressBar);
    }
    // Hidden once more, so that the bar ends out of sight whatever the move into the layout did.
    w.progressBar->hide();
}

// "约 1分05秒": minutes and seconds left, rounded up to whole seconds.
QString timeLeftText(qint64 ms)
{
    // Adding 999 before the whole division rounds up: 64001 ms gives 65 seconds, shown as 1分05秒,
    // and 59001 ms gives 60, which already takes the minutes form. The seconds are padded to two
    // digits.
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral("约 %1秒").arg(seconds);
    return QStringLiteral("约 %1分%2秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Builds the rich text for the status label. Without failures it is a plain count; with failures
// it gains two links, which onBatchFinished connects to onFailLinkClicked.
QString summaryText(const BatchSummary& summary)
{
    const int fail_count = int(summary.failedFiles.size());
    QString text = QStringLiteral("批量重命名处理完成: 成功 %1, 失败 %2").arg(summary.succeeded()).arg(fail_count);
    // Every file is accounted for: those left under their name and those never reached.
    if (summary.unchanged > 0)
        text += QStringLiteral(" (其中 %1 个名称未变)").arg(summary.unchanged);
    if (!summary.notReached.isEmpty())
        text += QStringLiteral(", 未处理 %1").arg(summary.notReached.size());
    if (fail_count == 0)
        return text;
    // Many files tend to share a reason, so each reason is kept once, in order of first
    // appearance. Five failures with reasons A, A, B, C, D show as "A / B / C".
    QStringList distinct;
    for (const QString& path : summary.failedFiles) {
        const QString reason = summary.reasons.value(path);
        if (!distinct.contains(reason))
            distinct.append(reason);
    }
    // The reasons are put inside HTML, so characters such as < and & must be escaped or they would
    // be read as markup.
    const QString reasons = distinct.mid(0, 3).join(QStringLiteral(" / ")).toHtmlEscaped();
    text += QStringLiteral("  <a href='fail_reason' style='color: gray; text-decoration: underline;'>%1</a>").arg(reasons);
    text += QStringLiteral("  <a href='fail_files' style='color: red; text-decoration: underline;'>失败文件改名区隔</a>");
    return text;
}

}  // namespace

// The run's inputs after the start checks, or nothing (the user was told why).
std::optional<BatchSnapshot> MainWindow::batchSnapshot()
{
    if (workspace->files().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请先添加PDF或图片文件"));
        return std::nullopt;
    }
    if (!workspace->hasAnyRegion()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请先框选至少一个区域"));
        return std::nullopt;
    }
    // The options tested here are the same object that goes into the snapshot, so the run gets
    // exactly the rules that passed this check.
    const NamingOptions options = currentNamingOptions();
    if (options.feature_on && has_empty_rule(options.rules)) {
        QMessageBox::warning(this, QStringLiteral("警告"), empty_rule_message());
        return std::nullopt;
    }
    // Regions drawn on the current page may still exist only in the viewer. They must be stored
    // before regionsOf() reads them below.
    saveCurrentPageSelections();

    BatchSnapshot snapshot;
    snapshot.files = workspace->files();
    snapshot.regions = workspace->regionsOf(workspace->page());
    snapshot.rotations = cli::rotation_snapshot(workspace->pendingRotations());
    snapshot.options = options;
    return snapshot;
}

// Starts a run, or stops the one in progress, whichever mode is asked for. The inputs are
// collected before any widget changes, so a refused start leaves the window as it was.
void MainWindow::startBatch(BatchController::Mode mode)
{
    if (batch->isRunning()) {
        batch->stop();
        return;
    }
    const std::optional<BatchSnapshot> snapshot = batchSnapshot();
    if (!snapshot)
        return;
    setRunningLook(*this);
    reviewButton->setEnabled(false);
    undoButton->setEnabled(false);
    // The bar counts files: its maximum is the number of files in the snapshot and onBatchProgress
    // sets it to the number done.
    progressBar->setMaximum(int(snapshot->files.size()));
    progressBar->setValue(0);
    layBarOverButton(*this);
    // A review renames nothing by itself, so only a rename run drops the failures of the run
    // before.
    if (mode == BatchController::Mode::Rename)
        workspace->clearFailures();
    batch->start(*snapshot, mode);
}

void MainWindow::batchRename()
{
    startBatch(BatchController::Mode::Rename);
}

void MainWindow::startReview()
{
    startBatch(BatchController::Mode::Review);
}

// Undoes what startBatch did to the widgets. Review needs listed files to be enabled; undo is
// enabled regardless, as undoLastRun reports for itself when there is nothing to undo.
void MainWindow::endBatchLook()
{
    takeBarOffButton(*this);
    setIdleLook(*this);
    reviewButton->setEnabled(!workspace->files().isEmpty());
    undoButton->setEnabled(true);
    statusBar()->clearMessage();
}

void MainWindow::onBatchProgress(int done, int total, const QString& current, qint64 ms_left)
{
    // The button can change size during a run, for example with the window, and the bar lying on
    // it is in no layout that would follow.
    if (progressBar->parentWidget() == batchButton)
        progressBar->resize(batchButton->size());
    progressBar->setValue(done);
    // `done` counts finished files, so the current one is done + 1: with 10 files, 0 done shows
    // 1/10. The minimum keeps the last report at 10/10. The file name is filled in last so that a
    // "%1" within it is not taken for a placeholder.
    QString message = QStringLiteral("正在处理 (%1/%2): %3").arg(std::min(done + 1, total)).arg(total).arg(QFileInfo(current).fileName());
    // A negative `ms_left` means no estimate. The time is also left out before the first file is
    // done and after the last.
    if (ms_left >= 0 && done > 0 && done < total)
        message += QStringLiteral("  剩余时间 %1").arg(timeLeftText(ms_left));
    statusBar()->showMessage(message);
}

void MainWindow::onBatchFinished(const BatchSummary& summary)
{
    // The failures are kept in the workspace because the failed-files dialog reads them from there
    // when a link is clicked later.
    workspace->setFailures(summary.reasons.keys(), summary.reasons);
    for (const QString& path : summary.notReached)
        console_line(QStringLiteral("未处理 %1").arg(path));
    endBatchLook();
    refillFileList();

    statusLabel->setText(summaryText(summary));
    statusLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label outlives the run. Without this disconnect each finished run would add a
    // connection, and one click would open the dialog several times in a row.
    disconnect(statusLabel, &QLabel::linkActivated, nullptr, nullptr);
    connect(statusLabel, &QLabel::linkActivated, this, &MainWindow::onFailLinkClicked);
}

void MainWindow::onReviewRead(const QList<review::FileReading>& readings, bool stopped)
{
    endBatchLook();
    // A stopped review is dropped as a whole, even if some files had been read.
    if (stopped || readings.isEmpty()) {
        statusLabel->setText(stopped ? QStringLiteral("已停止读取，未重命名任何文件")
                                       : QStringLiteral("没有可核对的文件"));
        return;
    }
    // Copied so that the page handler below keeps the regions of this run, whatever the
    // controller's snapshot holds later.
    const QList<SelectionRegion> regions = batch->snapshot().regions;
    auto* dialog = new ReviewDialog(review::ReviewTable(readings, batch->snapshot().options), this);
    // open() returns at once, so the dialog must live on the heap and delete itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setJournalled(true);
    connect(dialog, &ReviewDialog::pageRequested, this, [this, regions](const QString& path) {
        // The list can change while the dialog is open; a path no longer in it is ignored.
        if (!workspace->files().contains(path))
            return;
        // The first page, where the names are read, with the regions that were read.
        openListedFile(path);
        workspace->setRegions(0, regions);
    });
    connect(dialog, &ReviewDialog::renamesApplied, this, [this](const QList<review::ApplyResult>& results) {
        int renamed = 0;
        int failed = 0;
        for (const review::ApplyResult& r : results) {
            // Only a real change of path counts as renamed. A file that kept its name without
            // failing is in neither number.
            if (!r.new_path.isEmpty() && r.new_path != r.old_path) {
                workspace->renameFile(r.old_path, r.new_path);
                ++renamed;
            } else if (r.status == review::ApplyStatus::Failed) {
                ++failed;
            }
        }
        refillFileList();
        statusLabel->setText(QStringLiteral("核对后重命名完成: 成功 %1, 失败 %2").arg(renamed).arg(failed));
    });
    dialog->open();
}

void MainWindow::undoLastRun()
{
    if (refuseWhileRunning())
        return;
    // With no journal the path is empty, `contents` stays empty, and the check on its moves below
    // gives the "nothing to undo" message.
    const QString path = rename_core::latest_journal();
    rename_core::JournalContents contents;
    try {
        if (!path.isEmpty())
            contents = rename_core::read_journal(path);
    } catch (const rename_core::JournalError& e) {
        QMessageBox::warning(this, QStringLiteral("撤销上次重命名"),
                             QStringLiteral("无法读取重命名记录: %1").arg(e.message()));
        return;
    }
    if (contents.moves.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("撤销上次重命名"), QStringLiteral("没有可以撤销的重命名"));
        return;
    }
    // An undo can itself be undone, which puts the later names back, so the question is worded by
    // the kind of journal. Both texts keep %1 for the number of moves.
    const QString question =
        contents.kind == QLatin1String("undo")
            ? QStringLiteral("上次操作是撤销，将把 %1 个文件再改回撤销前的名称，是否继续？")
            : QStringLiteral("将把上次重命名的 %1 个文件改回原来的名称，是否继续？");
    if (QMessageBox::question(this, QStringLiteral("撤销上次重命名"), question.arg(contents.moves.size())) !=
        QMessageBox::Yes)
        return;

    QList<rename_core::UndoOutcome> outcomes;
    try {
        // The undo writes a journal of its own with the kind "undo", the kind tested above when
        // the next undo is asked for.
        rename_core::Journal journal(QString(), QStringLiteral("undo"), path);
        outcomes = rename_core::undo_moves(contents, &journal);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("撤销上次重命名"), QStringLiteral("撤销失败: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    int restored = 0;
    QStringList problems;
    for (const rename_core::UndoOutcome& o : outcomes) {
        if (o.status == rename_core::UndoStatus::Restored) {
            ++restored;
            // The direction is reversed compared with a rename: the file was at `path` and is now
            // back at `old_path`.
            workspace->renameFile(o.path, o.old_path);
        } else if (o.status != rename_core::UndoStatus::Unchanged) {
            problems.append(QStringLiteral("%1: %2").arg(QFileInfo(o.path).fileName(), o.reason));
        }
    }
    refillFileList();
    statusLabel->setText(QStringLiteral("撤销完成: 已恢复 %1, 未恢复 %2").arg(restored).arg(problems.size()));
    if (!problems.isEmpty()) {
        // At most 20 problems are listed to keep the box readable; with 35, a last line gives the
        // total of 35.
        QStringList shown = problems.mid(0, 20);
        if (problems.size() > shown.size())
            shown.append(QStringLiteral("…… 共 %1 个").arg(problems.size()));
        QMessageBox::warning(this, QStringLiteral("撤销上次重命名"),
                             QStringLiteral("以下文件未改回原名:\n") + shown.join(u'\n'));
    }
}
