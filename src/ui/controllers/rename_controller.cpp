/*
 * Drives a renaming from request to result. A start request is checked, its inputs are gathered
 * into one snapshot and passed to the batch controller, whose signals come back here as progress,
 * a summary, or readings for the review table. Renaming and reviewing share startRun and differ
 * only in the mode. Undo takes no part in that path: it reads the latest journal, moves the files
 * back and journals its own moves. Wherever a file gets a new name, Workspace::renameFile is told,
 * so that the list follows the disk.
 */
#include "controllers/rename_controller.h"

#include "controllers/run_guard.h"

#include "base/console.h"
#include "base/settings_store.h"
#include "controllers/document_controller.h"
#include "dialogs/review_dialog.h"
#include "naming/naming.h"
#include "panels/batch_panel.h"
#include "panels/naming_panel.h"
#include "rename/rename_journal.h"
#include "rename/review.h"
#include "workspace.h"

#include <QFileInfo>
#include <QMessageBox>
#include <algorithm>
#include <exception>

namespace {

// "约 1分05秒": minutes and seconds left, rounded up to whole seconds.
QString timeLeftText(qint64 ms)
{
    // Adding 999 before the integer division rounds up: 1 ms gives 1 second, and 64001 ms gives
    // 65, shown as "约 1分05秒" with the seconds padded to two digits.
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral("约 %1秒").arg(seconds);
    return QStringLiteral("约 %1分%2秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString batchSummaryText(const BatchSummary& summary)
{
    const int fail_count = int(summary.failedFiles.size());
    QString text = QStringLiteral("批量重命名处理完成: 成功 %1, 失败 %2").arg(summary.succeeded()).arg(fail_count);
    // Every file is accounted for: those left under their name and those never reached.
    if (summary.unchanged > 0)
        text += QStringLiteral(" (其中 %1 个名称未变)").arg(summary.unchanged);
    if (!summary.notReached.isEmpty())
        text += QStringLiteral(", 未处理 %1").arg(summary.notReached.size());
    if (summary.held > 0)
        text += QStringLiteral(", 需核对 %1").arg(summary.held);
    // Without failures the text ends here, so it carries no links.
    if (fail_count == 0)
        return text;
    // Many files often fail for the same reason, so each reason is kept once, in the order the
    // failed files first bring it up. Five files with reasons A, B, A, C, D leave A, B, C, D, of
    // which the link shows "A / B / C".
    QStringList distinct;
    for (const QString& path : summary.failedFiles) {
        const QString reason = summary.reasons.value(path);
        if (!distinct.contains(reason))
            distinct.append(reason);
    }
    // The reasons go into markup below, so they are escaped; a "<" in one would otherwise be read
    // as a tag.
    const QString reasons = distinct.mid(0, 3).join(QStringLiteral(" / ")).toHtmlEscaped();
    text += QStringLiteral("  <a href='fail_reason' style='color: gray; text-decoration: underline;'>%1</a>")
                .arg(reasons);
    text += QStringLiteral(
        "  <a href='fail_files' style='color: red; text-decoration: underline;'>失败文件改名区隔</a>");
    return text;
}

RenameController::RenameController(Workspace* workspace, Parts parts, QWidget* window)
    : QObject(window), m_workspace(workspace), m_parts(parts), m_window(window)
{
    connect(parts.panel, &BatchPanel::startRequested, this, &RenameController::start);
    connect(parts.panel, &BatchPanel::stopRequested, parts.batch, &BatchController::stop);
    connect(parts.panel, &BatchPanel::reviewRequested, this, &RenameController::startReview);
    connect(parts.panel, &BatchPanel::undoRequested, this, &RenameController::undoLast);
    connect(parts.batch, &BatchController::progressChanged, this, &RenameController::onProgress);
    connect(parts.batch, &BatchController::finished, this, &RenameController::onFinished);
    connect(parts.batch, &BatchController::readingFinished, this, &RenameController::onReviewRead);
    // Renames made during a run reach the workspace through this connection, which is why
    // onFinished handles only failures and files not reached.
    connect(parts.batch, &BatchController::fileRenamed, workspace, &Workspace::renameFile);
    connect(workspace, &Workspace::filesChanged, this,
        [this] { m_parts.panel->setReviewEnabled(!m_workspace->files().isEmpty() && !m_workspace->runActive()); });
    // The boxes are set from the store before their toggles are connected, so restoring them does
    // not write the settings back. Without a store nothing is restored or saved.
    if (parts.settings) {
        parts.panel->setHoldFlagged(settings::hold_flagged(parts.settings->values()));
        parts.panel->setAutoOrient(settings::auto_orient(parts.settings->values()));
        connect(parts.panel, &BatchPanel::autoOrientToggled, this, [this](bool on) {
            settings::store_auto_orient(m_parts.settings->values(), on);
            m_parts.settings->save();
        });
        connect(parts.panel, &BatchPanel::holdFlaggedToggled, this, [this](bool on) {
            settings::store_hold_flagged(m_parts.settings->values(), on);
            m_parts.settings->save();
        });
    }
}

// The checks run in order and the first that fails shows its message and ends the start, so the
// user gets one warning at a time.
std::optional<BatchSnapshot> RenameController::snapshot()
{
    if (m_workspace->files().isEmpty()) {
        QMessageBox::warning(m_window, QStringLiteral("警告"), QStringLiteral("请先添加PDF或图片文件"));
        return std::nullopt;
    }
    if (!m_workspace->hasAnyRegion()) {
        QMessageBox::warning(m_window, QStringLiteral("警告"), QStringLiteral("请先框选至少一个区域"));
        return std::nullopt;
    }
    const NamingOptions options = m_parts.naming->options();
    // An empty rule blocks the run only while the feature that uses the rules is on.
    if (options.feature_on && has_empty_rule(options.rules)) {
        QMessageBox::warning(m_window, QStringLiteral("警告"), empty_rule_message());
        return std::nullopt;
    }
    // This has to come before regionsOf below, which reads the workspace and not the page view.
    m_parts.documents->keepShownRegions();

    BatchSnapshot snapshot;
    snapshot.files = m_workspace->files();
    // The regions of the page now shown serve the whole run, whatever other pages hold.
    snapshot.regions = m_workspace->regionsOf(m_workspace->page());
    snapshot.rotations = extraction::rotation_snapshot(m_workspace->pendingRotations());
    snapshot.options = options;
    snapshot.holdFlagged = m_parts.panel->holdFlagged();
    snapshot.orient = m_parts.panel->autoOrient();
    return snapshot;
}

void RenameController::startRun(BatchController::Mode mode)
{
    // The same request starts and stops. This test must precede refuseWhileRunning, which would
    // answer a run in progress with a warning instead of stopping it.
    if (m_parts.batch->isRunning()) {
        m_parts.batch->stop();
        return;
    }
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    const std::optional<BatchSnapshot> inputs = snapshot();
    if (!inputs)
        return;
    m_parts.panel->showRunning(int(inputs->files.size()));
    // Only a renaming run clears the earlier failures at its start; a reading run leaves them.
    if (mode == BatchController::Mode::Rename)
        m_workspace->clearFailures();
    m_parts.batch->start(*inputs, mode);
}

void RenameController::start()
{
    startRun(BatchController::Mode::Rename);
}

void RenameController::startReview()
{
    startRun(BatchController::Mode::Review);
}

// Both ends of a run, onFinished and onReviewRead, come through here.
void RenameController::showIdle()
{
    m_parts.panel->showIdle(!m_workspace->files().isEmpty());
    emit progressHidden();
}

void RenameController::onProgress(int done, int total, const QString& current, qint64 msLeft)
{
    m_parts.panel->showProgress(done);
    // `done` counts finished files, so the current one is done + 1: with 3 of 10 done it reads
    // 4/10, and the cap keeps the last report at 10/10. The file name is filled in last, so a "%1"
    // inside it is not taken for a placeholder.
    QString message = QStringLiteral("正在处理 (%1/%2): %3")
                          .arg(std::min(done + 1, total))
                          .arg(total)
                          .arg(QFileInfo(current).fileName());
    // The time left is shown only between the first finished file and the last one, and a negative
    // value is left out.
    if (msLeft >= 0 && done > 0 && done < total)
        message += QStringLiteral("  剩余时间 %1").arg(timeLeftText(msLeft));
    emit progressShown(message);
}

void RenameController::onFinished(const BatchSummary& summary)
{
    m_workspace->setFailures(summary.reasons.keys(), summary.reasons);
    // The status line gives only the number of these files; their paths go to the console.
    for (const QString& path : summary.notReached)
        console_line(QStringLiteral("未处理 %1").arg(path));
    showIdle();
    emit statusShown(batchSummaryText(summary));
}

void RenameController::onReviewRead(const QList<review::FileReading>& readings, bool stopped)
{
    showIdle();
    // A stopped reading is dropped whole, even if some files were read, so the table never shows
    // part of a list as if it were complete.
    if (stopped || readings.isEmpty()) {
        emit statusShown(stopped ? QStringLiteral("已停止读取，未重命名任何文件") : QStringLiteral("没有可核对的文件"));
        return;
    }
    // Kept as a copy, because the page requests below come after this method has returned and need
    // the regions that were read, not those of a later snapshot.
    const QList<SelectionRegion> regions = m_parts.batch->snapshot().regions;
    auto* dialog = new ReviewDialog(review::ReviewTable(readings, m_parts.batch->snapshot().options), m_window);
    // open() at the end returns at once, so the dialog lives on the heap and deletes itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setJournalFolder(m_parts.logDir);
    QStringList regionNames;
    for (const SelectionRegion& region : regions)
        regionNames.append(region.name);
    dialog->setRegionNames(regionNames);
    connect(dialog, &ReviewDialog::pageRequested, this, [this, dialog, regions](const QString& path) {
        // A file may have left the list since it was read; its request is then ignored.
        if (!m_workspace->files().contains(path))
            return;
        // The first page, where the names are read, with the regions that were read.
        m_parts.documents->open(path);
        m_workspace->setRegions(0, regions);
        // The table stays open beside the page rather than over it.
        if (QWidget* view = m_parts.pageView; view && view->isVisible())
            dialog->moveAside(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()));
    });
    // Only a changed path counts as renamed and only the Failed status as failed. Five results
    // with three new names, one failure and one name kept give 成功 3, 失败 1.
    connect(dialog, &ReviewDialog::renamesApplied, this, [this](const QList<review::ApplyResult>& results) {
        int renamed = 0;
        int failed = 0;
        for (const review::ApplyResult& r : results) {
            if (!r.new_path.isEmpty() && r.new_path != r.old_path) {
                m_workspace->renameFile(r.old_path, r.new_path);
                ++renamed;
            } else if (r.status == review::ApplyStatus::Failed) {
                ++failed;
            }
        }
        emit statusShown(QStringLiteral("核对后重命名完成: 成功 %1, 失败 %2").arg(renamed).arg(failed));
    });
    dialog->open();
}

void RenameController::undoLast()
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    const QString title = QStringLiteral("撤销上次重命名");
    const QString path = rename_core::latest_journal(m_parts.logDir);
    rename_core::JournalContents contents;
    try {
        // With no journal the contents stay empty and end in the "nothing to undo" message below,
        // as does a journal without moves.
        if (!path.isEmpty())
            contents = rename_core::read_journal(path);
    } catch (const rename_core::JournalError& e) {
        QMessageBox::warning(m_window, title, QStringLiteral("无法读取重命名记录: %1").arg(e.message()));
        return;
    }
    if (contents.moves.isEmpty()) {
        QMessageBox::information(m_window, title, QStringLiteral("没有可以撤销的重命名"));
        return;
    }
    // Undo journals itself as "undo", so a second undo finds that journal and puts back the names
    // the first one took away; the question says so.
    const QString question = contents.kind == QLatin1String("undo")
        ? QStringLiteral("上次操作是撤销，将把 %1 个文件再改回撤销前的名称，是否继续？")
        : QStringLiteral("将把上次重命名的 %1 个文件改回原来的名称，是否继续？");
    if (QMessageBox::question(m_window, title, question.arg(contents.moves.size())) != QMessageBox::Yes)
        return;

    QList<rename_core::UndoOutcome> outcomes;
    try {
        // The journal is opened before any file is moved, so if that throws, no name has been
        // touched. It is given the path of the journal being undone.
        rename_core::Journal journal(m_parts.logDir, QString(), QStringLiteral("undo"), path);
        outcomes = rename_core::undo_moves(contents, &journal);
    } catch (const std::exception& e) {
        QMessageBox::warning(m_window, title, QStringLiteral("撤销失败: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    int restored = 0;
    QStringList problems;
    for (const rename_core::UndoOutcome& o : outcomes) {
        if (o.status == rename_core::UndoStatus::Restored) {
            ++restored;
            // The move runs backwards here: from the name the file had until now to its earlier
            // one.
            m_workspace->renameFile(o.path, o.old_path);
        } else if (o.status != rename_core::UndoStatus::Unchanged) {
            // Unchanged files are neither restored nor a problem, so the two numbers in the status
            // line can add up to less than the moves.
            problems.append(QStringLiteral("%1: %2").arg(QFileInfo(o.path).fileName(), o.reason));
        }
    }
    emit statusShown(QStringLiteral("撤销完成: 已恢复 %1, 未恢复 %2").arg(restored).arg(problems.size()));
    if (!problems.isEmpty()) {
        // The list is cut so that the message box stays usable: 35 problems show 20 lines and "……
        // 共 35 个", while exactly 20 show no extra line.
        QStringList shown = problems.mid(0, 20);
        if (problems.size() > shown.size())
            shown.append(QStringLiteral("…… 共 %1 个").arg(problems.size()));
        QMessageBox::warning(m_window, title, QStringLiteral("以下文件未改回原名:\n") + shown.join(u'\n'));
    }
}
