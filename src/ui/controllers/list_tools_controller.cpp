#include "controllers/list_tools_controller.h"

#include "base/console.h"
#include "document/pdf_document.h"
#include "pdftools/natural_sort.h"
#include "pdftools/pdf_merge.h"
#include "platform/shell_ops.h"
#include "workspace.h"

#include <QFileInfo>

ListToolsController::ListToolsController(Workspace* workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace)
{
}

ListToolsController::SplitOutcome ListToolsController::split(
    const QList<SplitCandidate>& candidates, bool deleteSources, bool blankSplit)
{
    SplitOutcome out;
    const int total = int(candidates.size());
    emit progressChanged(0, total);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString& path = candidates[i].path;
        const QFileInfo info(path);
        const QString name = info.fileName();
        try {
            {
                const PdfDocument src = PdfDocument::open(path);
                const QString dir = info.absolutePath();
                if (out.folderToShow.isEmpty())
                    out.folderToShow = dir;
                if (blankSplit)
                    split_at_blank_pages(src, dir, info.completeBaseName());
                else
                    split_into_pages(src, dir, info.completeBaseName());
            }
            if (deleteSources) {
                if (!QFileInfo::exists(path)) {
                    m_workspace->removeFiles({ path });
                    continue;
                }
                try {
                    sendToRecycleBin(path);
                    if (!QFileInfo::exists(path))
                        m_workspace->removeFiles({ path });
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
    for (const SplitCandidate& c : candidates) {
        const QFileInfo info(c.path);
        if (auto problem = check_split_outputs(info.absolutePath(), info.completeBaseName(), c.page_count, blankSplit))
            out.errors.append(*problem);
    }
    return out;
}

QStringList ListToolsController::merge(
    const QList<MergeGroup>& groups, bool classMerge, bool fullMerge, bool deleteSources)
{
    const auto recycle = [](const QString& path) { sendToRecycleBin(path); };
    const int total = classMerge ? int(groups.size()) : 1;
    emit progressChanged(0, total);
    QStringList results;
    // The sources that go to the recycle bin leave the list.
    QStringList listed = m_workspace->files();
    try {
        if (fullMerge) {
            QStringList all = m_workspace->files();
            sort_paths_naturally(all);
            const QString dir = QFileInfo(all.first()).absolutePath();
            const QString output = QFileInfo(dir + QStringLiteral("/Merged_All.pdf")).absoluteFilePath();
            const QString temp = merge_temp_path(dir, QStringLiteral("Merged_All"), merge_timestamp());
            QStringList contributed;
            if (merge_pdf_files(all, temp, &contributed))
                results.append(finish_merge_result(temp, output, contributed, deleteSources, listed, recycle));
            emit progressChanged(1, total);
        } else if (classMerge) {
            for (qsizetype g = 0; g < groups.size(); ++g) {
                QStringList members = groups[g].members;
                sort_by_merge_key(members);
                const QString dir = QFileInfo(members.first()).absolutePath();
                const QString output
                    = QFileInfo(dir + u'/' + groups[g].base + QStringLiteral(".pdf")).absoluteFilePath();
                const QString temp = merge_temp_path(dir, groups[g].base, merge_timestamp());
                QStringList contributed;
                if (merge_pdf_files(members, temp, &contributed))
                    results.append(finish_merge_result(temp, output, contributed, deleteSources, listed, recycle));
                emit progressChanged(int(g) + 1, total);
            }
        }
    } catch (const std::exception& e) {
        console_line(QStringLiteral("合并过程出错: %1").arg(QString::fromUtf8(e.what())));
    }
    m_workspace->setFiles(listed);
    return results;
}
