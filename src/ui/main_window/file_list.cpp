/*
 * Fills the workspace's file list from dialogs, start paths and drops, and takes entries out
 * again. The adding methods here gather paths by their own route, then call addPaths to filter
 * them and addTail to sort, update the batch button and perhaps open a document. Dialog, drop,
 * delete and clear actions first ask refuseWhileRunning, so a running batch keeps the list it
 * started with. The workspace holds the list and the open document's path; the panel supplies the
 * selected rows.
 */
#include "widgets/common_ui.h"
#include "base/console.h"
#include "main_window.h"
#include "controllers/batch_controller.h"
#include "platform/shell_ops.h"
#include "widgets/styles.h"
#include "pdftools/natural_sort.h"
#include "document/supported_files.h"
#include "panels/file_list_panel.h"
#include "widgets/pdf_viewer.h"

#include <QMessageBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QUrl>

bool MainWindow::refuseWhileRunning()
{
    // True means the user has been told and the caller must return at once; callers ask before
    // they open a dialog or touch the list.
    if (!batch->isRunning())
        return false;
    QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("批量重命名进行中，请先停止后再修改文件列表"));
    return true;
}

void MainWindow::addPaths(const QStringList& paths)
{
    // A set keeps adding a folder of thousands of files linear.
    QSet<QString> listed(workspace->files().cbegin(), workspace->files().cend());
    QStringList added;
    for (const QString& path : paths) {
        const QString normalized = normalized_path(path);
        // A folder named like a document is no document (renaming it would move a whole tree).
        if (is_supported_file(normalized) && !listed.contains(normalized) && !QFileInfo(normalized).isDir()) {
            added.append(normalized);
            // Recording the path at once also catches repeats within one call: if the same file
            // comes twice in paths, the second is already in listed and is skipped.
            listed.insert(normalized);
        }
    }
    workspace->appendFiles(added);
}

namespace {
void addTail(MainWindow& w, bool open_first)
{
    // Sorting comes before the open below, so first() is the top of the sorted list and not the
    // file that was picked first.
    w.workspace->sortFiles();
    w.updateBatchButton(!w.workspace->files().isEmpty());
    // A document that is already open stays open; adding files never replaces it here.
    if (open_first && w.workspace->documentPath().isEmpty() && !w.workspace->files().isEmpty())
        w.loadDocument(w.workspace->files().first());
}
}  // namespace

void MainWindow::addFiles()
{
    if (refuseWhileRunning())
        return;
    // The "all files" filter lets the user pick other types too; addPaths drops those later.
    const QStringList picked = QFileDialog::getOpenFileNames(
        this, QStringLiteral("选择PDF和图片文件"), settings::get_string(config, "last_folder"),
        QStringLiteral("PDF和图片文件 (*.pdf *.jpg *.jpeg *.png *.bmp *.tiff *.tif *.gif);;PDF文件 (*.pdf);;"
                       "图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.tif *.gif);;所有文件 (*.*)"));
    if (picked.isEmpty())
        return;
    // The folder is remembered as soon as something is picked, even if addPaths then accepts none
    // of it.
    config["last_folder"] = QFileInfo(picked.first()).absolutePath().toStdString();
    saveConfig();
    addPaths(picked);
    addTail(*this, true);
}

void MainWindow::addFolder()
{
    if (refuseWhileRunning())
        return;
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择文件夹"), settings::get_string(config, "last_folder"),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    const QString absolute = QDir(folder).absolutePath();
    config["last_folder"] = absolute.toStdString();
    saveConfig();
    addPaths(supported_entries_of_folder(absolute));
    addTail(*this, true);
}

void MainWindow::addStartPaths(const QStringList& paths)
{
    // Files and folders handed over by the desktop's "open with" or a launcher.
    QStringList expanded;
    for (const QString& path : paths) {
        // A folder is replaced by its supported entries here, because addPaths itself rejects
        // folders.
        if (QFileInfo(path).isDir())
            expanded += supported_entries_of_folder(QDir(path).absolutePath());
        else
            expanded.append(QFileInfo(path).absoluteFilePath());
    }
    addPaths(expanded);
    addTail(*this, true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // This accepts web links as well, since it only asks for URLs; dropEvent keeps the local files
    // among them.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (refuseWhileRunning())
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    addPaths(paths);
    // Unlike the dialogs, a drop passes false and so only extends the list, without opening a
    // document.
    addTail(*this, false);
}

void MainWindow::refillFileList()
{
    m_fileListPanel->refresh();
}

void MainWindow::finishListTool()
{
    if (progressBar)
        progressBar->hide();
    // The list tool may have taken the open document off the list. Then its preview is cleared and
    // the first remaining file is loaded, or the view is closed if none is left.
    if (!workspace->documentPath().isEmpty() && !workspace->files().contains(workspace->documentPath())) {
        workspace->clearPreview();
        if (!workspace->files().isEmpty())
            loadDocument(workspace->files().first());
        else
            closeDocument();
    }
}

void MainWindow::deleteSelectedFiles()
{
    if (refuseWhileRunning())
        return;
    // Rows are turned into paths before anything is removed, because removing entries would shift
    // the row numbers still to be read. Rows outside the list are skipped.
    QStringList paths;
    for (int row : m_fileListPanel->selectedRows())
        if (row >= 0 && row < workspace->files().size())
            paths.append(workspace->files()[row]);
    if (paths.isEmpty())
        return;
    workspace->removeFiles(paths);
    batchButton->setEnabled(!workspace->files().isEmpty());
    if (workspace->files().isEmpty())
        closeDocument();
}

void MainWindow::clearFiles()
{
    if (refuseWhileRunning())
        return;
    workspace->setFiles({});
    closeDocument();
    batchButton->setEnabled(false);
}

void MainWindow::updateFileCount()
{
    m_fileListPanel->refresh();
}

void MainWindow::updateBatchButton(bool enabled)
{
    // The enabled state and the colours change together: green when usable, greys when not.
    batchButton->setEnabled(enabled);
    batchButton->setStyleSheet(enabled ? batchButtonStyle(QStringLiteral("#4CAF50"))
                                            : batchButtonStyle(QStringLiteral("#999999"), QStringLiteral("#cccccc")));
}

void MainWindow::openSelectedFileFolder()
{
    const QList<int> rows = m_fileListPanel->selectedRows();
    if (rows.isEmpty())
        return;
    // With several rows selected, only the first one in the list returned by the panel is shown.
    const int row = rows.first();
    if (row < 0 || row >= workspace->files().size())
        return;
    const QString path = QFileInfo(workspace->files()[row]).absoluteFilePath();
    console_line(QStringLiteral("打开文件夹: %1").arg(QFileInfo(path).absolutePath()));
    // A failure is reported here because an exception must not leave a slot and pass through Qt's
    // event loop.
    try {
        revealInFileManager(path);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QStringLiteral("提示"), QStringLiteral("无法打开文件夹: %1").arg(QString::fromUtf8(e.what())));
    }
}
