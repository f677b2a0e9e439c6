/*
 * Asks how the listed PDFs shall be merged, hands the answers to the list tools controller and
 * shows the first result in the file manager. It gives up early while a batch runs, with fewer
 * than two PDFs, or when the dialog is cancelled.
 */
#include "base/console.h"
#include "main_window.h"
#include "controllers/list_tools_controller.h"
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

void MainWindow::mergePdfs()
{
    if (refuseWhileRunning())
        return;
    qsizetype pdf_count = 0;
    // Only PDFs count: two images and one PDF give 1, which is too few, although the list has
    // three entries.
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
        // The answers are copied out so that the dialog is destroyed at the end of this block,
        // before the merge starts.
        const std::unique_ptr<MergeDialog> dialog = std::make_unique<MergeDialog>(groups, this);
        if (dialog->exec() != QDialog::Accepted)
            return;
        class_merge = dialog->classMerge();
        full_merge = dialog->fullMerge();
        delete_sources = dialog->deleteSources();
    }

    const QStringList results = listTools->merge(groups, class_merge, full_merge, delete_sources);
    // Runs even if the merge returned nothing, so the progress bar is hidden and an open document
    // that left the list is replaced.
    finishListTool();
    if (!results.isEmpty() && QFileInfo::exists(results.first())) {
        try {
            revealInFileManager(results.first());
        } catch (const std::exception& e) {
            // The merge itself is done by now, so a failure to show the folder only goes to the
            // console.
            console_line(QStringLiteral("打开文件夹失败: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}
