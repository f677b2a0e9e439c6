#include "widgets/common_ui.h"
#include "main_window.h"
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

constexpr int kPreviewLines = 3;
constexpr int kReportedErrors = 10;

// A toast closes itself once; a second one simply shows over the first.
void close_later(QLabel* toast, int ms)
{
    QTimer::singleShot(ms, toast, [toast] {
        toast->close();
        toast->deleteLater();
    });
}

// Inside the window, centred horizontally, its top 100 px above the window's bottom edge.
void show_rename_toast(MainWindow& w, const QString& text)
{
    auto* toast = new QLabel(text, &w);
    toast->setObjectName(QStringLiteral("rename_toast"));
    toast->setStyleSheet(QStringLiteral("background-color: #333; color: white; padding: 15px 25px;"
                                        " border-radius: 8px; font-size: 14px;"));
    toast->adjustSize();
    toast->move((w.width() - toast->width()) / 2, w.height() - 100);
    toast->show();
    toast->raise();
    close_later(toast, 3000);
}

// A tool-tip window centred on the main window.
void show_copy_toast(MainWindow& w, const QString& text)
{
    auto* toast = new QLabel(text, &w, Qt::ToolTip);
    toast->setObjectName(QStringLiteral("copy_toast"));
    toast->setStyleSheet(QStringLiteral("background-color: #333; color: white; padding: 10px 20px;"
                                        " border-radius: 5px; font-size: 13px;"));
    toast->adjustSize();
    const QPoint centre = w.mapToGlobal(w.rect().center());
    toast->move(centre - QPoint(toast->width() / 2, toast->height() / 2));
    toast->show();
    close_later(toast, 2000);
}

QString reason_statistics(const QStringList& failed, const OrderedStringMap& reasons)
{
    QStringList order;
    QHash<QString, int> counts;
    for (const QString& path : failed) {
        const QString reason = reasons.contains(path) ? reasons.value(path) : QStringLiteral("未知原因");
        if (!counts.contains(reason))
            order.append(reason);
        ++counts[reason];
    }
    QStringList lines;
    for (const QString& reason : order)
        lines.append(QStringLiteral("• %1: %2 个").arg(reason.toHtmlEscaped()).arg(counts.value(reason)));
    return lines.join(QStringLiteral("<br>"));
}

QLabel* rule_label(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("<hr>"), parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

}  // namespace

void MainWindow::onFailLinkClicked(const QString&)
{
    if (workspace->failedFiles().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("没有失败文件需要处理"));
        return;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("failed_files_dialog"));
    dialog.setWindowTitle(QStringLiteral("失败文件处理"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);

    layout->addWidget(new QLabel(QStringLiteral("共 %1 个文件处理失败").arg(workspace->failedFiles().size()), &dialog));
    auto* stats = new QLabel(reason_statistics(workspace->failedFiles(), workspace->failureReasons()), &dialog);
    stats->setTextFormat(Qt::RichText);
    layout->addWidget(stats);
    layout->addWidget(rule_label(&dialog));
    layout->addWidget(new QLabel(
        QStringLiteral("1.不重命名，直接清空文件列表再调入，自动排序，手动删除成功的，直接再处理失败的亦可。"), &dialog));
    layout->addWidget(
        new QLabel(QStringLiteral("2.重命名为规律名，文件夹中按名称排序后批量剪切到独立文件夹处理。"), &dialog));
    layout->addWidget(rule_label(&dialog));
    layout->addWidget(new QLabel(QStringLiteral("重命名预览"), &dialog));

    QStringList lines;
    for (qsizetype k = 0; k < workspace->failedFiles().size() && k < kPreviewLines; ++k) {
        const QString& path = workspace->failedFiles()[k];
        lines.append(QStringLiteral("%1 → %2").arg(QFileInfo(path).fileName().toHtmlEscaped(),
                                                     rename_core::series_file_name(path, static_cast<int>(k + 1)).toHtmlEscaped()));
    }
    lines.append(QStringLiteral("...... <a href='#' style='color: red;'>复制原失败文件列表</a>"));
    auto* preview = new QLabel(lines.join(QStringLiteral("<br>")), &dialog);
    preview->setObjectName(QStringLiteral("fail_preview"));
    preview->setTextFormat(Qt::RichText);
    preview->setFont(QFont(QStringLiteral("Consolas")));
    preview->setStyleSheet(QStringLiteral("background-color: #f0f0f0; padding: 5px;"));
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    connect(preview, &QLabel::linkActivated, this, &MainWindow::onCopyLinkClicked);
    layout->addWidget(preview);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* confirm = new QPushButton(QStringLiteral("确认重命名"), &dialog);
    auto* cancel = new QPushButton(QStringLiteral("取消"), &dialog);
    connect(confirm, &QPushButton::clicked, this, [this, &dialog] { renameFailedFiles(&dialog); });
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    dialog.exec();
}

void MainWindow::renameFailedFiles(QDialog* dialog)
{
    if (refuseWhileRunning())
        return;

    int renamed_count = 0;
    QList<rename_core::RenameResult> renamed;
    QStringList errors;
    const QStringList failed = workspace->failedFiles();
    rename_core::Journal journal;
    for (qsizetype k = 0; k < failed.size(); ++k) {
        const QString path = failed[k];
        if (!QFileInfo::exists(path))
            continue;  // gone: its number stays unused
        try {
            renamed.append(rename_core::rename_to_series(path, static_cast<int>(k + 1), nullptr, &journal));
            ++renamed_count;
        } catch (const rename_core::RenameError& e) {
            errors.append(rename_core::series_error_text(path, e));
        }
    }

    for (const rename_core::RenameResult& r : renamed) {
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

    if (dialog)
        dialog->accept();
    if (with_errors)
        QMessageBox::warning(this, QStringLiteral("处理完成（部分失败）"), report);
    else
        show_rename_toast(*this, report);
}

void MainWindow::onCopyLinkClicked(const QString&)
{
    QGuiApplication::clipboard()->setText(workspace->failedFiles().join(u'\n'));
    show_copy_toast(*this, QStringLiteral("已复制 %1 个文件路径").arg(workspace->failedFiles().size()));
}
