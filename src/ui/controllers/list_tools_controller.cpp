/*
 * Splits and merges the listed PDFs in stages that change threads. A command checks the list and
 * asks its questions on the UI thread, offThread runs the reading or writing on the pool under a
 * workspace flag, and a report step back on the UI thread tells the user. The split by region text
 * goes round twice: planning, a confirmation, then writing. Workers leave the workspace's list
 * alone; they return an outcome naming the sources that went, and the report steps take those off.
 */
#include "controllers/list_tools_controller.h"

#include "base/console.h"
#include "controllers/run_guard.h"
#include "dialogs/tool_dialogs.h"
#include "document/document.h"
#include "document/pdf_document.h"
#include "ocr/ocr_service.h"
#include "ocr/parallel_extraction.h"
#include "pdftools/natural_sort.h"
#include "pdftools/pdf_merge.h"
#include "platform/shell_ops.h"
#include "workspace.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <exception>

ListToolsController::ListToolsController(Workspace* workspace, OcrService& ocr, QObject* helpWatcher, QWidget* window)
    : QObject(window), m_workspace(workspace), m_ocr(ocr), m_helpWatcher(helpWatcher), m_window(window)
{
}

// The order matters: the flag makes a running loop stop before its next file, and the wait keeps
// the members alive while the worker still uses them. A result still queued is dropped by Qt
// together with this object, so no report opens during shutdown.
ListToolsController::~ListToolsController()
{
    m_closing = true;
    m_pool.waitForDone();
}

void ListToolsController::splitListed()
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    if (m_workspace->files().isEmpty()) {
        QMessageBox::information(m_window, QStringLiteral("提示"), QStringLiteral("请先添加PDF文件"));
        return;
    }
    // A list can hold files and still give no candidates, hence a second message beside the one
    // for an empty list.
    const QList<SplitCandidate> candidates = find_split_candidates(m_workspace->files());
    if (candidates.isEmpty()) {
        QMessageBox::information(m_window, QStringLiteral("提示"), QStringLiteral("没有需要拆分的多页PDF文件"));
        return;
    }

    bool delete_sources = true;
    bool blank_split = false;
    bool text_split = false;
    // Without a region source, or with no region drawn, this is empty and the dialog is told that
    // the text split is unavailable.
    const QList<SelectionRegion> regions = m_regions ? m_regions() : QList<SelectionRegion>();
    {
        // The dialog lives in this block: its answers are copied out and it is gone before the
        // work starts. Cancelling returns with nothing written and no flag set, so no `finished`
        // is due.
        SplitDialog dialog(int(candidates.size()), m_helpWatcher, m_window);
        dialog.setTextSplitAvailable(!regions.isEmpty());
        if (dialog.exec() != QDialog::Accepted)
            return;
        delete_sources = dialog.deleteSources();
        blank_split = dialog.blankSplit();
        text_split = dialog.textSplit();
    }

    if (text_split) {
        startTextSplit(candidates, delete_sources);
        return;
    }
    // The number of files asked for, not of those that succeeded: 5 candidates with one error line
    // are reported as 5 files and 1 problem.
    const int count = int(candidates.size());
    offThread<SplitOutcome>(
        &Workspace::setListWriteActive,
        [this, candidates, delete_sources, blank_split] { return split(candidates, delete_sources, blank_split); },
        [this, count](const SplitOutcome& outcome) { reportSplit(outcome, count); });
}

// The flag goes up before the work is queued, so there is no gap in which the list could change
// under it. It comes down on the UI thread just before `done`, which may therefore edit the list
// or start another round, as confirmTextSplit does. `work` and `done` run after the caller has
// returned, so their lambdas must capture by value, not by reference to the caller's locals.
template <typename Outcome>
void ListToolsController::offThread(
    void (Workspace::*hold)(bool), std::function<Outcome()> work, std::function<void(const Outcome&)> done)
{
    // A local copy: GCC's vptr sanitizer misreads `(m_workspace->*hold)(…)` inside the
    // nested lambda and reports the queued event as the controller.
    Workspace* workspace = m_workspace;
    (workspace->*hold)(true);
    m_pool.start([this, workspace, hold, work, done] {
        const Outcome outcome = work();
        // The event is posted to the thread this object lives on; the outcome travels inside it as
        // a copy, so the worker and the UI share no result object.
        QMetaObject::invokeMethod(
            this,
            [this, workspace, hold, outcome, done] {
                (workspace->*hold)(false);
                if (!m_closing)
                    done(outcome);
            },
            Qt::QueuedConnection);
    });
}

void ListToolsController::startTextSplit(const QList<SplitCandidate>& candidates, bool deleteSources)
{
    // Every page is read, OCR included: on a thread of its own, with an engine of its own,
    // so that the window keeps answering and the preview keeps the shared engine. The list
    // is the split's until it is planned.
    const QList<SelectionRegion> regions = m_regions ? m_regions() : QList<SelectionRegion>();
    // The getters run here, on the UI thread, and the worker receives plain values, so a change
    // made in the window during a long reading does not alter the plan. Unset getters give default
    // naming options and a false `orient`.
    const NamingOptions options = m_naming ? m_naming() : NamingOptions();
    const bool orient = m_orient && m_orient();
    offThread<QList<TextSplitPlan>>(
        &Workspace::setSplitActive,
        [this, candidates, regions, options, orient] {
            // Both are built inside the work, so they belong to the worker thread and go when
            // planning ends. `engine` draws on `engines` and is declared after it, which makes C++
            // destroy it first.
            extraction::EngineSource engines(extraction::EngineSource::Mode::OwnEngines, m_ocr);
            extraction::ThreadEngine engine(engines);
            return planTextSplit(candidates, regions, options, orient, [&engine] { return engine.get(); });
        },
        [this, candidates, deleteSources](
            const QList<TextSplitPlan>& plans) { confirmTextSplit(candidates, plans, deleteSources); });
}

// There are three ways out: nothing can be written, the user declines, or writing begins. The
// first two emit `finished` here; the third leaves it to reportSplit, so a run does not signal its
// end twice.
void ListToolsController::confirmTextSplit(
    const QList<SplitCandidate>& candidates, const QList<TextSplitPlan>& plans, bool deleteSources)
{
    // What would be written, before anything is.
    QStringList lines;
    bool any_part = false;
    for (const TextSplitPlan& plan : plans) {
        lines.append(QFileInfo(plan.source).fileName() + QStringLiteral(":"));
        if (!plan.ok())
            lines.append(QStringLiteral("    不拆分: %1").arg(plan.error));
        for (const TextSplitPart& part : plan.parts)
            lines.append(QStringLiteral("    ") + part_line(part));
        QStringList turned;
        // Turns are indexed from 0 while pages are shown from 1: turns of 0, 90, 0 give "第 2 页
        // 90°". Pages with no turn are left out.
        for (qsizetype p = 0; p < plan.turns.size(); ++p)
            if (plan.turns[p] != 0)
                turned.append(QStringLiteral("第 %1 页 %2°").arg(p + 1).arg(plan.turns[p]));
        if (!turned.isEmpty())
            lines.append(QStringLiteral("    转正后读取: ") + turned.join(QStringLiteral(", ")));
        // One usable plan is enough to go on. With three files of which two cannot be split, the
        // question is still asked, and writeTextSplit reports the other two as errors.
        any_part = any_part || (plan.ok() && !plan.parts.isEmpty());
    }
    // Planning counted pages and this counts files; with done equal to total it reads as complete
    // in either unit.
    emit progressChanged(int(candidates.size()), int(candidates.size()));
    if (!any_part) {
        // The message box blocks this function until it is closed, so `finished` goes out first
        // and its listeners need not wait for the user.
        emit finished();
        QMessageBox::warning(m_window, QStringLiteral("拆分异常"), lines.join(u'\n'));
        return;
    }
    if (QMessageBox::question(m_window, QStringLiteral("确认拆分"),
            QStringLiteral("将生成以下文件:\n\n") + lines.join(u'\n'), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        emit finished();
        return;
    }
    const int count = int(candidates.size());
    offThread<SplitOutcome>(
        &Workspace::setListWriteActive, [this, plans, deleteSources] { return writeTextSplit(plans, deleteSources); },
        [this, count](const SplitOutcome& outcome) { reportSplit(outcome, count); });
}

// The list is brought up to date before `finished`, so that listeners see it without the trashed
// sources. The box comes after both signals because it blocks, and the folder opens once the box
// has been read.
void ListToolsController::reportSplit(const SplitOutcome& outcome, int count)
{
    m_workspace->removeFiles(outcome.trashed);
    emit finished();
    emit statusShown(outcome.errors.isEmpty()
            ? QStringLiteral("拆分完成: %1 个文件").arg(count)
            : QStringLiteral("拆分完成: %1 个文件, %2 处异常").arg(count).arg(outcome.errors.size()));
    if (!outcome.errors.isEmpty())
        QMessageBox::warning(m_window, QStringLiteral("拆分异常"), split_summary_text(outcome.errors));
    if (!outcome.folderToShow.isEmpty() && QFileInfo(outcome.folderToShow).isDir()) {
        // The files are already written at this point, so a file manager that fails to open is
        // logged and does not turn the split into a failure.
        try {
            openFolder(outcome.folderToShow);
        } catch (const std::exception& e) {
            console_line(QStringLiteral("打开文件夹失败: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void ListToolsController::mergeListed()
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    // PDFs are counted, not files: one PDF beside three pictures is refused here. The check also
    // guarantees merge a list that is not empty, which it needs to take the first path's folder.
    qsizetype pdf_count = 0;
    for (const QString& path : m_workspace->files())
        pdf_count += is_pdf_file(path) ? 1 : 0;
    if (pdf_count < 2) {
        QMessageBox::information(m_window, QStringLiteral("提示"), QStringLiteral("请至少添加2个PDF文件"));
        return;
    }
    const QList<MergeGroup> groups = analyze_merge_groups(m_workspace->files());

    bool class_merge = false;
    bool full_merge = false;
    bool delete_sources = false;
    {
        MergeDialog dialog(groups, m_window);
        if (dialog.exec() != QDialog::Accepted)
            return;
        class_merge = dialog.classMerge();
        full_merge = dialog.fullMerge();
        delete_sources = dialog.deleteSources();
    }

    // This copy serves twice: it is what gets merged, and merge compares it at the end with what
    // is left to find the trashed sources.
    const QStringList files = m_workspace->files();
    offThread<MergeOutcome>(
        &Workspace::setListWriteActive,
        [this, files, groups, class_merge, full_merge, delete_sources] {
            return merge(files, groups, class_merge, full_merge, delete_sources);
        },
        [this](const MergeOutcome& outcome) { reportMerge(outcome); });
}

// When a group was refused, the box names the merged files as well, so the user sees which groups
// are done and which sources were left alone. The first result alone is revealed, and only if it
// is still on disk.
void ListToolsController::reportMerge(const MergeOutcome& outcome)
{
    m_workspace->removeFiles(outcome.trashed);
    const QStringList& results = outcome.results;
    emit finished();
    emit statusShown(outcome.refused.isEmpty()
            ? QStringLiteral("合并完成: 生成 %1 个文件").arg(results.size())
            : QStringLiteral("合并完成: 生成 %1 个文件, %2 组未合并").arg(results.size()).arg(outcome.refused.size()));
    if (!outcome.refused.isEmpty()) {
        QStringList lines;
        for (const QString& r : results)
            lines.append(QStringLiteral("已合并: %1").arg(QFileInfo(r).fileName()));
        for (const QString& r : outcome.refused)
            lines.append(QStringLiteral("未合并（文件保持原样）: %1").arg(r));
        QMessageBox::warning(m_window, QStringLiteral("合并异常"), lines.join(u'\n'));
    }
    if (!results.isEmpty() && QFileInfo::exists(results.first())) {
        try {
            revealInFileManager(results.first());
        } catch (const std::exception& e) {
            console_line(QStringLiteral("打开文件夹失败: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

// Each file has its own try block: a failure becomes an error line and the loop goes on with the
// next file. Runs on the worker, so it signals progress but shows nothing itself.
ListToolsController::SplitOutcome ListToolsController::split(
    const QList<SplitCandidate>& candidates, bool deleteSources, bool blankSplit)
{
    SplitOutcome out;
    const int total = int(candidates.size());
    emit progressChanged(0, total);
    for (qsizetype i = 0; i < candidates.size() && !m_closing; ++i) {
        const QString& path = candidates[i].path;
        const QFileInfo info(path);
        const QString name = info.fileName();
        try {
            {
                // The inner block ends the document's life before the source is recycled; a file
                // still held open could not be removed on Windows.
                const PdfDocument src = PdfDocument::open(path);
                const QString dir = info.absolutePath();
                // Set once a file has opened and before its pages are written, so a split that
                // fails halfway still leads the user to the folder with its partial output.
                if (out.folderToShow.isEmpty())
                    out.folderToShow = dir;
                if (blankSplit)
                    split_at_blank_pages(src, dir, info.completeBaseName());
                else
                    split_into_pages(src, dir, info.completeBaseName());
            }
            if (deleteSources) {
                // A source that has already disappeared counts as trashed, so that its entry
                // leaves the list too.
                if (!QFileInfo::exists(path)) {
                    out.trashed.append(path);
                    continue;
                }
                // Caught apart from the split itself: the pages are written by now, so the error
                // line speaks of the deletion and not of a failed split.
                try {
                    sendToRecycleBin(path);
                    // A call that returns without throwing is not taken as proof. If the file is
                    // still there, it stays listed and the console gets a warning.
                    if (!QFileInfo::exists(path))
                        out.trashed.append(path);
                    else
                        console_line(QStringLiteral("[警告] 文件可能未被删除: %1").arg(path));
                } catch (const std::exception& e) {
                    out.errors.append(QStringLiteral("删除原文件失败: %1 - %2").arg(name, QString::fromUtf8(e.what())));
                }
            }
            emit progressChanged(int(i) + 1, total);
        } catch (const std::exception& e) {
            const QString error = QStringLiteral("拆分失败: %1 - %2").arg(name, QString::fromUtf8(e.what()));
            console_line(error);
            out.errors.append(error);
        }
    }
    // A second pass looks for the expected outputs of every candidate. The page count comes from
    // the candidate because the source may be in the recycle bin by now. A file that failed above
    // can add a second line here.
    for (const SplitCandidate& c : candidates) {
        const QFileInfo info(c.path);
        if (auto problem = check_split_outputs(info.absolutePath(), info.completeBaseName(), c.page_count, blankSplit))
            out.errors.append(*problem);
    }
    return out;
}

void ListToolsController::setTextSplitInputs(std::function<QList<SelectionRegion>()> regions,
    std::function<NamingOptions()> naming, std::function<bool()> orient)
{
    m_regions = std::move(regions);
    m_naming = std::move(naming);
    m_orient = std::move(orient);
}

QList<TextSplitPlan> ListToolsController::planTextSplit(const QList<SplitCandidate>& candidates,
    const QList<SelectionRegion>& regions, const NamingOptions& options, bool orient, const EngineGetter& engine)
{
    // Progress counts pages over all documents. With documents of 3 and 5 pages the total is 8,
    // and page 2 of the second is reported as 3 + 2 = 5 of 8.
    int total = 0;
    for (const SplitCandidate& c : candidates)
        total += c.page_count;
    int before = 0;
    emit progressChanged(0, total);
    QList<TextSplitPlan> plans;
    // One set is handed to every call, so what was planned for earlier documents is known while
    // later ones are planned.
    QSet<QString> planned;
    for (const SplitCandidate& c : candidates) {
        // Closing leaves the result shorter than `candidates`.
        if (m_closing)
            break;
        plans.append(plan_text_split(
            c.path, regions, options, engine, &planned,
            [&](int done, int) { emit progressChanged(before + done, total); }, orient));
        before += c.page_count;
    }
    return plans;
}

ListToolsController::SplitOutcome ListToolsController::writeTextSplit(
    const QList<TextSplitPlan>& plans, bool deleteSources)
{
    SplitOutcome out;
    // Typed as std::function so that both branches of the conditional below have one type; the
    // empty function stands for keeping the source.
    const std::function<void(const QString&)> recycle = [](const QString& path) { sendToRecycleBin(path); };
    emit progressChanged(0, int(plans.size()));
    for (qsizetype i = 0; i < plans.size() && !m_closing; ++i) {
        const TextSplitPlan& plan = plans[i];
        const QString name = QFileInfo(plan.source).fileName();
        // A plan with an error writes nothing and its source is not touched; it is reported by
        // name.
        if (!plan.ok()) {
            out.errors.append(QStringLiteral("未拆分: %1 - %2").arg(name, plan.error));
            continue;
        }
        const TextSplitOutcome written
            = write_text_split(plan, deleteSources ? recycle : std::function<void(const QString&)>());
        // The folder is worth showing only if something was written there, so it comes from the
        // first plan that produced a file.
        if (out.folderToShow.isEmpty() && !written.written.isEmpty())
            out.folderToShow = QFileInfo(plan.source).absolutePath();
        if (!written.error.isEmpty())
            out.errors.append(QStringLiteral("拆分失败: %1 - %2（原文件保留）").arg(name, written.error));
        if (!written.trash_error.isEmpty())
            out.errors.append(written.trash_error);
        // Both must hold before the source leaves the list: the writer says it was recycled, and
        // the path no longer exists.
        if (written.trashed && !QFileInfo::exists(plan.source))
            out.trashed.append(plan.source);
        emit progressChanged(int(i) + 1, int(plans.size()));
    }
    return out;
}

// A merge that returns false lands in `refused` with its reason, and the next group is still
// tried. An exception ends the loop, but results gathered before it are kept, and the trashed
// sources are still worked out.
ListToolsController::MergeOutcome ListToolsController::merge(
    const QStringList& files, const QList<MergeGroup>& groups, bool classMerge, bool fullMerge, bool deleteSources)
{
    const auto recycle = [](const QString& path) { sendToRecycleBin(path); };
    const int total = classMerge ? int(groups.size()) : 1;
    emit progressChanged(0, total);
    MergeOutcome out;
    QStringList& results = out.results;
    QString error;
    // The sources that go to the recycle bin leave the list.
    QStringList listed = files;
    try {
        if (fullMerge) {
            // A copy is sorted, so `files` keeps the list's order. The result goes to the folder
            // of whichever path sorts first, even when the files come from several folders.
            QStringList all = files;
            sort_paths_naturally(all);
            const QString dir = QFileInfo(all.first()).absolutePath();
            const QString output = QFileInfo(dir + QStringLiteral("/Merged_All.pdf")).absoluteFilePath();
            // Merging goes to a temporary name because the final one may belong to a source being
            // read, such as a listed Merged_All.pdf from an earlier run. finish_merge_result gets
            // both names once merging has succeeded.
            const QString temp = merge_temp_path(dir, QStringLiteral("Merged_All"), merge_timestamp());
            QStringList contributed;
            if (merge_pdf_files(all, temp, &contributed, &error))
                results.append(finish_merge_result(temp, output, contributed, deleteSources, listed, recycle));
            else
                out.refused.append(QStringLiteral("Merged_All: %1").arg(error));
            emit progressChanged(1, total);
        } else if (classMerge) {
            for (qsizetype g = 0; g < groups.size() && !m_closing; ++g) {
                QStringList members = groups[g].members;
                // Members are ordered by the merge key, not by the natural path order used for the
                // full merge; the first one decides the folder.
                sort_by_merge_key(members);
                const QString dir = QFileInfo(members.first()).absolutePath();
                const QString output
                    = QFileInfo(dir + u'/' + groups[g].base + QStringLiteral(".pdf")).absoluteFilePath();
                const QString temp = merge_temp_path(dir, groups[g].base, merge_timestamp());
                QStringList contributed;
                if (merge_pdf_files(members, temp, &contributed, &error))
                    results.append(finish_merge_result(temp, output, contributed, deleteSources, listed, recycle));
                else
                    out.refused.append(QStringLiteral("%1: %2").arg(groups[g].base, error));
                emit progressChanged(int(g) + 1, total);
            }
        }
    } catch (const std::exception& e) {
        console_line(QStringLiteral("合并过程出错: %1").arg(QString::fromUtf8(e.what())));
    }
    // What is in `files` but no longer in `listed` was trashed: files a, b, c with c left gives a
    // and b. This stands after the try block so that sources recycled before an exception are
    // counted too.
    const QSet<QString> left(listed.cbegin(), listed.cend());
    for (const QString& path : files)
        if (!left.contains(path))
            out.trashed.append(path);
    return out;
}
