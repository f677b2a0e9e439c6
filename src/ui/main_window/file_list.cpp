#include "widgets/common_ui.h"
#include "base/console.h"
#include "main_window.h"
#include "controllers/batch_controller.h"
#include "platform/shell_ops.h"
#include "widgets/styles.h"
#include "pdftools/natural_sort.h"
#include "document/supported_files.h"
#include "widgets/pdf_viewer.h"

#include <QMessageBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QUrl>

bool MainWindow::refuse_while_running()
{
    if (!batch->isRunning())
        return false;
    QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("批量重命名进行中，请先停止后再修改文件列表"));
    return true;
}

void MainWindow::add_paths(const QStringList& paths)
{
    // A set keeps adding a folder of thousands of files linear.
    QSet<QString> listed(workspace->files().cbegin(), workspace->files().cend());
    QStringList added;
    for (const QString& path : paths) {
        const QString normalized = normalized_path(path);
        // A folder named like a document is no document (renaming it would move a whole tree).
        if (is_supported_file(normalized) && !listed.contains(normalized) && !QFileInfo(normalized).isDir()) {
            added.append(normalized);
            listed.insert(normalized);
        }
    }
    workspace->appendFiles(added);
}

namespace {
void add_tail(MainWindow& w, bool open_first)
{
    w._sort_file_list();
    w.update_batch_button(!w.workspace->files().isEmpty());
    w.update_file_count();
    if (open_first && w.workspace->documentPath().isEmpty() && !w.workspace->files().isEmpty())
        w.load_pdf(w.workspace->files().first());
}
}  // namespace

void MainWindow::add_files()
{
    if (refuse_while_running())
        return;
    const QStringList picked = QFileDialog::getOpenFileNames(
        this, QStringLiteral("选择PDF和图片文件"), settings::get_string(config, "last_folder"),
        QStringLiteral("PDF和图片文件 (*.pdf *.jpg *.jpeg *.png *.bmp *.tiff *.tif *.gif);;PDF文件 (*.pdf);;"
                       "图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.tif *.gif);;所有文件 (*.*)"));
    if (picked.isEmpty())
        return;
    config["last_folder"] = QFileInfo(picked.first()).absolutePath().toStdString();
    save_config();
    add_paths(picked);
    add_tail(*this, true);
}

void MainWindow::add_folder()
{
    if (refuse_while_running())
        return;
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择文件夹"), settings::get_string(config, "last_folder"),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    const QString absolute = QDir(folder).absolutePath();
    config["last_folder"] = absolute.toStdString();
    save_config();
    add_paths(supported_entries_of_folder(absolute));
    add_tail(*this, true);
}

void MainWindow::add_start_paths(const QStringList& paths)
{
    // Files and folders handed over by the desktop's "open with" or a launcher.
    QStringList expanded;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir())
            expanded += supported_entries_of_folder(QDir(path).absolutePath());
        else
            expanded.append(QFileInfo(path).absoluteFilePath());
    }
    add_paths(expanded);
    add_tail(*this, true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (refuse_while_running())
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    add_paths(paths);
    add_tail(*this, false);
}

void MainWindow::_sort_file_list()
{
    workspace->sortFiles();
    refill_file_list();
}

void MainWindow::refill_file_list()
{
    file_list->clear();
    for (const QString& path : workspace->files())
        file_list->addItem(QFileInfo(path).fileName());
}

void MainWindow::finish_list_tool()
{
    if (progress_bar)
        progress_bar->hide();
    refill_file_list();
    update_file_count();
    if (!workspace->documentPath().isEmpty() && !workspace->files().contains(workspace->documentPath())) {
        workspace->clearPreview();
        if (!workspace->files().isEmpty())
            load_pdf(workspace->files().first());
        else
            close_document();
    }
}

void MainWindow::delete_selected_files()
{
    if (refuse_while_running())
        return;
    QList<int> rows;
    for (QListWidgetItem* item : file_list->selectedItems())
        rows.append(file_list->row(item));
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        if (row < 0 || row >= workspace->files().size())
            continue;
        workspace->removeFileAt(row);
        delete file_list->takeItem(row);
    }
    btn_batch_rename->setEnabled(!workspace->files().isEmpty());
    update_file_count();
    if (workspace->files().isEmpty())
        close_document();
}

void MainWindow::clear_files()
{
    if (refuse_while_running())
        return;
    workspace->setFiles({});
    file_list->clear();
    close_document();
    btn_batch_rename->setEnabled(false);
    update_file_count();
}

void MainWindow::update_file_count()
{
    const int count = file_list->count();
    file_group->setTitle(count > 0 ? QStringLiteral("PDF文件列表 (%1)").arg(count) : QStringLiteral("PDF文件列表"));
}

void MainWindow::update_batch_button(bool enabled)
{
    btn_batch_rename->setEnabled(enabled);
    btn_batch_rename->setStyleSheet(enabled ? batch_button_style(QStringLiteral("#4CAF50"))
                                            : batch_button_style(QStringLiteral("#999999"), QStringLiteral("#cccccc")));
}

void MainWindow::open_selected_file_folder()
{
    const QList<QListWidgetItem*> selected = file_list->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = file_list->row(selected.first());
    if (row < 0 || row >= workspace->files().size())
        return;
    const QString path = QFileInfo(workspace->files()[row]).absoluteFilePath();
    console_line(QStringLiteral("打开文件夹: %1").arg(QFileInfo(path).absolutePath()));
    try {
        reveal_in_file_manager(path);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("无法打开文件夹: %1").arg(QString::fromUtf8(e.what())));
    }
}
