/*
 * Builds the naming options, restores them from the settings and stores each change again. The
 * number pattern box, the per-line box and the rule editor exclude each other: switching one on
 * switches the other two off, and each one's own handler records that. settingsEdited tells that
 * stored settings changed, while optionsChanged and cleanupModeChanged tell that names may come
 * out differently. options() gathers the current state of all controls for the naming code. The
 * constructor's order matters, because values are restored before the handlers are connected.
 */
#include "panels/naming_panel.h"

#include "naming/naming_settings.h"
#include "panels/rule_editor.h"
#include "widgets/common_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString postprocessTooltip()
{
    return QStringLiteral(
        "图号特征说明：\n1.优先匹配字母+数字+-三种元素同时存在ABC-123-X；\n2.次选字母+数字两种元素同时存在ABC123；\n"
        "3.数字配连接符123-456、5.2-5.3。");
}
}  // namespace

NamingPanel::NamingPanel(nlohmann::ordered_json& config, QObject* helpWatcher, QWidget* parent)
    : QWidget(parent), m_config(config)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* optionRow = new QHBoxLayout();
    optionRow->setSpacing(4);
    auto* postprocessPack = new QHBoxLayout();
    postprocessPack->setSpacing(2);
    m_postprocess = new QCheckBox(QStringLiteral("图号特征"), this);
    m_postprocess->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    // The help button goes into the tab chain further down, so it's kept in a variable.
    QPushButton* postprocessHelp = makeHelpButton(postprocessTooltip(), helpWatcher, this);
    postprocessHelp->setObjectName(QStringLiteral("postprocess_help"));
    postprocessPack->addWidget(m_postprocess);
    postprocessPack->addWidget(postprocessHelp);
    optionRow->addLayout(postprocessPack);
    optionRow->addSpacing(120);
    m_perLine = new QCheckBox(QStringLiteral("选区显逐行"), this);
    optionRow->addWidget(m_perLine);
    optionRow->addStretch();
    layout->addLayout(optionRow);

    m_ruleEditor = new RuleEditor(config, helpWatcher, this);
    layout->addWidget(m_ruleEditor);

    auto* separatorRow = new QHBoxLayout();
    separatorRow->setSpacing(4);
    auto* separatorLabel = new QLabel(QStringLiteral("分隔符:"), this);
    separatorRow->addWidget(separatorLabel);
    m_separator = new QLineEdit(this);
    separatorLabel->setBuddy(m_separator);
    m_separator->setMaximumWidth(100);
    m_separator->setAccessibleName(QStringLiteral("分隔符"));
    m_separator->setPlaceholderText(QStringLiteral("可输入空格"));
    m_separator->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_separator, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { showLineeditChineseMenu(m_separator, pos); });
    separatorRow->addWidget(m_separator);
    const struct {
        const char* text;
        const char* value;
        int width;
    } separatorButtons[] = {{"空格", " ", 50}, {"_", "_", 40}, {"-", "-", 40}};
    // Collects the widgets in the order Tab should visit them; it differs from the order in which
    // they are created, since the help button comes after the separator buttons.
    QList<QWidget*> tabChain{m_perLine, m_separator};
    for (const auto& sb : separatorButtons) {
        auto* b = new QPushButton(QString::fromUtf8(sb.text), this);
        b->setMaximumWidth(sb.width);
        // The lambda keeps its own copy of the text, because the loop variable and the array are
        // gone by the time of a click.
        const QString value = QString::fromUtf8(sb.value);
        // setText emits textChanged only if the text differs. The explicit signal therefore makes
        // a click count even when the separator is already the chosen one.
        connect(b, &QPushButton::clicked, this, [this, value] {
            m_separator->setText(value);
            emit optionsChanged();
        });
        separatorRow->addWidget(b);
        tabChain.append(b);
    }
    separatorRow->addStretch();
    layout->addLayout(separatorRow);

    m_cleanupBox = new QGroupBox(QStringLiteral("重命名设置"), this);
    auto* cleanupLayout = new QHBoxLayout(m_cleanupBox);
    auto* cleanupLabel = new QLabel(QStringLiteral("文本清理:"), m_cleanupBox);
    cleanupLayout->addWidget(cleanupLabel);
    m_cleanup = new QComboBox(m_cleanupBox);
    // Some screen readers name a drop-down by its entry and take the label from this link.
    cleanupLabel->setBuddy(m_cleanup);
    m_cleanup->setAccessibleName(QStringLiteral("文本清理"));
    m_cleanup->addItems({QStringLiteral("保留原始文本"), QStringLiteral("仅保留字母数字中文"),
        QStringLiteral("仅保留数字"), QStringLiteral("移除汉字"), QStringLiteral("移除空格换行")});
    cleanupLayout->addWidget(m_cleanup);

    // Tab goes from the check boxes through the separator to the help button and the rules.
    tabChain.append(postprocessHelp);
    tabChain.append(m_ruleEditor);
    // setTabOrder links one pair at a time, so the chain is built from neighbours: per-line box to
    // separator, separator to the first button, and so on.
    for (qsizetype k = 1; k < tabChain.size(); ++k)
        setTabOrder(tabChain[k - 1], tabChain[k]);

    // Restoring the options must neither store nor refresh: connect after setting.
    const NamingOptions stored = restore_naming_options(m_config);
    m_postprocess->setChecked(stored.postprocess);
    m_perLine->setChecked(stored.per_line);
    m_separator->setText(stored.separator);
    m_cleanup->setCurrentIndex(stored.cleanup_mode);
    connect(m_postprocess, &QCheckBox::stateChanged, this, [this](int) { onPostprocessChanged(); });
    connect(m_perLine, &QCheckBox::stateChanged, this, [this](int) { onPerLineChanged(); });
    // textChanged also fires for text set by code, so the buttons and setSeparator store their
    // value through this handler too.
    connect(m_separator, &QLineEdit::textChanged, this, [this](const QString& text) {
        store_separator(m_config, text);
        emit settingsEdited();
        emit optionsChanged();
    });
    // activated fires for the user's choice and not for setCurrentIndex, which lets showRawLines
    // change the mode without storing it.
    connect(m_cleanup, &QComboBox::activated, this, [this](int index) {
        store_cleanup_mode(m_config, index);
        emit settingsEdited();
        emit cleanupModeChanged();
    });

    // The third side of the exclusion: the rule editor unticks both boxes, and their handlers
    // store the off state.
    connect(m_ruleEditor, &RuleEditor::switchedOn, this, [this] {
        if (m_postprocess->isChecked())
            m_postprocess->setChecked(false);
        if (m_perLine->isChecked())
            m_perLine->setChecked(false);
    });
    connect(m_ruleEditor, &RuleEditor::settingsEdited, this, &NamingPanel::settingsEdited);
    connect(m_ruleEditor, &RuleEditor::rulesChanged, this, &NamingPanel::optionsChanged);
}

void NamingPanel::loadRules()
{
    m_ruleEditor->loadFromSettings();
}

// Everything is read from the controls, so a cleanup mode set by showRawLines counts here although
// it was never stored.
NamingOptions NamingPanel::options() const
{
    NamingOptions options;
    options.separator = m_separator->text();
    // The stored mode stands in if there is no combo box.
    options.cleanup_mode = m_cleanup ? m_cleanup->currentIndex() : naming_options_from_settings(m_config).cleanup_mode;
    options.postprocess = m_postprocess->isChecked();
    options.per_line = m_perLine->isChecked();
    options.feature_on = m_ruleEditor->isOn();
    options.rules = m_ruleEditor->rules();
    return options;
}

QGroupBox* NamingPanel::cleanupBox() const
{
    return m_cleanupBox;
}

QComboBox* NamingPanel::cleanupCombo() const
{
    return m_cleanup;
}

// Ticking the per-line box also switches the number pattern and the rules off through
// onPerLineChanged. If the box is ticked already, nothing is stored or signalled here.
void NamingPanel::showRawLines()
{
    // The mode first: the per-line box's handler redraws the preview, and that redraw
    // must already see the raw-text mode. Programmatic, so the mode's own handler does
    // not run and the stored mode stays.
    if (m_cleanup && m_cleanup->currentIndex() != 0)
        m_cleanup->setCurrentIndex(0);
    // Its own handler stores the setting and redraws the preview line by line.
    if (!m_perLine->isChecked())
        m_perLine->setChecked(true);
}

QString NamingPanel::separator() const
{
    return m_separator->text();
}

// The textChanged handler does the storing and signalling, so setting the text already shown does
// neither.
void NamingPanel::setSeparator(const QString& separator)
{
    m_separator->setText(separator);
}

// Switching off stores and signals without touching the other two, which keeps the handlers from
// calling each other in a circle. For example, ticking this with per-line on stores true, then
// unticks per-line, whose handler stores false and returns here. Listeners can thus hear more than
// one signal for one click.
void NamingPanel::onPostprocessChanged()
{
    const bool on = m_postprocess->isChecked();
    store_postprocess(m_config, on);
    if (on) {
        // Each untick runs that box's own handler, which stores its state.
        if (m_perLine->isChecked())
            m_perLine->setChecked(false);
        if (m_ruleEditor->isOn())
            m_ruleEditor->setOn(false);
    }
    emit settingsEdited();
    emit optionsChanged();
}

void NamingPanel::onPerLineChanged()
{
    const bool on = m_perLine->isChecked();
    // Stored before the others are unticked, because their handlers emit signals at once and a
    // listener should already find the new value.
    store_per_line(m_config, on);
    if (on) {
        if (m_postprocess->isChecked())
            m_postprocess->setChecked(false);
        if (m_ruleEditor->isOn())
            m_ruleEditor->setOn(false);
    }
    // Sent for switching off as well, since that changes both the settings and the names.
    emit settingsEdited();
    emit optionsChanged();
}
