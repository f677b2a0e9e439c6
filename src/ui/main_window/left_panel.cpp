#include "main_window.h"
#include "widgets/styles.h"
#include "panels/file_list_panel.h"
#include "panels/naming_panel.h"
#include "panels/region_panel.h"
#include "panels/template_bar.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

QWidget* MainWindow::create_left_panel()
{
    auto* panel = new QWidget(this);
    left_layout = new QVBoxLayout(panel);
    left_layout->setSpacing(5);

    // Files
    m_fileListPanel = new FileListPanel(workspace, panel);
    connect(m_fileListPanel, &FileListPanel::addFilesRequested, this, &MainWindow::add_files);
    connect(m_fileListPanel, &FileListPanel::addFolderRequested, this, &MainWindow::add_folder);
    connect(m_fileListPanel, &FileListPanel::splitRequested, this, &MainWindow::split_pdfs);
    connect(m_fileListPanel, &FileListPanel::mergeRequested, this, &MainWindow::merge_pdfs);
    connect(m_fileListPanel, &FileListPanel::clearRequested, this, &MainWindow::clear_files);
    connect(m_fileListPanel, &FileListPanel::deleteSelectedRequested, this, &MainWindow::delete_selected_files);
    connect(m_fileListPanel, &FileListPanel::openFolderRequested, this, &MainWindow::open_selected_file_folder);
    connect(m_fileListPanel, &FileListPanel::fileActivated, this, &MainWindow::open_listed_file);
    left_layout->addWidget(m_fileListPanel);

    // Regions, preview and naming options
    m_regionPanel = new RegionPanel(panel);
    connect(m_regionPanel, &RegionPanel::currentRowChanged, this, [this](int) { on_selection_list_changed(); });
    connect(m_regionPanel, &RegionPanel::renameRequested, this, &MainWindow::rename_selection);
    connect(m_regionPanel, &RegionPanel::moveUpRequested, this, &MainWindow::move_selection_up);
    connect(m_regionPanel, &RegionPanel::moveDownRequested, this, &MainWindow::move_selection_down);
    connect(m_regionPanel, &RegionPanel::deleteRequested, this, &MainWindow::delete_selection);
    connect(m_regionPanel, &RegionPanel::clearRequested, this, &MainWindow::clear_all_selections);
    m_namingPanel = new NamingPanel(config, this, m_regionPanel);
    connect(m_namingPanel, &NamingPanel::settingsEdited, this, &MainWindow::save_config);
    connect(m_namingPanel, &NamingPanel::optionsChanged, this, &MainWindow::update_preview_from_cache);
    connect(m_namingPanel, &NamingPanel::cleanupModeChanged, this, [this] {
        if (!workspace->previewTexts().isEmpty())
            update_preview_from_cache();
        else
            extract_and_preview();
    });
    m_namingPanel->loadRules();
    m_regionPanel->addOptions(m_namingPanel);
    left_layout->addWidget(m_regionPanel);

    // Templates
    m_templateBar = new TemplateBar(panel);
    connect(m_templateBar, &TemplateBar::saveRequested, this, &MainWindow::save_template);
    connect(m_templateBar, &TemplateBar::loadRequested, this, &MainWindow::load_template_dialog);
    connect(m_templateBar, &TemplateBar::folderRequested, this, &MainWindow::select_templates_dir);
    left_layout->addWidget(m_templateBar);

    // The naming panel's clean-up box, below the templates; Tab reaches it there too.
    left_layout->addWidget(m_namingPanel->cleanupBox());
    QWidget* last_template_input = m_templateBar;
    for (QWidget* next = m_templateBar->nextInFocusChain(); m_templateBar->isAncestorOf(next); next = next->nextInFocusChain())
        last_template_input = next;
    setTabOrder(last_template_input, m_namingPanel->cleanupCombo());

    left_layout->addStretch();

    btn_batch_rename = new QPushButton(QStringLiteral("开始批量重命名"), panel);
    btn_batch_rename->setEnabled(false);
    btn_batch_rename->setStyleSheet(batch_button_style(QStringLiteral("#4CAF50")));
    connect(btn_batch_rename, &QPushButton::clicked, this, &MainWindow::batch_rename);
    left_layout->addWidget(btn_batch_rename);

    progress_bar = new QProgressBar(panel);
    progress_bar->setObjectName(QStringLiteral("btn_progress"));
    progress_bar->setTextVisible(false);
    progress_bar->setStyleSheet(QStringLiteral(
        "QProgressBar#btn_progress { border: none; background: transparent; border-radius: 4px; }"
        "QProgressBar#btn_progress::chunk { background-color: rgba(255, 255, 255, 77); border-radius: 4px; }"));
    progress_bar->hide();
    left_layout->addWidget(progress_bar);

    // The careful way: every new name on one table first; and the way back.
    auto* review_row = new QHBoxLayout();
    btn_review = new QPushButton(QStringLiteral("预览并核对新名称"), panel);
    btn_review->setStyleSheet(compact_button_style());
    btn_review->setToolTip(QStringLiteral("先读取全部文件，在表格中核对、修改新名称，确认后再重命名"));
    btn_review->setEnabled(false);
    connect(btn_review, &QPushButton::clicked, this, &MainWindow::start_review);
    btn_undo = new QPushButton(QStringLiteral("撤销上次重命名"), panel);
    btn_undo->setStyleSheet(compact_button_style());
    btn_undo->setToolTip(QStringLiteral("把上一次批量重命名改过的文件全部改回原名"));
    connect(btn_undo, &QPushButton::clicked, this, &MainWindow::undo_last_run);
    review_row->addWidget(btn_review);
    review_row->addWidget(btn_undo);
    left_layout->addLayout(review_row);
    return panel;
}
