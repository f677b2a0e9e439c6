/*
 * Builds the left column of the window from top to bottom: file list, regions with naming options,
 * templates, clean-up box, batch button with progress bar, and the review and undo buttons. The
 * panels only send signals; the connections made here lead them to MainWindow methods, which do
 * the work. The workspace and config are handed to the panels that need them. Pointers to the
 * panels and buttons are kept in members, so this has to run before methods that use them, such as
 * updateBatchButton.
 */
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

QWidget* MainWindow::createLeftPanel()
{
    // The widgets created below get a parent inside this panel, and the panel belongs to the
    // window, so Qt deletes them all with it.
    auto* panel = new QWidget(this);
    leftLayout = new QVBoxLayout(panel);
    leftLayout->setSpacing(5);

    // Files
    m_fileListPanel = new FileListPanel(workspace, panel);
    connect(m_fileListPanel, &FileListPanel::addFilesRequested, this, &MainWindow::addFiles);
    connect(m_fileListPanel, &FileListPanel::addFolderRequested, this, &MainWindow::addFolder);
    connect(m_fileListPanel, &FileListPanel::splitRequested, this, &MainWindow::splitPdfs);
    connect(m_fileListPanel, &FileListPanel::mergeRequested, this, &MainWindow::mergePdfs);
    connect(m_fileListPanel, &FileListPanel::clearRequested, this, &MainWindow::clearFiles);
    connect(m_fileListPanel, &FileListPanel::deleteSelectedRequested, this, &MainWindow::deleteSelectedFiles);
    connect(m_fileListPanel, &FileListPanel::openFolderRequested, this, &MainWindow::openSelectedFileFolder);
    connect(m_fileListPanel, &FileListPanel::fileActivated, this, &MainWindow::openListedFile);
    leftLayout->addWidget(m_fileListPanel);

    // Regions, preview and naming options
    m_regionPanel = new RegionPanel(panel);
    connect(m_regionPanel, &RegionPanel::currentRowChanged, this, [this](int) { onSelectionListChanged(); });
    connect(m_regionPanel, &RegionPanel::renameRequested, this, &MainWindow::renameSelection);
    connect(m_regionPanel, &RegionPanel::moveUpRequested, this, &MainWindow::moveSelectionUp);
    connect(m_regionPanel, &RegionPanel::moveDownRequested, this, &MainWindow::moveSelectionDown);
    connect(m_regionPanel, &RegionPanel::deleteRequested, this, &MainWindow::deleteSelection);
    connect(m_regionPanel, &RegionPanel::clearRequested, this, &MainWindow::clearAllSelections);
    // The naming panel needs the region panel as its parent, so it is created second; addOptions
    // then places it there.
    m_namingPanel = new NamingPanel(config, this, m_regionPanel);
    // Saving and previewing are separate signals: an edit of the settings writes the config, a
    // change of options redraws the preview from texts already read.
    connect(m_namingPanel, &NamingPanel::settingsEdited, this, &MainWindow::saveConfig);
    connect(m_namingPanel, &NamingPanel::optionsChanged, this, &MainWindow::updatePreviewFromCache);
    // A new clean-up mode can be applied to cached texts without reading the document again. Only
    // when there are none yet is the text extracted first.
    connect(m_namingPanel, &NamingPanel::cleanupModeChanged, this, [this] {
        if (!workspace->previewTexts().isEmpty())
            updatePreviewFromCache();
        else
            extractAndPreview();
    });
    // Rules are loaded after the connections above, so that any signal sent during loading finds
    // its handler, and both panel members are already set when it does.
    m_namingPanel->loadRules();
    m_regionPanel->addOptions(m_namingPanel);
    leftLayout->addWidget(m_regionPanel);

    // Templates
    m_templateBar = new TemplateBar(panel);
    connect(m_templateBar, &TemplateBar::saveRequested, this, &MainWindow::saveTemplate);
    connect(m_templateBar, &TemplateBar::loadRequested, this, &MainWindow::loadTemplateDialog);
    connect(m_templateBar, &TemplateBar::folderRequested, this, &MainWindow::selectTemplatesDir);
    leftLayout->addWidget(m_templateBar);

    // The naming panel's clean-up box, below the templates; Tab reaches it there too.
    leftLayout->addWidget(m_namingPanel->cleanupBox());
    QWidget* last_template_input = m_templateBar;
    // The focus chain is a ring, so the walk stops at the first widget outside the template bar.
    // With a chain of bar, A, B, outside, last_template_input ends as B; if the bar had no
    // children it would stay the bar itself.
    for (QWidget* next = m_templateBar->nextInFocusChain(); m_templateBar->isAncestorOf(next); next = next->nextInFocusChain())
        last_template_input = next;
    // The box must already be in this panel's layout, since Qt only sets a tab order between
    // widgets of the same window.
    setTabOrder(last_template_input, m_namingPanel->cleanupCombo());

    leftLayout->addStretch();

    batchButton = new QPushButton(QStringLiteral("开始批量重命名"), panel);
    // The button starts disabled because no files are listed yet; updateBatchButton enables it
    // once there are some.
    batchButton->setEnabled(false);
    batchButton->setStyleSheet(batchButtonStyle(QStringLiteral("#4CAF50")));
    connect(batchButton, &QPushButton::clicked, this, &MainWindow::batchRename);
    leftLayout->addWidget(batchButton);

    progressBar = new QProgressBar(panel);
    // The style sheet below selects by this object name, so the two must be changed together.
    progressBar->setObjectName(QStringLiteral("btn_progress"));
    progressBar->setTextVisible(false);
    // The background is transparent and the filled part is white at 77 of 255, about 30 percent
    // opacity.
    progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar#btn_progress { border: none; background: transparent; border-radius: 4px; }"
        "QProgressBar#btn_progress::chunk { background-color: rgba(255, 255, 255, 77); border-radius: 4px; }"));
    // Hidden until a task needs it; finishListTool hides it again after a list tool.
    progressBar->hide();
    leftLayout->addWidget(progressBar);

    // The careful way: every new name on one table first; and the way back.
    auto* review_row = new QHBoxLayout();
    reviewButton = new QPushButton(QStringLiteral("预览并核对新名称"), panel);
    reviewButton->setStyleSheet(compactButtonStyle());
    reviewButton->setToolTip(QStringLiteral("先读取全部文件，在表格中核对、修改新名称，确认后再重命名"));
    // Disabled at the start, while the undo button is left enabled.
    reviewButton->setEnabled(false);
    connect(reviewButton, &QPushButton::clicked, this, &MainWindow::startReview);
    undoButton = new QPushButton(QStringLiteral("撤销上次重命名"), panel);
    undoButton->setStyleSheet(compactButtonStyle());
    undoButton->setToolTip(QStringLiteral("把上一次批量重命名改过的文件全部改回原名"));
    connect(undoButton, &QPushButton::clicked, this, &MainWindow::undoLastRun);
    review_row->addWidget(reviewButton);
    review_row->addWidget(undoButton);
    // The parent layout takes ownership of the row, which was created without a parent.
    leftLayout->addLayout(review_row);
    return panel;
}
