/*
 * Edits the prefix and suffix rules in up to kMaxRules rows under one switch. A change to a row or
 * the switch first refreshes what is enabled and unticks boxes that may not stay ticked, then
 * writes the whole list to the settings object and emits rulesChanged(). store() also emits
 * settingsEdited(), except during loadFromSettings(), which gathers these into one at the end. Row
 * 1 is permanent and carries the "+" button, so the rows below it are the removable ones.
 */
#include "panels/rule_editor.h"

#include "build_config.h"
#include "naming/naming_settings.h"
#include "widgets/common_ui.h"
#include "widgets/feature_line_edit.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char* const kAddStyle
    = "QPushButton { color: #4CAF50; background-color: #e8f5e9; border: 1px solid #81c784; border-radius: 6px;"
      " font-size: 11px; font-weight: bold; padding: 0px; }"
      "QPushButton:hover { background-color: #c8e6c9; }";
const char* const kRemoveStyle
    = "QPushButton { color: #e53935; background-color: #ffebee; border: 1px solid #ef9a9a; border-radius: 6px;"
      " font-size: 11px; font-weight: bold; padding: 0px; }"
      "QPushButton:hover { background-color: #ffcdd2; }";

QString ruleTooltip()
{
    return QStringLiteral(
        "1.最多三条规则 仅有一条时 所有选区共用规则1；\n2.当规则数量大于1时，规则与选区按从上到下顺序一一对应套用，\n"
        "  此模式下选区不允许多于规则数，规则多于选区的条目自动不生效；\n3.增加的规则必须输入内容，否则必须删除。");
}

QString prefixStarTooltip()
{
    return QStringLiteral("1.前、后缀可以填写*号占位符，一个*代表一个字，如前缀写中国**，\n"
                          "  后缀写*民，这样组合就是中国**+目标内容+*民，此模式会自动禁止勾选含缀；\n"
                          "2.前缀中的*号左边必须有固定字，比如中国**，后缀中的*号右边必须有固定字，\n"
                          "  比如*民，此法适用靠近目标内容字识别易错，远离的字却能固定正确的工况（比如中国、民）。");
}

bool rowIsEmpty(const RuleEditor::Row& row)
{
    // Blanks alone count as empty here, although rules() hands out the text untrimmed.
    return row.prefixEdit->text().trimmed().isEmpty() && row.suffixEdit->text().trimmed().isEmpty();
}

bool rowHasWildcard(const RuleEditor::Row& row)
{
    return row.prefixEdit->text().trimmed().contains(QLatin1Char('*'))
        || row.suffixEdit->text().trimmed().contains(QLatin1Char('*'));
}

// "−" stays enabled and checks the switch itself.
void applyRowEnabled(const RuleEditor::Row& row, bool switchOn)
{
    row.prefixEdit->setEnabled(switchOn);
    row.suffixEdit->setEnabled(switchOn);
    // The box needs the switch on, some text in either field and no "*": a prefix "中国**" alone is
    // enough to disable it. Disabling does not untick; that is left to the callers.
    row.includeBox->setEnabled(switchOn && !rowIsEmpty(row) && !rowHasWildcard(row));
}

// Untick without the row handler: the caller stores and refreshes once itself.
void untickInclude(const RuleEditor::Row& row)
{
    // The blocked signal would lead back into onRowEdited(), which itself calls this function, and
    // would store once more for each box.
    const QSignalBlocker blocker(row.includeBox);
    row.includeBox->setChecked(false);
}

}  // namespace

RuleEditor::RuleEditor(nlohmann::ordered_json& config, QObject* helpWatcher, QWidget* parent)
    : QWidget(parent), m_config(config)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(4);
    m_layout->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    header->setContentsMargins(0, 0, 0, 0);
    m_switch = new QCheckBox(this);
    m_switch->setAccessibleName(QStringLiteral("规则"));
    auto* caption = new ClickableLabel(QStringLiteral("规则"), this);
    // The caption is a separate label, so its click has to be passed to the switch by hand.
    connect(caption, &ClickableLabel::clicked, m_switch, &QCheckBox::toggle);
    auto* prefixLabel = new QLabel(QStringLiteral("前缀"), this);
    prefixLabel->setFixedWidth(77);
    prefixLabel->setAlignment(Qt::AlignCenter);
    QPushButton* prefixHelp = makeHelpButton(prefixStarTooltip(), helpWatcher, this);
    auto* suffixLabel = new QLabel(QStringLiteral("后缀"), this);
    suffixLabel->setFixedWidth(90);
    suffixLabel->setAlignment(Qt::AlignCenter);
    QPushButton* ruleHelp = makeHelpButton(ruleTooltip(), helpWatcher, this);
    connect(ruleHelp, &QPushButton::clicked, this,
        [] { QDesktopServices::openUrl(QUrl(QStringLiteral(VELMORA_RULES_VIDEO_URL))); });
    header->addWidget(m_switch);
    header->addWidget(caption);
    header->addWidget(prefixLabel);
    header->addWidget(prefixHelp);
    header->addWidget(suffixLabel);
    header->addWidget(ruleHelp);
    header->addStretch();
    m_layout->addLayout(header);

    // Row 1 must be built before updateAddButton() is called, because building it creates
    // m_addButton.
    const Row first = buildRow(1);
    m_layout->addLayout(first.layout);
    m_rows.append(first);

    connect(m_switch, &QCheckBox::stateChanged, this, [this](int) { onSwitchChanged(); });
    updateAddButton();
}

void RuleEditor::loadFromSettings()
{
    // Read every record before touching a box: each change below stores the rows, which
    // overwrites the stored list. All stored rules come back (three rows at most), as
    // velmora-cli reads them.
    const NamingOptions stored = naming_options_from_settings(m_config);
    const QList<FeatureRule> storedRules = stored.rules.mid(0, kMaxRules);
    // While this is set, store() still writes to the settings object but only notes that it did,
    // so a half-loaded state causes no settingsEdited().
    m_loading = true;
    m_storedWhileLoading = false;
    // Ends because the stored list was cut to kMaxRules, the limit at which addRule() stops
    // adding. Rows beyond the stored ones are not removed.
    while (m_rows.size() < storedRules.size())
        addRule();
    for (qsizetype k = 0; k < storedRules.size(); ++k) {
        m_rows[k].prefixEdit->setText(storedRules[k].prefix);
        m_rows[k].suffixEdit->setText(storedRules[k].suffix);
    }
    // The texts are in place by now, since switching unticks empty rows.
    m_switch->setChecked(stored.feature_on);
    for (qsizetype k = 0; k < storedRules.size(); ++k)
        m_rows[k].includeBox->setChecked(storedRules[k].include);
    // Setting a value that is already shown emits nothing, so the handlers may not have run; this
    // brings the enabled states in line in any case.
    applyEnabledStates();
    m_loading = false;
    // One signal stands for all the writes above, and none is sent if nothing changed.
    // rulesChanged() is not held back and may have come several times.
    if (m_storedWhileLoading)
        emit settingsEdited();
}

bool RuleEditor::isOn() const
{
    return m_switch->isChecked();
}

void RuleEditor::setOn(bool on)
{
    m_switch->setChecked(on);
}

QList<FeatureRule> RuleEditor::rules() const
{
    QList<FeatureRule> result;
    // Row order is rule order, and empty rows are included.
    for (const Row& row : m_rows)
        result.append(FeatureRule{row.prefixEdit->text(), row.suffixEdit->text(), row.includeBox->isChecked()});
    return result;
}

void RuleEditor::addRule()
{
    // The "+" is disabled at the limit, but loadFromSettings() calls this too, so the limit is
    // checked here as well.
    if (m_rows.size() >= kMaxRules)
        return;
    const Row row = buildRow(int(m_rows.size()) + 1);
    m_rows.append(row);
    m_layout->addLayout(row.layout);
    applyRowEnabled(row, m_switch->isChecked());
    updateAddButton();
    // Not stored yet: an empty row reaches the settings with the next change.
    emit rulesChanged();
}

void RuleEditor::removeRule(int ruleNumber)
{
    // `ruleNumber` counts from 1. Rule 1 stays because its row holds the "+"; with the switch off
    // a click on "−" does nothing.
    if (ruleNumber <= 1 || ruleNumber > m_rows.size() || !m_switch->isChecked())
        return;
    const Row row = m_rows.takeAt(ruleNumber - 1);
    // removeItem() only detaches the row's layout; its items and the layout itself are deleted
    // below.
    m_layout->removeItem(row.layout);
    // The "−" being clicked is among these widgets: delete them once its signal has returned.
    while (QLayoutItem* item = row.layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the widget is hidden now to vanish at once.
            widget->hide();
            widget->deleteLater();
        }
        // This frees the layout's item, not the widget it held.
        delete item;
    }
    delete row.layout;

    // After rule 2 of 3 is removed, the old rule 3 sits at k = 1 and becomes rule 2. Its button
    // must be reconnected too: it would still ask for rule 3, which is past the end, and do
    // nothing.
    for (qsizetype k = ruleNumber - 1; k < m_rows.size(); ++k) {
        numberRow(m_rows[k], int(k) + 1);
        connectRemoveButton(m_rows[k].removeButton, int(k) + 1);
    }
    updateAddButton();
    store();
    emit rulesChanged();
}

RuleEditor::Row RuleEditor::buildRow(int ruleNumber)
{
    Row row;
    row.layout = new QHBoxLayout();
    row.layout->setSpacing(4);
    row.layout->setContentsMargins(0, 0, 0, 0);

    row.label = new QLabel(QStringLiteral("规则%1").arg(ruleNumber), this);
    row.label->setFixedWidth(36);
    row.prefixEdit = new FeatureLineEdit(this);
    row.prefixEdit->setPlaceholderText(QStringLiteral("前缀"));
    row.prefixEdit->setFixedWidth(90);
    row.suffixEdit = new FeatureLineEdit(this);
    row.suffixEdit->setPlaceholderText(QStringLiteral("后缀"));
    row.suffixEdit->setFixedWidth(90);
    row.includeBox = new QCheckBox(QStringLiteral("含缀"), this);
    row.includeBox->setFixedWidth(50);
    row.includeBox->setToolTip(QStringLiteral("勾选后输出内容包含前缀和后缀本身"));
    row.includeBox->setStyleSheet(
        QStringLiteral("QToolTip { background-color: #e8f5e9; color: #2e7d32; border: 1px solid #81c784; }"));
    // A new row is empty, so there is nothing to include yet.
    row.includeBox->setEnabled(false);
    numberRow(row, ruleNumber);

    QPushButton* sign = nullptr;
    // Only row 1 gets the "+", and its removeButton is not set here; later rows get a "−" bound to
    // their number.
    if (ruleNumber == 1) {
        sign = new QPushButton(QStringLiteral("+"), this);
        sign->setStyleSheet(QString::fromLatin1(kAddStyle));
        sign->setEnabled(false);
        m_addButton = sign;
        connect(sign, &QPushButton::clicked, this, &RuleEditor::addRule);
    } else {
        sign = new QPushButton(QStringLiteral("\u2212"), this);
        sign->setStyleSheet(QString::fromLatin1(kRemoveStyle));
        row.removeButton = sign;
        connectRemoveButton(sign, ruleNumber);
    }
    sign->setFixedSize(13, 13);

    row.layout->addWidget(row.label);
    row.layout->addWidget(row.prefixEdit);
    row.layout->addWidget(row.suffixEdit);
    row.layout->addWidget(row.includeBox);
    row.layout->addWidget(sign);
    row.layout->addStretch();

    // Connected after the row is set up, so building it triggers no store. Each signal leads to
    // the same handler, which looks at all rows and need not know its sender.
    connect(row.prefixEdit, &QLineEdit::textChanged, this, [this](const QString&) { onRowEdited(); });
    connect(row.includeBox, &QCheckBox::stateChanged, this, [this](int) { onRowEdited(); });
    connect(row.suffixEdit, &QLineEdit::textChanged, this, [this](const QString&) { onRowEdited(); });
    return row;
}

// The label and, for screen readers, the names of the row's inputs.
void RuleEditor::numberRow(Row& row, int ruleNumber)
{
    const QString label = QStringLiteral("规则%1").arg(ruleNumber);
    row.label->setText(label);
    row.prefixEdit->setAccessibleName(label + QStringLiteral(" 前缀"));
    row.suffixEdit->setAccessibleName(label + QStringLiteral(" 后缀"));
    row.includeBox->setAccessibleName(label + QStringLiteral(" 含缀"));
}

void RuleEditor::connectRemoveButton(QPushButton* button, int ruleNumber)
{
    // The number is fixed inside the lambda, so renumbering means replacing the connection.
    // Without this line one click would run both the old and the new removal. On a new button
    // there is nothing to disconnect.
    disconnect(button, &QPushButton::clicked, this, nullptr);
    connect(button, &QPushButton::clicked, this, [this, ruleNumber] { removeRule(ruleNumber); });
}

void RuleEditor::applyEnabledStates()
{
    for (const Row& row : m_rows)
        applyRowEnabled(row, m_switch->isChecked());
}

void RuleEditor::updateAddButton()
{
    const bool full = m_rows.size() >= kMaxRules;
    m_addButton->setEnabled(m_switch->isChecked() && !full);
    // At the limit the tooltip gives the reason why the button is disabled.
    m_addButton->setToolTip(full ? QStringLiteral("最多三条规则") : QStringLiteral("添加规则（最多3套）"));
}

void RuleEditor::onSwitchChanged()
{
    // Goes out before the rules are stored, so directly connected listeners have reacted by then.
    if (m_switch->isChecked())
        emit switchedOn();
    applyEnabledStates();
    // A row with text keeps its tick while the switch is off.
    for (const Row& row : m_rows)
        if (rowIsEmpty(row))
            untickInclude(row);
    updateAddButton();
    store();
    emit rulesChanged();
}

void RuleEditor::onRowEdited()
{
    for (const Row& row : m_rows) {
        applyRowEnabled(row, m_switch->isChecked());
        // Typing a "*" or emptying both fields takes the tick away for good: removing the "*"
        // later enables the box again but does not tick it.
        if (rowIsEmpty(row) || rowHasWildcard(row))
            untickInclude(row);
    }
    store();
    emit rulesChanged();
}

void RuleEditor::store()
{
    // The list is written as a whole together with the switch, so rules that are switched off keep
    // their texts in the settings.
    store_feature_rules(m_config, rules(), m_switch->isChecked());
    if (m_loading)
        m_storedWhileLoading = true;
    else
        emit settingsEdited();
}
