/*
 * Splits the listed multi-page PDFs, from the checks before the start to the report at the end.
 * The candidates are found first, the dialog then settles the options, and the list tools
 * controller does the work and returns the errors and a folder to show.
 */
#include "widgets/common_ui.h"
#include "base/console.h"
#include "main_window.h"
#include "controllers/list_tools_controller.h"
#include "platform/shell_ops.h"
#include "build_config.h"
#include "pdftools/pdf_split.h"
#include "dialogs/tool_dialogs.h"
#include "document/pdf_document.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QUrl>
#include <memory>

void MainWindow::splitPdfs()
{
    if (refuseWhileRunning())
        return;
    if (workspace->files().isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("请先添加PDF文件"));
        return;
    }
    const QList<SplitCandidate> candidates = find_split_candidates(workspace->files());
    if (candidates.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("没有需要拆分的多页PDF文件"));
        return;
    }

    bool delete_sources = true;
    bool blank_split = false;
    {
        // The inner scope destroys the dialog before the split begins, so its answers are copied
        // out into the two flags first.
        const auto dialog = std::make_unique<SplitDialog>(int(candidates.size()), *this);
        if (dialog->exec() != QDialog::Accepted)
            return;
        delete_sources = dialog->deleteSources();
        blank_split = dialog->blankSplit();
    }

    const ListToolsController::SplitOutcome outcome = listTools->split(candidates, delete_sources, blank_split);
    finishListTool();
    const QStringList& errors = outcome.errors;
    const QString& folder_to_show = outcome.folderToShow;
    // Errors don't end the method: files that did split can still have a folder worth opening.
    if (!errors.isEmpty())
        QMessageBox::warning(this, QStringLiteral("拆分异常"), split_summary_text(errors));
    // The folder is checked again just before opening, as it may be empty or gone.
    if (!folder_to_show.isEmpty() && QFileInfo(folder_to_show).isDir()) {
        try {
            openFolder(folder_to_show);
        } catch (const std::exception& e) {
            console_line(QStringLiteral("打开文件夹失败: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void MainWindow::openBlankSplitHelp()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(VELMORA_SPLIT_VIDEO_URL)));
}
