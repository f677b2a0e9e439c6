#include "main_window.h"
#include "widgets/styles.h"
#include "naming/naming_settings.h"
#include "panels/file_list_panel.h"
#include "panels/region_panel.h"
#include "panels/template_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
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
    selection_list = m_regionPanel->regionList();
    extract_preview = m_regionPanel->preview();
    connect(m_regionPanel, &RegionPanel::currentRowChanged, this, [this](int) { on_selection_list_changed(); });
    connect(m_regionPanel, &RegionPanel::renameRequested, this, &MainWindow::rename_selection);
    connect(m_regionPanel, &RegionPanel::moveUpRequested, this, &MainWindow::move_selection_up);
    connect(m_regionPanel, &RegionPanel::moveDownRequested, this, &MainWindow::move_selection_down);
    connect(m_regionPanel, &RegionPanel::deleteRequested, this, &MainWindow::delete_selection);
    connect(m_regionPanel, &RegionPanel::clearRequested, this, &MainWindow::clear_all_selections);
    auto* region_group = new QWidget(m_regionPanel);

    POSTPROCESS_TOOLTIP = QStringLiteral(
        "图号特征说明：\n1.优先匹配字母+数字+-三种元素同时存在ABC-123-X；\n2.次选字母+数字两种元素同时存在ABC123；\n"
        "3.数字配连接符123-456、5.2-5.3。");
    RULE_TOOLTIP = QStringLiteral(
        "1.最多三条规则 仅有一条时 所有选区共用规则1；\n2.当规则数量大于1时，规则与选区按从上到下顺序一一对应套用，\n"
        "  此模式下选区不允许多于规则数，规则多于选区的条目自动不生效；\n3.增加的规则必须输入内容，否则必须删除。");
    PREFIX_STAR_TOOLTIP = QStringLiteral(
        "1.前、后缀可以填写*号占位符，一个*代表一个字，如前缀写中国**，\n"
        "  后缀写*民，这样组合就是中国**+目标内容+*民，此模式会自动禁止勾选含缀；\n"
        "2.前缀中的*号左边必须有固定字，比如中国**，后缀中的*号右边必须有固定字，\n"
        "  比如*民，此法适用靠近目标内容字识别易错，远离的字却能固定正确的工况（比如中国、民）。");

    unified_rules_container = new QVBoxLayout(region_group);
    unified_rules_container->setSpacing(4);
    unified_rules_container->setContentsMargins(0, 0, 0, 0);

    auto* option_row = new QHBoxLayout();
    option_row->setSpacing(4);
    auto* postprocess_pack = new QHBoxLayout();
    postprocess_pack->setSpacing(2);
    postprocess_checkbox = new QCheckBox(QStringLiteral("图号特征"), region_group);
    postprocess_checkbox->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    QPushButton* postprocess_help = _create_help_btn(POSTPROCESS_TOOLTIP);
    postprocess_help->setObjectName(QStringLiteral("postprocess_help"));
    postprocess_pack->addWidget(postprocess_checkbox);
    postprocess_pack->addWidget(postprocess_help);
    option_row->addLayout(postprocess_pack);
    option_row->addSpacing(120);
    show_per_line_checkbox = new QCheckBox(QStringLiteral("选区显逐行"), region_group);
    option_row->addWidget(show_per_line_checkbox);
    option_row->addStretch();
    unified_rules_container->addLayout(option_row);

    // Restoring the options must neither save nor refresh: connect after setting.
    const NamingOptions stored = restore_naming_options(config);
    postprocess_checkbox->setChecked(stored.postprocess);
    show_per_line_checkbox->setChecked(stored.per_line);
    connect(postprocess_checkbox, &QCheckBox::stateChanged, this, [this](int) { on_postprocess_changed(); });
    connect(show_per_line_checkbox, &QCheckBox::stateChanged, this, [this](int) { on_show_per_line_changed(); });

    _create_feature_rule(1);

    auto* separator_row = new QHBoxLayout();
    separator_row->setSpacing(4);
    auto* separator_label = new QLabel(QStringLiteral("分隔符:"), region_group);
    separator_row->addWidget(separator_label);
    separator_edit = new QLineEdit(region_group);
    separator_label->setBuddy(separator_edit);
    separator_edit->setMaximumWidth(100);
    separator_edit->setAccessibleName(QStringLiteral("分隔符"));
    separator_edit->setPlaceholderText(QStringLiteral("可输入空格"));
    separator_edit->setContextMenuPolicy(Qt::CustomContextMenu);
    separator_edit->setText(stored.separator);
    connect(separator_edit, &QLineEdit::textChanged, this, [this](const QString&) { on_separator_changed(); });
    connect(separator_edit, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { _show_lineedit_chinese_menu(separator_edit, pos); });
    separator_row->addWidget(separator_edit);
    const struct { const char* text; const char* value; int width; } sep_buttons[] = {
        {"空格", " ", 50}, {"_", "_", 40}, {"-", "-", 40}};
    for (const auto& sb : sep_buttons) {
        auto* b = new QPushButton(QString::fromUtf8(sb.text), region_group);
        b->setMaximumWidth(sb.width);
        const QString value = QString::fromUtf8(sb.value);
        connect(b, &QPushButton::clicked, this, [this, value] {
            separator_edit->setText(value);
            update_preview_from_cache();
        });
        separator_row->addWidget(b);
    }
    separator_row->addStretch();
    unified_rules_container->addLayout(separator_row);
    m_regionPanel->addOptions(region_group);
    left_layout->addWidget(m_regionPanel);

    // Templates
    m_templateBar = new TemplateBar(panel);
    connect(m_templateBar, &TemplateBar::saveRequested, this, &MainWindow::save_template);
    connect(m_templateBar, &TemplateBar::loadRequested, this, &MainWindow::load_template_dialog);
    connect(m_templateBar, &TemplateBar::folderRequested, this, &MainWindow::select_templates_dir);
    left_layout->addWidget(m_templateBar);

    // Clean-up
    auto* rename_group = new QGroupBox(QStringLiteral("重命名设置"), panel);
    auto* rename_layout = new QHBoxLayout(rename_group);
    auto* cleanup_label = new QLabel(QStringLiteral("文本清理:"), rename_group);
    rename_layout->addWidget(cleanup_label);
    cleanup_combo = new QComboBox(rename_group);
    // Some screen readers name a drop-down by its entry and take the label from this link.
    cleanup_label->setBuddy(cleanup_combo);
    cleanup_combo->setAccessibleName(QStringLiteral("文本清理"));
    cleanup_combo->addItems({QStringLiteral("保留原始文本"), QStringLiteral("仅保留字母数字中文"), QStringLiteral("仅保留数字"),
                             QStringLiteral("移除汉字"), QStringLiteral("移除空格换行")});
    cleanup_combo->setCurrentIndex(stored.cleanup_mode);
    connect(cleanup_combo, &QComboBox::activated, this, [this](int) { on_cleanup_changed(); });
    rename_layout->addWidget(cleanup_combo);
    left_layout->addWidget(rename_group);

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
    return panel;
}
