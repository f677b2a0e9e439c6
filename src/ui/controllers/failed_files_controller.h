#pragma once
// The files a run could not name: their dialog, copying their paths, and renaming them to
// a numbered series ("失败文件改名区隔").
#include <QObject>

class QDialog;
class Workspace;

class FailedFilesController : public QObject {
    Q_OBJECT
public:
    // Toasts and messages appear over `window`.
    // The series' journal goes to `logDir`.
    FailedFilesController(Workspace* workspace, QString logDir, QWidget* window);

    // The dialog of the failed files (the summary's links open it).
    void showDialog();
    // Renames every failed file that still exists to the series; closes `dialog` if given.
    void renameAll(QDialog* dialog = nullptr);
    // Their paths, one per line, to the clipboard.
    void copyPaths();

private:
    Workspace* m_workspace;
    QString m_logDir;
    QWidget* m_window;
};
