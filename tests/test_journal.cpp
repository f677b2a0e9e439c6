// The journal of a run's renames, its reading after a crash, its undo and the log folder's
// rotation; the journals go to a temporary application folder, never the user's.
#include "base/app_paths.h"
#include "naming/naming.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"
#include "support/fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <utility>

using namespace rename_core;
using Json = nlohmann::ordered_json;

// Runs the renaming calls together with the journal they write, then undoes them and compares
// names and bytes on disk. A journal starts with a head line; each move's line is written before
// the file is touched, and a cancel line follows if the move did not happen. read_journal reduces
// these lines to the moves that count, and undo_journal takes them newest first, reporting an
// outcome for each. The slots share one log folder, which init clears before every test, so none
// depends on another. UndoStatus is declared here because it is a column type in a test table.
Q_DECLARE_METATYPE(rename_core::UndoStatus)

namespace {

// Every file below `dir` with its bytes, by path relative to `dir`.
QString at(const QString& dir, const QString& name)
{
    // Expected paths are built with this and compared as strings with those in the journal and the
    // outcomes.
    return QDir(dir).filePath(name);
}

// Reads the raw lines past read_journal, so the tests also see the head and cancelled moves. The
// head is element 0, which puts the first move at 1.
QList<Json> journal_lines(const QString& path)
{
    QList<Json> lines;
    for (const QByteArray& line : fixtures::read_bytes(path).split('\n')) {
        // The final false turns parse exceptions off: a damaged line becomes a discarded value and
        // still counts as a line.
        if (!line.isEmpty())
            lines.append(Json::parse(line.constData(), line.constData() + line.size(), nullptr, false));
    }
    return lines;
}

// The pattern is looser than a journal's real name: it also matches rename-2020.jsonl, which the
// rotation test has to allow for.
QStringList journals_in(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("rename-*.jsonl")}, QDir::Files, QDir::Name);
}

// A value of another type gives a null string instead of an exception, so it shows up as a failed
// comparison.
QString str(const Json& j)
{
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

// With these options the texts N and 1 become N_1, so the expected names can be read off the
// arguments.
NamingOptions plain()
{
    NamingOptions o;
    o.separator = QStringLiteral("_");
    o.postprocess = false;
    return o;
}

}  // namespace

class TestJournal : public QObject {
    Q_OBJECT

    QTemporaryDir app;  // the program's folder: its log folder is "_internal" in it
    // Full path of the log folder. It is absent at the start of a test until a journal or the test
    // itself makes it.
    QString logs;

private slots:
    void initTestCase();
    // Qt Test calls this before each test and again before each row of a table.
    void init();

    void run_then_undo_gives_back_every_name_and_byte();
    void each_line_is_on_disk_before_its_move();
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row.
    void undo_leaves_changed_files_alone_data();
    void undo_leaves_changed_files_alone();
    void a_move_that_failed_is_not_undone();
    void announced_moves_are_on_disk_before_any_of_them();
    void a_plan_gone_wrong_keeps_the_order_of_the_moves();
    void runs_that_move_nothing_leave_no_journal();
    void journal_and_files_past_260_characters();
    void a_journal_that_cannot_be_written_stops_the_moves();
    void rotation_keeps_the_last_runs_and_nothing_else();
    void names_follow_the_newest_journal_when_the_clock_is_behind();
    void damaged_journals_data();
    void damaged_journals();
};

void TestJournal::initTestCase()
{
    QVERIFY(app.isValid());
    // The marker has to exist before app_paths_for looks at the folder, as it is what the folder
    // is recognised by.
    fixtures::write_bytes(at(app.path(), PORTABLE_MARKER), "");
    logs = app_paths_for(app.path()).log_dir;
    // init deletes this path with everything below it, so a wrong value must end the run here,
    // before init is first called.
    QCOMPARE(logs, at(app.path(), "_internal"));
}

void TestJournal::init()
{
    // One test puts a plain file where the folder belongs. QFile::remove handles that case and
    // removeRecursively the folder; the call that does not fit does nothing.
    QFile::remove(logs);
    QDir(logs).removeRecursively();
}

void TestJournal::run_then_undo_gives_back_every_name_and_byte()
{
    QTemporaryDir dir;
    // b gives up its name before a takes it; the others carry names no line format may break.
#ifdef Q_OS_WIN
    // Windows allows neither line breaks nor quotes and backslashes in names.
    const QString odd = QStringLiteral("new line.pdf");
    const QString quoted = QStringLiteral("行 '引号' 名.pdf");
#else
    const QString odd = QStringLiteral("new\nline.pdf");
    const QString quoted = QStringLiteral("行 \"引号\" \\ 名.pdf");
#endif
    const QStringList names = {"a.pdf", "b.pdf", quoted, odd, "  spaced .PDF", "x.png"};
    // Every file gets its own bytes and length (a.pdf 5 + 100, b.pdf 5 + 200), so contents that
    // ended up under each other's names would show.
    for (qsizetype i = 0; i < names.size(); ++i)
        fixtures::write_bytes(at(dir.path(), names[i]), names[i].toUtf8() + QByteArray(int(i + 1) * 100, 'x'));
    const auto before = fixtures::file_bytes(dir.path());

    Journal journal(logs, QString());
    // Constructing a journal makes no file; the first move does.
    QVERIFY(journal.path().isEmpty());
    place_file(at(dir.path(), "b.pdf"), QStringLiteral("c.pdf"), nullptr, &journal);
    place_file(at(dir.path(), "a.pdf"), QStringLiteral("b.pdf"), nullptr, &journal);
    place_file(at(dir.path(), quoted), QStringLiteral("c.pdf"), nullptr, &journal);  // c_1.pdf
    rename_by_texts(at(dir.path(), odd), {"N", "1"}, plain(), nullptr, &journal);
    QVERIFY(rename_file_outcome(at(dir.path(), "  spaced .PDF"), {"S\n2"}, plain(), nullptr, &journal).ok);
    rename_to_series(at(dir.path(), "x.png"), 7, nullptr, &journal);
    const auto renamed = fixtures::file_bytes(dir.path());
    // The two texts N and 1 were joined to N_1, the line break in the text S, 2 was dropped, the
    // number 7 was padded to 007 and the extension .PDF came out in lower case.
    QCOMPARE(renamed.keys(), (QStringList{"File_007.png", "N_1.pdf", "S2.pdf", "b.pdf", "c.pdf", "c_1.pdf"}));

    QVERIFY(is_journal_name(QFileInfo(journal.path()).fileName()));
    QCOMPARE(QFileInfo(journal.path()).absolutePath(), logs);
    QCOMPARE(journal.moves(), 6);
    QCOMPARE(latest_journal(logs), journal.path());
    const QList<Json> lines = journal_lines(journal.path());
    // The head and six moves. The line break inside one of the names is escaped; written raw it
    // would split its line and raise the count.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(str(lines[0]["kind"]), QStringLiteral("rename"));
    QCOMPARE(str(lines[3]["from"]), at(dir.path(), quoted));
    QCOMPARE(str(lines[3]["to"]), at(dir.path(), "c_1.pdf"));
    // The size is stored with the move so that the undo can tell whether the file was changed
    // since.
    QCOMPARE(lines[3]["size"].get<qint64>(), before.value(quoted).size());

    // The undo writes a journal of its own, whose head names the journal it undoes.
    Journal undo(logs, QString(), QStringLiteral("undo"), journal.path());
    QStringList streamed;
    const QList<UndoOutcome> outcomes =
        undo_journal(journal.path(), &undo, [&](const UndoOutcome& o) { streamed.append(o.path); });
    QCOMPARE(outcomes.size(), 6);
    for (const UndoOutcome& o : outcomes)
        QVERIFY2(o.status == UndoStatus::Restored, qPrintable(o.path + u' ' + o.reason));
    // Newest first is a need, not a taste: the former a.pdf now sits at b.pdf and must leave
    // before c.pdf can go back to that name.
    QCOMPARE(outcomes.first().path, at(dir.path(), "File_007.png"));  // newest first
    QCOMPARE(outcomes.last().old_path, at(dir.path(), "b.pdf"));
    QCOMPARE(streamed.size(), 6);
    QCOMPARE(fixtures::file_bytes(dir.path()), before);

    // The undo has its own journal, the newest now; undoing it renames the files again.
    QVERIFY(undo.path() != journal.path());
    QCOMPARE(latest_journal(logs), undo.path());
    QCOMPARE(read_journal(undo.path()).kind, QStringLiteral("undo"));
    QCOMPARE(str(journal_lines(undo.path())[0]["undoes"]), journal.path());
    // With a null journal the moves are made but not recorded.
    const QList<UndoOutcome> redo = undo_journal(undo.path(), nullptr);
    QCOMPARE(redo.size(), 6);
    QCOMPARE(fixtures::file_bytes(dir.path()), renamed);

    // A journal undone twice finds every file where it is and moves nothing.
    undo_journal(journal.path(), nullptr);
    QCOMPARE(fixtures::file_bytes(dir.path()), before);
    for (const UndoOutcome& o : undo_journal(journal.path(), nullptr))
        QCOMPARE(o.status, UndoStatus::Unchanged);
    QCOMPARE(fixtures::file_bytes(dir.path()), before);
}

void TestJournal::each_line_is_on_disk_before_its_move()
{
    QTemporaryDir dir;
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf"})
        fixtures::write_bytes(at(dir.path(), n), n);
    Journal journal(logs, QString());
    QStringList seen;
    // The hook runs once the line is written and before the file moves. It is global and captures
    // locals by reference, so it has to be cleared before this test returns.
    testing::set_before_move_hook([&](const QString& target) {
        // What a crash at this moment would leave: the last line names this move.
        const QList<Json> lines = journal_lines(journal.path());
        // Reading last() of an empty list would abort the test program; the empty string lets the
        // comparison at the end fail instead.
        seen.append(lines.isEmpty() ? QString() : str(lines.last()["to"]));
        QVERIFY(!QFileInfo::exists(target));
    });
    for (const char* n : {"a.pdf", "b.pdf", "c.pdf"})
        place_file(at(dir.path(), n), QStringLiteral("N.pdf"), nullptr, &journal);
    testing::set_before_move_hook({});
    QCOMPARE(seen, (QStringList{at(dir.path(), "N.pdf"), at(dir.path(), "N_1.pdf"), at(dir.path(), "N_2.pdf")}));
}

void TestJournal::undo_leaves_changed_files_alone_data()
{
    // The value is a key that the if chain in the test matches; a new row needs a branch there
    // too.
    QTest::addColumn<QString>("change");
    QTest::addColumn<UndoStatus>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("bytes added") << "append" << UndoStatus::Skipped << QStringLiteral("改名后文件已被修改");
    // The content is identical here, so this row shows that the recorded time is checked and not
    // just the size.
    QTest::newRow("same size, new time") << "touch" << UndoStatus::Skipped << QStringLiteral("改名后文件已被修改");
    QTest::newRow("deleted") << "delete" << UndoStatus::Skipped << QStringLiteral("改名后文件已被移动或删除");
    QTest::newRow("moved away") << "move" << UndoStatus::Skipped << QStringLiteral("改名后文件已被移动或删除");
    QTest::newRow("old name taken") << "take" << UndoStatus::Skipped << QStringLiteral("原文件名已被占用");
    // Something still exists at the new name, so the reason is the one for a modified file, not
    // for a deleted one.
    QTest::newRow("replaced by a folder") << "folder" << UndoStatus::Skipped << QStringLiteral("改名后文件已被修改");
    QTest::newRow("move never happened") << "crash" << UndoStatus::Unchanged << QStringLiteral("文件仍为原名，无需恢复");
}

void TestJournal::undo_leaves_changed_files_alone()
{
    QFETCH(QString, change);
    QFETCH(UndoStatus, status);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString a = at(dir.path(), "a.pdf"), a_new = at(dir.path(), "A-1.pdf");
    fixtures::write_bytes(a, "first file");
    // The second file is the control: it is never tampered with and must come back whatever
    // happens to the first.
    fixtures::write_bytes(at(dir.path(), "b.pdf"), "second file");
    Journal journal(logs, QString());
    if (change == QLatin1String("crash")) {
        // Cut short between the line and the move.
        journal.before_move(a, a_new);
    } else {
        QCOMPARE(place_file(a, QStringLiteral("A-1.pdf"), nullptr, &journal).new_path, a_new);
    }
    place_file(at(dir.path(), "b.pdf"), QStringLiteral("B-1.pdf"), nullptr, &journal);

    if (change == QLatin1String("append")) {
        QFile f(a_new);
        QVERIFY(f.open(QIODevice::Append));
        f.write("!");
    } else if (change == QLatin1String("touch")) {
        QFile f(a_new);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // A whole hour back, so the difference is visible even on file systems with coarse time
        // stamps.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    } else if (change == QLatin1String("delete")) {
        QVERIFY(QFile::remove(a_new));
    } else if (change == QLatin1String("move")) {
        QVERIFY(QFile::rename(a_new, at(dir.path(), "elsewhere.pdf")));
    } else if (change == QLatin1String("take")) {
        fixtures::write_bytes(a, "a new file under the old name");
    } else if (change == QLatin1String("folder")) {
        QVERIFY(QFile::remove(a_new));
        QVERIFY(QDir().mkdir(a_new));
    }
    // Taken after the tampering, so that the comparison at the end also proves the undo left the
    // tampered file alone.
    const auto changed = fixtures::file_bytes(dir.path());

    const QList<UndoOutcome> outcomes = undo_journal(journal.path(), nullptr);
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(outcomes[0].status, UndoStatus::Restored);  // b, the newest move
    QCOMPARE(outcomes[1].path, a_new);
    QCOMPARE(outcomes[1].old_path, a);
    QCOMPARE(outcomes[1].status, status);
    QCOMPARE(outcomes[1].reason, reason);
    // Only b came back.
    auto expected = changed;
    // take removes the entry of the new name and hands its bytes to the old one, which is exactly
    // what restoring b does on disk.
    expected.insert(QStringLiteral("b.pdf"), expected.take(QStringLiteral("B-1.pdf")));
    QCOMPARE(fixtures::file_bytes(dir.path()), expected);
}

void TestJournal::a_move_that_failed_is_not_undone()
{
    QTemporaryDir dir;
    fixtures::write_bytes(at(dir.path(), "a.pdf"), "mine");
    Journal journal(logs, QString());
    bool first = true;
    // Another program takes the name between the check and the move: the file goes to N_1.
    testing::set_before_move_hook([&](const QString& target) {
        // exchange yields true on the first call only. Without it the hook would also occupy
        // N_1.pdf when the move is tried again, and each name after that.
        if (std::exchange(first, false))
            fixtures::write_bytes(target, "theirs");
    });
    QCOMPARE(place_file(at(dir.path(), "a.pdf"), QStringLiteral("N.pdf"), nullptr, &journal).new_path,
             at(dir.path(), "N_1.pdf"));
    testing::set_before_move_hook({});
    QCOMPARE(journal_lines(journal.path()).size(), 4);  // head, N (not moved), its cancel, N_1
    const JournalContents contents = read_journal(journal.path());
    // The cancel line takes the N.pdf move out. If it still counted, the undo would have a say
    // over a file that belongs to the other program.
    QCOMPARE(contents.moves.size(), 1);
    QCOMPARE(contents.moves[0].to, at(dir.path(), "N_1.pdf"));

    const QList<UndoOutcome> outcomes = undo_journal(journal.path(), nullptr);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].status, UndoStatus::Restored);
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "a.pdf")), QByteArray("mine"));
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "N.pdf")), QByteArray("theirs"));
}

void TestJournal::announced_moves_are_on_disk_before_any_of_them()
{
#ifdef Q_OS_WIN
    QSKIP("the scenario needs c.pdf and C.pdf as two files: a case-sensitive file system");
#endif
    QTemporaryDir dir;
    const QString a = at(dir.path(), "a.pdf"), b = at(dir.path(), "b.pdf"), c = at(dir.path(), "c.pdf"),
                  d = at(dir.path(), "d.pdf"), keep = at(dir.path(), "K.pdf");
    // Each file holds its own name as content, so the snapshots tell the files apart.
    for (const QString& f : {a, b, c, d, keep})
        fixtures::write_bytes(f, QFileInfo(f).fileName().toUtf8());
    fixtures::write_bytes(at(dir.path(), "C.pdf"), "theirs");  // taken after the plan was made
    const auto before = fixtures::file_bytes(dir.path());
    QTemporaryDir elsewhere;
    const QString crash = at(elsewhere.path(), "crash.jsonl");
    QString path;
    {
        Journal journal(logs, QString());
        // Writes the lines of the whole plan at once, so a crash at any point leaves a record of
        // every move that might have begun.
        journal.announce({{a, at(dir.path(), "A.pdf")}, {b, at(dir.path(), "B.pdf")}, {keep, keep},
                          {c, at(dir.path(), "C.pdf")}, {d, at(dir.path(), "D.pdf")}});
        QVERIFY(journal.path().isEmpty());  // no move begun yet
        // path() stays empty until a move begins, so the file has to be found through the folder.
        path = latest_journal(logs);
        QCOMPARE(journal_lines(path).size(), 5);  // head and four moves; a file keeping its name has none
        // Announced moves are counted before they are made.
        QCOMPARE(journal.moves(), 4);
        place_file(a, QStringLiteral("A.pdf"), nullptr, &journal);
        QCOMPARE(journal.path(), path);
        place_file(b, QStringLiteral("B.pdf"), nullptr, &journal);
        QCOMPARE(journal_lines(path).size(), 5);  // their lines were there already

        // A crash now leaves the lines of c and d, whose moves never happened.
        QVERIFY(QFile::copy(path, crash));
        // Works on the copy, as the real journal is still open and goes on being written below.
        const QList<UndoOutcome> outcomes = undo_journal(crash, nullptr);
        QCOMPARE(outcomes.size(), 4);
        const QList<UndoStatus> statuses = {outcomes[0].status, outcomes[1].status, outcomes[2].status,
                                            outcomes[3].status};
        // Newest first: d and c never moved, b and a did. c counts as unmoved although a C.pdf
        // exists, because that one is the other program's file.
        QCOMPARE(statuses, (QList<UndoStatus>{UndoStatus::Unchanged, UndoStatus::Unchanged, UndoStatus::Restored,
                                              UndoStatus::Restored}));
        QCOMPARE(fixtures::file_bytes(dir.path()), before);

        // c finds C taken and goes elsewhere: its line and d's are cancelled, its move journaled.
        QCOMPARE(place_file(c, QStringLiteral("C.pdf"), nullptr, &journal).new_path, at(dir.path(), "C_1.pdf"));
        // The five lines so far, a cancel each for c and d, and the new line for C_1.pdf.
        QCOMPARE(journal_lines(path).size(), 8);
    }
    const JournalContents contents = read_journal(path);
    // a, b and c remain; d was cancelled and never tried again.
    QCOMPARE(contents.moves.size(), 3);
    QCOMPARE(contents.moves.last().to, at(dir.path(), "C_1.pdf"));
    // a and b are back already from the undo of the copy, so only c still has to move.
    undo_journal(path, nullptr);
    QCOMPARE(fixtures::file_bytes(dir.path()), before);
}

void TestJournal::a_plan_gone_wrong_keeps_the_order_of_the_moves()
{
    QTemporaryDir dir;
    const QString a = at(dir.path(), "a.pdf"), b = at(dir.path(), "b.pdf"), x = at(dir.path(), "X.pdf");
    fixtures::write_bytes(a, "first");
    fixtures::write_bytes(b, "second one");
    const auto before = fixtures::file_bytes(dir.path());
    // Planned: a to X, then b to the name a leaves. X is taken before a moves.
    Journal journal(logs, QString());
    // The second move depends on the first: b can take the name a.pdf only after a has left it.
    journal.announce({{a, x}, {b, a}});
    fixtures::write_bytes(x, "theirs");
    // The failed target cancels the rest of the plan as well, and b's move is written again after
    // this one. Had b kept its earlier line, the journal would list b before a, and an undo from
    // the end would try to put a back while b still holds its name.
    QCOMPARE(place_file(a, QStringLiteral("X.pdf"), nullptr, &journal).new_path, at(dir.path(), "X_1.pdf"));
    QCOMPARE(place_file(b, QStringLiteral("a.pdf"), nullptr, &journal).new_path, a);
    // b leaves a's name before a comes back to it.
    const QList<UndoOutcome> outcomes = undo_journal(journal.path(), nullptr);
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(outcomes[0].old_path, b);
    QCOMPARE(outcomes[0].status, UndoStatus::Restored);
    QCOMPARE(outcomes[1].status, UndoStatus::Restored);
    auto expected = before;
    // The other program's file stays, so the folder is not quite what it was before.
    expected.insert(QStringLiteral("X.pdf"), "theirs");
    QCOMPARE(fixtures::file_bytes(dir.path()), expected);
}

// A run deep in an archive, its journal named there too (--journal): Windows writes such a
// path only in its long form.
void TestJournal::journal_and_files_past_260_characters()
{
    QTemporaryDir root;
    const QString folder = fixtures::deep_folder(root.path(), 4);
    fixtures::write_bytes(at(folder, "scan.pdf"), "content");
    const QString file = at(folder, "run.jsonl");
    // Makes sure the fixture is deep enough; with a shorter path the test would pass without
    // touching the Windows limit of 260.
    QVERIFY(file.size() > 260);

    Journal journal(logs, file);
    rename_by_texts(at(folder, "scan.pdf"), {"A-01"}, plain(), nullptr, &journal);
    // A journal given by path is written there and not in the log folder.
    QCOMPARE(journal.path(), file);
    QCOMPARE(journal_lines(file).size(), 2);
    QVERIFY(QFileInfo::exists(at(folder, "A-01.pdf")));

    const QList<UndoOutcome> outcomes = undo_journal(file, nullptr);
    QCOMPARE(outcomes.size(), 1);
    QVERIFY2(outcomes[0].status == UndoStatus::Restored, qPrintable(outcomes[0].reason));
    QCOMPARE(fixtures::read_bytes(at(folder, "scan.pdf")), QByteArray("content"));
}

void TestJournal::runs_that_move_nothing_leave_no_journal()
{
    QTemporaryDir dir;
    fixtures::write_bytes(at(dir.path(), "N.pdf"), "n");
    fixtures::write_bytes(at(dir.path(), "blank.pdf"), "b");
    Journal journal(logs, QString());
    PlannedFolder plan;
    // A dry run, a file that keeps its name and a file without a name.
    QVERIFY(rename_file_outcome(at(dir.path(), "blank.pdf"), {"P"}, plain(), &plan, &journal).ok);
    QVERIFY(!rename_by_texts(at(dir.path(), "N.pdf"), {"N"}, plain(), nullptr, &journal).renamed());
    QVERIFY(!rename_file_outcome(at(dir.path(), "blank.pdf"), {" "}, plain(), nullptr, &journal).ok);
    QCOMPARE(journal.moves(), 0);
    QVERIFY(journal.path().isEmpty());
    // Even the folder is made only when there is a move to record.
    QVERIFY(!QFileInfo::exists(logs));
    QCOMPARE(latest_journal(logs), QString());

    // Moves announced but never made, and a move that failed: the journal goes when closed.
    {
        // The inner block matters: the file is removed when the journal is destroyed, and the
        // check after the block relies on that.
        Journal announced(logs, QString());
        announced.announce({{at(dir.path(), "N.pdf"), at(dir.path(), "M.pdf")}});
        QVERIFY(!latest_journal(logs).isEmpty());
        QVERIFY_THROWS_EXCEPTION(RenameError,
                                 place_file(at(dir.path(), "missing.pdf"), QStringLiteral("M.pdf"), nullptr, &announced));
        // The failed move does not count as begun, so the journal still reports no path.
        QVERIFY(announced.path().isEmpty());
    }
    QCOMPARE(latest_journal(logs), QString());
}

void TestJournal::a_journal_that_cannot_be_written_stops_the_moves()
{
    QTemporaryDir dir;
    fixtures::write_bytes(at(dir.path(), "a.pdf"), "a");
    fixtures::write_bytes(at(dir.path(), "b.pdf"), "b");
    fixtures::write_bytes(at(dir.path(), "taken.jsonl"), "someone's file");
    const auto before = fixtures::file_bytes(dir.path());

    // A named journal is a new file: an existing one is not appended to.
    Journal existing(QString(), at(dir.path(), "taken.jsonl"));
    // The journal refuses before the file is touched. place_file throws, while rename_file_outcome
    // below reports the same kind of failure in its result.
    QVERIFY_THROWS_EXCEPTION(RenameError, place_file(at(dir.path(), "a.pdf"), "A.pdf", nullptr, &existing));
    QCOMPARE(fixtures::file_bytes(dir.path()), before);

    // The log folder cannot be made: every file of the run fails and keeps its name.
    fixtures::write_bytes(logs, "a file where the log folder should be");
    // The constructor succeeds even here; the error comes with the first move.
    Journal journal(logs, QString());
    // Two files, to show that the failure holds for the whole run: the second is not moved without
    // a record after the first was refused.
    for (const char* n : {"a.pdf", "b.pdf"}) {
        const FileOutcome out = rename_file_outcome(at(dir.path(), n), {"NEW"}, plain(), nullptr, &journal);
        QVERIFY(!out.ok);
        QVERIFY2(out.message.contains(QStringLiteral("日志")), qPrintable(out.message));
    }
    QVERIFY(journal.path().isEmpty());
    QCOMPARE(fixtures::file_bytes(dir.path()), before);
}

void TestJournal::rotation_keeps_the_last_runs_and_nothing_else()
{
    QVERIFY(QDir().mkpath(logs));
    // Files of the log folder that are not journals, some with a journal-like name.
    const QStringList others = {"update_check.log", "rename-notes.txt", "rename-20200101-000000-000.jsonl.bak",
                                "rename-2020.jsonl", "xrename-20200101-000000-000.jsonl"};
    for (const QString& n : others)
        fixtures::write_bytes(at(logs, n), "keep");
    QTemporaryDir dir;
    fixtures::write_bytes(at(dir.path(), "f0.pdf"), "f");
    // Runs one after the other, several in one millisecond.
    QStringList made;
    const int runs = KEPT_JOURNALS + 5;
    // A single file is passed along, f0 to f1 to f2 and so on, so each run makes one real move and
    // hence one journal.
    for (int i = 0; i < runs; ++i) {
        Journal journal(logs, QString());
        place_file(at(dir.path(), QStringLiteral("f%1.pdf").arg(i)), QStringLiteral("f%1.pdf").arg(i + 1), nullptr,
                   &journal);
        made.append(QFileInfo(journal.path()).fileName());
    }
    QCOMPARE(QSet<QString>(made.begin(), made.end()).size(), runs);
    QStringList sorted = made;
    sorted.sort();
    // Both rotation and the search for the latest journal need this: runs within the same
    // millisecond must still get rising names.
    QCOMPARE(sorted, made);  // names sort in the order of the runs
    // The last KEPT_JOURNALS runs, plus the file that journals_in matches by pattern although it
    // is no journal. Sorting puts it where the listing has it.
    QStringList kept = made.mid(runs - KEPT_JOURNALS) << QStringLiteral("rename-2020.jsonl");
    kept.sort();
    QCOMPARE(journals_in(logs), kept);
    for (const QString& n : others)
        QVERIFY2(QFileInfo::exists(at(logs, n)), qPrintable(n));
    QCOMPARE(latest_journal(logs), at(logs, made.last()));
}

void TestJournal::names_follow_the_newest_journal_when_the_clock_is_behind()
{
    QVERIFY(QDir().mkpath(logs));
    const QString future = QStringLiteral("rename-29991231-235959-998.jsonl");
    fixtures::write_bytes(at(logs, future), R"({"journal":"velmora","version":1,"kind":"rename"})" "\n");
    QTemporaryDir dir;
    fixtures::write_bytes(at(dir.path(), "a.pdf"), "a");
    Journal journal(logs, QString());
    place_file(at(dir.path(), "a.pdf"), QStringLiteral("b.pdf"), nullptr, &journal);
    // A name from the real clock would sort before the existing one and the new run would not be
    // the latest. It takes the newest name plus one millisecond instead: 998 becomes 999.
    QCOMPARE(QFileInfo(journal.path()).fileName(), QStringLiteral("rename-29991231-235959-999.jsonl"));
    QCOMPARE(latest_journal(logs), journal.path());
}

void TestJournal::damaged_journals_data()
{
    // The rows rest on one rule: a broken last line without a line break is a write cut short and
    // is dropped, while a broken line that has its line break is damage and makes the whole
    // journal unreadable.
    const QByteArray head = R"({"journal":"velmora","version":1,"kind":"rename","started":"x"})" "\n";
    const QByteArray two = head + R"({"n":1,"from":"/x/a.pdf","to":"/x/A.pdf","size":1,"mtime":2})" "\n"
                                  R"({"n":2,"from":"/x/b.pdf","to":"/x/B.pdf","size":3,"mtime":4})" "\n";
    QTest::addColumn<QByteArray>("content");  // null: no file
    QTest::addColumn<int>("moves");           // -1: not readable
    QTest::addColumn<bool>("cut_off");
    QTest::newRow("whole") << two << 2 << false;
    QTest::newRow("last line cut off") << two + R"({"n":3,"from":"/x/y.pdf","to":"/x)" << 2 << true;
    // The bytes e5 9b are the first two of a three-byte UTF-8 character, so the tail is not even
    // valid text.
    QTest::newRow("cut off in a character") << two + "{\"n\":3,\"from\":\"/x/\xe5\x9b" << 2 << true;
    QTest::newRow("zeros of a lost write") << two + QByteArray(40, '\0') << 2 << true;
    // A cancel that is not complete cancels nothing, so move 2 still counts; the next row has the
    // whole line and leaves one move.
    QTest::newRow("cancel line cut off") << two + R"({"n":2,"moved":fa)" << 2 << true;
    QTest::newRow("second move cancelled") << two + R"({"n":2,"moved":false})" "\n" << 1 << false;
    // An empty but not null array, so the file is written with no bytes. The last row uses a null
    // one and gets no file.
    QTest::newRow("empty: cut short when made") << QByteArray("") << 0 << false;
    // The first 20 bytes end right after "velmora", with the object still open.
    QTest::newRow("head cut off") << head.left(20) << 0 << true;
    QTest::newRow("damaged whole line") << two + "{\"n\":3,\"from\"}\n" << -1 << false;
    QTest::newRow("line without paths") << two + "{\"n\":3,\"size\":1}\n" << -1 << false;
    QTest::newRow("not a journal") << QByteArray(R"({"files": []})" "\n") << -1 << false;
    // Complete JSON without a line break is not taken for a head cut short: it parses, and it is
    // no journal.
    QTest::newRow("not a journal, no line break") << QByteArray(R"({"files": []})") << -1 << false;
    QTest::newRow("no file") << QByteArray() << -1 << false;
}

void TestJournal::damaged_journals()
{
    QFETCH(QByteArray, content);
    QFETCH(int, moves);
    QFETCH(bool, cut_off);
    QTemporaryDir dir;
    const QString path = at(dir.path(), "j.jsonl");
    if (!content.isNull())
        fixtures::write_bytes(path, content);
    if (moves < 0) {
        QVERIFY_THROWS_EXCEPTION(JournalError, read_journal(path));
        // The undo must refuse such a file as well, not work from the lines that can still be
        // read.
        QVERIFY_THROWS_EXCEPTION(JournalError, undo_journal(path, nullptr));
        return;
    }
    const JournalContents c = read_journal(path);
    QCOMPARE(c.moves.size(), moves);
    QCOMPARE(c.cut_off, cut_off);
    // The rows with no moves have no first move to look at, and their head may be missing too.
    if (moves > 0) {
        QCOMPARE(c.kind, QStringLiteral("rename"));
        QCOMPARE(c.moves[0].from, QStringLiteral("/x/a.pdf"));
        QCOMPARE(c.moves[0].to, QStringLiteral("/x/A.pdf"));
        QCOMPARE(c.moves[0].size, 1);
        QCOMPARE(c.moves[0].mtime_ms, 2);
    }
    // Nothing on disk fits these moves: the undo moves nothing and says why per move.
    for (const UndoOutcome& o : undo_journal(path, nullptr))
        QCOMPARE(o.status, UndoStatus::Skipped);
}

// Nothing here draws, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
