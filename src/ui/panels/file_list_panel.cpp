/*
 * Shows the workspace's files as a list of bare file names and turns clicks, keys and menu choices
 * into signals. The workspace owns the paths; m_shown holds a copy of them as last drawn, which
 * lets a refresh touch just the rows that differ. Row numbers are the link between the list and
 * the workspace, so entries must stay in the workspace's order. Changes come back through
 * filesChanged and fileRenamed, and the panel never edits the files list itself.
 */
#include "panels/file_list_panel.h"

#include "widgets/styles.h"

#include "workspace.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
QPushButton* compactButton(const QString& text, QWidget* parent)
{
    auto* btn = new QPushButton(text, parent);
    btn->setStyleSheet(compactButtonStyle());
    return btn;
}
}  // namespace

FileListPanel::FileListPanel(Workspace* workspace, QWidget* parent)
    : QGroupBox(QStringLiteral("PDF文件列表"), parent), m_workspace(workspace)
{
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setAcceptDrops(true);
    // Entries can't be dragged out or reordered, which would break the match between rows and
    // workspace files.
    m_list->setDragDropMode(QAbstractItemView::DropOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list has the keyboard focus, so its Delete key reaches the panel through eventFilter.
    m_list->installEventFilter(this);
    // Screen readers would otherwise name every input after its group box.
    m_list->setAccessibleName(QStringLiteral("PDF文件列表"));
    connect(m_list, &QListWidget::itemClicked, this, [this] {
        const int row = m_list->currentRow();
        // The row is checked against the workspace as well, since it's used to index the
        // workspace's files and not the list.
        if (row >= 0 && row < m_workspace->files().size())
            emit fileActivated(m_workspace->files()[row]);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &FileListPanel::showContextMenu);
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout();
    QPushButton* addFiles = compactButton(QStringLiteral("加文件"), this);
    QPushButton* addFolder = compactButton(QStringLiteral("加文件夹"), this);
    QPushButton* split = compactButton(QStringLiteral("拆分"), this);
    split->setToolTip(QStringLiteral("将多页PDF拆分为单页文件"));
    QPushButton* merge = compactButton(QStringLiteral("合并"), this);
    merge->setToolTip(QStringLiteral("将同类文件按数字顺序合并"));
    QPushButton* clear = compactButton(QStringLiteral("清空"), this);
    connect(addFiles, &QPushButton::clicked, this, &FileListPanel::addFilesRequested);
    connect(addFolder, &QPushButton::clicked, this, &FileListPanel::addFolderRequested);
    connect(split, &QPushButton::clicked, this, &FileListPanel::splitRequested);
    connect(merge, &QPushButton::clicked, this, &FileListPanel::mergeRequested);
    connect(clear, &QPushButton::clicked, this, &FileListPanel::clearRequested);
    for (QPushButton* b : {addFiles, addFolder, split, merge, clear})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(m_workspace, &Workspace::filesChanged, this, &FileListPanel::refresh);
    connect(m_workspace, &Workspace::fileRenamed, this, &FileListPanel::showRenamed);
    // The signals report later changes only, so files already in the workspace are drawn here.
    refresh();
}

void FileListPanel::refresh()
{
    const QStringList& files = m_workspace->files();
    // Equal lengths mean the rows can be compared one by one. If the paths are a, b, c and become
    // a, x, c, just row 1 gets a new text. Any other length rebuilds the list, which drops the
    // selection.
    if (files.size() == m_shown.size()) {
        // A rename changes one row: keep the others, with their selection.
        for (qsizetype k = 0; k < files.size(); ++k)
            if (files[k] != m_shown[k])
                m_list->item(int(k))->setText(QFileInfo(files[k]).fileName());
    } else {
        m_list->clear();
        for (const QString& path : files)
            m_list->addItem(QFileInfo(path).fileName());
    }
    // Has to follow the comparison above, which needs the old paths.
    m_shown = files;
    const auto count = m_list->count();
    // The count stands in the title only when there is something to count.
    setTitle(count > 0 ? QStringLiteral("PDF文件列表 (%1)").arg(count) : QStringLiteral("PDF文件列表"));
}

void FileListPanel::showRenamed(qsizetype row)
{
    const QStringList& files = m_workspace->files();
    // If the panel's copy is out of step with the workspace, or the row is out of range, one row
    // can't be updated reliably and the full refresh takes over.
    if (m_shown.size() != files.size() || row < 0 || row >= files.size()) {
        refresh();
        return;
    }
    // One row changes; the others keep their text and selection.
    m_shown[row] = files.at(row);
    m_list->item(int(row))->setText(QFileInfo(files.at(row)).fileName());
}

QList<int> FileListPanel::selectedRows() const
{
    QList<int> rows;
    for (QListWidgetItem* item : m_list->selectedItems())
        rows.append(m_list->row(item));
    // The selected items aren't promised in list order: rows 4, 1, 3 are returned as 1, 3, 4.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool FileListPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Delete is ours; every other key keeps the list's own handling.
    if (watched == m_list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        emit deleteSelectedRequested();
        // Returning true consumes the key, so the list doesn't handle it too.
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

void FileListPanel::showContextMenu(const QPoint& position)
{
    // Empty space below the entries has no menu.
    if (!m_list->itemAt(position))
        return;
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("打开所在文件夹"));
    QAction* remove = menu.addAction(QStringLiteral("删除选中"));
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("清空列表"));
    // exec waits for the choice and returns null when the menu is dismissed, which matches none of
    // the actions, so nothing is emitted.
    QAction* chosen = menu.exec(m_list->mapToGlobal(position));
    if (chosen == open)
        emit openFolderRequested();
    else if (chosen == remove)
        emit deleteSelectedRequested();
    else if (chosen == clear)
        emit clearRequested();
}
