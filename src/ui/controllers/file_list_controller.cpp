/*
 * Fills and empties the workspace's file list from dialogs, dropped files and start paths, and
 * opens or closes the document to match. The adding methods share two steps: addPaths() filters
 * and appends, then finishAdding() sorts, updates the batch panel and may open the first file.
 * Requests from the user that change the list are refused while a run is going on, because the run
 * works on the same workspace.
 */
#include "controllers/file_list_controller.h"

#include "base/console.h"
#include "base/settings_store.h"
#include "controllers/document_controller.h"
#include "controllers/run_guard.h"
#include "document/supported_files.h"
#include "panels/batch_panel.h"
#include "panels/file_list_panel.h"
#include "platform/shell_ops.h"
#include "workspace.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <exception>

FileListController::FileListController(Workspace* workspace, Parts parts, QWidget* window)
    : QObject(window), m_workspace(workspace), m_parts(parts), m_window(window)
{
    FileListPanel* list = parts.list;
    connect(list, &FileListPanel::addFilesRequested, this, &FileListController::addFiles);
    connect(list, &FileListPanel::addFolderRequested, this, &FileListController::addFolder);
    connect(list, &FileListPanel::clearRequested, this, &FileListController::clear);
    connect(list, &FileListPanel::deleteSelectedRequested, this, &FileListController::deleteSelected);
    connect(list, &FileListPanel::openFolderRequested, this, &FileListController::openSelectedFolder);
    connect(list, &FileListPanel::fileActivated, parts.documents, &DocumentController::open);
}

// Appends in the order given; the caller must follow with finishAdding() to sort the list. Paths
// are compared in normalized form, and each accepted one joins the set at once, so a file named
// twice in `paths` is added once. The directory test stands last because it has to ask the file
// system.
void FileListController::addPaths(const QStringList& paths)
{
    // A set keeps adding a folder of thousands of files linear.
    QSet<QString> listed(m_workspace->files().cbegin(), m_workspace->files().cend());
    QStringList added;
    for (const QString& path : paths) {
        const QString normalized = normalized_path(path);
        // A folder named like a document is no document (renaming it would move a whole tree).
        if (is_supported_file(normalized) && !listed.contains(normalized) && !QFileInfo(normalized).isDir()) {
            added.append(normalized);
            listed.insert(normalized);
        }
    }
    m_workspace->appendFiles(added);
}

// Sorting comes first, so the file opened is the first one the user sees in the list. A document
// already open is never replaced.
void FileListController::finishAdding(bool openFirst)
{
    m_workspace->sortFiles();
    m_parts.batchPanel->setFilesPresent(!m_workspace->files().isEmpty());
    if (openFirst && m_workspace->documentPath().isEmpty() && !m_workspace->files().isEmpty())
        m_parts.documents->load(m_workspace->files().first());
}

void FileListController::addFiles()
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    // A reference into the store: store_last_folder() changes the settings in place, and save()
    // then writes them. After a cancelled dialog nothing is changed or saved.
    Json& config = m_parts.settings->values();
    const QStringList picked
        = QFileDialog::getOpenFileNames(m_window, QStringLiteral("选择PDF和图片文件"), settings::last_folder(config),
            QStringLiteral("PDF和图片文件 (*.pdf *.jpg *.jpeg *.png *.bmp *.tiff *.tif *.gif);;PDF文件 (*.pdf);;"
                           "图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.tif *.gif);;所有文件 (*.*)"));
    if (picked.isEmpty())
        return;
    settings::store_last_folder(config, QFileInfo(picked.first()).absolutePath());
    m_parts.settings->save();
    addPaths(picked);
    finishAdding(true);
}

void FileListController::addFolder()
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    Json& config = m_parts.settings->values();
    const QString folder = QFileDialog::getExistingDirectory(m_window, QStringLiteral("选择文件夹"),
        settings::last_folder(config), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    const QString absolute = QDir(folder).absolutePath();
    settings::store_last_folder(config, absolute);
    m_parts.settings->save();
    addPaths(supported_entries_of_folder(absolute));
    finishAdding(true);
}

// Folders are expanded to the supported entries they hold, and relative file paths are made
// absolute against the current directory. There is no check for a running batch here, unlike in
// the other adding methods.
void FileListController::addStartPaths(const QStringList& paths)
{
    // Files and folders handed over by the desktop's "open with" or a launcher.
    QStringList expanded;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir())
            expanded += supported_entries_of_folder(QDir(path).absolutePath());
        else
            expanded.append(QFileInfo(path).absoluteFilePath());
    }
    addPaths(expanded);
    finishAdding(true);
}

// Opens no document, even when none is open. A folder among the paths is not expanded as in
// addStartPaths(); addPaths() leaves it out.
void FileListController::addDropped(const QStringList& paths)
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    addPaths(paths);
    finishAdding(false);
}

void FileListController::deleteSelected()
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    // Rows are turned into paths before anything is removed, since each removal shifts the rows
    // below it: with rows 1 and 2 selected, taking out row 1 first would leave another file at row
    // 2.
    QStringList paths;
    for (int row : m_parts.list->selectedRows())
        if (row >= 0 && row < m_workspace->files().size())
            paths.append(m_workspace->files()[row]);
    if (paths.isEmpty())
        return;
    m_workspace->removeFiles(paths);
    m_parts.batchPanel->startButton()->setEnabled(!m_workspace->files().isEmpty());
    if (m_workspace->files().isEmpty())
        m_parts.documents->close();
}

// The list is emptied before the document is closed, and the start button is disabled because
// there is nothing left to run on.
void FileListController::clear()
{
    if (refuseWhileRunning(*m_workspace, m_window))
        return;
    m_workspace->setFiles({});
    m_parts.documents->close();
    m_parts.batchPanel->startButton()->setEnabled(false);
    // The last run's failed files and their link belong to the files just cleared.
    m_workspace->clearFailures();
    emit statusShown(QStringLiteral("状态: 就绪"));
}

// Only the first of the selected rows is used, and its number is checked against the workspace's
// list, which it indexes. A failure to open the file manager arrives as an exception and is shown
// as a warning.
void FileListController::openSelectedFolder()
{
    const QList<int> rows = m_parts.list->selectedRows();
    if (rows.isEmpty())
        return;
    const int row = rows.first();
    if (row < 0 || row >= m_workspace->files().size())
        return;
    const QString path = QFileInfo(m_workspace->files()[row]).absoluteFilePath();
    console_line(QStringLiteral("打开文件夹: %1").arg(QFileInfo(path).absolutePath()));
    try {
        revealInFileManager(path);
    } catch (const std::exception& e) {
        QMessageBox::warning(
            m_window, QStringLiteral("提示"), QStringLiteral("无法打开文件夹: %1").arg(QString::fromUtf8(e.what())));
    }
}
