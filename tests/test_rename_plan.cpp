// Plan files: written from a review, edited as a spreadsheet would, read back and applied.
#include "dialogs/review_dialog.h"
#include "dialogs/review_model.h"
#include "naming/naming.h"
#include "rename/rename_journal.h"
#include "rename/rename_plan.h"
#include "rename/review.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace rename_plan;

namespace {

// Sorted by QString's own comparison, so the expected lists can be spelled out in a fixed order:
// "K.pdf" comes before "grown.pdf" because capitals sort first, and Chinese names come last.
QStringList names_in(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files);
    std::sort(names.begin(), names.end());
    return names;
}

// With postprocessing off and the other options at their defaults, the expected names can be read
// straight off the texts: "X" and "文字" give "X_文字.pdf".
NamingOptions plain()
{
    NamingOptions o;
    o.postprocess = false;
    return o;
}

// A review of files named "{stem}.pdf" in `dir`, each reading `texts` (file contents: the stem).
review::ReviewTable review_of(const QString& dir, const QList<QPair<QString, QStringList>>& files)
{
    QList<review::FileReading> readings;
    for (const auto& [stem, texts] : files) {
        const QString path = QDir(dir).filePath(stem + QStringLiteral(".pdf"));
        // The files have to exist on disk, since a plan records each one's size and time. With the
        // stem as content, a test can still tell which file it is looking at after a rename.
        fixtures::write_bytes(path, stem.toUtf8());
        review::FileReading r;
        r.path = path;
        r.texts = texts;
        readings.append(r);
    }
    return review::ReviewTable(readings, plain());
}

// The CSV's lines as a spreadsheet shows them, without the byte order mark.
QStringList csv_lines(const QByteArray& csv)
{
    // Drops the three bytes of the mark and the closing CRLF, so the split leaves no empty last
    // entry. Only CRLF separates entries here; a lone LF inside a quoted text stays within its
    // entry.
    QString text = QString::fromUtf8(csv.mid(3));
    text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

QByteArray csv_bytes(const QStringList& lines)
{
    // The inverse of csv_lines: it puts back the mark and the closing CRLF, so a test can take the
    // lines apart, edit them and write them out again.
    return QByteArrayLiteral("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

// Rewrites the file with the same size, `seconds` later: only its time tells.
void rewrite_same_size(const QString& path, const QByteArray& content, int seconds)
{
    // The old time must be read before the write, which sets it to now. Counting from it makes the
    // difference exactly `seconds`, however fast the test runs.
    const QDateTime before = QFileInfo(path).lastModified();
    fixtures::write_bytes(path, content);
    QFile f(path);
    // ReadWrite opens the file without truncating it, so the new content survives. A failed check
    // here leaves only this helper; the test is marked failed but its caller runs on.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(before.addSecs(seconds), QFileDevice::FileModificationTime));
}

}  // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table, and
// the slot of the same name without that ending then runs once per table row.
class TestRenamePlan : public QObject {
    Q_OBJECT
private slots:
    void csv_round_trip_with_an_edited_name_and_a_deleted_row();
    void json_round_trip();
    void csv_as_spreadsheets_save_it_data();
    void csv_as_spreadsheets_save_it();
    void unreadable_plans_data();
    void unreadable_plans();
    void unsafe_and_clashing_rows_data();
    void unsafe_and_clashing_rows();
    void apply_skips_files_changed_since_the_plan();
    void apply_then_undo();
    void import_into_a_review();
    void review_dialog_exports_and_imports();
};

void TestRenamePlan::csv_round_trip_with_an_edited_name_and_a_deleted_row()
{
    QTemporaryDir dir;
    // Texts that a spreadsheet reads only when quoted right: separators, quotes, line breaks,
    // Chinese, and one that looks like a formula.
    review::ReviewTable table = review_of(dir.path(),
        {
            {"one", {"A-1", "图纸,甲"}},
            {"two", {"B-2", "say \"hi\"\nsecond line"}},
            {"three", {"C-3", "=SUM(A1)"}},
            {"four", {"", ""}},
        });
    // Two empty texts give no name. The row is still part of the plan, with an empty new name, and
    // the later steps rely on that.
    QCOMPARE(table.row(3).status, review::PlanStatus::Failed);
    const Plan written = plan_from_review(table, {"图号", "名称"});
    const QByteArray csv = to_csv(written);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));

    QStringList lines = csv_lines(csv);
    // Seven fixed columns come first. The texts follow, one column per region, with the region's
    // name after "文字:", which is how parse_csv gets the region names back.
    QCOMPARE(lines.first().section(u',', 0, 6), QStringLiteral("原文件,新文件名,状态,原因,需核对,大小,修改时间"));
    QVERIFY(lines.first().endsWith(QStringLiteral("文字:图号,文字:名称")));
    // Read back unchanged: every field as written (the formula-like text kept inert).
    const Plan same = parse_csv(csv);
    QCOMPARE(same.rows.size(), 4);
    QCOMPARE(same.region_names, (QStringList{"图号", "名称"}));
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(same.rows[i].old_path, written.rows[i].old_path);
        QCOMPARE(same.rows[i].new_name, written.rows[i].new_name);
        QCOMPARE(same.rows[i].has_state, true);
        QCOMPARE(same.rows[i].size, written.rows[i].size);
        QCOMPARE(same.rows[i].mtime_ms, written.rows[i].mtime_ms);
        QCOMPARE(same.rows[i].line, i + 2);
    }
    QCOMPARE(same.rows[1].texts[1], QStringLiteral("say \"hi\"\nsecond line"));
    QCOMPARE(same.rows[0].texts[1], QStringLiteral("图纸,甲"));
    // The apostrophe that keeps the text from being a formula is still there after reading, so
    // such a text comes back one character longer than it was read from the file.
    QCOMPARE(same.rows[2].texts[1], QStringLiteral("'=SUM(A1)"));
    QCOMPARE(same.rows[3].new_name, QString());

    // In the spreadsheet: row two gets another name, row three is deleted. Row two's text
    // spans two lines of the file; its name is the second field of its first line.
    const qsizetype two = lines.indexOf(lines.filter(QStringLiteral("two.pdf")).first());
    // A plain split on commas is enough here because the path and the name hold none. The check on
    // the next line would catch a shifted field, and joining with the same comma restores the
    // quoted text further along.
    QStringList fields = lines[two].split(u',');
    QCOMPARE(fields[1], written.rows[1].new_name);
    fields[1] = QStringLiteral("二号图 改.pdf");
    lines[two] = fields.join(u',');
    lines.removeAt(lines.indexOf(lines.filter(QStringLiteral("three.pdf")).first()));
    const QString plan_path = QDir(dir.path()).filePath(QStringLiteral("plan.csv"));
    fixtures::write_bytes(plan_path, csv_bytes(lines));

    rename_core::Journal journal(QString(), QDir(dir.path()).filePath(QStringLiteral("j.jsonl")));
    // This time the plan goes through a file on disk. Outcomes follow the plan's rows, so with row
    // three deleted they stand for one, two and four.
    const QList<ApplyOutcome> outcomes = apply_plan(read_plan(plan_path), &journal);
    QCOMPARE(outcomes.size(), 3);
    QCOMPARE(outcomes[0].status, ApplyStatus::Renamed);
    QCOMPARE(QFileInfo(outcomes[0].new_path).fileName(), written.rows[0].new_name);
    QCOMPARE(outcomes[1].status, ApplyStatus::Renamed);
    QCOMPARE(outcomes[1].new_path, QDir(dir.path()).filePath(QStringLiteral("二号图 改.pdf")));
    QCOMPARE(outcomes[2].status, ApplyStatus::Unchanged);  // no name: left alone
    QCOMPARE(outcomes[2].reason, QStringLiteral("没有新文件名"));
    // The content shows that it was file two that got the edited name, not some other file.
    QCOMPARE(fixtures::read_bytes(outcomes[1].new_path), QByteArray("two"));
    // A file whose row was deleted is not part of the plan at all: it has no outcome and keeps its
    // name.
    QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("three.pdf"))));
    QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("four.pdf"))));
}

void TestRenamePlan::json_round_trip()
{
    QTemporaryDir dir;
    // Both files read the same texts, so the second name collides with the first and gets a
    // number: "X_文字.pdf", then "X_文字_1.pdf".
    review::ReviewTable table = review_of(dir.path(), {{"a", {"X", "文字"}}, {"b", {"X", "文字"}}});
    QCOMPARE(table.row(1).status, review::PlanStatus::Numbered);
    const Plan written = plan_from_review(table, {"r1", "r2"});
    const Plan read = parse_json(to_json(written));
    QCOMPARE(read.region_names, written.region_names);
    QCOMPARE(read.rows.size(), written.rows.size());
    for (qsizetype i = 0; i < read.rows.size(); ++i) {
        const PlanRow& a = written.rows[i];
        const PlanRow& b = read.rows[i];
        QCOMPARE(b.old_path, a.old_path);
        QCOMPARE(b.new_name, a.new_name);
        QCOMPARE(b.status, a.status);
        QCOMPARE(b.flags, a.flags);
        QCOMPARE(b.texts, a.texts);
        QCOMPARE(b.size, a.size);
        QCOMPARE(b.mtime_ms, a.mtime_ms);
    }
    // The status travels as a word, not as an enum value, and the numbering shows up in the flags
    // as well.
    QCOMPARE(read.rows[1].status, QStringLiteral("numbered"));
    QVERIFY(read.rows[1].flags.contains(QStringLiteral("numbered")));
    QCOMPARE(read.rows[1].new_name, QStringLiteral("X_文字_1.pdf"));
}

void TestRenamePlan::csv_as_spreadsheets_save_it_data()
{
    // The columns must match, in order and type, the values streamed into each row below and the
    // names fetched in the test.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("new_name");
    QTest::addColumn<bool>("has_state");
    // One row for /d/a.pdf, 3 bytes, 2026-05-01 09:30:00.250 at +08:00.
    const qint64 ms
        = QDateTime::fromString(QStringLiteral("2026-05-01T01:30:00.250Z"), Qt::ISODateWithMs).toMSecsSinceEpoch();
    // The same instant as `ms`: 09:30 at +08:00 is 01:30 UTC. A reader that ignored the offset
    // would be eight hours out and fail the comparison.
    const QString iso = QStringLiteral("2026-05-01T09:30:00.250+08:00");
    const auto utf8 = [](const QString& s) { return QByteArrayLiteral("\xEF\xBB\xBF") + s.toUtf8(); };
    QTest::newRow("as written") << utf8("原文件,新文件名,大小,修改时间\r\n/d/a.pdf,新.pdf,3," + iso + "\r\n")
                                << "新.pdf" << true;
    QTest::newRow("semicolons") << utf8("原文件;新文件名;大小;修改时间\r\n/d/a.pdf;新.pdf;3;" + iso + "\r\n")
                                << "新.pdf" << true;
    // Built without the utf8 helper, because that one adds the byte order mark. The last record
    // has no line end and must still count.
    QTest::newRow("no byte order mark, LF, last line open")
        << QString("原文件,新文件名,大小,修改时间\n/d/a.pdf,新.pdf,3," + iso).toUtf8() << "新.pdf" << true;
    // Columns are found by their header, not by position, and the English keys work as well as the
    // Chinese titles. The time may be plain milliseconds, and the comma inside quotes belongs to
    // the name.
    QTest::newRow("keys as headers, other order, quoted")
        << utf8("mtime,size,new_name,old_path\r\n" + QString::number(ms) + ",3,\"新, 二.pdf\",\"/d/a.pdf\"\r\n")
        << "新, 二.pdf" << true;
    // The encoder writes no byte order mark unless told to, so FF FE is put in front by hand.
    QStringEncoder to16(QStringConverter::Utf16LE);
    QTest::newRow("UTF-16 with tabs") << QByteArray("\xFF\xFE")
            + QByteArray(to16("原文件\t新文件名\t大小\t修改时间\r\n/d/a.pdf\t新.pdf\t3\t" + iso + "\r\n"))
                                      << "新.pdf" << true;
    // Records whose fields are all empty yield no row, neither between the header and the data nor
    // at the end.
    QTest::newRow("empty rows between") << utf8("原文件,新文件名,大小,修改时间\r\n,,,\r\n/d/a.pdf,新.pdf,3," + iso
        + "\r\n,,,\r\n") << "新.pdf" << true;
    // A time in this form has lost its seconds and offset, so it cannot be compared with the
    // file's. The row is kept and its name still counts, but it carries no state.
    QTest::newRow("time reformatted") << utf8("原文件,新文件名,大小,修改时间\r\n/d/a.pdf,新.pdf,3,2026/5/1 9:30\r\n")
                                      << "新.pdf" << false;
    QTest::newRow("no state columns") << utf8("原文件,新文件名\r\n/d/a.pdf,新.pdf\r\n") << "新.pdf" << false;
}

void TestRenamePlan::csv_as_spreadsheets_save_it()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, new_name);
    QFETCH(bool, has_state);
    const Plan plan = parse_csv(bytes);
    QCOMPARE(plan.rows.size(), 1);
    QCOMPARE(plan.rows[0].old_path, QStringLiteral("/d/a.pdf"));
    QCOMPARE(plan.rows[0].new_name, new_name);
    QCOMPARE(plan.rows[0].has_state, has_state);
    // Size and time mean something only when the row has its state, so they are left unchecked
    // otherwise.
    if (has_state) {
        QCOMPARE(plan.rows[0].size, 3);
        QCOMPARE(plan.rows[0].mtime_ms,
            QDateTime::fromString(QStringLiteral("2026-05-01T01:30:00.250Z"), Qt::ISODateWithMs).toMSecsSinceEpoch());
    }
}

void TestRenamePlan::unreadable_plans_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("json");
    // A fragment that must occur in the error's message, so the rest of the wording can change
    // without breaking the test.
    QTest::addColumn<QString>("message");
    // "测" in the Chinese code page of Windows: not UTF-8.
    QTest::newRow("saved in a local code page")
        << QByteArray("old_path,new_name\r\n/d/\xB2\xE2.pdf,b.pdf\r\n") << false << QStringLiteral("UTF-8");
    // The name column is required, whereas a CSV without size and time columns is accepted.
    QTest::newRow("no name column") << QByteArray("old_path,size\r\n/d/a.pdf,3\r\n") << false
                                    << QStringLiteral("缺少“新文件名”列");
    // The quote before the path is never closed, so the field would run on to the end of the file.
    // That has to be an error rather than a swallowed row.
    QTest::newRow("open quote") << QByteArray("old_path,new_name\r\n\"/d/a.pdf,b.pdf\r\n") << false
                                << QStringLiteral("引号");
    QTest::newRow("empty") << QByteArray() << false << QStringLiteral("空");
    // The rows are a valid empty list, so what marks this as something else is the missing "plan"
    // key.
    QTest::newRow("other JSON") << QByteArray(R"({"journal": "velmora", "rows": []})") << true
                                << QStringLiteral("不是改名计划文件");
    QTest::newRow("row without path") << QByteArray(R"({"plan": "velmora", "rows": [{"new_name": "a.pdf"}]})") << true
                                      << QStringLiteral("第 1 行");
}

void TestRenamePlan::unreadable_plans()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, json);
    QFETCH(QString, message);
    // Only a PlanError passes. A parse that succeeds reaches QFAIL, and an exception of another
    // type is not caught here.
    try {
        json ? parse_json(bytes) : parse_csv(bytes);
        QFAIL("read");
    } catch (const PlanError& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

void TestRenamePlan::unsafe_and_clashing_rows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    // Kinds travel as int, so the test table needs no meta type for the enum.
    const int take = int(RowCheck::Kind::Take);
    const int refuse = int(RowCheck::Kind::Refuse);
    QTest::newRow("plain") << "新名" << take << "";
    // Blanks count as no name at all: the file is left alone, which is not the same as a refusal.
    QTest::newRow("empty") << "  " << int(RowCheck::Kind::Leave) << "没有新文件名";
    QTest::newRow("separator") << "sub/x.pdf" << refuse << "“/”";
    QTest::newRow("back separator") << "..\\x.pdf" << refuse << "“\\”";
    // With an empty fragment the check on the reason is true for any text, so this row tests the
    // kind alone.
    QTest::newRow("parent") << ".." << refuse << "";
    QTest::newRow("only an extension") << ".pdf" << refuse << "“.”开头";
    QTest::newRow("device") << "CON.pdf" << refuse << "系统保留";
    QTest::newRow("too long") << QString(300, u'x') << refuse << "过长";
    // 90 characters look short, but each takes three bytes in UTF-8, 270 in all. Common file
    // systems allow 255 bytes for a name, so length has to be counted in bytes too.
    QTest::newRow("too many bytes") << QString(90, u'图') << refuse << "过长";
    QTest::newRow("line break") << "a\nb" << refuse << "换行";
    // Differs from "first.pdf" only in case and still clashes, since on some file systems the two
    // are one file. The message names the row by its line, 2, not by its place in the list.
    QTest::newRow("same as row 1") << "FIRST.PDF" << refuse << "与第 2 行的新文件名";
    // "@same" is not a name: the test replaces it by "other.pdf" and points the second row at the
    // first row's file.
    QTest::newRow("same file as row 1") << "@same" << refuse << "与第 2 行是同一个文件";
}

void TestRenamePlan::unsafe_and_clashing_rows()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString a = QDir(dir.path()).filePath(QStringLiteral("a.pdf"));
    const QString b = QDir(dir.path()).filePath(QStringLiteral("b.pdf"));
    fixtures::write_bytes(a, "a");
    fixtures::write_bytes(b, "b");
    Plan plan;
    PlanRow first;
    first.old_path = a;
    first.new_name = QStringLiteral("first.pdf");
    first.line = 2;
    // Needs old_path to be set and the file to be written already, since the state is that of the
    // file on disk.
    record_file_state(first);
    PlanRow second;
    second.old_path = name == QLatin1String("@same") ? a : b;
    second.new_name = name == QLatin1String("@same") ? QStringLiteral("other.pdf") : name;
    second.line = 3;
    record_file_state(second);
    plan.rows = {first, second};
    // One check per row, in plan order. The earlier row keeps its claim to a name or file, and the
    // later one is refused.
    const QList<RowCheck> checks = check_rows(plan);
    QCOMPARE(int(checks[0].kind), int(RowCheck::Kind::Take));
    QCOMPARE(int(checks[1].kind), kind);
    QVERIFY2(checks[1].reason.contains(reason), qPrintable(checks[1].reason));

    // Nothing refused is touched by apply; the first row is renamed either way.
    const QList<ApplyOutcome> outcomes = apply_plan(plan, nullptr);
    QCOMPARE(outcomes[0].status, ApplyStatus::Renamed);
    // Apply reports a refused row as failed with the very reason check_rows gave, so a preview and
    // the run say the same.
    if (kind == int(RowCheck::Kind::Refuse)) {
        QCOMPARE(outcomes[1].status, ApplyStatus::Failed);
        QCOMPARE(outcomes[1].reason, checks[1].reason);
    }
    // Still two files: nothing was replaced or lost on the way.
    if (kind != int(RowCheck::Kind::Take))
        QCOMPARE(names_in(dir.path()).size(), 2);
    // For "@same" the second row's file is a.pdf, which the first row has just renamed, so there
    // is no old path of its own to look for.
    if (kind != int(RowCheck::Kind::Take) && name != QLatin1String("@same"))
        QVERIFY(QFileInfo::exists(b));
}

void TestRenamePlan::apply_skips_files_changed_since_the_plan()
{
    QTemporaryDir dir;
    review::ReviewTable table = review_of(
        dir.path(), {{"grown", {"G"}}, {"same_size", {"S"}}, {"gone", {"D"}}, {"kept", {"K"}}, {"touched", {"T"}}});
    // Sizes and times are taken here, so each change below has to come after this line.
    const Plan plan = plan_from_review(table, {});
    fixtures::write_bytes(QDir(dir.path()).filePath(QStringLiteral("grown.pdf")), "grown, longer now");
    // Both contents are nine bytes long, so the size cannot give the change away; the two seconds
    // must.
    rewrite_same_size(QDir(dir.path()).filePath(QStringLiteral("same_size.pdf")), "SAME_SIZE", 2);
    QVERIFY(QFile::remove(QDir(dir.path()).filePath(QStringLiteral("gone.pdf"))));
    {
        // Same bytes, a new time: the file was written again.
        QFile f(QDir(dir.path()).filePath(QStringLiteral("touched.pdf")));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The new time lies an hour back, before the recorded one. So a different time counts as a
        // change, not just a later one.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    const QList<ApplyOutcome> outcomes = apply_plan(plan, nullptr);
    QCOMPARE(outcomes.size(), 5);
    const QString changed = QStringLiteral("文件在写出计划后已被修改");
    QCOMPARE(outcomes[0].status, ApplyStatus::Skipped);
    QCOMPARE(outcomes[0].reason, changed);
    QCOMPARE(outcomes[1].status, ApplyStatus::Skipped);
    QCOMPARE(outcomes[1].reason, changed);
    QCOMPARE(outcomes[2].status, ApplyStatus::Skipped);
    QCOMPARE(outcomes[2].reason, QStringLiteral("文件不存在"));
    // The skipped rows before it do not stop the run.
    QCOMPARE(outcomes[3].status, ApplyStatus::Renamed);
    QCOMPARE(outcomes[4].status, ApplyStatus::Skipped);
    QCOMPARE(names_in(dir.path()), (QStringList{"K.pdf", "grown.pdf", "same_size.pdf", "touched.pdf"}));
    QCOMPARE(fixtures::read_bytes(QDir(dir.path()).filePath(QStringLiteral("same_size.pdf"))), QByteArray("SAME_SIZE"));
}

void TestRenamePlan::apply_then_undo()
{
    QTemporaryDir dir;
    review::ReviewTable table = review_of(dir.path(), {{"a", {"N-1"}}, {"b", {"N-2"}}, {"c", {"N-1"}}});
    const Plan plan = plan_from_review(table, {});
    // The review itself already numbers the third file, because the first one has taken "N-1.pdf".
    QCOMPARE(plan.rows[2].new_name, QStringLiteral("N-1_1.pdf"));
    // Meanwhile a file takes the second row's name: it is numbered, nothing is replaced.
    fixtures::write_bytes(QDir(dir.path()).filePath(QStringLiteral("N-2.pdf")), "other");
    const QString journal_path = QDir(dir.path()).filePath(QStringLiteral("apply.jsonl"));
    QList<ApplyOutcome> seen;
    {
        // The journal lives in this block so that it is gone before undo_journal reads its file.
        // `seen` is declared outside because it is still needed afterwards.
        rename_core::Journal journal(QString(), journal_path);
        const QList<ApplyOutcome> outcomes = apply_plan(plan, &journal, [&](const ApplyOutcome& o) { seen.append(o); });
        QCOMPARE(seen.size(), outcomes.size());
        QCOMPARE(journal.path(), journal_path);
    }
    QCOMPARE(seen[1].status, ApplyStatus::Renamed);
    // Tells that the file did not get the planned name: "N-2.pdf" was taken, so it became
    // "N-2_1.pdf".
    QVERIFY(seen[1].numbered);
    QCOMPARE(QFileInfo(seen[1].new_path).fileName(), QStringLiteral("N-2_1.pdf"));
    QCOMPARE(fixtures::read_bytes(QDir(dir.path()).filePath(QStringLiteral("N-2.pdf"))), QByteArray("other"));
    QCOMPARE(names_in(dir.path()), (QStringList{"N-1.pdf", "N-1_1.pdf", "N-2.pdf", "N-2_1.pdf", "apply.jsonl"}));

    // Undo gets nothing but the journal's path, so the old and new names have to come from that
    // file.
    const QList<rename_core::UndoOutcome> undone = rename_core::undo_journal(journal_path, nullptr);
    QCOMPARE(undone.size(), 3);
    for (const rename_core::UndoOutcome& o : undone)
        QCOMPARE(o.status, rename_core::UndoStatus::Restored);
    // "N-2.pdf" stays, as it was not one of the renamed files.
    QCOMPARE(names_in(dir.path()), (QStringList{"N-2.pdf", "a.pdf", "apply.jsonl", "b.pdf", "c.pdf"}));
    QCOMPARE(fixtures::read_bytes(QDir(dir.path()).filePath(QStringLiteral("b.pdf"))), QByteArray("b"));

    // A stop asked before a row leaves it and the rest alone.
    const Plan again = plan_from_review(review_of(dir.path(), {{"x", {"X"}}, {"y", {"Y"}}}), {});
    int asked = 0;
    // The question is put before each row: the first answer is 1 > 1, no, so x is renamed; the
    // second is 2 > 1, yes. Rows not reached get no outcome, hence a list of one.
    const QList<ApplyOutcome> partial = apply_plan(again, nullptr, {}, [&] { return ++asked > 1; });
    QCOMPARE(partial.size(), 1);
    QVERIFY(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("y.pdf"))));
}

void TestRenamePlan::import_into_a_review()
{
    QTemporaryDir dir;
    review::ReviewTable table
        = review_of(dir.path(), {{"a", {"A"}}, {"b", {"B"}}, {"c", {"C"}}, {"d", {"D"}}, {"e", {"E"}}});
    Plan plan = plan_from_review(table, {});
    plan.rows[0].new_name = QStringLiteral("甲");  // edited, extension left out
    // From here on the indexes shift: 1 is c, 2 is d and 3 is e. The line numbers stay as they
    // were when the plan was made.
    plan.rows.removeAt(1);  // b deleted
    plan.rows[1].new_name = QStringLiteral("C.pdf");  // unchanged from the plan
    plan.rows[2].new_name = QStringLiteral("x:y");  // refused
    // A copy of e's row under a path that the table does not have. It is counted as not in the
    // table and is not listed among the problems.
    PlanRow stranger = plan.rows[3];
    stranger.old_path = QDir(dir.path()).filePath(QStringLiteral("not listed.pdf"));
    plan.rows.append(stranger);
    // e changes after its plan was written: refused now, and again at apply.
    fixtures::write_bytes(QDir(dir.path()).filePath(QStringLiteral("e.pdf")), "longer than before");

    const ImportReport report = import_into_review(table, plan);
    // Taken are a and c. Unticked are b, which has no row, d, which is refused, and e, which has
    // changed. Only d and e count as problems, since a deleted row is a choice.
    QCOMPARE(report.taken, 2);
    QCOMPARE(report.unticked, 3);
    QCOMPARE(report.not_in_table, 1);
    QCOMPARE(report.problems.size(), 2);
    QVERIFY2(report.problems[0].startsWith(QStringLiteral("第 5 行 d.pdf: 文件名不能包含字符“:”")),
        qPrintable(report.problems[0]));
    QCOMPARE(report.problems[1], QStringLiteral("第 6 行 e.pdf: 文件在写出计划后已被修改"));
    QVERIFY(table.row(0).ticked && table.row(0).edited());
    QCOMPARE(table.row(0).new_name(), QStringLiteral("甲.pdf"));
    QVERIFY(!table.row(1).ticked);
    // The plan's name equals the table's own, so the row is ticked without being marked as edited.
    QVERIFY(table.row(2).ticked && !table.row(2).edited());
    QVERIFY(!table.row(3).ticked && !table.row(4).ticked);

    // A taken file that changes before apply is left alone there, with the reason.
    fixtures::write_bytes(QDir(dir.path()).filePath(QStringLiteral("c.pdf")), "changed");
    // Results are indexed like the table, not like the plan, so 2 is c here.
    const QList<review::ApplyResult> results = table.apply();
    QCOMPARE(results[0].status, review::ApplyStatus::Renamed);
    QCOMPARE(results[2].status, review::ApplyStatus::Skipped);
    QCOMPARE(results[2].reason, QStringLiteral("文件在写出计划后已被修改"));
    QCOMPARE(names_in(dir.path()), (QStringList{"b.pdf", "c.pdf", "d.pdf", "e.pdf", "甲.pdf"}));
}

void TestRenamePlan::review_dialog_exports_and_imports()
{
    QTemporaryDir dir;
    ReviewDialog dialog(review_of(dir.path(), {{"a", {"A"}}, {"b", {"B"}}, {"c", {"C"}}}));
    dialog.setRegionNames({"图号"});
    const QString path = QDir(dir.path()).filePath(QStringLiteral("plan.json"));
    QVERIFY(dialog.exportPlan(path));
    QVERIFY(dialog.messageLabel()->text().contains(QStringLiteral("计划已写入")));
    Plan plan = read_plan(path);
    QCOMPARE(plan.region_names, QStringList{"图号"});
    QCOMPARE(plan.rows.size(), 3);
    plan.rows[0].new_name = QStringLiteral("甲.pdf");
    // A cleared name and a deleted row come to the same thing on import: the file is not renamed.
    // Together they make the 2 in the message below.
    plan.rows[1].new_name.clear();
    plan.rows.removeAt(2);
    write_plan(path, plan);

    QVERIFY(dialog.importPlan(path));
    QVERIFY2(dialog.messageLabel()->text().startsWith(QStringLiteral("已导入计划: 1 个文件按计划改名，2 个文件不改名")),
        qPrintable(dialog.messageLabel()->text()));
    // The pointer is used again after the failed import, so the dialog has to keep the same model
    // object throughout.
    const ReviewModel* model = dialog.model();
    QCOMPARE(model->data(model->index(0, ReviewModel::NewNameColumn)).toString(), QStringLiteral("甲.pdf"));
    QCOMPARE(model->data(model->index(1, ReviewModel::TickColumn), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(dialog.applyButton()->isEnabled());
    // Not a plan: the table stays as it was and says why.
    const QString other = QDir(dir.path()).filePath(QStringLiteral("other.txt"));
    // 0xB2 cannot start a character in UTF-8, so reading stops with an error before the table is
    // touched.
    fixtures::write_bytes(other, "\xB2\xE2");
    QVERIFY(!dialog.importPlan(other));
    QVERIFY(dialog.messageLabel()->text().contains(QStringLiteral("UTF-8")));
    QCOMPARE(model->data(model->index(0, ReviewModel::NewNameColumn)).toString(), QStringLiteral("甲.pdf"));
    // Removed so that it does not show up in the listing at the end.
    QVERIFY(QFile::remove(other));

    dialog.applyRenames();
    // The renames may still be running when applyRenames returns. This keeps the event loop going
    // until they are done, and the folder must not be listed before that.
    QTRY_VERIFY(!dialog.isApplying());
    QCOMPARE(names_in(dir.path()), (QStringList{"b.pdf", "c.pdf", "plan.json", "甲.pdf"}));
}

// The class is declared in a .cpp file, so the moc output has to be included below for its slots
// to be found.
QTEST_MAIN(TestRenamePlan)
#include "test_rename_plan.moc"
