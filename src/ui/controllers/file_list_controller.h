#pragma once
// The listed files: adding them (dialogs, folders, drops, the command line), removing them,
// and showing one in the file manager. While a batch run owns the list, changes are refused.
#include <QObject>
#include <QStringList>

class BatchPanel;
class DocumentController;
class FileListPanel;
class Workspace;
namespace settings {
class Store;
}

class FileListController : public QObject {
    Q_OBJECT
public:
    struct Parts {
        FileListPanel* list = nullptr;
        BatchPanel* batchPanel = nullptr;
        DocumentController* documents = nullptr;
        settings::Store* settings = nullptr;
    };
    FileListController(Workspace* workspace, Parts parts, QWidget* window);

    void addFiles();
    void addFolder();
    // Supported files among `paths` that are not listed yet, in the order given.
    void addPaths(const QStringList& paths);
    // Paths given on the command line: files, and the supported files of folders.
    void addStartPaths(const QStringList& paths);
    // Dropped on the window: files and folders as given, nothing opened.
    void addDropped(const QStringList& paths);
    void deleteSelected();
    void clear();
    void openSelectedFolder();

signals:
    // The status line's text after an action on the list (清空 leaves no old run's links).
    void statusShown(const QString& text);

private:
    // Sorts the list and, if nothing is open, opens the first file.
    void finishAdding(bool openFirst);

    Workspace* m_workspace;
    Parts m_parts;
    QWidget* m_window;
};
