#include "widgets/common_ui.h"
#include "base/console.h"
#include "main_window.h"
#include "widgets/styles.h"
#include "naming/naming.h"
#include "rename/rename_core.h"
#include "controllers/batch_controller.h"

#include <QMessageBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

void set_running_look(MainWindow& w)
{
    w.btn_batch_rename->setText(QStringLiteral("停止"));
    w.btn_batch_rename->setStyleSheet(batch_button_style(QStringLiteral("#f44336")));
}

void set_idle_look(MainWindow& w)
{
    w.btn_batch_rename->setText(QStringLiteral("开始批量重命名"));
    w.btn_batch_rename->setStyleSheet(batch_button_style(QStringLiteral("#4CAF50")));
}

// Lays the bar over the button's face, so that the button seems to fill up.
void lay_bar_over_button(MainWindow& w)
{
    w.progress_bar->setParent(w.btn_batch_rename);
    w.progress_bar->setGeometry(QRect(QPoint(0, 0), w.btn_batch_rename->size()));
    w.progress_bar->raise();
    w.progress_bar->show();
}

// Takes the bar off the button. It goes back to its place in the panel (hidden) rather than
// belonging to no widget, where showing it would open a window of its own.
void take_bar_off_button(MainWindow& w)
{
    w.progress_bar->hide();
    if (w.progress_bar->parentWidget() != w.btn_batch_rename)
        return;
    w.progress_bar->setParent(w.btn_batch_rename->parentWidget());
    if (w.left_layout) {
        const int at = w.left_layout->indexOf(w.btn_batch_rename);
        w.left_layout->insertWidget(at < 0 ? -1 : at + 1, w.progress_bar);
    }
    w.progress_bar->hide();
}

// "约 1分05秒": minutes and seconds left, rounded up to whole seconds.
QString time_left_text(qint64 ms)
{
    const qint64 seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return QStringLiteral("约 %1秒").arg(seconds);
    return QStringLiteral("约 %1分%2秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString summary_text(const BatchSummary& summary)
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
    QStringList distinct;
    for (const QString& path : summary.failedFiles) {
        const QString reason = summary.reasons.value(path);
        if (!distinct.contains(reason))
            distinct.append(reason);
    }
    const QString reasons = distinct.mid(0, 3).join(QStringLiteral(" / ")).toHtmlEscaped();
    text += QStringLiteral("  <a href='fail_reason' style='color: gray; text-decoration: underline;'>%1</a>").arg(reasons);
    text += QStringLiteral("  <a href='fail_files' style='color: red; text-decoration: underline;'>失败文件改名区隔</a>");
    return text;
}

}  // namespace

void MainWindow::batch_rename()
{
    if (batch->isRunning()) {
        batch->stop();
        return;
    }
    if (workspace->files().isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请先添加PDF或图片文件"));
        return;
    }
    if (!workspace->hasAnyRegion()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请先框选至少一个区域"));
        return;
    }
    const NamingOptions options = current_naming_options();
    if (options.feature_on && has_empty_rule(options.rules)) {
        QMessageBox::warning(this, QStringLiteral("警告"), empty_rule_message());
        return;
    }
    save_current_page_selections();

    BatchSnapshot snapshot;
    snapshot.files = workspace->files();
    snapshot.regions = workspace->regionsOf(workspace->page());
    snapshot.rotations = cli::rotation_snapshot(workspace->pendingRotations());
    snapshot.options = options;

    set_running_look(*this);
    progress_bar->setMaximum(int(snapshot.files.size()));
    progress_bar->setValue(0);
    lay_bar_over_button(*this);
    workspace->clearFailures();
    batch->start(snapshot);
}

void MainWindow::on_batch_progress(int done, int total, const QString& current, qint64 ms_left)
{
    if (progress_bar->parentWidget() == btn_batch_rename)
        progress_bar->resize(btn_batch_rename->size());
    progress_bar->setValue(done);
    QString message = QStringLiteral("正在处理 (%1/%2): %3").arg(std::min(done + 1, total)).arg(total).arg(QFileInfo(current).fileName());
    if (ms_left >= 0 && done > 0 && done < total)
        message += QStringLiteral("  剩余时间 %1").arg(time_left_text(ms_left));
    statusBar()->showMessage(message);
}

void MainWindow::on_batch_finished(const BatchSummary& summary)
{
    workspace->setFailures(summary.reasons.keys(), summary.reasons);
    take_bar_off_button(*this);
    set_idle_look(*this);
    statusBar()->clearMessage();
    refill_file_list();

    _status_label->setText(summary_text(summary));
    _status_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    disconnect(_status_label, &QLabel::linkActivated, nullptr, nullptr);
    connect(_status_label, &QLabel::linkActivated, this, &MainWindow::_on_fail_link_clicked);
}
