#include "widgets/common_ui.h"
#include "base/console.h"
#include "main_window.h"
#include "widgets/styles.h"
#include "naming/naming.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"

#include <QMessageBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// Windows whose loop is still finishing a file. A stop click ends the run at once, but the
// file in hand is still renamed; a start click in that moment must not begin a second run
// inside the first.
QSet<const MainWindow*>& loops_in_progress()
{
    static QSet<const MainWindow*> windows;
    return windows;
}

struct LoopGuard {
    explicit LoopGuard(const MainWindow* w) : window(w) { loops_in_progress().insert(w); }
    ~LoopGuard() { loops_in_progress().remove(window); }
    const MainWindow* window;
};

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

QString summary_text(int success_count, int fail_count, const QStringList& failed, const OrderedStringMap& reasons)
{
    QString text = QStringLiteral("批量重命名处理完成: 成功 %1, 失败 %2").arg(success_count).arg(fail_count);
    if (fail_count == 0)
        return text;
    QStringList distinct;
    for (const QString& path : failed) {
        const QString reason = reasons.value(path);
        if (!distinct.contains(reason))
            distinct.append(reason);
    }
    const QString summary = distinct.mid(0, 3).join(QStringLiteral(" / ")).toHtmlEscaped();
    text += QStringLiteral("  <a href='fail_reason' style='color: gray; text-decoration: underline;'>%1</a>").arg(summary);
    text += QStringLiteral("  <a href='fail_files' style='color: red; text-decoration: underline;'>失败文件改名区隔</a>");
    return text;
}

}  // namespace

void MainWindow::batch_rename()
{
    if (batch_running) {
        batch_running = false;
        take_bar_off_button(*this);
        set_idle_look(*this);
        return;
    }
    if (loops_in_progress().contains(this))
        return;

    if (pdf_files.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请先添加PDF或图片文件"));
        return;
    }
    if (!workspace->hasAnyRegion()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请先框选至少一个区域"));
        return;
    }
    {
        const NamingOptions options = current_naming_options();
        if (options.feature_on && has_empty_rule(options.rules)) {
            QMessageBox::warning(this, QStringLiteral("警告"), empty_rule_message());
            return;
        }
    }

    const LoopGuard guard(this);
    batch_running = true;
    set_running_look(*this);
    save_current_page_selections();

    const qsizetype n = pdf_files.size();
    progress_bar->setMaximum(static_cast<int>(n));
    progress_bar->setValue(0);
    lay_bar_over_button(*this);

    int success_count = 0;
    int fail_count = 0;
    workspace->clearFailures();
    OrderedStringMap reasons;
    rename_core::Journal journal;

    for (qsizetype i = 0; i < n && i < pdf_files.size(); ++i) {
        if (!batch_running)
            break;
        if (progress_bar->parentWidget() == btn_batch_rename)
            progress_bar->resize(btn_batch_rename->size());
        progress_bar->setValue(static_cast<int>(i + 1));
        statusBar()->showMessage(
            QStringLiteral("正在处理 (%1/%2): %3").arg(i + 1).arg(n).arg(QFileInfo(pdf_files[i]).fileName()));
        QCoreApplication::processEvents();
        if (i >= pdf_files.size())
            break;

        const QString file = pdf_files[i];
        const QList<SelectionRegion> regions = workspace->regionsOf(current_page);
        if (regions.isEmpty())
            continue;
        const QStringList texts = extract_texts_from_pdf(file, regions, 0);
        const rename_core::FileOutcome outcome =
            rename_core::rename_file_outcome(file, texts, current_naming_options(), nullptr, &journal);
        if (outcome.ok) {
            ++success_count;
            if (outcome.result.renamed()) {
                pdf_files[i] = outcome.result.new_path;
                if (current_pdf_path == file)
                    current_pdf_path = outcome.result.new_path;
            }
        } else {
            console_line(QStringLiteral("处理失败 %1: %2").arg(file, outcome.message));
            ++fail_count;
            reasons.insert(file, outcome.reason);
        }
    }

    workspace->setFailures(reasons.keys(), reasons);
    batch_running = false;
    take_bar_off_button(*this);
    set_idle_look(*this);
    statusBar()->clearMessage();
    refill_file_list();

    _status_label->setText(summary_text(success_count, fail_count, workspace->failedFiles(), workspace->failureReasons()));
    _status_label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    disconnect(_status_label, &QLabel::linkActivated, nullptr, nullptr);
    connect(_status_label, &QLabel::linkActivated, this, &MainWindow::_on_fail_link_clicked);
    QCoreApplication::processEvents();
}
