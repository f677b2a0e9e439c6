#include "widgets/common_ui.h"
#include "base/console.h"
#include "main_window.h"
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

void MainWindow::split_pdfs()
{
    if (refuse_while_running())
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
        const SplitDialog d = build_split_dialog(*this, int(candidates.size()));
        const std::unique_ptr<QDialog> owner(d.dialog);
        if (d.dialog->exec() != QDialog::Accepted)
            return;
        delete_sources = d.delete_sources->isChecked();
        blank_split = d.blank_split->isChecked();
    }

    show_tool_progress(*this, int(candidates.size()));
    QStringList errors;
    QString folder_to_show;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString& path = candidates[i].path;
        const QFileInfo info(path);
        const QString name = info.fileName();
        try {
            {
                const PdfDocument src = PdfDocument::open(path);
                const QString dir = info.absolutePath();
                if (folder_to_show.isEmpty())
                    folder_to_show = dir;
                if (blank_split)
                    split_at_blank_pages(src, dir, info.completeBaseName());
                else
                    split_into_pages(src, dir, info.completeBaseName());
            }
            if (delete_sources) {
                if (!QFileInfo::exists(path)) {
                    workspace->removeFiles({path});
                    continue;
                }
                try {
                    send_to_recycle_bin(path);
                    if (!QFileInfo::exists(path))
                        workspace->removeFiles({path});
                    else
                        console_line(QStringLiteral("[警告] 文件可能未被删除: %1").arg(path));
                } catch (const std::exception& e) {
                    errors.append(QStringLiteral("删除原文件失败: %1 - %2").arg(name, QString::fromUtf8(e.what())));
                }
            }
            if (progress_bar)
                progress_bar->setValue(int(i) + 1);
        } catch (const std::exception& e) {
            const QString error = QStringLiteral("拆分失败: %1 - %2").arg(name, QString::fromUtf8(e.what()));
            console_line(error);
            errors.append(error);
        }
    }

    finish_list_tool();

    for (const SplitCandidate& c : candidates) {
        const QFileInfo info(c.path);
        if (auto problem = check_split_outputs(info.absolutePath(), info.completeBaseName(), c.page_count, blank_split))
            errors.append(*problem);
    }
    if (!errors.isEmpty())
        QMessageBox::warning(this, QStringLiteral("拆分异常"), split_summary_text(errors));
    if (!folder_to_show.isEmpty() && QFileInfo(folder_to_show).isDir()) {
        try {
            open_folder(folder_to_show);
        } catch (const std::exception& e) {
            console_line(QStringLiteral("打开文件夹失败: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void MainWindow::_open_blank_split_help()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral(VELMORA_SPLIT_VIDEO_URL)));
}
