// The naming widgets of a real main window: rule rows, the three naming switches,
// restoring options at start and the preview.
#include "base/app_paths.h"
#include "naming/naming_settings.h"
#include "widgets/feature_line_edit.h"
#include "support/window_harness.h"
#include "support/panel_lookup.h"
#include "panels/region_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>

namespace {

// Reads the file afresh on every call, so a test sees what has reached the disk rather than what
// the window holds in memory. A file that cannot be opened gives an empty array.
QByteArray settings_bytes(const WindowHarness& h)
{
    QFile f(h.context.paths.config_file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The last two parse arguments turn exceptions off: empty or broken bytes give a discarded value
// instead of a throw. A discarded value has no keys, so stored_switch() reads it as false.
Json settings_json(const WindowHarness& h)
{
    const QByteArray bytes = settings_bytes(h);
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// The switch state as the file holds it: the first rule record's "enabled", false when absent.
bool stored_switch(const Json& j)
{
    // Both checks must come first, because indexing a const object by a missing key, or an empty
    // array by 0, is undefined.
    if (!j.contains("feature_rules") || j["feature_rules"].empty())
        return false;
    return j["feature_rules"][0].value("enabled", false);
}

// Returns the keys in iteration order, which lets a test check the order of the fields in a record
// as well as their presence.
QStringList record_keys(const Json& record)
{
    QStringList keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// The width limit picks out the small buttons, so a wider button that happens to have the same
// text is passed over. Returns null when nothing matches, so callers check before clicking.
QPushButton* separator_button(MainWindow& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text && b->maximumWidth() <= 50)
            return b;
    return nullptr;
}

// Key presses carrying each character, also for characters outside ASCII.
void type_text(QWidget* box, const QString& text)
{
    // asciiToKey() handles ASCII alone, so other characters go out with an unknown key code and
    // the box takes them from the event's text.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, c.unicode() < 128 ? QTest::asciiToKey(char(c.unicode())) : Qt::Key_unknown,
                            QString(c), Qt::NoModifier);
}

int rule_rows(MainWindow& w)
{
    return rule_editor(w)->ruleCount();
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data", where there is one. The tests build their own window or editor, so no settings
// carry over from one to the next. Most act on widgets as a user would, then compare the widgets,
// the preview or the settings file with what is expected.
class TestNamingUi : public QObject {
    Q_OBJECT

private slots:
    // Each row either types text or presses one key: an empty "typed" skips the typing and a "key"
    // of 0 skips the key press.
    void rule_box_refuses_wildcards_only_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("star into empty box") << QString() << 0 << QStringLiteral("*") << 0 << QString();
        // The text goes in one character at a time, so the star arrives when two fixed characters
        // are already there and is accepted.
        QTest::newRow("star after fixed text") << QString() << 0 << QStringLiteral("中国*") << 0 << QStringLiteral("中国*");
        // With the cursor at 0, Delete would take away the "a" and leave "**", which is wildcards
        // only, so the box keeps its text.
        QTest::newRow("delete last fixed char") << QStringLiteral("a**") << 0 << QString() << int(Qt::Key_Delete)
                                                << QStringLiteral("a**");
        // Backspace at position 3 removes the last star; "a*" still has a fixed character, so this
        // edit goes through.
        QTest::newRow("backspace keeps fixed char") << QStringLiteral("a**") << 3 << QString() << int(Qt::Key_Backspace)
                                                    << QStringLiteral("a*");
    }
    void rule_box_refuses_wildcards_only()
    {
        QFETCH(QString, initial);
        QFETCH(int, cursor);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, expected);
        WindowHarness h;
        // The row's boxes are disabled while the switch is off, and Qt drops key events sent to a
        // disabled widget.
        rule_editor(h.w())->switchBox()->setChecked(true);
        for (FeatureLineEdit* box : {rule_editor(h.w())->row(1).prefixEdit, rule_editor(h.w())->row(1).suffixEdit}) {
            box->setText(initial);  // set by the program: never checked
            // Must follow setText(), which moves the cursor to the end of the text.
            box->setCursorPosition(cursor);
            if (!typed.isEmpty())
                type_text(box, typed);
            if (key)
                QTest::keyClick(box, Qt::Key(key));
            QCOMPARE(box->text(), expected);
        }
        // The same input went through both boxes, so both stored fields must hold the same result.
        // A refused edit must not reach the file either.
        const Json stored = settings_json(h)["feature_rules"][0];
        QCOMPARE(QString::fromStdString(stored["prefix"].get<std::string>()), expected);
        QCOMPARE(QString::fromStdString(stored["suffix"].get<std::string>()), expected);
    }

    void add_button_limit_and_tooltip()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        QVERIFY(!rule_editor(w)->addButton()->isEnabled());
        rule_editor(w)->switchBox()->setChecked(true);
        QVERIFY(rule_editor(w)->addButton()->isEnabled());
        QCOMPARE(rule_editor(w)->addButton()->toolTip(), QStringLiteral("添加规则（最多3套）"));
        // The editor starts with one row, so two clicks reach the limit of three.
        rule_editor(w)->addButton()->click();
        rule_editor(w)->addButton()->click();
        QCOMPARE(rule_rows(w), 3);
        QVERIFY(!rule_editor(w)->addButton()->isEnabled());
        QCOMPARE(rule_editor(w)->addButton()->toolTip(), QStringLiteral("最多三条规则"));
        // Calls the method directly, past the disabled button: the limit has to hold in addRule()
        // itself.
        rule_editor(w)->addRule();
        QCOMPARE(rule_rows(w), 3);
        // Switching on again enables the add button in general, but must not do so while three
        // rows exist.
        rule_editor(w)->switchBox()->setChecked(false);
        rule_editor(w)->switchBox()->setChecked(true);
        QVERIFY(!rule_editor(w)->addButton()->isEnabled());
        QCOMPARE(rule_editor(w)->addButton()->toolTip(), QStringLiteral("最多三条规则"));

        // New rows sit above the separator row, in order.
        QLayout* rows = rule_editor(w)->layout();
        QCOMPARE(rows->indexOf(rule_editor(w)->row(3).layout), rows->count() - 1);
        QCOMPARE(rows->indexOf(rule_editor(w)->row(2).layout), rows->count() - 2);
        QLayout* options = w.namingPanel()->layout();
        // Finds the separator row by the label that comes first in it. If it is not found, -1
        // makes the comparison below expect -2, which indexOf() never returns, so the test fails
        // instead of passing by chance.
        const int sep = [&] {
            for (int i = 0; i < options->count(); ++i)
                if (QLayout* l = options->itemAt(i)->layout())
                    if (auto* label = qobject_cast<QLabel*>(l->itemAt(0)->widget()); label && label->text() == "分隔符:")
                        return i;
            return -1;
        }();
        QCOMPARE(options->indexOf(rule_editor(w)), sep - 1);
    }

    void removing_a_row_renumbers_the_rows_behind_it()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        rule_editor(w)->switchBox()->setChecked(true);
        rule_editor(w)->addButton()->click();
        rule_editor(w)->addButton()->click();
        rule_editor(w)->row(1).prefixEdit->setText("A");
        rule_editor(w)->row(2).prefixEdit->setText("B");
        rule_editor(w)->row(3).prefixEdit->setText("C");
        // U+2212 is the minus sign, a different character from the ASCII hyphen.
        QCOMPARE(rule_editor(w)->row(3).removeButton->text(), QString(QChar(0x2212)));

        // Removing the middle row turns A, B, C into A, C. The old third row must now answer to
        // row(2), carry the caption 规则2 and keep its text.
        rule_editor(w)->row(2).removeButton->click();
        QCOMPARE(rule_rows(w), 2);
        QCOMPARE(rule_editor(w)->row(2).label->text(), QStringLiteral("规则2"));
        QCOMPARE(rule_editor(w)->row(2).prefixEdit->text(), QStringLiteral("C"));
        QVERIFY(rule_editor(w)->addButton()->isEnabled());
        // The removal alone must have updated the file; nothing else is edited between the click
        // and this read.
        Json stored = settings_json(h)["feature_rules"];
        QCOMPARE(stored.size(), size_t(2));
        // The switch state is kept in the first record alone, after the other three fields. This
        // comparison also fixes the order in which the keys are written.
        QCOMPARE(record_keys(stored[0]), QStringList({"prefix", "suffix", "include", "enabled"}));
        QCOMPARE(record_keys(stored[1]), QStringList({"prefix", "suffix", "include"}));
        QCOMPARE(stored[1]["prefix"].get<std::string>(), std::string("C"));

        rule_editor(w)->row(2).removeButton->click();
        QCOMPARE(rule_rows(w), 1);
        QCOMPARE(rule_editor(w)->row(1).prefixEdit->text(), QStringLiteral("A"));
        QCOMPARE(settings_json(h)["feature_rules"].size(), size_t(1));
    }

    void remove_does_nothing_while_switch_is_off()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        rule_editor(w)->switchBox()->setChecked(true);
        rule_editor(w)->addButton()->click();
        rule_editor(w)->row(2).prefixEdit->setText("B");
        rule_editor(w)->switchBox()->setChecked(false);
        // click() does nothing on a disabled button, so this check matters: it shows that the
        // click below does arrive and that the editor itself ignores it.
        QVERIFY(rule_editor(w)->row(2).removeButton->isEnabled());
        rule_editor(w)->row(2).removeButton->click();
        QCOMPARE(rule_rows(w), 2);
        QVERIFY(!rule_editor(w)->row(2).prefixEdit->isEnabled());
        QCOMPARE(rule_editor(w)->row(2).prefixEdit->text(), QStringLiteral("B"));
    }

    void include_box_follows_the_row()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        // The reference is used to the end of the test, which works because no row is added or
        // removed meanwhile.
        const RuleEditor::Row& row = rule_editor(w)->row(1);
        rule_editor(w)->switchBox()->setChecked(true);
        // The switch is on, but the row is still empty: the include box needs text in the row as
        // well.
        QVERIFY(!row.includeBox->isEnabled());
        row.prefixEdit->setText("NO.");
        row.suffixEdit->setText("号");
        QVERIFY(row.includeBox->isEnabled());
        row.includeBox->setChecked(true);

        // A wildcard in either text rules out including the affixes, so the box loses its tick and
        // is disabled.
        row.suffixEdit->setText("*号");
        QVERIFY(!row.includeBox->isEnabled());
        QVERIFY(!row.includeBox->isChecked());
        // Disabling a Qt check box blocks the user but not setChecked(), so the editor has to take
        // the tick back by itself.
        row.includeBox->setChecked(true);  // undone at once
        QVERIFY(!row.includeBox->isChecked());

        // Removing the wildcard makes the box usable again but does not bring the earlier tick
        // back.
        row.suffixEdit->setText("号");
        QVERIFY(row.includeBox->isEnabled());
        QVERIFY(!row.includeBox->isChecked());

        // Switching off keeps the texts and the tick of a row with text, but disables the row.
        row.includeBox->setChecked(true);
        rule_editor(w)->switchBox()->setChecked(false);
        QVERIFY(row.includeBox->isChecked());
        QVERIFY(!row.includeBox->isEnabled());
        QVERIFY(!row.prefixEdit->isEnabled());
        // The tick is stored as true although the switch is off, so a later start can restore it.
        QCOMPARE(settings_json(h)["feature_rules"][0]["include"].get<bool>(), true);

        // Emptying the row unticks it.
        rule_editor(w)->switchBox()->setChecked(true);
        row.prefixEdit->clear();
        row.suffixEdit->clear();
        QVERIFY(!row.includeBox->isChecked());
    }

    // Every stored rule comes back, with its include tick, and stays stored: the window names
    // files as velmora-cli does with the same settings.
    void restart_restores_every_rule()
    {
        // The third record combines a wildcard with "include": true, a pair the widgets do not
        // allow, to show that loading applies the same rule as editing.
        const QByteArray json = R"({"feature_rules": [
            {"prefix": "图号:", "suffix": "", "include": false, "enabled": true},
            {"prefix": "B", "suffix": "号", "include": true},
            {"prefix": "C*", "suffix": "", "include": true}]})";
        WindowHarness h(json);
        MainWindow& w = h.w();
        QCOMPARE(rule_rows(w), 3);
        QCOMPARE(rule_editor(w)->row(1).prefixEdit->text(), QStringLiteral("图号:"));
        QCOMPARE(rule_editor(w)->row(2).prefixEdit->text(), QStringLiteral("B"));
        QCOMPARE(rule_editor(w)->row(2).suffixEdit->text(), QStringLiteral("号"));
        QVERIFY(rule_editor(w)->row(2).includeBox->isChecked());
        QCOMPARE(rule_editor(w)->row(3).prefixEdit->text(), QStringLiteral("C*"));
        QVERIFY(!rule_editor(w)->row(3).includeBox->isChecked());  // a wildcard rule never includes
        QVERIFY(rule_editor(w)->switchBox()->isChecked());
        QVERIFY(!rule_editor(w)->addButton()->isEnabled());
        // Compares the options read from the widgets with those computed straight from the same
        // JSON, without a window. A difference would mean that the window and the settings name
        // files differently.
        QCOMPARE(w.namingPanel()->options(), naming_options_from_settings(Json::parse(json.toStdString())));

        // Editing one box of the first rule writes the list again, so the checks below make sure
        // that the other two records survive it.
        rule_editor(w)->row(1).suffixEdit->setText("x");
        const Json stored = settings_json(h)["feature_rules"];
        QCOMPARE(stored.size(), size_t(3));
        QCOMPARE(stored[0]["suffix"].get<std::string>(), std::string("x"));
        QCOMPARE(stored[0]["enabled"].get<bool>(), true);
        QCOMPARE(stored[1]["prefix"].get<std::string>(), std::string("B"));
        QCOMPARE(stored[1]["include"].get<bool>(), true);
        QCOMPARE(stored[2]["prefix"].get<std::string>(), std::string("C*"));
        QVERIFY(!stored[1].contains("enabled"));
    }

    // Putting three stored rules back writes the settings file once, not once per box.
    void restoring_rules_stores_once()
    {
        Json config = Json::parse(R"({"feature_rules": [
            {"prefix": "A", "suffix": "1", "include": true, "enabled": true},
            {"prefix": "B", "suffix": "2", "include": false},
            {"prefix": "C", "suffix": "3", "include": true}]})");
        // The editor writes into config, so the comparison after loading needs an untouched copy.
        const Json before = config;
        RuleEditor editor(config, nullptr);
        // The spy has to be in place before the load, or the signals sent during it would be
        // missed.
        QSignalSpy edited(&editor, &RuleEditor::settingsEdited);
        editor.loadFromSettings();
        QCOMPARE(edited.count(), 1);
        QCOMPARE(editor.ruleCount(), 3);
        // Filling the boxes one at a time could store a half-restored list over the rules still to
        // be read. Equality with the copy shows that nothing was lost.
        QCOMPARE(config["feature_rules"], before["feature_rules"]);

        // Edits after that are stored one by one again.
        editor.row(2).prefixEdit->setText("BB");
        QCOMPARE(edited.count(), 2);
    }

    // In each row two switches that exclude one another are stored as on: the rule switch, set in
    // the JSON below, and one of the other two.
    void switch_stored_on_wins_at_start_data()
    {
        QTest::addColumn<bool>("postprocess");
        QTest::addColumn<bool>("per_line");
        QTest::newRow("drawing numbers stored on") << true << false;
        QTest::newRow("per line stored on") << false << true;
    }
    void switch_stored_on_wins_at_start()
    {
        QFETCH(bool, postprocess);
        QFETCH(bool, per_line);
        const QByteArray json = QStringLiteral(R"({"postprocess_enabled": %1, "show_per_line": %2,
            "feature_rules": [{"prefix": "", "suffix": "", "include": false, "enabled": true}]})")
                                    .arg(postprocess ? "true" : "false", per_line ? "true" : "false")
                                    .toUtf8();
        WindowHarness h(json);
        MainWindow& w = h.w();
        QVERIFY(rule_editor(w)->switchBox()->isChecked());
        QVERIFY(!postprocess_box(w)->isChecked());
        QVERIFY(!per_line_box(w)->isChecked());
        QVERIFY(rule_editor(w)->row(1).prefixEdit->isEnabled());
        QVERIFY(rule_editor(w)->addButton()->isEnabled());
        // The conflict is settled in the file too, not just on screen: the losing switch is stored
        // as false during the start.
        const Json j = settings_json(h);
        QCOMPARE(j["postprocess_enabled"].get<bool>(), false);
        QCOMPARE(j["show_per_line"].get<bool>(), false);
    }

    // "saves" tells whether the start itself changes the settings file. Plain options and an empty
    // rule that is off leave it alone; a rule with text or a switch that is on causes a write.
    void restoring_at_start_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("saves");
        QTest::newRow("check boxes, separator, clean-up")
            << QByteArray(R"({"postprocess_enabled": false, "show_per_line": true, "separator": "-", "cleanup_mode": 2})")
            << false;
        // Here two excluding switches are both on, yet the start leaves the file as it is, unlike
        // the case where the rule switch is stored on.
        QTest::newRow("both boxes stored on") << QByteArray(R"({"postprocess_enabled": true, "show_per_line": true})")
                                              << false;
        QTest::newRow("empty rule switched off")
            << QByteArray(R"({"feature_rules": [{"prefix": "", "suffix": "", "include": false, "enabled": false}]})")
            << false;
        QTest::newRow("rule with text")
            << QByteArray(R"({"feature_rules": [{"prefix": "NO.", "suffix": "", "include": false, "enabled": false}]})")
            << true;
        QTest::newRow("rule switched on")
            << QByteArray(R"({"feature_rules": [{"prefix": "", "suffix": "", "include": false, "enabled": true}]})")
            << true;
    }
    void restoring_at_start()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, saves);
        WindowHarness h(json);
        // Compares raw bytes, so a rewrite that changed nothing but the layout of the JSON would
        // count as a save too.
        QCOMPARE(settings_bytes(h) != json, saves);
    }

    void restored_widgets_match_the_settings()
    {
        WindowHarness h(R"({"postprocess_enabled": false, "show_per_line": true, "separator": " ", "cleanup_mode": 2,
            "feature_rules": [{"prefix": "NO.", "suffix": "号", "include": true, "enabled": false}]})");
        MainWindow& w = h.w();
        QVERIFY(!postprocess_box(w)->isChecked());
        QVERIFY(per_line_box(w)->isChecked());
        // A single space is a valid separator and must come back untrimmed.
        QCOMPARE(separator_box(w)->text(), QStringLiteral(" "));
        QCOMPARE(cleanup_box(w)->currentIndex(), 2);
        const RuleEditor::Row& row = rule_editor(w)->row(1);
        QCOMPARE(row.prefixEdit->text(), QStringLiteral("NO."));
        QCOMPARE(row.suffixEdit->text(), QStringLiteral("号"));
        QVERIFY(row.includeBox->isChecked());
        // The tick is restored, but the box stays disabled because the rule switch is off.
        QVERIFY(!row.includeBox->isEnabled());
        QVERIFY(!rule_editor(w)->switchBox()->isChecked());
        const Json stored = settings_json(h)["feature_rules"][0];
        QCOMPARE(stored["include"].get<bool>(), true);
        QCOMPARE(stored["enabled"].get<bool>(), false);
    }

    void naming_switches_exclude_one_another_data()
    {
        // Clicks in order: P 图号特征, L 选区显逐行, S the feature-rule switch. Start: 图号特征 on.
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<bool>("postprocess");
        QTest::addColumn<bool>("per_line");
        QTest::addColumn<bool>("feature");
        // Traced for "LP" below: L turns per line on and drawing numbers off, then P turns drawing
        // numbers on again and per line off.
        QTest::newRow("per line") << "L" << false << true << false;
        QTest::newRow("switch") << "S" << false << false << true;
        QTest::newRow("drawing numbers after per line") << "LP" << true << false << false;
        QTest::newRow("drawing numbers after switch") << "SP" << true << false << false;
        QTest::newRow("per line after switch") << "SL" << false << true << false;
        QTest::newRow("switch after per line") << "LS" << false << false << true;
        // The group is not a set of radio buttons: P switches off the one that was on, and all
        // three stay off.
        QTest::newRow("unticking ticks nothing") << "P" << false << false << false;
    }
    void naming_switches_exclude_one_another()
    {
        QFETCH(QString, clicks);
        QFETCH(bool, postprocess);
        QFETCH(bool, per_line);
        QFETCH(bool, feature);
        WindowHarness h;
        MainWindow& w = h.w();
        for (QChar c : clicks) {
            QCheckBox* box = c == 'P' ? postprocess_box(w) : c == 'L' ? per_line_box(w) : rule_editor(w)->switchBox();
            // click() flips the current state, so the outcome depends on the state left by the
            // clicks before it.
            box->click();
        }
        QCOMPARE(postprocess_box(w)->isChecked(), postprocess);
        QCOMPARE(per_line_box(w)->isChecked(), per_line);
        QCOMPARE(rule_editor(w)->switchBox()->isChecked(), feature);
        const Json j = settings_json(h);
        QCOMPARE(j["postprocess_enabled"].get<bool>(), postprocess);
        QCOMPARE(j["show_per_line"].get<bool>(), per_line);
        QCOMPARE(stored_switch(j), feature);
    }

    void rule_caption_toggles_the_switch()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        QLabel* caption = nullptr;
        // The text is compared as a whole, so numbered row captions such as 规则2 do not match.
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("规则"))
                caption = l;
        QVERIFY(caption);
        QTest::mouseClick(caption, Qt::LeftButton);
        QVERIFY(rule_editor(w)->switchBox()->isChecked());
        QVERIFY(!postprocess_box(w)->isChecked());
        QTest::mouseClick(caption, Qt::LeftButton);
        QVERIFY(!rule_editor(w)->switchBox()->isChecked());
    }

    // The steps build on one another: each check depends on the options, rules and region texts
    // left by the ones before, so moving a step changes the expected texts after it.
    void preview_follows_option_changes()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        QTextEdit* preview = w.regionPanel()->preview();
        const QString first = QStringLiteral("图号ab-12\n比例 1:1");
        const QString second = QStringLiteral("第2页 cd 34");
        const QString per_line = first + QStringLiteral("\n\n") + second;
        w.workspace()->setPreviewTexts({first, second});

        separator_box(w)->setText("-");
        // Drawing-number mode keeps the first line of each region, turns letters to upper case and
        // joins the regions with the separator. The whole result is left selected, as the next
        // check shows.
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号AB-12-第2页 CD 34"));
        QCOMPARE(preview->textCursor().selectedText(), preview->toPlainText());

        cleanup_box(w)->setCurrentIndex(2);
        // setCurrentIndex() does not send activated(), which Qt keeps for choices by the user, so
        // the test sends it by hand.
        emit cleanup_box(w)->activated(2);
        // Only digits remain: 12 from the first region, then 2 and 34 from the second. The "-"
        // between the regions is gone as well.
        QCOMPARE(preview->toPlainText(), QStringLiteral("12234"));
        QCOMPARE(settings_json(h)["cleanup_mode"].get<int>(), 2);
        cleanup_box(w)->setCurrentIndex(0);
        emit cleanup_box(w)->activated(0);

        per_line_box(w)->click();
        // The per-line display shows the full texts, second lines and letter case included, with
        // an empty line between regions.
        QCOMPARE(preview->toPlainText(), per_line);
        // Switch on with no rule filled in: still the per-line display.
        rule_editor(w)->switchBox()->click();
        QCOMPARE(preview->toPlainText(), per_line);
        rule_editor(w)->row(1).prefixEdit->setText("图号");
        // The prefix is cut off and the rest of its line kept. The second region has no 图号 and
        // adds nothing, not even a separator.
        QCOMPARE(preview->toPlainText(), QStringLiteral("ab-12"));
        // With 含缀, a region without a match still gives the literal affixes.
        rule_editor(w)->row(1).includeBox->click();
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号ab-12-图号"));

        rule_editor(w)->addButton()->click();
        // With more than one rule, an empty one is an error, shown in the preview in place of a
        // name.
        QCOMPARE(preview->toPlainText(), QStringLiteral("(错误: 新增规则为空，如不填写请删除)"));
        rule_editor(w)->row(2).prefixEdit->setText("第");
        // With two rules, each applies to the region of the same position. Rule 1 includes its
        // prefix and gives 图号ab-12; rule 2 does not and gives 2页 cd 34.
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号ab-12-2页 cd 34"));
        rule_editor(w)->addButton()->click();
        rule_editor(w)->row(3).prefixEdit->setText("X");
        // Two more regions make four against three rules. The suffix edit on the next line is the
        // option change whose preview is checked.
        w.workspace()->setPreviewTexts(w.workspace()->previewTexts() + QStringList{QStringLiteral("X1"), QStringLiteral("X2")});
        rule_editor(w)->row(3).suffixEdit->setText("2");
        QCOMPARE(preview->toPlainText(),
                 QStringLiteral("(错误: 有4个选区但只有3条规则，请添加规则)\n提示: 仅当规则数量大于1时，选区数不能超过规则数"));
        rule_editor(w)->row(3).removeButton->click();
        // Cut back to one region before the last removal, so that the preview made by that click
        // sees one rule and one region.
        w.workspace()->setPreviewTexts({first});
        rule_editor(w)->row(2).removeButton->click();
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号ab-12"));

        postprocess_box(w)->click();
        QVERIFY(!rule_editor(w)->switchBox()->isChecked());
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号AB-12"));
    }

    void preview_keeps_its_text_while_cache_is_invalid()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.workspace()->setPreviewTexts({QStringLiteral("a1")});
        w.workspace()->invalidatePreview();
        // A marker text that no naming result would produce: if an option change rewrote the
        // preview, it would be gone.
        w.regionPanel()->preview()->setPlainText("kept");
        separator_box(w)->setText("-");
        postprocess_box(w)->click();
        rule_editor(w)->switchBox()->click();
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("kept"));
        // The option is still stored; an invalid cache holds back the preview alone.
        QCOMPARE(settings_json(h)["separator"].get<std::string>(), std::string("-"));
    }

    void separator_button_refreshes_even_when_unchanged()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.workspace()->setPreviewTexts({QStringLiteral("a1"), QStringLiteral("b2")});
        QCOMPARE(separator_box(w)->text(), QStringLiteral("_"));
        // The box already holds "_", and setting a line edit to the same text sends no
        // textChanged(). The button therefore has to refresh the preview itself, which replacing
        // "stale" proves.
        w.regionPanel()->preview()->setPlainText("stale");
        QPushButton* underscore = separator_button(w, QStringLiteral("_"));
        QVERIFY(underscore);
        underscore->click();
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("A1_B2"));

        separator_box(w)->clear();  // an empty box joins with "_" but is stored empty
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("A1_B2"));
        QCOMPARE(settings_json(h)["separator"].get<std::string>(), std::string());
    }

    void overflow_tip_shows_above_the_box()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.show();
        // Focus and global positions are dependable only once the window is really on screen and
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        rule_editor(w)->switchBox()->setChecked(true);
        FeatureLineEdit* box = rule_editor(w)->row(1).prefixEdit;
        box->setFocus();
        QTest::keyClicks(box, "abc");
        // Three characters fit in the box, so there is no tip yet; the 33 typed next make the text
        // overflow.
        QVERIFY(!box->overflowTip());
        QTest::keyClicks(box, "defghijklmnopqrstuvwxyz0123456789");
        QLabel* tip = box->overflowTip();
        QVERIFY(tip);
        QCOMPARE(tip->text(), box->text());
        const int text_width = box->fontMetrics().horizontalAdvance(box->text());
        const QPoint corner = box->mapToGlobal(QPoint(0, 0));
        // The tip is centred on the box and its width is capped at 300. For a box 201 wide and a
        // long text, (201 - 300) / 2 is -49.5, which floor() takes to -50, while a plain cast to
        // int would give -49.
        const int expected_x = corner.x() + int(std::floor((box->width() - std::min(text_width + 20, 300)) / 2.0));
        QCOMPARE(tip->pos(), QPoint(expected_x, corner.y() - 35));

        separator_box(w)->setFocus();
        // Polls for a while, since the tip need not be gone the moment the focus moves.
        QTRY_VERIFY(!box->overflowTip());
    }
};

// Supplies main() with an application object, which widgets need. The moc include below it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestNamingUi)
#include "test_naming_ui.moc"
