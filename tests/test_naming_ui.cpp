// The naming widgets of a real main window: rule rows, the three naming switches,
// restoring options at start and the preview.
#include "base/app_paths.h"
#include "naming/naming_settings.h"
#include "widgets/feature_line_edit.h"
#include "support/window_harness.h"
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

QByteArray settings_bytes()
{
    QFile f(CONFIG_FILE);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Json settings_json()
{
    const QByteArray bytes = settings_bytes();
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

// The switch state as the file holds it: the first rule record's "enabled", false when absent.
bool stored_switch(const Json& j)
{
    if (!j.contains("feature_rules") || j["feature_rules"].empty())
        return false;
    return j["feature_rules"][0].value("enabled", false);
}

QStringList record_keys(const Json& record)
{
    QStringList keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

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
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, c.unicode() < 128 ? QTest::asciiToKey(char(c.unicode())) : Qt::Key_unknown,
                            QString(c), Qt::NoModifier);
}

int rule_rows(MainWindow& w)
{
    return static_cast<int>(w.feature_rules.size()) - 1;
}

}  // namespace

class TestNamingUi : public QObject {
    Q_OBJECT

private slots:
    void rule_box_refuses_wildcards_only_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("star into empty box") << QString() << 0 << QStringLiteral("*") << 0 << QString();
        QTest::newRow("star after fixed text") << QString() << 0 << QStringLiteral("中国*") << 0 << QStringLiteral("中国*");
        QTest::newRow("delete last fixed char") << QStringLiteral("a**") << 0 << QString() << int(Qt::Key_Delete)
                                                << QStringLiteral("a**");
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
        h.w().feature_loc_checkbox->setChecked(true);
        for (FeatureLineEdit* box : {h.w().feature_rules[1].prefix_edit, h.w().feature_rules[1].suffix_edit}) {
            box->setText(initial);  // set by the program: never checked
            box->setCursorPosition(cursor);
            if (!typed.isEmpty())
                type_text(box, typed);
            if (key)
                QTest::keyClick(box, Qt::Key(key));
            QCOMPARE(box->text(), expected);
        }
        const Json stored = settings_json()["feature_rules"][0];
        QCOMPARE(QString::fromStdString(stored["prefix"].get<std::string>()), expected);
        QCOMPARE(QString::fromStdString(stored["suffix"].get<std::string>()), expected);
    }

    void add_button_limit_and_tooltip()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        QVERIFY(!w.add_rule_btn->isEnabled());
        w.feature_loc_checkbox->setChecked(true);
        QVERIFY(w.add_rule_btn->isEnabled());
        QCOMPARE(w.add_rule_btn->toolTip(), QStringLiteral("添加规则（最多3套）"));
        w.add_rule_btn->click();
        w.add_rule_btn->click();
        QCOMPARE(rule_rows(w), 3);
        QVERIFY(!w.add_rule_btn->isEnabled());
        QCOMPARE(w.add_rule_btn->toolTip(), QStringLiteral("最多三条规则"));
        w.on_add_rule();
        QCOMPARE(rule_rows(w), 3);
        w.feature_loc_checkbox->setChecked(false);
        w.feature_loc_checkbox->setChecked(true);
        QVERIFY(!w.add_rule_btn->isEnabled());
        QCOMPARE(w.add_rule_btn->toolTip(), QStringLiteral("最多三条规则"));

        // New rows sit above the separator row, in order.
        const int sep = [&] {
            for (int i = 0; i < w.unified_rules_container->count(); ++i)
                if (QLayout* l = w.unified_rules_container->itemAt(i)->layout())
                    if (auto* label = qobject_cast<QLabel*>(l->itemAt(0)->widget()); label && label->text() == "分隔符:")
                        return i;
            return -1;
        }();
        QCOMPARE(w.unified_rules_container->indexOf(w.feature_rules[3].layout), sep - 1);
        QCOMPARE(w.unified_rules_container->indexOf(w.feature_rules[2].layout), sep - 2);
    }

    void removing_a_row_renumbers_the_rows_behind_it()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.feature_loc_checkbox->setChecked(true);
        w.add_rule_btn->click();
        w.add_rule_btn->click();
        w.feature_rules[1].prefix_edit->setText("A");
        w.feature_rules[2].prefix_edit->setText("B");
        w.feature_rules[3].prefix_edit->setText("C");
        QCOMPARE(w.feature_rules[3].remove_btn->text(), QString(QChar(0x2212)));

        w.feature_rules[2].remove_btn->click();
        QCOMPARE(rule_rows(w), 2);
        QCOMPARE(w.feature_rules[2].label->text(), QStringLiteral("规则2"));
        QCOMPARE(w.feature_rules[2].prefix_edit->text(), QStringLiteral("C"));
        QVERIFY(w.add_rule_btn->isEnabled());
        Json stored = settings_json()["feature_rules"];
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(record_keys(stored[0]), QStringList({"prefix", "suffix", "include", "enabled"}));
        QCOMPARE(record_keys(stored[1]), QStringList({"prefix", "suffix", "include"}));
        QCOMPARE(stored[1]["prefix"].get<std::string>(), std::string("C"));

        w.feature_rules[2].remove_btn->click();
        QCOMPARE(rule_rows(w), 1);
        QCOMPARE(w.feature_rules[1].prefix_edit->text(), QStringLiteral("A"));
        QCOMPARE(settings_json()["feature_rules"].size(), size_t(1));
    }

    void remove_does_nothing_while_switch_is_off()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.feature_loc_checkbox->setChecked(true);
        w.add_rule_btn->click();
        w.feature_rules[2].prefix_edit->setText("B");
        w.feature_loc_checkbox->setChecked(false);
        QVERIFY(w.feature_rules[2].remove_btn->isEnabled());
        w.feature_rules[2].remove_btn->click();
        QCOMPARE(rule_rows(w), 2);
        QVERIFY(!w.feature_rules[2].prefix_edit->isEnabled());
        QCOMPARE(w.feature_rules[2].prefix_edit->text(), QStringLiteral("B"));
    }

    void include_box_follows_the_row()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        const FeatureRuleRow& row = w.feature_rules[1];
        w.feature_loc_checkbox->setChecked(true);
        QVERIFY(!row.include_checkbox->isEnabled());
        row.prefix_edit->setText("NO.");
        row.suffix_edit->setText("号");
        QVERIFY(row.include_checkbox->isEnabled());
        row.include_checkbox->setChecked(true);

        row.suffix_edit->setText("*号");
        QVERIFY(!row.include_checkbox->isEnabled());
        QVERIFY(!row.include_checkbox->isChecked());
        row.include_checkbox->setChecked(true);  // undone at once
        QVERIFY(!row.include_checkbox->isChecked());

        row.suffix_edit->setText("号");
        QVERIFY(row.include_checkbox->isEnabled());
        QVERIFY(!row.include_checkbox->isChecked());

        // Switching off keeps the texts and the tick of a row with text, but disables the row.
        row.include_checkbox->setChecked(true);
        w.feature_loc_checkbox->setChecked(false);
        QVERIFY(row.include_checkbox->isChecked());
        QVERIFY(!row.include_checkbox->isEnabled());
        QVERIFY(!row.prefix_edit->isEnabled());
        QCOMPARE(settings_json()["feature_rules"][0]["include"].get<bool>(), true);

        // Emptying the row unticks it.
        w.feature_loc_checkbox->setChecked(true);
        row.prefix_edit->clear();
        row.suffix_edit->clear();
        QVERIFY(!row.include_checkbox->isChecked());
    }

    // Every stored rule comes back, with its include tick, and stays stored: the window names
    // files as velmora-cli does with the same settings.
    void restart_restores_every_rule()
    {
        const QByteArray json = R"({"feature_rules": [
            {"prefix": "图号:", "suffix": "", "include": false, "enabled": true},
            {"prefix": "B", "suffix": "号", "include": true},
            {"prefix": "C*", "suffix": "", "include": true}]})";
        WindowHarness h(json);
        MainWindow& w = h.w();
        QCOMPARE(rule_rows(w), 3);
        QCOMPARE(w.feature_rules[1].prefix_edit->text(), QStringLiteral("图号:"));
        QCOMPARE(w.feature_rules[2].prefix_edit->text(), QStringLiteral("B"));
        QCOMPARE(w.feature_rules[2].suffix_edit->text(), QStringLiteral("号"));
        QVERIFY(w.feature_rules[2].include_checkbox->isChecked());
        QCOMPARE(w.feature_rules[3].prefix_edit->text(), QStringLiteral("C*"));
        QVERIFY(!w.feature_rules[3].include_checkbox->isChecked());  // a wildcard rule never includes
        QVERIFY(w.feature_loc_checkbox->isChecked());
        QVERIFY(!w.add_rule_btn->isEnabled());
        QCOMPARE(w.current_naming_options(), naming_options_from_settings(Json::parse(json.toStdString())));

        w.feature_rules[1].suffix_edit->setText("x");
        const Json stored = settings_json()["feature_rules"];
        QCOMPARE(stored.size(), size_t(3));
        QCOMPARE(stored[0]["suffix"].get<std::string>(), std::string("x"));
        QCOMPARE(stored[0]["enabled"].get<bool>(), true);
        QCOMPARE(stored[1]["prefix"].get<std::string>(), std::string("B"));
        QCOMPARE(stored[1]["include"].get<bool>(), true);
        QCOMPARE(stored[2]["prefix"].get<std::string>(), std::string("C*"));
        QVERIFY(!stored[1].contains("enabled"));
    }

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
        QVERIFY(w.feature_loc_checkbox->isChecked());
        QVERIFY(!w.postprocess_checkbox->isChecked());
        QVERIFY(!w.show_per_line_checkbox->isChecked());
        QVERIFY(w.feature_rules[1].prefix_edit->isEnabled());
        QVERIFY(w.add_rule_btn->isEnabled());
        const Json j = settings_json();
        QCOMPARE(j["postprocess_enabled"].get<bool>(), false);
        QCOMPARE(j["show_per_line"].get<bool>(), false);
    }

    void restoring_at_start_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("saves");
        QTest::newRow("check boxes, separator, clean-up")
            << QByteArray(R"({"postprocess_enabled": false, "show_per_line": true, "separator": "-", "cleanup_mode": 2})")
            << false;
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
        QCOMPARE(settings_bytes() != json, saves);
    }

    void restored_widgets_match_the_settings()
    {
        WindowHarness h(R"({"postprocess_enabled": false, "show_per_line": true, "separator": " ", "cleanup_mode": 2,
            "feature_rules": [{"prefix": "NO.", "suffix": "号", "include": true, "enabled": false}]})");
        MainWindow& w = h.w();
        QVERIFY(!w.postprocess_checkbox->isChecked());
        QVERIFY(w.show_per_line_checkbox->isChecked());
        QCOMPARE(w.separator_edit->text(), QStringLiteral(" "));
        QCOMPARE(w.cleanup_combo->currentIndex(), 2);
        const FeatureRuleRow& row = w.feature_rules[1];
        QCOMPARE(row.prefix_edit->text(), QStringLiteral("NO."));
        QCOMPARE(row.suffix_edit->text(), QStringLiteral("号"));
        QVERIFY(row.include_checkbox->isChecked());
        QVERIFY(!row.include_checkbox->isEnabled());
        QVERIFY(!w.feature_loc_checkbox->isChecked());
        const Json stored = settings_json()["feature_rules"][0];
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
        QTest::newRow("per line") << "L" << false << true << false;
        QTest::newRow("switch") << "S" << false << false << true;
        QTest::newRow("drawing numbers after per line") << "LP" << true << false << false;
        QTest::newRow("drawing numbers after switch") << "SP" << true << false << false;
        QTest::newRow("per line after switch") << "SL" << false << true << false;
        QTest::newRow("switch after per line") << "LS" << false << false << true;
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
            QCheckBox* box = c == 'P' ? w.postprocess_checkbox : c == 'L' ? w.show_per_line_checkbox : w.feature_loc_checkbox;
            box->click();
        }
        QCOMPARE(w.postprocess_checkbox->isChecked(), postprocess);
        QCOMPARE(w.show_per_line_checkbox->isChecked(), per_line);
        QCOMPARE(w.feature_loc_checkbox->isChecked(), feature);
        const Json j = settings_json();
        QCOMPARE(j["postprocess_enabled"].get<bool>(), postprocess);
        QCOMPARE(j["show_per_line"].get<bool>(), per_line);
        QCOMPARE(stored_switch(j), feature);
    }

    void rule_caption_toggles_the_switch()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        QLabel* caption = nullptr;
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("规则"))
                caption = l;
        QVERIFY(caption);
        QTest::mouseClick(caption, Qt::LeftButton);
        QVERIFY(w.feature_loc_checkbox->isChecked());
        QVERIFY(!w.postprocess_checkbox->isChecked());
        QTest::mouseClick(caption, Qt::LeftButton);
        QVERIFY(!w.feature_loc_checkbox->isChecked());
    }

    void preview_follows_option_changes()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        QTextEdit* preview = w.regionPanel()->preview();
        const QString first = QStringLiteral("图号ab-12\n比例 1:1");
        const QString second = QStringLiteral("第2页 cd 34");
        const QString per_line = first + QStringLiteral("\n\n") + second;
        w.workspace->setPreviewTexts({first, second});

        w.separator_edit->setText("-");
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号AB-12-第2页 CD 34"));
        QCOMPARE(preview->textCursor().selectedText(), preview->toPlainText());

        w.cleanup_combo->setCurrentIndex(2);
        emit w.cleanup_combo->activated(2);
        QCOMPARE(preview->toPlainText(), QStringLiteral("12234"));
        QCOMPARE(settings_json()["cleanup_mode"].get<int>(), 2);
        w.cleanup_combo->setCurrentIndex(0);
        emit w.cleanup_combo->activated(0);

        w.show_per_line_checkbox->click();
        QCOMPARE(preview->toPlainText(), per_line);
        // Switch on with no rule filled in: still the per-line display.
        w.feature_loc_checkbox->click();
        QCOMPARE(preview->toPlainText(), per_line);
        w.feature_rules[1].prefix_edit->setText("图号");
        QCOMPARE(preview->toPlainText(), QStringLiteral("ab-12"));
        // With 含缀, a region without a match still gives the literal affixes.
        w.feature_rules[1].include_checkbox->click();
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号ab-12-图号"));

        w.add_rule_btn->click();
        QCOMPARE(preview->toPlainText(), QStringLiteral("(错误: 新增规则为空，如不填写请删除)"));
        w.feature_rules[2].prefix_edit->setText("第");
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号ab-12-2页 cd 34"));
        w.add_rule_btn->click();
        w.feature_rules[3].prefix_edit->setText("X");
        w.workspace->setPreviewTexts(w.workspace->previewTexts() + QStringList{QStringLiteral("X1"), QStringLiteral("X2")});
        w.feature_rules[3].suffix_edit->setText("2");
        QCOMPARE(preview->toPlainText(),
                 QStringLiteral("(错误: 有4个选区但只有3条规则，请添加规则)\n提示: 仅当规则数量大于1时，选区数不能超过规则数"));
        w.feature_rules[3].remove_btn->click();
        w.workspace->setPreviewTexts({first});
        w.feature_rules[2].remove_btn->click();
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号ab-12"));

        w.postprocess_checkbox->click();
        QVERIFY(!w.feature_loc_checkbox->isChecked());
        QCOMPARE(preview->toPlainText(), QStringLiteral("图号AB-12"));
    }

    void preview_keeps_its_text_while_cache_is_invalid()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.workspace->setPreviewTexts({QStringLiteral("a1")});
        w.workspace->invalidatePreview();
        w.regionPanel()->preview()->setPlainText("kept");
        w.separator_edit->setText("-");
        w.postprocess_checkbox->click();
        w.feature_loc_checkbox->click();
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("kept"));
        QCOMPARE(settings_json()["separator"].get<std::string>(), std::string("-"));
    }

    void separator_button_refreshes_even_when_unchanged()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.workspace->setPreviewTexts({QStringLiteral("a1"), QStringLiteral("b2")});
        QCOMPARE(w.separator_edit->text(), QStringLiteral("_"));
        w.regionPanel()->preview()->setPlainText("stale");
        QPushButton* underscore = separator_button(w, QStringLiteral("_"));
        QVERIFY(underscore);
        underscore->click();
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("A1_B2"));

        w.separator_edit->clear();  // an empty box joins with "_" but is stored empty
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("A1_B2"));
        QCOMPARE(settings_json()["separator"].get<std::string>(), std::string());
    }

    void overflow_tip_shows_above_the_box()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.feature_loc_checkbox->setChecked(true);
        FeatureLineEdit* box = w.feature_rules[1].prefix_edit;
        box->setFocus();
        QTest::keyClicks(box, "abc");
        QVERIFY(!box->overflow_tip());
        QTest::keyClicks(box, "defghijklmnopqrstuvwxyz0123456789");
        QLabel* tip = box->overflow_tip();
        QVERIFY(tip);
        QCOMPARE(tip->text(), box->text());
        const int text_width = box->fontMetrics().horizontalAdvance(box->text());
        const QPoint corner = box->mapToGlobal(QPoint(0, 0));
        const int expected_x = corner.x() + int(std::floor((box->width() - std::min(text_width + 20, 300)) / 2.0));
        QCOMPARE(tip->pos(), QPoint(expected_x, corner.y() - 35));

        w.separator_edit->setFocus();
        QTRY_VERIFY(!box->overflow_tip());
    }
};

QTEST_MAIN(TestNamingUi)
#include "test_naming_ui.moc"
