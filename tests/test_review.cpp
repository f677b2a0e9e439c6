#include "dialogs/review_dialog.h"
#include "dialogs/review_model.h"
#include "naming/naming.h"
#include "rename/rename_core.h"
#include "rename/review.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

using namespace review;

class TestReview : public QObject {
    Q_OBJECT
private slots:
    void plan_statuses();
    void low_confidence_data();
    void low_confidence();
    void file_name_rules_data();
    void file_name_rules();
    void duplicate_edits_are_refused();
    void edit_replans_later_rows();
    void edit_gives_a_failed_file_a_name();
    void partial_plans_match_full_plans();
    void apply_renames_ticked_rows_only();
    void name_taken_between_review_and_apply();
    void apply_stops_when_asked();

    void model_ticks_and_marks();
    void dialog_refuses_an_edit_in_place();
    void dialog_sorts_and_requests_pages();
    void dialog_applies_and_shows_results();
    void dialog_apply_leaves_the_window_running_and_stops_on_close();
    void model_shows_each_region_as_read();
    void dialog_filters_rows_to_check();
    void edits_survive_a_new_plan_data();
    void edits_survive_a_new_plan();
    void aside_position_data();
    void aside_position();
};

namespace {

void write_file(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

NamingOptions plain()
{
    NamingOptions o;
    o.postprocess = false;
    return o;
}

QStringList names_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

FileReading read_as(const QString& path, const QStringList& texts, double confidence = 1.0)
{
    FileReading r;
    r.path = path;
    r.texts = texts;
    r.confidence = confidence;
    return r;
}

FileReading failed_read(const QString& path, const QString& message)
{
    FileReading r;
    r.path = path;
    r.read_failed = true;
    r.read_failure_reason = message;
    r.confidence = 0;
    return r;
}

// Files a..f in `dir` (each holding its own name) and a table over them:
// 0 a -> X1, 1 b -> X1 (numbered), 2 c empty read, 3 d failed read, 4 e low-confidence -> E,
// 5 F.pdf -> F (its own name).
QList<FileReading> sample(const QTemporaryDir& dir)
{
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "F.pdf"})
        write_file(dir.filePath(name), name);
    return {
        read_as(dir.filePath("a.pdf"), {"X1"}),
        read_as(dir.filePath("b.pdf"), {"X1"}, 0.99),
        read_as(dir.filePath("c.pdf"), {""}),
        failed_read(dir.filePath("d.pdf"), "PDF解析失败"),
        read_as(dir.filePath("e.pdf"), {"E"}, 0.62),
        read_as(dir.filePath("F.pdf"), {"F"}),
    };
}

RegionResult region_read(const QString& text, const QString& read, TextSource source, double confidence,
    PatternOutcome pattern = PatternOutcome::None)
{
    RegionResult r;
    r.text = text;
    r.read = read;
    r.source = source;
    r.confidence = confidence;
    r.pattern = pattern;
    return r;
}

// Files g1..g4 in `dir`, each read in two regions (drawing number, title):
// 0 g1 -> GS-01_总图, the number repaired by its pattern, with pictures of both regions;
// 1 g2 -> GS-02_总图, nothing doubtful; 2 g3 -> GS-02_总图 as well (numbered);
// 3 g4 -> 说明_总图, the number fails its pattern.
QList<FileReading> regions_sample(const QTemporaryDir& dir)
{
    for (const char* name : {"g1.pdf", "g2.pdf", "g3.pdf", "g4.pdf"})
        write_file(dir.filePath(name), name);
    const RegionResult title = region_read("总图", "总图", TextSource::Text, 1.0);
    FileReading g1 = read_as(dir.filePath("g1.pdf"), {"GS-01", "总图"}, 0.981);
    g1.regions = {region_read("GS-01", "GS-OI", TextSource::Ocr, 0.981, PatternOutcome::Repaired), title};
    g1.flags = {FLAG_REPAIRED};
    QImage wide(360, 72, QImage::Format_Grayscale8);
    wide.fill(100);
    QImage small(40, 20, QImage::Format_Grayscale8);
    small.fill(200);
    g1.crops = {wide, small};
    FileReading g2 = read_as(dir.filePath("g2.pdf"), {"GS-02", "总图"});
    g2.regions = {region_read("GS-02", "GS-02", TextSource::Text, 1.0, PatternOutcome::Ok), title};
    FileReading g3 = g2;
    g3.path = dir.filePath("g3.pdf");
    FileReading g4 = read_as(dir.filePath("g4.pdf"), {"说明", "总图"});
    g4.regions = {region_read("说明", "说明", TextSource::Text, 1.0, PatternOutcome::Failed), title};
    g4.flags = {FLAG_PATTERN_FAILED};
    return {g1, g2, g3, g4};
}

QList<int> shown_rows(const QSortFilterProxyModel* proxy)
{
    QList<int> rows;
    for (int r = 0; r < proxy->rowCount(); ++r)
        rows.append(proxy->mapToSource(proxy->index(r, 0)).row());
    return rows;
}

}  // namespace

// ---- the plan ----

void TestReview::plan_statuses()
{
    QTemporaryDir dir;
    const ReviewTable table(sample(dir), plain());
    QCOMPARE(table.size(), 6);

    struct Expected {
        PlanStatus status;
        QString new_name;
        QString reason;
        bool low;
    };
    const QList<Expected> expected = {
        {PlanStatus::Rename, "X1.pdf", "", false},
        {PlanStatus::Numbered, "X1_1.pdf", "", false},
        {PlanStatus::Failed, "c.pdf", "识别为空", false},
        {PlanStatus::Failed, "d.pdf", "PDF解析失败", false},
        {PlanStatus::Rename, "E.pdf", "", true},
        {PlanStatus::Unchanged, "F.pdf", "", false},
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const ReviewRow& row = table.row(i);
        QCOMPARE(row.status, expected[i].status);
        QCOMPARE(row.new_name(), expected[i].new_name);
        QCOMPARE(row.reason, expected[i].reason);
        QCOMPARE(row.low_confidence, expected[i].low);
    }
    QCOMPARE(table.row(1).wanted_name, QStringLiteral("X1.pdf"));
    QCOMPARE(table.count(PlanStatus::Failed), 2);
    QCOMPARE(table.low_confidence_count(), 1);

    // The plan is the run's own: same names as rename_file_outcome with a dry run, in order.
    rename_core::PlannedFolder folder;
    for (const ReviewRow& row : table.rows()) {
        if (row.reading.read_failed)
            continue;
        const rename_core::FileOutcome o = rename_core::rename_file_outcome(row.reading.path, row.reading.texts, plain(), &folder);
        QCOMPARE(o.ok ? o.result.new_path : row.reading.path, row.new_path);
        QCOMPARE(o.reason, row.reason);
    }
    // Planning touches nothing.
    QCOMPARE(names_in(dir.path()), (QStringList{"F.pdf", "a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}));
}

void TestReview::low_confidence_data()
{
    QTest::addColumn<double>("confidence");
    QTest::addColumn<bool>("read_failed");
    QTest::addColumn<bool>("low");
    QTest::newRow("embedded") << 1.0 << false << false;
    QTest::newRow("at threshold") << LOW_CONFIDENCE_THRESHOLD << false << false;
    QTest::newRow("just below") << std::nextafter(LOW_CONFIDENCE_THRESHOLD, 0.0) << false << true;
    QTest::newRow("zero") << 0.0 << false << true;
    QTest::newRow("unknown") << std::numeric_limits<double>::quiet_NaN() << false << true;
    QTest::newRow("failed read is a failure, not a doubt") << 0.0 << true << false;
}

void TestReview::low_confidence()
{
    QFETCH(double, confidence);
    QFETCH(bool, read_failed);
    QFETCH(bool, low);
    QTemporaryDir dir;
    write_file(dir.filePath("a.pdf"));
    FileReading r = read_as(dir.filePath("a.pdf"), {"A"}, confidence);
    r.read_failed = read_failed;
    const ReviewTable table({r}, plain());
    QCOMPARE(table.row(0).low_confidence, low);
}

// ---- edits ----

void TestReview::file_name_rules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("file_name");  // empty: refused
    QTest::addColumn<QString>("message");    // part of the refusal

    QTest::newRow("extension added") << "GS-102" << "a.pdf" << "GS-102.pdf" << "";
    QTest::newRow("own extension kept, blanks trimmed") << "  GS-102.PDF " << "a.pdf" << "GS-102.PDF" << "";
    QTest::newRow("other extension gets the source's") << "GS.102" << "a.tif" << "GS.102.tif" << "";
    QTest::newRow("chinese") << "总平面图 建施-01" << "a.pdf" << "总平面图 建施-01.pdf" << "";
    QTest::newRow("empty") << "" << "a.pdf" << "" << "不能为空";
    QTest::newRow("blank") << "   " << "a.pdf" << "" << "不能为空";
    for (const char* c : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|", "'"})
        QTest::newRow(qPrintable(QStringLiteral("character %1").arg(c))) << QStringLiteral("A%1B").arg(c) << "a.pdf" << ""
                                                                       << QStringLiteral("“%1”").arg(c);
    QTest::newRow("line break") << "A\nB" << "a.pdf" << "" << "换行";
    QTest::newRow("control character") << QStringLiteral("A") + QChar(0x07) + "B" << "a.pdf" << "" << "控制字符";
    QTest::newRow("trailing dot") << "A." << "noext" << "" << "结尾";
    QTest::newRow("dot dot") << ".." << "noext" << "" << "结尾";
    QTest::newRow("device name") << "con" << "a.pdf" << "" << "保留";
    QTest::newRow("device name with extension") << "LPT3.x" << "a.pdf" << "" << "保留";
    QTest::newRow("not a device name") << "COM0" << "a.pdf" << "COM0.pdf" << "";
    QTest::newRow("longer than a device name") << "CONSOLE" << "a.pdf" << "CONSOLE.pdf" << "";
    QTest::newRow("too long") << QString(252, u'A') << "a.pdf" << "" << "过长";
    QTest::newRow("just fits") << QString(251, u'A') << "a.pdf" << QString(251, u'A') + ".pdf" << "";
#ifdef Q_OS_WIN
    QTest::newRow("wide characters") << QString(100, u'图') << "a.pdf" << QString(100, u'图') + ".pdf" << "";
#else
    // 304 bytes in UTF-8.
    QTest::newRow("wide characters") << QString(100, u'图') << "a.pdf" << "" << "过长";
#endif
}

void TestReview::file_name_rules()
{
    QFETCH(QString, typed);
    QFETCH(QString, source);
    QFETCH(QString, file_name);
    QFETCH(QString, message);
    const NameCheck check = check_file_name(typed, source);
    QCOMPARE(check.ok, !file_name.isEmpty());
    QCOMPARE(check.file_name, file_name);
    QVERIFY2(check.message.contains(message), qPrintable(check.message));
    QCOMPARE(check.message.isEmpty(), check.ok);
}

void TestReview::duplicate_edits_are_refused()
{
    QTemporaryDir dir;
    QTemporaryDir other;
    QList<FileReading> readings = sample(dir);
    write_file(other.filePath("g.pdf"));
    readings.append(read_as(other.filePath("g.pdf"), {"G"}));
    ReviewTable table(readings, plain());

    // Another row's new name, also its numbered one and in another letter case.
    for (const QString& typed : {QStringLiteral("X1"), QStringLiteral("x1_1.PDF"), QStringLiteral("e")}) {
        const NameCheck check = table.edit_name(5, typed);
        QVERIFY2(!check.ok, qPrintable(typed));
        QVERIFY2(check.message.contains(QStringLiteral("重复")), qPrintable(check.message));
    }
    QVERIFY(table.edit_name(5, "X1").message.contains(QStringLiteral("第 1 行")));
    QCOMPARE(table.row(5).new_name(), QStringLiteral("F.pdf"));
    QVERIFY(!table.row(5).edited());

    // The same name in another folder is another file.
    QVERIFY(table.edit_name(6, "X1").ok);
    QCOMPARE(table.row(6).new_path, other.filePath("X1.pdf"));

    // A failed row's old name or an unticked row's wanted name is no new name of the table.
    table.set_ticked(4, false);
    QVERIFY(table.edit_name(5, "E").ok);
    QVERIFY(table.edit_name(0, "c").ok);
    QCOMPARE(table.row(0).status, PlanStatus::Numbered);  // c.pdf stays where it is
    QCOMPARE(table.row(0).new_name(), QStringLiteral("c_1.pdf"));
}

void TestReview::edit_replans_later_rows()
{
    QTemporaryDir dir;
    ReviewTable table(sample(dir), plain());
    QCOMPARE(table.row(1).new_name(), QStringLiteral("X1_1.pdf"));

    // Row 0 lets go of X1: row 1 gets it without a number.
    QVERIFY(table.edit_name(0, "Y").ok);
    QCOMPARE(table.row(0).new_name(), QStringLiteral("Y.pdf"));
    QCOMPARE(table.row(0).status, PlanStatus::Rename);
    QVERIFY(table.row(0).edited());
    QCOMPARE(table.row(1).new_name(), QStringLiteral("X1.pdf"));
    QCOMPARE(table.row(1).status, PlanStatus::Rename);

    // Row 4 takes the name that row 0 leaves.
    QVERIFY(table.edit_name(4, "a").ok);
    QCOMPARE(table.row(4).status, PlanStatus::Rename);
    QCOMPARE(table.row(4).new_path, dir.filePath("a.pdf"));

    // Unticked, a.pdf stays where it is: row 4 is numbered.
    table.set_ticked(0, false);
    QCOMPARE(table.row(0).status, PlanStatus::Unticked);
    QCOMPARE(table.row(0).new_path, dir.filePath("a.pdf"));
    QCOMPARE(table.row(4).status, PlanStatus::Numbered);
    QCOMPARE(table.row(4).new_name(), QStringLiteral("a_1.pdf"));

    // Back to its read name and ticked, row 0 takes X1 again before row 1.
    table.reset_name(0);
    table.set_all_ticked(true);
    QCOMPARE(table.row(0).new_name(), QStringLiteral("X1.pdf"));
    QCOMPARE(table.row(1).new_name(), QStringLiteral("X1_1.pdf"));
    QCOMPARE(table.row(4).new_name(), QStringLiteral("a.pdf"));
}

void TestReview::edit_gives_a_failed_file_a_name()
{
    QTemporaryDir dir;
    ReviewTable table(sample(dir), plain());
    for (const qsizetype i : {2, 3}) {
        const QString typed = QStringLiteral("Z%1").arg(i);
        QVERIFY(table.edit_name(i, typed).ok);
        QCOMPARE(table.row(i).status, PlanStatus::Rename);
        QCOMPARE(table.row(i).new_name(), typed + ".pdf");
        QVERIFY(table.row(i).reason.isEmpty());
    }
    table.reset_name(2);
    QCOMPARE(table.row(2).status, PlanStatus::Failed);
    QCOMPARE(table.row(2).reason, QStringLiteral("识别为空"));
}

// After an edit or a tick only the rows that share a name with others are planned again;
// random changes on names made to collide (numbered forms, letter case, two folders) must
// leave every row as a plan from scratch has it.
void TestReview::partial_plans_match_full_plans()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QStringList sources = {"A.pdf", "A_1.pdf", "a.pdf", "B_2.pdf", "s1.pdf", "s2.pdf", "s3.pdf", "s4.pdf",
                                 "sub/A.pdf", "sub/s5.pdf", "C.tif", "s6.pdf", "s7.pdf", "s8.pdf"};
    const QStringList texts = {"A", "A_1", "a", "B", "B_2", "A_1_1", "C", "", "s5"};
    const QStringList typed = {"A", "A_1", "a.PDF", "B", "B_1", "B_2", "A_2", "Z", "C", "s1", "sub"};
    QRandomGenerator rng(20261216);
    for (int round = 0; round < 3; ++round) {
        QList<FileReading> readings;
        for (const QString& name : sources) {
            write_file(dir.filePath(name));
            readings.append(read_as(dir.filePath(name), {texts[rng.bounded(int(texts.size()))]}));
        }
        ReviewTable table(readings, plain());
        for (int step = 0; step < 200; ++step) {
            const int row = rng.bounded(int(sources.size()));
            const int op = rng.bounded(4);
            if (op == 0)
                table.set_ticked(row, !table.row(row).ticked);
            else if (op == 1)
                table.reset_name(row);
            else
                table.edit_name(row, typed[rng.bounded(int(typed.size()))]);
            ReviewTable full = table;
            full.refresh();
            for (qsizetype i = 0; i < table.size(); ++i) {
                const ReviewRow& a = table.row(i);
                const ReviewRow& b = full.row(i);
                if (a.status != b.status || a.new_path != b.new_path || a.reason != b.reason)
                    QFAIL(qPrintable(QStringLiteral("round %1 step %2 row %3: %4 %5, from scratch %6 %7")
                                         .arg(round).arg(step).arg(i)
                                         .arg(int(a.status)).arg(a.new_path).arg(int(b.status)).arg(b.new_path)));
            }
        }
    }
}

// ---- apply ----

void TestReview::apply_renames_ticked_rows_only()
{
    QTemporaryDir dir;
    ReviewTable table(sample(dir), plain());
    table.set_ticked(0, false);
    QVERIFY(table.edit_name(4, "EE").ok);
    QCOMPARE(table.row(1).new_name(), QStringLiteral("X1.pdf"));

    const QList<ApplyResult> results = table.apply();
    QCOMPARE(results.size(), 6);
    const QList<ApplyStatus> statuses = {ApplyStatus::Skipped, ApplyStatus::Renamed, ApplyStatus::Skipped,
                                         ApplyStatus::Skipped, ApplyStatus::Renamed, ApplyStatus::Unchanged};
    for (qsizetype i = 0; i < results.size(); ++i) {
        QCOMPARE(results[i].status, statuses[i]);
        QCOMPARE(results[i].old_path, dir.filePath(QStringList{"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "F.pdf"}[i]));
        QVERIFY(!results[i].differs_from_review);
    }
    QCOMPARE(results[1].new_path, dir.filePath("X1.pdf"));
    QCOMPARE(names_in(dir.path()), (QStringList{"EE.pdf", "F.pdf", "X1.pdf", "a.pdf", "c.pdf", "d.pdf"}));
    QCOMPARE(read_file(dir.filePath("X1.pdf")), QByteArray("b.pdf"));
    QCOMPARE(read_file(dir.filePath("EE.pdf")), QByteArray("e.pdf"));
    QCOMPARE(read_file(dir.filePath("a.pdf")), QByteArray("a.pdf"));

    // The rows now hold the new paths: applying again changes nothing.
    QCOMPARE(table.row(1).reading.path, dir.filePath("X1.pdf"));
    table.set_all_ticked(true);
    QCOMPARE(table.row(1).status, PlanStatus::Unchanged);
    QCOMPARE(table.row(0).new_name(), QStringLiteral("X1_1.pdf"));
}

void TestReview::name_taken_between_review_and_apply()
{
    QTemporaryDir dir;
    ReviewTable table(sample(dir), plain());
    QVERIFY(table.edit_name(5, "Q").ok);
    // Meanwhile another program creates X1.pdf and Q.pdf and removes e.pdf.
    write_file(dir.filePath("X1.pdf"), "intruder");
    write_file(dir.filePath("Q.pdf"), "intruder");
    QVERIFY(QFile::remove(dir.filePath("e.pdf")));

    const QList<ApplyResult> results = table.apply();
    QCOMPARE(results[0].status, ApplyStatus::Numbered);
    QCOMPARE(results[0].new_path, dir.filePath("X1_1.pdf"));
    QVERIFY(results[0].differs_from_review);
    // Row 1 was numbered in the review already; the next free number now is 2.
    QCOMPARE(results[1].status, ApplyStatus::Numbered);
    QCOMPARE(results[1].new_path, dir.filePath("X1_2.pdf"));
    QVERIFY(results[1].differs_from_review);
    // A file that went away fails with the run's reason and does not stop the others.
    QCOMPARE(results[4].status, ApplyStatus::Failed);
    QVERIFY(!results[4].reason.isEmpty());
    QCOMPARE(results[4].new_path, results[4].old_path);
    QCOMPARE(results[5].status, ApplyStatus::Numbered);
    QCOMPARE(results[5].new_path, dir.filePath("Q_1.pdf"));
    QCOMPARE(read_file(dir.filePath("X1.pdf")), QByteArray("intruder"));
    QCOMPARE(read_file(dir.filePath("Q.pdf")), QByteArray("intruder"));
    QCOMPARE(read_file(dir.filePath("X1_1.pdf")), QByteArray("a.pdf"));
    QCOMPARE(read_file(dir.filePath("X1_2.pdf")), QByteArray("b.pdf"));
    QCOMPARE(read_file(dir.filePath("Q_1.pdf")), QByteArray("F.pdf"));
}

void TestReview::apply_stops_when_asked()
{
    QTemporaryDir dir;
    ReviewTable table(sample(dir), plain());
    QList<qsizetype> calls;
    QList<qsizetype> totals;
    const QList<ApplyResult> results = table.apply([&](qsizetype done, qsizetype total) {
        calls.append(done);
        totals.append(total);
        return done < 2;
    });
    QCOMPARE(totals, (QList<qsizetype>{4, 4}));  // the failed rows are not counted
    QCOMPARE(calls, (QList<qsizetype>{1, 2}));
    QCOMPARE(results[0].status, ApplyStatus::Renamed);
    QCOMPARE(results[1].status, ApplyStatus::Numbered);
    QCOMPARE(results[4].status, ApplyStatus::Skipped);
    QVERIFY(QFile::exists(dir.filePath("e.pdf")));
    QVERIFY(!QFile::exists(dir.filePath("E.pdf")));
}

// ---- the table on screen ----

void TestReview::model_ticks_and_marks()
{
    QTemporaryDir dir;
    ReviewModel model;
    model.setTable(ReviewTable(sample(dir), plain()));
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.regionCount(), 1);

    auto cell = [&](int row, int column, int role = Qt::DisplayRole) { return model.data(model.index(row, column), role); };
    QCOMPARE(cell(1, ReviewModel::NewNameColumn).toString(), QStringLiteral("X1_1.pdf"));
    QVERIFY(cell(1, ReviewModel::StatusColumn).toString().contains(QStringLiteral("编号")));
    QVERIFY(cell(2, ReviewModel::StatusColumn).toString().contains(QStringLiteral("识别为空")));
    QVERIFY(cell(3, ReviewModel::StatusColumn).toString().contains(QStringLiteral("PDF解析失败")));
    QCOMPARE(cell(3, ReviewModel::ConfidenceColumn).toString(), QStringLiteral("—"));
    QVERIFY(cell(4, ReviewModel::StatusColumn).toString().contains(QStringLiteral("置信度低")));
    QCOMPARE(cell(4, ReviewModel::ConfidenceColumn).toString(), QStringLiteral("0.620"));
    // Low confidence colours every cell of the row, and only that row.
    for (int column = 0; column < model.columnCount(); ++column)
        QVERIFY(cell(4, column, Qt::BackgroundRole).isValid());
    QVERIFY(!cell(0, ReviewModel::FileColumn, Qt::BackgroundRole).isValid());
    QCOMPARE(cell(0, ReviewModel::regionColumn(0)).toString(), QStringLiteral("X1"));

    // A failed row has nothing to tick; the others do.
    QVERIFY(!(model.flags(model.index(2, ReviewModel::TickColumn)) & Qt::ItemIsUserCheckable));
    QVERIFY(model.flags(model.index(0, ReviewModel::TickColumn)) & Qt::ItemIsUserCheckable);
    // A screen reader names the tick by its file.
    QCOMPARE(cell(0, ReviewModel::TickColumn, Qt::AccessibleTextRole).toString(),
             QStringLiteral("改名 %1").arg(cell(0, ReviewModel::FileColumn, Qt::DisplayRole).toString()));
    QCOMPARE(cell(2, ReviewModel::TickColumn, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

    // Unticking row 0 changes row 1's numbering: both are announced, row 4 is not.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(0, ReviewModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(cell(1, ReviewModel::NewNameColumn).toString(), QStringLiteral("X1.pdf"));
    QCOMPARE(cell(0, ReviewModel::TickColumn, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QSet<int> rows;
    for (const QList<QVariant>& args : changed)
        for (int r = args[0].toModelIndex().row(); r <= args[1].toModelIndex().row(); ++r)
            rows.insert(r);
    QCOMPARE(rows, (QSet<int>{0, 1}));
}

void TestReview::dialog_refuses_an_edit_in_place()
{
    QTemporaryDir dir;
    ReviewDialog dialog(ReviewTable(sample(dir), plain()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableView* view = dialog.view();

    auto typeName = [&](int row, const QString& text) {
        const QModelIndex index = dialog.proxy()->mapFromSource(dialog.model()->index(row, ReviewModel::NewNameColumn));
        view->setCurrentIndex(index);
        view->edit(index);
        auto* editor = view->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits through a queued call; then the closed editor goes, so that
        // the next edit finds its own.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(view->viewport()->findChildren<QLineEdit*>().size(), 0);
    };
    auto newName = [&](int row) {
        return dialog.model()->data(dialog.model()->index(row, ReviewModel::NewNameColumn)).toString();
    };

    typeName(4, "E:1");
    QVERIFY(dialog.messageLabel()->isVisible());
    QVERIFY(dialog.messageLabel()->text().contains(QStringLiteral("第 5 行")));
    QVERIFY(dialog.messageLabel()->text().contains(QStringLiteral("“:”")));
    QCOMPARE(newName(4), QStringLiteral("E.pdf"));
    // The editor opens again with the refused text, ready to be corrected.
    QTRY_VERIFY(qobject_cast<QLineEdit*>(view->focusWidget()));
    QCOMPARE(qobject_cast<QLineEdit*>(view->focusWidget())->text(), QStringLiteral("E:1"));
    QTest::keyClick(view->focusWidget(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(newName(4), QStringLiteral("E.pdf"));

    typeName(4, "x1");
    QVERIFY(dialog.messageLabel()->isVisible());
    QVERIFY(dialog.messageLabel()->text().contains(QStringLiteral("重复")));
    QCOMPARE(newName(4), QStringLiteral("E.pdf"));

    // Corrected in the editor that opened again.
    QTRY_VERIFY(qobject_cast<QLineEdit*>(view->focusWidget()));
    auto* editor = qobject_cast<QLineEdit*>(view->focusWidget());
    QCOMPARE(editor->text(), QStringLiteral("x1"));
    editor->selectAll();
    QTest::keyClicks(editor, "GS-7");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(!dialog.messageLabel()->isVisible());
    QCOMPARE(newName(4), QStringLiteral("GS-7.pdf"));
    QVERIFY(dialog.model()->statusText(4).contains(QStringLiteral("已手动修改")));
}

void TestReview::dialog_sorts_and_requests_pages()
{
    QTemporaryDir dir;
    ReviewDialog dialog(ReviewTable(sample(dir), plain()));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableView* view = dialog.view();
    QSortFilterProxyModel* proxy = dialog.proxy();

    // Run order until a header is clicked.
    for (int r = 0; r < proxy->rowCount(); ++r)
        QCOMPARE(proxy->mapToSource(proxy->index(r, 0)).row(), r);

    // Confidence ascending: the failed read (no score), the low one, then by score.
    view->sortByColumn(ReviewModel::ConfidenceColumn, Qt::AscendingOrder);
    QList<int> order;
    for (int r = 0; r < proxy->rowCount(); ++r)
        order.append(proxy->mapToSource(proxy->index(r, 0)).row());
    QCOMPARE(order.mid(0, 3), (QList<int>{3, 4, 1}));

    // Double-clicking the first row shown asks for that file's page.
    QSignalSpy requested(&dialog, &ReviewDialog::pageRequested);
    QSignalSpy applied(&dialog, &ReviewDialog::renamesApplied);
    const QRect rect = view->visualRect(proxy->index(0, ReviewModel::FileColumn));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested[0][0].toString(), dir.filePath("d.pdf"));

    // So does Enter on the next row, and nothing is renamed by it.
    view->setFocus();
    view->setCurrentIndex(proxy->index(1, ReviewModel::FileColumn));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(requested.size(), 2);
    QCOMPARE(requested[1][0].toString(), dir.filePath("e.pdf"));
    QCOMPARE(applied.size(), 0);
    QVERIFY(QFile::exists(dir.filePath("e.pdf")));
}

void TestReview::dialog_applies_and_shows_results()
{
    QTemporaryDir dir;
    ReviewDialog dialog(ReviewTable(sample(dir), plain()));
    QSignalSpy applied(&dialog, &ReviewDialog::renamesApplied);
    ReviewModel* model = dialog.model();
    QVERIFY(model->setData(model->index(5, ReviewModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole));
    write_file(dir.filePath("E.pdf"), "intruder");  // taken after the review

    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.isApplying());
    QCOMPARE(applied.size(), 1);
    const auto results = applied[0][0].value<QList<ApplyResult>>();
    QCOMPARE(results.size(), 6);
    QCOMPARE(results[4].new_path, dir.filePath("E_1.pdf"));
    QCOMPARE(names_in(dir.path()), (QStringList{"E.pdf", "E_1.pdf", "F.pdf", "X1.pdf", "X1_1.pdf", "c.pdf", "d.pdf"}));

    QCOMPARE(model->statusText(0), QStringLiteral("已改名"));
    QVERIFY(model->statusText(2).contains(QStringLiteral("识别为空")));
    QVERIFY(model->statusText(4).contains(QStringLiteral("核对后名称被占用")));
    QCOMPARE(model->data(model->index(4, ReviewModel::NewNameColumn)).toString(), QStringLiteral("E_1.pdf"));
    QCOMPARE(model->data(model->index(4, ReviewModel::FileColumn)).toString(), QStringLiteral("e.pdf"));
    QCOMPARE(model->pathAt(4), dir.filePath("E_1.pdf"));
    QVERIFY(dialog.summaryLabel()->text().contains(QStringLiteral("核对后被占用")));
    // Nothing is editable any more and "应用" is gone; the other button closes.
    QVERIFY(!(model->flags(model->index(0, ReviewModel::NewNameColumn)) & Qt::ItemIsEditable));
    QVERIFY(!model->setData(model->index(0, ReviewModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(dialog.applyButton()->isHidden());
    QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("关闭"));
}

void TestReview::dialog_apply_leaves_the_window_running_and_stops_on_close()
{
    QTemporaryDir dir;
    ReviewDialog dialog(ReviewTable(sample(dir), plain()));
    QSignalSpy applied(&dialog, &ReviewDialog::renamesApplied);
    // Slow moves (four rows move): the apply takes more than one of its slices. The dialog
    // is closed during the third move, as "停止" or the window's close would.
    int moves = 0;
    int ticks = 0;
    int ticks_at_third = -1;
    rename_core::testing::set_before_move_hook([&](const QString&) {
        if (++moves == 3) {
            ticks_at_third = ticks;
            dialog.reject();
        }
        QThread::msleep(15);
    });
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    dialog.applyRenames();
    QVERIFY(dialog.isApplying());
    QCOMPARE(moves, 0);  // nothing moves before the window's events have run
    QTRY_VERIFY(!dialog.isApplying());
    rename_core::testing::set_before_move_hook({});
    QVERIFY2(ticks_at_third > 0, "the window's events ran between the moves");
    QCOMPARE(moves, 3);  // the file in hand was finished, the fourth not begun
    QCOMPARE(applied.size(), 1);
    const auto results = applied[0][0].value<QList<ApplyResult>>();
    QCOMPARE(results.size(), 6);
    QCOMPARE(results[4].status, ApplyStatus::Renamed);
    QCOMPARE(results[5].status, ApplyStatus::Skipped);
    QVERIFY(QFile::exists(dir.filePath("F.pdf")));
    // The results stay to be read; the button now closes.
    QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("关闭"));
}

void TestReview::model_shows_each_region_as_read()
{
    QTemporaryDir dir;
    ReviewModel model;
    model.setTable(ReviewTable(regions_sample(dir), plain()));
    model.setRegionNames({"图号", ""});
    QCOMPARE(model.regionCount(), 2);
    QCOMPARE(model.columnCount(), ReviewModel::readingColumn(1) + 1);
    auto cell = [&](int row, int column, int role = Qt::DisplayRole) { return model.data(model.index(row, column), role); };
    auto header = [&](int column) { return model.headerData(column, Qt::Horizontal).toString(); };
    QCOMPARE(header(ReviewModel::regionColumn(0)), QStringLiteral("1. 图号"));
    QCOMPARE(header(ReviewModel::regionColumn(1)), QStringLiteral("区域2"));

    // Each region: its text after the pattern, with what was read when that differs.
    QCOMPARE(cell(0, ReviewModel::regionColumn(0)).toString(), QStringLiteral("GS-01"));
    QVERIFY(cell(0, ReviewModel::regionColumn(0), Qt::ToolTipRole).toString().contains(QStringLiteral("GS-OI")));
    QCOMPARE(cell(0, ReviewModel::regionColumn(1)).toString(), QStringLiteral("总图"));

    // Its picture, fitted into the row; none where the reading kept none.
    const QVariant picture = cell(0, ReviewModel::regionColumn(0), Qt::DecorationRole);
    QVERIFY(picture.canConvert<QPixmap>());
    const QPixmap pixmap = picture.value<QPixmap>();
    QVERIFY(!pixmap.isNull());
    QVERIFY(pixmap.height() <= 40 && pixmap.width() <= 180);
    QCOMPARE(pixmap.width(), pixmap.height() * 5);  // 360 x 72, shape kept
    QCOMPARE(cell(0, ReviewModel::regionColumn(1), Qt::DecorationRole).value<QPixmap>().size(), QSize(40, 20));
    QVERIFY(!cell(1, ReviewModel::regionColumn(0), Qt::DecorationRole).isValid());

    // How it was read: source, score, pattern outcome, in words and as roles.
    const struct {
        int row;
        int region;
        const char* source;
        double confidence;
        const char* pattern;
        const char* shown;
    } reads[] = {
        {0, 0, "OCR", 0.981, "已修正", "OCR · 0.981 · 已修正"},
        {0, 1, "文字层", 1.0, "", "文字层"},
        {1, 0, "文字层", 1.0, "符合", "文字层 · 符合"},
        {3, 0, "文字层", 1.0, "不符合", "文字层 · 不符合"},
    };
    for (const auto& r : reads) {
        const QString what = QStringLiteral("row %1 region %2").arg(r.row).arg(r.region);
        QCOMPARE(cell(r.row, ReviewModel::regionColumn(r.region), ReviewModel::SourceRole).toString(),
            QString::fromUtf8(r.source));
        QCOMPARE(cell(r.row, ReviewModel::regionColumn(r.region), ReviewModel::RegionConfidenceRole).toDouble(),
            r.confidence);
        QCOMPARE(cell(r.row, ReviewModel::regionColumn(r.region), ReviewModel::PatternRole).toString(),
            QString::fromUtf8(r.pattern));
        QVERIFY2(cell(r.row, ReviewModel::readingColumn(r.region)).toString() == QString::fromUtf8(r.shown),
            qPrintable(what + ": " + cell(r.row, ReviewModel::readingColumn(r.region)).toString()));
    }
    // A region that failed its pattern is marked; one that fits is not.
    QVERIFY(cell(3, ReviewModel::readingColumn(0), Qt::ForegroundRole).isValid());
    QVERIFY(!cell(1, ReviewModel::readingColumn(0), Qt::ForegroundRole).isValid());

    // The flags in words, the numbering of the plan among them; rows with a flag need a check.
    const QStringList flags{"已修正形近字", "", "重名已加序号", "不符合模式"};
    for (int row = 0; row < flags.size(); ++row) {
        QCOMPARE(cell(row, ReviewModel::FlagsColumn).toString(), flags[row]);
        QCOMPARE(cell(row, ReviewModel::FileColumn, ReviewModel::NeedsCheckRole).toBool(), !flags[row].isEmpty());
    }
    // Unticking the first of the two equal names frees it: the second is no longer numbered.
    QVERIFY(model.setData(model.index(1, ReviewModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(cell(2, ReviewModel::FlagsColumn).toString(), QString());
    QVERIFY(!cell(2, ReviewModel::FileColumn, ReviewModel::NeedsCheckRole).toBool());

    // The turn a page was read at shows beside the flags; by itself it asks for no check.
    QTemporaryDir other;
    QList<FileReading> turned = regions_sample(other);
    turned[0].turned = 180;
    turned[1].turned = 90;
    ReviewModel turnedModel;
    turnedModel.setTable(ReviewTable(turned, plain()));
    auto turnedCell = [&](int row, int column, int role = Qt::DisplayRole) {
        return turnedModel.data(turnedModel.index(row, column), role);
    };
    QCOMPARE(turnedCell(0, ReviewModel::FlagsColumn).toString(), QStringLiteral("已修正形近字；已转正 180°"));
    QCOMPARE(turnedCell(1, ReviewModel::FlagsColumn).toString(), QStringLiteral("已转正 90°"));
    QVERIFY(!turnedCell(1, ReviewModel::FileColumn, ReviewModel::NeedsCheckRole).toBool());
}

void TestReview::dialog_filters_rows_to_check()
{
    QTemporaryDir dir;
    ReviewDialog dialog(ReviewTable(regions_sample(dir), plain()));
    QSortFilterProxyModel* proxy = dialog.proxy();
    QCheckBox* only = dialog.needsCheckOnlyBox();
    QCOMPARE(only->text(), QStringLiteral("只看需核对"));
    QVERIFY(!only->isChecked());
    QCOMPARE(shown_rows(proxy), (QList<int>{0, 1, 2, 3}));
    QVERIFY(dialog.summaryLabel()->text().contains(QStringLiteral("需核对 3")));

    only->setChecked(true);
    QCOMPARE(shown_rows(proxy), (QList<int>{0, 2, 3}));
    // A row leaves the list once nothing about it needs a check (its equal name is unticked).
    ReviewModel* model = dialog.model();
    QVERIFY(model->setData(model->index(1, ReviewModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(shown_rows(proxy), (QList<int>{0, 3}));
    // Sorting keeps the filter; a double-click still names the row's file.
    dialog.view()->sortByColumn(ReviewModel::FileColumn, Qt::DescendingOrder);
    QCOMPARE(shown_rows(proxy), (QList<int>{3, 0}));
    QSignalSpy requested(&dialog, &ReviewDialog::pageRequested);
    emit dialog.view()->activated(proxy->index(0, ReviewModel::FileColumn));
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested[0][0].toString(), dir.filePath("g4.pdf"));

    only->setChecked(false);
    QCOMPARE(proxy->rowCount(), 4);
}

void TestReview::edits_survive_a_new_plan_data()
{
    QTest::addColumn<QString>("replan");
    QTest::addColumn<bool>("filtered");
    QTest::newRow("tick elsewhere") << "tick" << false;
    QTest::newRow("all ticked again") << "tick all" << false;
    QTest::newRow("refresh button") << "refresh" << false;
    QTest::newRow("file appeared, then refresh") << "disk" << false;
    QTest::newRow("refresh while filtered") << "refresh" << true;
}

// A name the user typed is kept through every new plan of the table, wherever it was typed.
void TestReview::edits_survive_a_new_plan()
{
    QFETCH(QString, replan);
    QFETCH(bool, filtered);
    QTemporaryDir dir;
    ReviewDialog dialog(ReviewTable(regions_sample(dir), plain()));
    ReviewModel* model = dialog.model();
    QSortFilterProxyModel* proxy = dialog.proxy();
    dialog.needsCheckOnlyBox()->setChecked(filtered);
    // The edit goes through the view's model, as the editor's does; row 3 is shown either way.
    const QModelIndex shown = proxy->mapFromSource(model->index(3, ReviewModel::NewNameColumn));
    QVERIFY(shown.isValid());
    QVERIFY(proxy->setData(shown, "SM-01"));
    QCOMPARE(model->table().row(3).new_name(), QStringLiteral("SM-01.pdf"));

    if (replan == "tick") {
        QVERIFY(model->setData(model->index(1, ReviewModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(model->table().row(2).new_name(), QStringLiteral("GS-02_总图.pdf"));  // the plan did move
    } else if (replan == "tick all") {
        model->setAllTicked(false);
        model->setAllTicked(true);
    } else if (replan == "disk") {
        write_file(dir.filePath("SM-01.pdf"), "taken meanwhile");
        dialog.refreshButton()->click();
    } else {
        dialog.refreshButton()->click();
    }
    const ReviewRow& row = model->table().row(3);
    QCOMPARE(row.edited_name, QStringLiteral("SM-01.pdf"));
    QCOMPARE(model->data(model->index(3, ReviewModel::NewNameColumn)).toString(),
        replan == "disk" ? QStringLiteral("SM-01_1.pdf") : QStringLiteral("SM-01.pdf"));
    QVERIFY(model->statusText(3).contains(QStringLiteral("已手动修改")));
}

void TestReview::aside_position_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("avoid");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1920, 1040);
    // Room on the right of the page: there, level with its top.
    QTest::newRow("fits right") << screen << QSize(600, 500) << QRect(300, 100, 900, 800) << QPoint(1200, 100);
    // No room on the right, room on the left.
    QTest::newRow("fits left") << screen << QSize(600, 500) << QRect(700, 100, 1100, 800) << QPoint(100, 100);
    // A page across the whole width: below it.
    QTest::newRow("fits below") << screen << QSize(800, 300) << QRect(0, 50, 1920, 600) << QPoint(0, 650);
    // Beside, but the screen ends lower than the page's top allows: moved up to stay on it.
    QTest::newRow("right, moved up") << screen << QSize(500, 700) << QRect(100, 600, 1000, 400) << QPoint(1100, 340);
    // Fits nowhere: the side that covers least (left: 650 px of the page's width; right: 680).
    QTest::newRow("covers least") << screen << QSize(1100, 640) << QRect(450, 130, 1050, 780) << QPoint(0, 130);
    // A second screen to the right of the first: its own coordinates.
    QTest::newRow("second screen") << QRect(1920, 0, 1280, 1000) << QSize(500, 400) << QRect(1920, 0, 900, 900)
                                   << QPoint(2700, 0);
    // Larger than the screen: its top left corner.
    QTest::newRow("larger than the screen") << QRect(0, 0, 800, 600) << QSize(1100, 640) << QRect(100, 100, 500, 400)
                                            << QPoint(0, 0);
}

void TestReview::aside_position()
{
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QFETCH(QRect, avoid);
    QFETCH(QPoint, expected);
    const QPoint at = asidePosition(available, size, avoid);
    QCOMPARE(at, expected);
}

QTEST_MAIN(TestReview)
#include "test_review.moc"
