/*
 * Builds a modal dialog that sums up the failed files by reason, explains two ways to go on and
 * previews the names a serial renaming would give. It changes no files itself: copying the list
 * and confirming the renaming leave as signals for its owner to act on.
 */
#include "dialogs/failed_files_dialog.h"

#include "rename/rename_core.h"

#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewLines = 3;

QString reasonStatistics(const QStringList& failed, const OrderedStringMap& reasons)
{
    // QHash has no fixed order, so this list keeps the reasons as they first appear. Files failing
    // with A, B, A give "A: 2 个" and then "B: 1 个".
    QStringList order;
    QHash<QString, int> counts;
    for (const QString& path : failed) {
        const QString reason = reasons.contains(path) ? reasons.value(path) : QStringLiteral("未知原因");
        // Must be tested before the count goes up, because the increment inserts the reason.
        if (!counts.contains(reason))
            order.append(reason);
        ++counts[reason];
    }
    QStringList lines;
    for (const QString& reason : order)
        lines.append(QStringLiteral("• %1: %2 个").arg(reason.toHtmlEscaped()).arg(counts.value(reason)));
    return lines.join(QStringLiteral("<br>"));
}

QLabel* ruleLabel(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("<hr>"), parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

}  // namespace

FailedFilesDialog::FailedFilesDialog(const QStringList& failed, const OrderedStringMap& reasons, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("failed_files_dialog"));
    setWindowTitle(QStringLiteral("失败文件处理"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("共 %1 个文件处理失败").arg(failed.size()), this));
    auto* stats = new QLabel(reasonStatistics(failed, reasons), this);
    stats->setTextFormat(Qt::RichText);
    layout->addWidget(stats);
    layout->addWidget(ruleLabel(this));
    layout->addWidget(new QLabel(
        QStringLiteral("1.不重命名，直接清空文件列表再调入，自动排序，手动删除成功的，直接再处理失败的亦可。"), this));
    layout->addWidget(
        new QLabel(QStringLiteral("2.重命名为规律名，文件夹中按名称排序后批量剪切到独立文件夹处理。"), this));
    layout->addWidget(ruleLabel(this));
    layout->addWidget(new QLabel(QStringLiteral("重命名预览"), this));

    QStringList lines;
    // Shows at most kPreviewLines files; two failures give two lines. The series number is k + 1,
    // so it starts at 1.
    for (qsizetype k = 0; k < failed.size() && k < kPreviewLines; ++k) {
        const QString& path = failed[k];
        // The label is rich text, so both names are escaped; a "&" or "<" in a file name would
        // otherwise be read as markup.
        lines.append(QStringLiteral("%1 → %2").arg(QFileInfo(path).fileName().toHtmlEscaped(),
            rename_core::series_file_name(path, static_cast<int>(k + 1)).toHtmlEscaped()));
    }
    lines.append(QStringLiteral("...... <a href='#' style='color: red;'>复制原失败文件列表</a>"));
    auto* preview = new QLabel(lines.join(QStringLiteral("<br>")), this);
    preview->setObjectName(QStringLiteral("fail_preview"));
    preview->setTextFormat(Qt::RichText);
    preview->setFont(QFont(QStringLiteral("Consolas")));
    preview->setStyleSheet(QStringLiteral("background-color: #f0f0f0; padding: 5px;"));
    // This replaces the label's default flags, so the link flag has to be named along with
    // selection, or the copy link would stop reacting to clicks.
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    connect(preview, &QLabel::linkActivated, this, &FailedFilesDialog::copyRequested);
    layout->addWidget(preview);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* confirm = new QPushButton(QStringLiteral("确认重命名"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // Confirming only emits the signal and leaves the dialog open, while cancelling closes it
    // through reject.
    connect(confirm, &QPushButton::clicked, this, &FailedFilesDialog::renameRequested);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(confirm);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}
