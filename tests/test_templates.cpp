/*
 * Exercises region templates in three layers: the JSON file functions on their own, then saving
 * and loading through a whole window, then the manager dialog over a folder of files. Region lines
 * travel as plain strings from the workspace into a template, to disk and back, so the same two
 * sample lines can be compared at both ends. Save and load open modal dialogs, so a ModalAnswerer
 * has to exist, with its answers queued in order, before the call that opens them. Test functions
 * share no state beyond those constant lines; files and windows are built afresh inside the
 * function that uses them.
 */
#include "base/app_paths.h"
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/window_harness.h"
#include "support/panel_lookup.h"
#include "panels/template_bar.h"
#include "templates/template_file.h"
#include "dialogs/template_manager.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class TestTemplates : public QObject {
    Q_OBJECT
private slots:
    void file_format_byte_for_byte();
    void patterns_travel_in_region_lines();
    void time_text_data();
    void time_text();
    void read_defaults_and_round_trip();
    void read_failures_data();
    void read_failures();
    void write_replaces_atomically();
    void name_problems_data();
    void name_problems();

    void save_refuses_names_leaving_the_folder();
    void save_asks_before_overwriting();
    void save_without_regions_warns();
    void load_applies_to_every_page();
    void load_failures_in_window();

    void manager_lists_and_deletes();
};

namespace {

// Written exactly as to_save_format writes a region: name, four whole numbers, then four fractions
// with seven decimals, the groups joined by &&&. The exact digits matter, because saved files are
// compared with these strings and not with parsed values.
const QString kLine1 = QStringLiteral("#1&&&10,20,300,40&&&0.0100000,0.0200000,0.3000000,0.0500000");
const QString kLine2 = QStringLiteral("图号&&&5,6,7,8&&&0.5000000,0.6000000,0.7000000,0.8000000");

// The result is dereferenced unchecked, so the line must be one that parses. Malformed lines have
// to be put into a template as plain strings instead.
SelectionRegion region_of(const QString& line)
{
    return *SelectionRegion::from_save_format(line);
}

// QVERIFY2 returns only from this helper when the open fails: the failure is recorded, but the
// calling test carries on without the file.
void write_text(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// Builds file content through the production writer, leaving created_time at its default. It
// cannot express missing or extra keys, which is why the failure cases spell out their JSON by
// hand.
QByteArray template_json(const QString& name, const QStringList& regions, const QString& separator)
{
    Template t;
    t.name = name;
    t.regions = regions;
    t.separator = separator;
    return template_to_json(t);
}

}  // namespace

// Pins the layout itself: two-space indent, keys in this order, non-ASCII text as raw UTF-8 and no
// newline after the closing brace. Comparing parsed values would let a change in any of these
// through.
void TestTemplates::file_format_byte_for_byte()
{
    Template t;
    t.name = QStringLiteral("图纸 A");
    t.regions = {kLine1, kLine2};
    t.separator = QStringLiteral("-");
    t.created_time = QStringLiteral("2024-05-01T09:30:05.123456");
    const QByteArray expected = QStringLiteral("{\n"
                                               "  \"name\": \"图纸 A\",\n"
                                               "  \"regions\": [\n"
                                               "    \"%1\",\n"
                                               "    \"%2\"\n"
                                               "  ],\n"
                                               "  \"separator\": \"-\",\n"
                                               "  \"created_time\": \"2024-05-01T09:30:05.123456\"\n"
                                               "}")
                                    .arg(kLine1, kLine2)
                                    .toUtf8();
    QCOMPARE(template_to_json(t), expected);

    // The file must hold the very bytes template_to_json returns, so that nothing is added or
    // converted on the way to disk. Reading it back then checks all four fields.
    QTemporaryDir dir;
    const QString path = dir.filePath("t.json");
    write_template_file(path, t);
    QCOMPARE(fixtures::read_bytes(path), expected);
    const Template back = read_template_file(path);
    QCOMPARE(back.name, t.name);
    QCOMPARE(back.regions, t.regions);
    QCOMPARE(back.separator, t.separator);
    QCOMPARE(back.created_time, t.created_time);
}

void TestTemplates::patterns_travel_in_region_lines()
{
    // A region with a pattern keeps the file's four keys: the pattern is part of its line, and
    // a region without one writes the line it always wrote.
    SelectionRegion number{"图号", 10, 20, 30, 40, 0.5, 0.8, 0.9, 0.9, QStringLiteral(R"([A-Z]+-?\d+)")};
    SelectionRegion title{"图名", 10, 20, 30, 40, 0.1, 0.8, 0.5, 0.9, {}};
    Template t;
    t.name = "带模式";
    t.regions = {number.to_save_format(), title.to_save_format()};
    QTemporaryDir dir;
    const QString path = dir.filePath("t.json");
    write_template_file(path, t);
    const QList<SelectionRegion> back = template_regions(read_template_file(path));
    QCOMPARE(back, (QList<SelectionRegion>{number, title}));
    QCOMPARE(t.regions[1], QString("图名&&&10,20,30,40&&&0.1000000,0.8000000,0.5000000,0.9000000"));
}

// Microseconds come as a separate number because QDateTime resolves only milliseconds. They are
// padded to six digits, so 42 becomes .000042 and not .42, while 0 drops the point and fraction
// altogether.
void TestTemplates::time_text_data()
{
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<int>("micro");
    QTest::addColumn<QString>("expected");
    const QDateTime dt(QDate(2024, 5, 1), QTime(9, 30, 5));
    QTest::newRow("fraction") << dt << 123456 << "2024-05-01T09:30:05.123456";
    QTest::newRow("leading zeros") << dt << 42 << "2024-05-01T09:30:05.000042";
    QTest::newRow("zero leaves it out") << dt << 0 << "2024-05-01T09:30:05";
}

void TestTemplates::time_text()
{
    QFETCH(QDateTime, local);
    QFETCH(int, micro);
    QFETCH(QString, expected);
    QCOMPARE(template_time_text(local, micro), expected);
    // The fraction is optional in the expression because a clock reading that falls on zero
    // microseconds leaves it out.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$").match(template_time_now()).hasMatch());
}

// Regions come before the name here, so key order does not matter when reading. A missing
// separator becomes "_" and a missing time becomes empty; a separator present but empty is kept,
// so absent and empty stay distinct.
void TestTemplates::read_defaults_and_round_trip()
{
    const Template t = template_from_json(R"({"regions": ["a&&&1,2,3,4&&&0,0,1,1"], "name": "x"})");
    QCOMPARE(t.name, QString("x"));
    QCOMPARE(t.regions, QStringList{"a&&&1,2,3,4&&&0,0,1,1"});
    QCOMPARE(t.separator, QString("_"));
    QCOMPARE(t.created_time, QString());
    // An empty separator stays empty (the window then leaves its field alone).
    QCOMPARE(template_from_json(template_json("y", {}, "")).separator, QString());
}

// The fragment is what the error message must contain: the key at fault where there is one,
// otherwise the kind of JSON error. 1e400 exceeds the range of a double, so that row must fail as
// malformed JSON before the unknown key "x" is ever reported.
void TestTemplates::read_failures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("unknown key") << QByteArray(R"({"name": "a", "regions": [], "author": "me"})") << "author";
    QTest::newRow("missing name") << QByteArray(R"({"regions": []})") << "name";
    QTest::newRow("missing regions") << QByteArray(R"({"name": "a"})") << "regions";
    QTest::newRow("not an object") << QByteArray(R"(["name", "regions"])") << "JSON对象";
    QTest::newRow("invalid json") << QByteArray(R"({"name": "a", )") << "JSON格式错误";
    QTest::newRow("number out of range") << QByteArray(R"({"name": "a", "regions": [], "x": 1e400})") << "JSON格式错误";
    QTest::newRow("regions not a list") << QByteArray(R"({"name": "a", "regions": "x"})") << "regions";
    QTest::newRow("region not text") << QByteArray(R"({"name": "a", "regions": [1]})") << "regions";
    QTest::newRow("name not text") << QByteArray(R"({"name": 5, "regions": []})") << "name";
}

void TestTemplates::read_failures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fragment);
    // QFAIL marks the test failed and leaves the function, so a document that reads without error
    // cannot slip past the catch block.
    try {
        template_from_json(bytes);
        QFAIL("read without error");
    } catch (const TemplateFileError& e) {
        QVERIFY2(e.message().contains(fragment), qPrintable(e.message()));
    }
    // A file that cannot be opened raises the same exception type as bad content, so callers need
    // only one handler for both.
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(TemplateFileError, read_template_file(dir.filePath("missing.json")));
}

void TestTemplates::write_replaces_atomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.json");
    // The old content is longer than the new on purpose: writing over it without truncating would
    // leave a tail of dots after the closing brace, and the read below would fail.
    write_text(path, "old content that is longer than the new one ....................................");
    Template t;
    t.name = "n";
    write_template_file(path, t);
    QCOMPARE(read_template_file(path).name, QString("n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.json"});  // no temporary left
    // Missing parent folders are not created; the write throws instead.
    QVERIFY_THROWS_EXCEPTION(TemplateFileError, write_template_file(dir.filePath("no/such/dir/t.json"), t));
}

// Refused are names containing a slash or backslash, and the exact names "." and "..". Dots alone
// are no reason: "v1.2" and "..x" stay inside the folder as ordinary file names.
void TestTemplates::name_problems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << "图纸模板 1" << false;
    QTest::newRow("dots inside") << "v1.2" << false;
    QTest::newRow("leading dots") << "..x" << false;
    QTest::newRow("parent") << ".." << true;
    QTest::newRow("self") << "." << true;
    QTest::newRow("slash") << "../evil" << true;
    QTest::newRow("deep slash") << "a/b" << true;
    QTest::newRow("backslash") << "..\\evil" << true;
    QTest::newRow("absolute") << "/tmp/evil" << true;
}

void TestTemplates::name_problems()
{
    QFETCH(QString, name);
    QFETCH(bool, refused);
    // An empty problem text means the name is acceptable, hence the negation.
    QCOMPARE(!template_name_problem(name).isEmpty(), refused);
}

void TestTemplates::save_refuses_names_leaving_the_folder()
{
    WindowHarness h;
    MainWindow& w = h.w();
    // Save checks for regions before it asks for a name, so without this one the name dialog would
    // not appear.
    w.workspace()->setRegions(0, {region_of(kLine1)});
    ModalAnswerer answers;
    // Answers are used up one per dialog, in order. Each refused name takes two, the typed name
    // and the closing of its warning, after which the name dialog opens again; the last reject
    // ends the loop. That makes the five titles checked below.
    answers.then(ModalAnswerer::type("../evil")).then(ModalAnswerer::reject())  // the warning
        .then(ModalAnswerer::type("..")).then(ModalAnswerer::reject())
        .then(ModalAnswerer::reject());  // the name dialog again: cancel
    w.templates()->save();
    QCOMPARE(answers.titles(), (QStringList{"保存模板", "警告", "保存模板", "警告", "保存模板"}));
    QVERIFY(answers.seen[1].text.contains("/"));
    // These are the places the refused names would have reached: "../evil" climbs from the
    // templates folder to evil.json beside it, and ".." with the suffix added gives "...json".
    QVERIFY(!QFileInfo::exists(h.app_path("evil.json")));
    QVERIFY(!QFileInfo::exists(h.app_path("templates/evil.json")));
    QVERIFY(!QFileInfo::exists(h.app_path("templates/...json")));
    QVERIFY(!w.workspace()->currentTemplate());
}

void TestTemplates::save_asks_before_overwriting()
{
    WindowHarness h;
    MainWindow& w = h.w();
    w.workspace()->setRegions(0, {region_of(kLine1), region_of(kLine2)});
    separator_box(w)->setText("-");
    {
        // Each save gets its own answerer in its own block, so titles() and the indexes into seen
        // count only the dialogs of that save.
        ModalAnswerer answers;
        answers.then(ModalAnswerer::type("T1")).then(ModalAnswerer::press(QMessageBox::Ok));
        w.templates()->save();
        QCOMPARE(answers.titles(), (QStringList{"保存模板", "成功"}));
        QCOMPARE(answers.seen[1].text, QString("模板已保存: T1.json"));
    }
    const QString path = QDir(h.context.paths.templates_dir).filePath("T1.json");
    const Template saved = read_template_file(path);
    QCOMPARE(saved.regions, (QStringList{kLine1, kLine2}));
    QCOMPARE(saved.separator, QString("-"));
    QVERIFY(w.workspace()->currentTemplate());
    QCOMPARE(w.workspace()->currentTemplate()->name, QString("T1"));
    QVERIFY(w.templateBar()->titleText().contains("(当前模板: T1)"));

    // Same name: No asks again with an empty field; Cancel then writes nothing.
    const QByteArray before = fixtures::read_bytes(path);
    // The regions now differ from those in the file, so an unwanted write would change its bytes
    // and show in the comparison with the earlier copy.
    w.workspace()->setRegions(0, {region_of(kLine2)});
    {
        ModalAnswerer answers;
        // Starts as a non-empty marker: if the step that reads the field never ran, the comparison
        // with an empty string would fail. The step reads the field before typing, since typing
        // would hide what the dialog opened with.
        QString field_text = "unset";
        answers.then(ModalAnswerer::type("T1"))
            .then(ModalAnswerer::press(QMessageBox::No))
            .then([&](QDialog* d) {
                field_text = d->findChild<QLineEdit*>()->text();
                ModalAnswerer::type("T1")(d);
            })
            .then(ModalAnswerer::press(QMessageBox::Cancel));
        w.templates()->save();
        QCOMPARE(answers.titles(), (QStringList{"保存模板", "模板已存在", "保存模板", "模板已存在"}));
        QCOMPARE(answers.seen[1].text, QString("模板 \"T1\" 已存在，是否覆盖？"));
        QCOMPARE(field_text, QString());
    }
    QCOMPARE(fixtures::read_bytes(path), before);
    // Yes overwrites.
    {
        ModalAnswerer answers;
        answers.then(ModalAnswerer::type("T1")).then(ModalAnswerer::press(QMessageBox::Yes));
        w.templates()->save();
    }
    QCOMPARE(read_template_file(path).regions, QStringList{kLine2});
}

// Only the current page counts when saving, so a region on page index 1 does not help while page 0
// is empty. The warning must be the only dialog, with no name asked.
void TestTemplates::save_without_regions_warns()
{
    WindowHarness h;
    MainWindow& w = h.w();
    w.workspace()->setRegions(1, {region_of(kLine1)});  // regions only on another page
    ModalAnswerer answers;
    w.templates()->save();
    QCOMPARE(answers.titles(), QStringList{"警告"});
    QCOMPARE(answers.seen[0].text, QString("请先框选至少一个区域"));
    const QDir own(h.context.paths.templates_dir);
    // Whether the folder is created before anything is saved is left open; it just must not
    // contain a file.
    QVERIFY(!own.exists() || own.isEmpty());
}

void TestTemplates::load_applies_to_every_page()
{
    WindowHarness h;
    MainWindow& w = h.w();
    const QString pdf = h.docs("four.pdf");
    fixtures::make_blank_pdf(pdf, 4);
    w.workspace()->setFiles({pdf});
    w.documents()->load(pdf);
    QCOMPARE(w.workspace()->pageCount(), 4);
    // Page 2 starts with two other regions, so the loop below can tell replacing from appending:
    // appending would leave four on that page.
    w.workspace()->setRegions(2, {region_of(kLine2), region_of(kLine2)});

    const QString path = h.docs("t.json");
    write_text(path, template_json("模板一", {kLine1, kLine2}, "-"));
    w.templates()->load(path);

    QCOMPARE(w.workspace()->regions().size(), 4);
    for (int page = 0; page < 4; ++page)
        QCOMPARE(w.workspace()->regionsOf(page), (QList<SelectionRegion>{region_of(kLine1), region_of(kLine2)}));
    QCOMPARE(w.workspace()->currentTemplate()->name, QString("模板一"));
    QVERIFY(w.templateBar()->titleText().contains("(当前模板: 模板一)"));
    QCOMPARE(separator_box(w)->text(), QString("-"));
    QCOMPARE(settings::get_string(w.settings()->values(), "last_template"), path);

    // An empty separator leaves the field as it is.
    write_text(path, template_json("二", {kLine1}, ""));
    w.templates()->load(path);
    QCOMPARE(separator_box(w)->text(), QString("-"));
    // The second template has one region where the first had two, so the last page holding exactly
    // one shows that loading again replaces the earlier set too.
    QCOMPARE(w.workspace()->regionsOf(3), QList<SelectionRegion>{region_of(kLine1)});
}

// Loading has two points of failure with different outcomes. An unreadable file stops before
// anything changes; a bad region line stops halfway, with the template and separator already set
// but regions and last_template untouched.
void TestTemplates::load_failures_in_window()
{
    WindowHarness h;
    MainWindow& w = h.w();
    w.workspace()->setRegions(0, {region_of(kLine1)});
    separator_box(w)->setText("_");
    const QString path = h.docs("bad.json");

    // A file that does not read changes nothing.
    write_text(path, R"({"name": "x", "regions": [], "extra": 1})");
    {
        ModalAnswerer answers;
        w.templates()->load(path);
        QCOMPARE(answers.titles(), QStringList{"错误"});
        QVERIFY(answers.seen[0].text.startsWith("加载模板失败: "));
    }
    QVERIFY(!w.workspace()->currentTemplate());
    QCOMPARE(settings::get_string(w.settings()->values(), "last_template"), QString());

    // A region line with a non-numeric field fails after the template became current.
    write_text(path, template_json("坏模板", {"#1&&&1,x,3,4&&&0,0,1,1"}, "+"));
    {
        ModalAnswerer answers;
        w.templates()->load(path);
        QCOMPARE(answers.titles(), QStringList{"错误"});
        QVERIFY(answers.seen[0].text.startsWith("加载模板失败: "));
    }
    QVERIFY(w.workspace()->currentTemplate());
    QCOMPARE(w.workspace()->currentTemplate()->name, QString("坏模板"));
    QCOMPARE(separator_box(w)->text(), QString("+"));
    QCOMPARE(w.workspace()->regionsOf(0), QList<SelectionRegion>{region_of(kLine1)});
    // The path is remembered only after a complete load, so a template that failed halfway is not
    // recorded as the last one.
    QCOMPARE(settings::get_string(w.settings()->values(), "last_template"), QString());

    // Documents still open afterwards, without regions from that template.
    const QString pdf = h.docs("after.pdf");
    fixtures::make_blank_pdf(pdf, 2);
    {
        // No answer is queued, and the empty title list shows that opening a document raises no
        // dialog even though the current template has a bad line. The region drawn on page 0
        // earlier is gone as well.
        ModalAnswerer answers;
        w.documents()->load(pdf);
        QCOMPARE(answers.titles(), QStringList{});
    }
    QCOMPARE(w.workspace()->documentPath(), pdf);
    QVERIFY(!w.workspace()->hasAnyRegion());
}

void TestTemplates::manager_lists_and_deletes()
{
    QTemporaryDir dir;
    // Three of these seven files are listed. The dialog is more lenient than read_template_file,
    // as a missing name falls back to the file's base name. Broken JSON and a top-level array are
    // skipped silently, and the suffix must be .json in lower case.
    write_text(dir.filePath("a.json"), template_json("Alpha", {kLine1, kLine1, kLine2}, "_"));
    write_text(dir.filePath("file_b.json"), template_json("Beta", {kLine1}, "_"));
    write_text(dir.filePath("noname.json"), R"({"regions": []})");
    write_text(dir.filePath("broken.json"), "{");
    write_text(dir.filePath("list.json"), "[1, 2]");
    write_text(dir.filePath("upper.JSON"), template_json("Upper", {}, "_"));
    write_text(dir.filePath("notes.txt"), template_json("Text", {}, "_"));

    // The second argument is the path of the template to preselect, matched against the files
    // listed.
    TemplateManagerDialog dialog(dir.path(), dir.filePath("file_b.json"));
    QCOMPARE(dialog.windowTitle(), QString("模板管理"));
    QStringList texts;
    for (int i = 0; i < dialog.templateList()->count(); ++i)
        texts.append(dialog.templateList()->item(i)->text());
    // Sorted before comparing, so the test does not depend on the order in which the dialog lists
    // its files.
    texts.sort();
    QCOMPARE(texts, (QStringList{"Alpha (3个选区)", "Beta (1个选区)", "noname (0个选区)"}));
    QCOMPARE(dialog.templateList()->currentItem()->text(), QString("Beta (1个选区)"));

    // Without a match the first entry is preselected; accept takes the first selected.
    TemplateManagerDialog other(dir.path(), dir.filePath("gone.json"));
    QCOMPARE(other.templateList()->currentRow(), 0);
    other.acceptTemplate();
    QCOMPARE(other.result(), int(QDialog::Accepted));
    // Entries carry their value in Qt::UserRole, and accepting hands that on rather than the
    // visible text, which holds only the name and count.
    QCOMPARE(other.selectedTemplate(), other.templateList()->item(0)->data(Qt::UserRole).toString());

    // Delete two selected entries without asking; the list refills.
    dialog.templateList()->clearSelection();
    for (int i = 0; i < dialog.templateList()->count(); ++i) {
        QListWidgetItem* item = dialog.templateList()->item(i);
        if (!item->text().startsWith("Beta"))
            item->setSelected(true);
    }
    dialog.deleteSelectedTemplates();
    QVERIFY(!QFileInfo::exists(dir.filePath("a.json")));
    QVERIFY(!QFileInfo::exists(dir.filePath("noname.json")));
    // A file that was skipped when listing is never touched by deleting.
    QVERIFY(QFileInfo::exists(dir.filePath("broken.json")));
    QCOMPARE(dialog.templateList()->count(), 1);
    QCOMPARE(dialog.templateList()->currentItem()->text(), QString("Beta (1个选区)"));

    // Nothing selected: accept does nothing.
    dialog.templateList()->clearSelection();
    // The selection decides, not the current item: clearing the selection leaves Beta current, yet
    // nothing is taken.
    dialog.acceptTemplate();
    QVERIFY(dialog.selectedTemplate().isEmpty());

    // A folder that does not exist gives an empty list rather than an error.
    TemplateManagerDialog missing(dir.filePath("no_such_dir"));
    QCOMPARE(missing.templateList()->count(), 0);
}

QTEST_MAIN(TestTemplates)
#include "test_templates.moc"
