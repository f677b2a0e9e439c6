/*
 * Builds and runs the editor for up to three prefix and suffix rules. The list feature_rules is
 * the shared state: entry 0 is the caption row with the on/off switch, so a rule's index is also
 * its number. An edit goes through a handler that adjusts the enabled states, writes all rows to
 * the config and refreshes the preview. _create_feature_rule sets up the caption and a first row,
 * then loads the stored rules, which may add more rows.
 */
#include "widgets/common_ui.h"
#include "main_window.h"
#include "build_config.h"
#include "widgets/feature_line_edit.h"
#include "naming/naming_settings.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Both style strings are converted with fromLatin1, so keep them to plain ASCII.
const char* const kAddStyle =
    "QPushButton { color: #4CAF50; background-color: #e8f5e9; border: 1px solid #81c784; border-radius: 6px;"
    " font-size: 11px; font-weight: bold; padding: 0px; }"
    "QPushButton:hover { background-color: #c8e6c9; }";
const char* const kRemoveStyle =
    "QPushButton { color: #e53935; background-color: #ffebee; border: 1px solid #ef9a9a; border-radius: 6px;"
    " font-size: 11px; font-weight: bold; padding: 0px; }"
    "QPushButton:hover { background-color: #ffcdd2; }";

bool row_is_empty(const FeatureRuleRow& row)
{
    // Spaces alone count as empty, while one filled side is enough to make a row count as used.
    return row.prefix_edit->text().trimmed().isEmpty() && row.suffix_edit->text().trimmed().isEmpty();
}

bool row_has_wildcard(const FeatureRuleRow& row)
{
    return row.prefix_edit->text().trimmed().contains(QLatin1Char('*'))
        || row.suffix_edit->text().trimmed().contains(QLatin1Char('*'));
}

// Enabled states of one rule row; "−" stays enabled and checks the switch itself.
void apply_row_enabled(const FeatureRuleRow& row, bool switch_on)
{
    row.prefix_edit->setEnabled(switch_on);
    row.suffix_edit->setEnabled(switch_on);
    // Including the affixes needs literal text to include: an empty row has none, and a "*" on
    // either side rules it out as well.
    row.include_checkbox->setEnabled(switch_on && !row_is_empty(row) && !row_has_wildcard(row));
}

void apply_enabled_states(MainWindow& w)
{
    // The loop starts at 1 because the caption row has no inputs to enable.
    const bool on = w.feature_loc_checkbox->isChecked();
    for (qsizetype k = 1; k < w.feature_rules.size(); ++k)
        apply_row_enabled(w.feature_rules[k], on);
}

// Untick without running the rule handler: the caller saves and refreshes once itself.
void untick_include(const FeatureRuleRow& row)
{
    const QSignalBlocker blocker(row.include_checkbox);
    row.include_checkbox->setChecked(false);
}

void connect_remove_button(MainWindow& w, QPushButton* btn, int rule_num)
{
    // The rule number is fixed inside the connected lambda. Without this disconnect, a renumbered
    // button would keep the old connection too and one click would ask for two removals.
    QObject::disconnect(btn, &QPushButton::clicked, &w, nullptr);
    QObject::connect(btn, &QPushButton::clicked, &w, [&w, rule_num] { w.on_remove_rule(rule_num); });
}

// Numbers a rule row: its label and, for screen readers, the names of its inputs.
void number_rule_row(FeatureRuleRow& row, int rule_num)
{
    const QString label = QStringLiteral("规则%1").arg(rule_num);
    row.label->setText(label);
    row.prefix_edit->setAccessibleName(label + QStringLiteral(" 前缀"));
    row.suffix_edit->setAccessibleName(label + QStringLiteral(" 后缀"));
    row.include_checkbox->setAccessibleName(label + QStringLiteral(" 含缀"));
}

// Builds rule row `rule_num` (widgets, layout, connections); row 1 carries "+", the others "−".
FeatureRuleRow build_rule_row(MainWindow& w, int rule_num)
{
    // Layouts do not own widgets, so the inputs get the widget that holds the container as their
    // parent.
    QWidget* parent = w.unified_rules_container->parentWidget();
    FeatureRuleRow row;
    row.layout = new QHBoxLayout();
    row.layout->setSpacing(4);
    row.layout->setContentsMargins(0, 0, 0, 0);
    // Row 1 refers to the same switch as the caption row; it is not placed in this row's layout a
    // second time.
    row.checkbox = rule_num == 1 ? w.feature_loc_checkbox : nullptr;

    row.label = new QLabel(QStringLiteral("规则%1").arg(rule_num), parent);
    row.label->setFixedWidth(36);
    row.prefix_edit = new FeatureLineEdit(parent);
    row.prefix_edit->setPlaceholderText(QStringLiteral("前缀"));
    row.prefix_edit->setFixedWidth(90);
    row.suffix_edit = new FeatureLineEdit(parent);
    row.suffix_edit->setPlaceholderText(QStringLiteral("后缀"));
    row.suffix_edit->setFixedWidth(90);
    row.include_checkbox = new QCheckBox(QStringLiteral("含缀"), parent);
    row.include_checkbox->setFixedWidth(50);
    row.include_checkbox->setToolTip(QStringLiteral("勾选后输出内容包含前缀和后缀本身"));
    row.include_checkbox->setStyleSheet(
        QStringLiteral("QToolTip { background-color: #e8f5e9; color: #2e7d32; border: 1px solid #81c784; }"));
    // A new row has no text, so there is nothing to include yet; apply_row_enabled decides again
    // later.
    row.include_checkbox->setEnabled(false);
    number_rule_row(row, rule_num);

    QPushButton* sign;
    if (rule_num == 1) {
        sign = new QPushButton(QStringLiteral("+"), parent);
        sign->setStyleSheet(QString::fromLatin1(kAddStyle));
        // Stays disabled until _update_add_rule_button has looked at the switch and the number of
        // rows.
        sign->setEnabled(false);
        row.add_btn = sign;
        QObject::connect(sign, &QPushButton::clicked, &w, &MainWindow::on_add_rule);
    } else {
        sign = new QPushButton(QStringLiteral("\u2212"), parent);
        sign->setStyleSheet(QString::fromLatin1(kRemoveStyle));
        row.remove_btn = sign;
        connect_remove_button(w, sign, rule_num);
    }
    sign->setFixedSize(13, 13);

    row.layout->addWidget(row.label);
    row.layout->addWidget(row.prefix_edit);
    row.layout->addWidget(row.suffix_edit);
    row.layout->addWidget(row.include_checkbox);
    row.layout->addWidget(sign);
    row.layout->addStretch();

    // These handlers carry no rule number because on_feature_rule_changed goes over the whole
    // list. That is why they need no new connection when rows are renumbered, unlike the "−"
    // button.
    QObject::connect(row.prefix_edit, &QLineEdit::textChanged, &w, [&w](const QString&) { w.on_feature_rule_changed(); });
    QObject::connect(row.include_checkbox, &QCheckBox::stateChanged, &w, [&w](int) { w.on_feature_rule_changed(); });
    QObject::connect(row.suffix_edit, &QLineEdit::textChanged, &w,
                     [&w](const QString&) { w.on_feature_rule_changed(); });
    return row;
}

// Index in the container of the separator row, or -1.
int separator_row_index(QVBoxLayout* container)
{
    for (int i = 0; i < container->count(); ++i) {
        // Entries that are plain widgets or spacers have no layout and are passed over.
        QLayout* layout = container->itemAt(i)->layout();
        if (!layout || layout->count() == 0)
            continue;
        auto* label = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
        // The row is recognised by the text of its first label. If that caption changes, it is no
        // longer found and on_add_rule puts new rows at the end.
        if (label && label->text().contains(QStringLiteral("分隔符")))
            return i;
    }
    return -1;
}

}  // namespace

void MainWindow::_create_feature_rule(int rule_num)
{
    QWidget* parent = unified_rules_container->parentWidget();
    // Only the first call adds the caption row. It must come before any rule, or index and rule
    // number would no longer match.
    if (feature_rules.isEmpty()) {
        FeatureRuleRow header;
        header.layout = new QHBoxLayout();
        header.layout->setSpacing(4);
        header.layout->setContentsMargins(0, 0, 0, 0);
        feature_loc_checkbox = new QCheckBox(parent);
        feature_loc_checkbox->setAccessibleName(QStringLiteral("规则"));
        header.checkbox = feature_loc_checkbox;
        auto* caption = new ClickableLabel(QStringLiteral("规则"), parent);
        // The caption is a separate widget, so a click on it has to be passed on to the switch.
        connect(caption, &ClickableLabel::clicked, this, [this] { feature_loc_checkbox->toggle(); });
        auto* prefix_label = new QLabel(QStringLiteral("前缀"), parent);
        prefix_label->setFixedWidth(77);
        prefix_label->setAlignment(Qt::AlignCenter);
        auto* suffix_label = new QLabel(QStringLiteral("后缀"), parent);
        suffix_label->setFixedWidth(90);
        suffix_label->setAlignment(Qt::AlignCenter);
        header.layout->addWidget(feature_loc_checkbox);
        header.layout->addWidget(caption);
        header.layout->addWidget(prefix_label);
        header.layout->addWidget(_create_help_btn(PREFIX_STAR_TOOLTIP));
        header.layout->addWidget(suffix_label);
        header.layout->addWidget(_create_help_btn(RULE_TOOLTIP, [] {
            QDesktopServices::openUrl(QUrl(QStringLiteral(VELMORA_RULES_VIDEO_URL)));
        }));
        header.layout->addStretch();
        unified_rules_container->addLayout(header.layout);
        feature_rules.append(header);
    }

    FeatureRuleRow row = build_rule_row(*this, rule_num);
    // Only row 1 has a "+", so the pointer must not be overwritten with null by other rows.
    if (row.add_btn)
        add_rule_btn = row.add_btn;
    unified_rules_container->addLayout(row.layout);
    feature_rules.append(row);

    // Connected before loading, so that a stored "on" runs on_feature_loc_changed. That handler
    // uses the post-processing and per-line boxes, which must therefore exist by now.
    connect(feature_loc_checkbox, &QCheckBox::stateChanged, this, [this](int) { on_feature_loc_changed(); });
    _update_add_rule_button();
    _load_feature_rules_config();
}

void MainWindow::on_add_rule()
{
    // The caption row is not a rule, hence the minus one: with four entries there are three rules
    // and no more are added.
    if (feature_rules.size() - 1 >= 3)
        return;
    // The size before appending is the new rule's number: caption and rule 1 make 2, so the new
    // row is rule 2.
    const auto n = static_cast<int>(feature_rules.size());
    FeatureRuleRow row = build_rule_row(*this, n);
    feature_rules.append(row);
    // New rules go above the separator row. While that row does not exist yet, as can happen
    // during loading, they are added at the end.
    const int at = separator_row_index(unified_rules_container);
    if (at >= 0)
        unified_rules_container->insertLayout(at, row.layout);
    else
        unified_rules_container->addLayout(row.layout);
    apply_row_enabled(row, feature_loc_checkbox->isChecked());
    _update_add_rule_button();
    // Not saved yet: an empty row reaches the settings with the next change.
    update_preview_from_cache();
}

void MainWindow::on_remove_rule(int rule_num)
{
    // Rule 1 cannot be removed, as it carries the "+". The switch is tested here because the "−"
    // button stays enabled when the rules are off.
    if (rule_num <= 1 || rule_num >= feature_rules.size() || !feature_loc_checkbox->isChecked())
        return;
    // A copy of the row is kept, since its widgets and layout are still needed after it has left
    // the list.
    const FeatureRuleRow row = feature_rules.takeAt(rule_num);
    // removeItem only detaches the layout; it and its widgets still have to be deleted below.
    unified_rules_container->removeItem(row.layout);
    // The "−" being clicked is among these widgets: delete them once its signal has returned.
    while (QLayoutItem* item = row.layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which is a separate object from the widget it holds.
        delete item;
    }
    delete row.layout;

    // The rows behind the gap move up by one: if rule 2 of three is removed, the former rule 3 is
    // now at index 2, gets that number on its label and has its button bound to 2.
    for (qsizetype k = rule_num; k < feature_rules.size(); ++k) {
        FeatureRuleRow& later = feature_rules[k];
        number_rule_row(later, static_cast<int>(k));
        connect_remove_button(*this, later.remove_btn, static_cast<int>(k));
    }
    _update_add_rule_button();
    _save_feature_rules_config();
    update_preview_from_cache();
}

void MainWindow::_update_add_rule_button()
{
    // There is no button before row 1 has been built.
    if (!add_rule_btn)
        return;
    const qsizetype rows = feature_rules.size() - 1;
    // With the switch on, two rules (three entries) leave the button enabled and three rules
    // disable it; the tooltip then names the limit.
    add_rule_btn->setEnabled(feature_loc_checkbox->isChecked() && rows < 3);
    add_rule_btn->setToolTip(rows >= 3 ? QStringLiteral("最多三条规则") : QStringLiteral("添加规则（最多3套）"));
}

void MainWindow::on_feature_loc_changed()
{
    // The rules exclude post-processing and per-line display. Unticking those runs their own
    // handlers, which find their box off and leave this switch alone.
    if (feature_loc_checkbox->isChecked()) {
        if (postprocess_checkbox->isChecked())
            postprocess_checkbox->setChecked(false);
        if (show_per_line_checkbox->isChecked())
            show_per_line_checkbox->setChecked(false);
    }
    // Runs for both directions: switching off disables the inputs but leaves their text, which is
    // saved below.
    apply_enabled_states(*this);
    // A row with text keeps its tick while the switch is off.
    for (qsizetype k = 1; k < feature_rules.size(); ++k)
        if (row_is_empty(feature_rules[k]))
            untick_include(feature_rules[k]);
    _update_add_rule_button();
    _save_feature_rules_config();
    update_preview_from_cache();
}

void MainWindow::on_feature_rule_changed()
{
    const bool on = feature_loc_checkbox->isChecked();
    for (qsizetype k = 1; k < feature_rules.size(); ++k) {
        const FeatureRuleRow& row = feature_rules[k];
        apply_row_enabled(row, on);
        // A tick that is no longer allowed is removed, not just greyed out, so it is not saved
        // either. untick_include blocks the signal, which would otherwise call this handler again
        // from inside the loop.
        if (row_is_empty(row) || row_has_wildcard(row))
            untick_include(row);
    }
    _save_feature_rules_config();
    update_preview_from_cache();
}

void MainWindow::_load_feature_rules_config()
{
    // Read every record before touching a box: each change below saves the rows, which
    // overwrites the stored list. All stored rules come back (the rows hold three at most),
    // as velmora-cli reads them.
    const NamingOptions stored = naming_options_from_settings(config);
    const QList<FeatureRule> rules = stored.rules.mid(0, 3);
    // At least one row must exist already. The loop ends because at most three rules were taken
    // and on_add_rule allows three rows.
    while (feature_rules.size() - 1 < rules.size())
        on_add_rule();
    for (qsizetype k = 0; k < rules.size(); ++k) {
        const FeatureRuleRow& row = feature_rules[k + 1];
        // The texts go in before the ticks: setting a text runs on_feature_rule_changed, which
        // unticks rows that are still empty and would undo an early tick.
        row.prefix_edit->setText(rules[k].prefix);
        row.suffix_edit->setText(rules[k].suffix);
    }
    feature_loc_checkbox->setChecked(stored.feature_on);
    // A stored tick on an empty row is cleared by the handler again as soon as it is set.
    for (qsizetype k = 0; k < rules.size(); ++k)
        feature_rules[k + 1].include_checkbox->setChecked(rules[k].include);
    // If the stored values equal what the boxes already show, no handler has run, so the enabled
    // states are set here in any case.
    apply_enabled_states(*this);
}

void MainWindow::_save_feature_rules_config()
{
    QList<FeatureRule> rules;
    for (qsizetype k = 1; k < feature_rules.size(); ++k) {
        const FeatureRuleRow& row = feature_rules[k];
        // Empty rows are stored as well, so the number and order of the rows are kept.
        rules.append(FeatureRule{row.prefix_edit->text(), row.suffix_edit->text(), row.include_checkbox->isChecked()});
    }
    // The rules are stored together with the switch, so they are kept while it is off.
    store_feature_rules(config, rules, feature_loc_checkbox->isChecked());
    save_config();
}
