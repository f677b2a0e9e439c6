#pragma once
// The "PDF文件列表" box: the listed files of the workspace, their count, and the buttons,
// menu and keys that ask for changes of the list. The window carries the requests out.
#include <QGroupBox>
#include <QList>
#include <QStringList>

class QListWidget;
class Workspace;

class FileListPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit FileListPanel(Workspace* workspace, QWidget* parent = nullptr);

    // Shows the workspace's files now (it also follows their change signal).
    void refresh();
    // Rows of the selected entries, in list order.
    QList<int> selectedRows() const;

signals:
    void addFilesRequested();
    void addFolderRequested();
    void splitRequested();
    void mergeRequested();
    void clearRequested();
    void deleteSelectedRequested();
    // Reveal the first selected file in the file manager.
    void openFolderRequested();
    void fileActivated(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRenamed(qsizetype row);
    void showContextMenu(const QPoint& position);

    Workspace* m_workspace = nullptr;
    QListWidget* m_list = nullptr;
    // The paths behind the rows as last shown.
    QStringList m_shown;
};
