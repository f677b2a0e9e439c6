#include "base/console.h"
#include "main_window.h"
#include "platform/shell_ops.h"
#include "pdftools/natural_sort.h"
#include "pdftools/pdf_merge.h"
#include "document/supported_files.h"
#include "dialogs/tool_dialogs.h"
#include "document/pdf_document.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <memory>

void MainWindow::merge_pdfs()
{
    if (refuse_while_running())
        return;
    qsizetype pdf_count = 0;
    for (const QString& path : workspace->files())
        pdf_count += lower_extension(path) == QLatin1String(".pdf") ? 1 : 0;
    if (pdf_count < 2) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请至少添加2个PDF文件"));
        return;
    }
    const QList<MergeGroup> groups = analyze_merge_groups(workspace->files());

    bool class_merge = false;
    bool full_merge = false;
    bool delete_sources = false;
    {
        const std::unique_ptr<MergeDialog> dialog = std::make_unique<MergeDialog>(groups, this);
        if (dialog->exec() != QDialog::Accepted)
            return;
        class_merge = dialog->classMerge();
        full_merge = dialog->fullMerge();
        delete_sources = dialog->deleteSources();
    }

    show_tool_progress(*this, class_merge ? int(groups.size()) : 1);
    const auto recycle = [this](const QString& path) { send_to_recycle_bin(path); };
    QStringList results;
    // The sources that go to the recycle bin leave the list.
    QStringList listed = workspace->files();
    try {
        if (full_merge) {
            QStringList all = workspace->files();
            sort_paths_naturally(all);
            const QString dir = QFileInfo(all.first()).absolutePath();
            const QString output = QFileInfo(dir + QStringLiteral("/Merged_All.pdf")).absoluteFilePath();
            const QString temp = merge_temp_path(dir, QStringLiteral("Merged_All"), merge_timestamp());
            QStringList contributed;
            if (merge_pdf_files(all, temp, &contributed))
                results.append(finish_merge_result(temp, output, contributed, delete_sources, listed, recycle));
            if (progress_bar)
                progress_bar->setValue(1);
        } else if (class_merge) {
            for (qsizetype g = 0; g < groups.size(); ++g) {
                QStringList members = groups[g].members;
                sort_by_merge_key(members);
                const QString dir = QFileInfo(members.first()).absolutePath();
                const QString output = QFileInfo(dir + u'/' + groups[g].base + QStringLiteral(".pdf")).absoluteFilePath();
                const QString temp = merge_temp_path(dir, groups[g].base, merge_timestamp());
                QStringList contributed;
                if (merge_pdf_files(members, temp, &contributed))
                    results.append(finish_merge_result(temp, output, contributed, delete_sources, listed, recycle));
                if (progress_bar)
                    progress_bar->setValue(int(g) + 1);
            }
        }
    } catch (const std::exception& e) {
        console_line(QStringLiteral("合并过程出错: %1").arg(QString::fromUtf8(e.what())));
    }
    workspace->setFiles(listed);

    finish_list_tool();
    if (!results.isEmpty() && QFileInfo::exists(results.first())) {
        try {
            reveal_in_file_manager(results.first());
        } catch (const std::exception& e) {
            console_line(QStringLiteral("打开文件夹失败: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}
