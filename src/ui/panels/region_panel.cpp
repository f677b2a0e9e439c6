#include "panels/region_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

RegionPanel::RegionPanel(QWidget* parent) : QGroupBox(QStringLiteral("选区管理（可排序、可命名）"), parent)
{
    m_layout = new QVBoxLayout(this);
    auto* listRow = new QHBoxLayout();
    m_list = new QListWidget(this);
    m_list->setMaximumHeight(100);
    m_list->setAccessibleName(title());
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { emit renameRequested(); });
    connect(m_list, &QListWidget::currentRowChanged, this, &RegionPanel::currentRowChanged);
    connect(m_list, &QWidget::customContextMenuRequested, this, &RegionPanel::showListMenu);
    listRow->addWidget(m_list);
    auto* listButtons = new QVBoxLayout();
    auto* up = new QPushButton(QStringLiteral("上移"), this);
    auto* down = new QPushButton(QStringLiteral("下移"), this);
    auto* remove = new QPushButton(QStringLiteral("删除"), this);
    auto* rename = new QPushButton(QStringLiteral("命名"), this);
    connect(up, &QPushButton::clicked, this, &RegionPanel::moveUpRequested);
    connect(down, &QPushButton::clicked, this, &RegionPanel::moveDownRequested);
    connect(remove, &QPushButton::clicked, this, &RegionPanel::deleteRequested);
    connect(rename, &QPushButton::clicked, this, &RegionPanel::renameRequested);
    for (QPushButton* b : {up, down, remove, rename}) {
        b->setMaximumWidth(60);
        listButtons->addWidget(b);
    }
    listButtons->addStretch();
    listRow->addLayout(listButtons);
    m_layout->addLayout(listRow);

    auto* clear = new QPushButton(QStringLiteral("清除所有选区"), this);
    connect(clear, &QPushButton::clicked, this, &RegionPanel::clearRequested);
    m_layout->addWidget(clear);

    auto* previewLabel = new QLabel(QStringLiteral("提取内容预览:"), this);
    m_layout->addWidget(previewLabel);
    m_preview = new QTextEdit(this);
    previewLabel->setBuddy(m_preview);
    m_preview->setReadOnly(true);
    m_preview->setAccessibleName(QStringLiteral("提取内容预览"));
    m_preview->setPlaceholderText(QStringLiteral("请在右侧PDF或图片上框选区域"));
    m_preview->setMinimumHeight(80);
    m_preview->setMaximumHeight(120);
    m_preview->setLineWrapMode(QTextEdit::NoWrap);
    m_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_preview->setAlignment(Qt::AlignLeft);
    m_preview->setContextMenuPolicy(Qt::CustomContextMenu);
    m_preview->installEventFilter(this);
    connect(m_preview, &QWidget::customContextMenuRequested, this, &RegionPanel::showPreviewMenu);
    m_layout->addWidget(m_preview);
}

void RegionPanel::showRegions(const QList<SelectionRegion>& regions)
{
    const int row = m_list->currentRow();
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (int i = 0; i < regions.size(); ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("%1. %2").arg(i + 1).arg(regions[i].name));
        item->setData(Qt::UserRole, i);
        m_list->addItem(item);
    }
    if (row >= 0 && row < m_list->count())
        m_list->setCurrentRow(row);
}

int RegionPanel::currentRow() const
{
    return m_list->currentRow();
}

void RegionPanel::setCurrentRow(int row)
{
    m_list->setCurrentRow(row);
}

void RegionPanel::showPreview(const QString& text, bool selected)
{
    m_preview->setPlainText(text);
    if (selected)
        m_preview->selectAll();
}

void RegionPanel::clearPreview()
{
    m_preview->clear();
}

void RegionPanel::addOptions(QWidget* options)
{
    m_layout->addWidget(options);
}

bool RegionPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_preview) {
        if (event->type() == QEvent::ContextMenu) {
            const QTextCursor cursor = m_preview->textCursor();
            m_savedSelectionStart = cursor.selectionStart();
            m_savedSelectionEnd = cursor.selectionEnd();
            m_menuShowing = true;
        } else if (event->type() == QEvent::MouseButtonPress && m_menuShowing) {
            if (m_savedSelectionStart >= 0 && m_savedSelectionEnd >= 0) {
                QTextCursor cursor = m_preview->textCursor();
                const auto length = int(m_preview->toPlainText().size());
                cursor.setPosition(std::min(m_savedSelectionStart, length));
                cursor.setPosition(std::min(m_savedSelectionEnd, length), QTextCursor::KeepAnchor);
                m_preview->setTextCursor(cursor);
            }
            m_menuShowing = false;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void RegionPanel::showListMenu(const QPoint& position)
{
    if (!m_list->itemAt(position))
        return;
    QMenu menu(this);
    QAction* rename = menu.addAction(QStringLiteral("重命名"));
    QAction* remove = menu.addAction(QStringLiteral("删除"));
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("清空所有"));
    QAction* chosen = menu.exec(m_list->mapToGlobal(position));
    if (chosen == rename)
        emit renameRequested();
    else if (chosen == remove)
        emit deleteRequested();
    else if (chosen == clear)
        emit clearRequested();
}

void RegionPanel::showPreviewMenu(const QPoint& position)
{
    if (!m_preview->textCursor().hasSelection())
        m_preview->selectAll();
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("复制"));
    QAction* selectAll = menu.addAction(QStringLiteral("全选"));
    menu.addSeparator();
    QAction* clear = menu.addAction(QStringLiteral("清空"));
    QAction* chosen = menu.exec(m_preview->mapToGlobal(position));
    if (chosen == copy)
        m_preview->copy();
    else if (chosen == selectAll)
        m_preview->selectAll();
    else if (chosen == clear)
        m_preview->clear();
}
