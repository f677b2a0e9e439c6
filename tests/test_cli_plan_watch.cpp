// velmora-cli's plan files (rename --dry-run --plan-out, apply) and watched folder (watch),
// run as separate processes on small text PDFs.
#include "base/app_paths.h"
#include "document/pdf_document.h"
#include "support/cli_process.h"
#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

#include <csignal>
#include <signal.h>

using namespace cli_process;

namespace {

// A PDF whose first line of embedded text is `text`; the region that reads it.
QString text_pdf(const QString& path, const QString& text)
{
    const QList<fixtures::TextLine> lines = fixtures::make_text_pdf(path, {{text}});
    const QRectF r = QRectF(lines[0].box.topLeft(), QSizeF(220, lines[0].box.height())).adjusted(-4, -4, 4, 4);
    const QSizeF a4 = fixtures::kA4;
    return QStringLiteral("--region=%1,%2,%3,%4")
        .arg(r.left() / a4.width(), 0, 'f', 7)
        .arg(r.top() / a4.height(), 0, 'f', 7)
        .arg(r.right() / a4.width(), 0, 'f', 7)
        .arg(r.bottom() / a4.height(), 0, 'f', 7);
}

// Waits until `done` holds, at most `ms`.
bool wait_for(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace

class TestCliPlanWatch : public QObject {
    Q_OBJECT

    QTemporaryDir app;  // the portable copy of the command: its journals stay here

private slots:
    void initTestCase();
    void usage_errors_data();
    void usage_errors();
    void dry_run_plan_edited_then_applied_and_undone();
    void watch_takes_settled_files_and_moves_failures_aside();
    void watch_stopped_mid_file_leaves_no_partial_output();
    void watch_steps_as_rename_does_data();
    void watch_steps_as_rename_does();
};

void TestCliPlanWatch::initTestCase()
{
    use_portable_copy(app.path());
}

void TestCliPlanWatch::usage_errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString r = QStringLiteral("--region=0.1,0.1,0.5,0.2");
    QTest::newRow("plan without dry run")
        << QStringList{"rename", r, "--plan-out", "@dir/p.csv", "@dir"} << "--plan-out 需要与 --dry-run";
    QTest::newRow("plan exists") << QStringList{"rename", r, "--dry-run", "--plan-out", "@dir/a.pdf", "@dir"}
                                 << "计划文件已存在";
    QTest::newRow("apply two plans") << QStringList{"apply", "@dir/a.pdf", "@dir/a.pdf"} << "apply 需要一个计划文件";
    QTest::newRow("apply not a plan") << QStringList{"apply", "@dir/a.pdf"} << "计划文件";
    QTest::newRow("region on apply") << QStringList{"apply", r, "@dir/p.csv"} << "只能用于 extract 或 rename 或 watch";
    QTest::newRow("watch without regions") << QStringList{"watch", "@dir"} << "--template";
    QTest::newRow("watch a file") << QStringList{"watch", r, "@dir/a.pdf"} << "监视的文件夹不存在";
    QTest::newRow("watch two folders") << QStringList{"watch", r, "@dir", "@dir"} << "只监视一个文件夹";
    QTest::newRow("settle not a number") << QStringList{"watch", r, "--settle", "soon", "@dir"} << "--settle";
    QTest::newRow("out on rename") << QStringList{"rename", r, "--out", "@dir", "@dir"} << "只能用于 watch";
}

void TestCliPlanWatch::usage_errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    text_pdf(at(dir.path(), "a.pdf"), QStringLiteral("KEEP"));
    const auto before = fixtures::file_bytes(dir.path());
    for (QString& a : args)
        a.replace(QStringLiteral("@dir"), dir.path());
    const CliRun run = run_cli(args);
    QCOMPARE(run.code, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QCOMPARE(fixtures::file_bytes(dir.path()), before);
}

void TestCliPlanWatch::dry_run_plan_edited_then_applied_and_undone()
{
    QTemporaryDir dir;
    const QString region = text_pdf(at(dir.path(), "one.pdf"), QStringLiteral("VM-001"));
    text_pdf(at(dir.path(), "two.pdf"), QStringLiteral("VM-002"));
    text_pdf(at(dir.path(), "three.pdf"), QStringLiteral("VM-003"));
    text_pdf(at(dir.path(), "four.pdf"), QStringLiteral("VM-004"));
    const QString outside = at(dir.path(), "outside");
    QVERIFY(QDir().mkpath(outside));
    const QString settings = plain_settings(outside);
    const QString plan = at(outside, "plan.csv");
    const auto before = fixtures::file_bytes(dir.path());

    CliRun run = run_cli({"rename", "--dry-run", "--settings", settings, region, "--plan-out", plan, dir.path()});
    QCOMPARE(run.code, 0);
    QCOMPARE(fixtures::file_bytes(dir.path()).size(), before.size() + 1);  // the plan, nothing renamed
    QByteArray csv = fixtures::read_bytes(plan);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF原文件,新文件名,状态"));
    QVERIFY2(csv.contains(at(dir.path(), "two.pdf").toUtf8() + ",VM-002.pdf,改名"), csv.constData());

    // In a spreadsheet: two gets another name, three's row goes; four changes on disk.
    csv.replace(",VM-002.pdf,", ",二号 图.pdf,");
    QList<QByteArray> lines = csv.split('\n');
    lines.removeIf([](const QByteArray& l) { return l.contains("three.pdf"); });
    fixtures::write_bytes(plan, lines.join('\n'));
    fixtures::write_bytes(at(dir.path(), "four.pdf"), fixtures::read_bytes(at(dir.path(), "four.pdf")) + "\n%");

    run = run_cli({"apply", "--json", plan});
    QCOMPARE(run.code, 1);  // one skipped
    QVERIFY2(run.json.is_object(), run.out.constData());
    QMap<QString, QString> outcome;
    for (const Json& f : run.json["files"])
        outcome.insert(QFileInfo(str(f["path"])).fileName(),
            str(f["status"]) + u' ' + QFileInfo(str(f["new_path"])).fileName() + u' ' + str(f["reason"]));
    QCOMPARE(outcome.value("one.pdf"), QStringLiteral("renamed VM-001.pdf "));
    QCOMPARE(outcome.value("two.pdf"), QStringLiteral("renamed 二号 图.pdf "));
    QCOMPARE(outcome.value("four.pdf"), QStringLiteral("skipped four.pdf 文件在写出计划后已被修改"));
    QVERIFY(!outcome.contains("three.pdf"));
    const Json s = run.json["summary"];
    QCOMPARE(s.value("renamed", -1), 2);
    QCOMPARE(s.value("skipped", -1), 1);
    QVERIFY(QFileInfo(str(s["journal"])).isFile());
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "二号 图.pdf")), before.value("two.pdf"));
    QVERIFY(QFileInfo::exists(at(dir.path(), "three.pdf")));

    // The apply is undone as a run is: the newest journal.
    run = run_cli({"undo", "--json"});
    QCOMPARE(run.code, 0);
    QCOMPARE(str(run.json["summary"]["undone"]), str(s["journal"]));
    QCOMPARE(run.json["summary"].value("restored", -1), 2);
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "two.pdf")), before.value("two.pdf"));
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "one.pdf")), before.value("one.pdf"));
}

void TestCliPlanWatch::watch_takes_settled_files_and_moves_failures_aside()
{
    QTemporaryDir dir;
    const QString in = at(dir.path(), "in");
    const QString out = at(dir.path(), "out");
    const QString failed = at(dir.path(), "failed");
    QVERIFY(QDir().mkpath(in));
    const QString settings = plain_settings(dir.path());
    // Before the start: a good file and a damaged one.
    const QString region = text_pdf(at(in, "early.pdf"), QStringLiteral("EARLY-1"));
    fixtures::write_bytes(at(in, "broken.pdf"), "%PDF-1.4\nnot really\n");
    const QByteArray broken = fixtures::read_bytes(at(in, "broken.pdf"));
    // The slow one is written into the folder over three seconds, half a second apart.
    const QString made = at(dir.path(), "slow-source.pdf");
    text_pdf(made, QStringLiteral("SLOW-2"));
    const QByteArray slow = fixtures::read_bytes(made);
    const QString journal = at(dir.path(), "watch.jsonl");

    QProcess watch;
    watch.start(cli_path(),
        {"watch", "--json", "--settle", "1", "--settings", settings, region, "--out", out, "--failed", failed,
            "--journal", journal, in});
    QVERIFY(watch.waitForStarted());
    QVERIFY2(wait_for([&] { return QFileInfo::exists(at(out, "EARLY-1.pdf")); }, 20000), watch.readAllStandardError());
    {
        QFile f(at(in, "slow.pdf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const int pieces = 7;
        for (int i = 0; i < pieces; ++i) {
            const qsizetype from = slow.size() * i / pieces;
            f.write(slow.mid(from, slow.size() * (i + 1) / pieces - from));
            f.flush();
            if (i + 1 < pieces)
                QThread::msleep(500);
        }
    }
    QVERIFY(wait_for([&] { return QFileInfo::exists(at(out, "SLOW-2.pdf")); }, 20000));
    ::kill(pid_t(watch.processId()), SIGTERM);
    const CliRun run = finished(watch, 60000);
    QCOMPARE(run.code, 1);  // the damaged file failed
    QVERIFY2(run.json.is_object(), run.out.constData());

    QMap<QString, QString> seen;
    for (const Json& f : run.json["files"]) {
        const QString name = QFileInfo(str(f["path"])).fileName();
        QVERIFY2(!seen.contains(name), qPrintable(name + " taken twice"));
        seen.insert(name, str(f["status"]) + u' ' + str(f["new_path"]) + u' ' + str(f["reason"]));
    }
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.value("early.pdf"), QStringLiteral("renamed %1 ").arg(at(out, "EARLY-1.pdf")));
    QCOMPARE(seen.value("slow.pdf"), QStringLiteral("renamed %1 ").arg(at(out, "SLOW-2.pdf")));
    QCOMPARE(seen.value("broken.pdf"), QStringLiteral("failed %1 PDF文件已损坏").arg(at(failed, "broken.pdf")));
    QCOMPARE(fixtures::read_bytes(at(out, "SLOW-2.pdf")), slow);
    QCOMPARE(fixtures::read_bytes(at(failed, "broken.pdf")), broken);
    QVERIFY(QDir(in).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The journal holds the reason of the file moved aside, and undoes the session.
    const QByteArray lines = fixtures::read_bytes(journal);
    QVERIFY2(lines.contains(R"("reason":"PDF文件已损坏")"), lines.constData());
    const CliRun undo = run_cli({"undo", "--json", journal});
    QCOMPARE(undo.code, 0);
    QCOMPARE(QDir(in).entryList(QDir::Files), (QStringList{"broken.pdf", "early.pdf", "slow.pdf"}));
}

void TestCliPlanWatch::watch_stopped_mid_file_leaves_no_partial_output()
{
    QTemporaryDir dir;
    const QString in = at(dir.path(), "in");
    // --out on another file system where there is one (memory-backed /dev/shm): the file is
    // copied there, which is where a half file could be seen.
    QTemporaryDir shm(QStringLiteral("/dev/shm/velmora-test-XXXXXX"));
    const QString out = shm.isValid() ? at(shm.path(), "out") : at(dir.path(), "out");
    QVERIFY(QDir().mkpath(in));
    const QString settings = plain_settings(dir.path());
    const QString region = text_pdf(at(in, "a.pdf"), QStringLiteral("FIRST-1"));
    text_pdf(at(in, "b.pdf"), QStringLiteral("SECOND-2"));
    const auto before = fixtures::file_bytes(in);
    const QString journal = at(dir.path(), "watch.jsonl");

    QProcess watch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each move waits a while after its journal line: the stop comes with the first file in hand.
    env.insert(QStringLiteral("VELMORA_TEST_MOVE_PAUSE_MS"), QStringLiteral("1500"));
    watch.setProcessEnvironment(env);
    watch.start(cli_path(),
        {"watch", "--json", "--settle", "0.2", "--settings", settings, region, "--out", out, "--journal", journal, in});
    QVERIFY(watch.waitForStarted());
    QVERIFY(wait_for([&] { return fixtures::read_bytes(journal).contains("\"from\""); }, 20000));
    ::kill(pid_t(watch.processId()), SIGTERM);
    const CliRun run = finished(watch, 60000);
    QCOMPARE(run.code, 0);
    QVERIFY2(run.json.is_object(), run.out.constData());
    QCOMPARE(run.json["files"].size(), size_t(1));
    QCOMPARE(str(run.json["files"][0]["status"]), QStringLiteral("renamed"));
    // The file in hand is whole under its new name; the other was not touched; nothing else.
    QCOMPARE(fixtures::file_bytes(out), (QMap<QString, QByteArray>{{"FIRST-1.pdf", before.value("a.pdf")}}));
    QCOMPARE(fixtures::file_bytes(in), (QMap<QString, QByteArray>{{"b.pdf", before.value("b.pdf")}}));
}

void TestCliPlanWatch::watch_steps_as_rename_does_data()
{
    // Each file: status, where it went, [flags], and the turn it was read at when reported.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");  // the same name as the first
    QTest::addColumn<QString>("upside_down");
    QTest::newRow("defaults") << QStringList{} << "renamed out/DUP-1.pdf 0"
                              << "renamed out/DUP-1_1.pdf [numbered] 0" << "renamed out/TURN-5.pdf 180";
    // A name already taken is a flag like the others: held and moved aside, as rename holds it.
    QTest::newRow("hold flagged") << QStringList{"--hold-flagged"} << "renamed out/DUP-1.pdf 0"
                                  << "skipped failed/b.pdf [numbered] 0" << "renamed out/TURN-5.pdf 180";
    QTest::newRow("no orient") << QStringList{"--no-orient"} << "renamed out/DUP-1.pdf"
                               << "renamed out/DUP-1_1.pdf [numbered]" << "failed failed/c.pdf";
}

// The watched folder's step is the rename command's: the same flags, the same holding of
// flagged files, pages turned upright before reading.
void TestCliPlanWatch::watch_steps_as_rename_does()
{
    QFETCH(QStringList, options);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, upside_down);
    QTemporaryDir dir;
    const QString in = at(dir.path(), "in");
    QVERIFY(QDir().mkpath(in));
    const QString region = text_pdf(at(in, "a.pdf"), QStringLiteral("DUP-1"));
    text_pdf(at(in, "b.pdf"), QStringLiteral("DUP-1"));
    text_pdf(at(in, "c.pdf"), QStringLiteral("TURN-5"));
    {
        // Stored upside down: as stored, the region (drawn on the upright sheet) holds no text.
        PdfDocument doc = PdfDocument::open(at(in, "c.pdf"));
        doc.set_page_rotation(0, 180);
        doc.save(at(in, "c.pdf"));
    }
    QProcess watch;
    watch.start(cli_path(),
        QStringList{"watch", "--json", "--settle", "0.2", "--settings", plain_settings(dir.path()), region, "--out",
            at(dir.path(), "out"), "--failed", at(dir.path(), "failed")}
            + options + QStringList{in});
    QVERIFY(watch.waitForStarted());
    const bool emptied = wait_for([&] { return QDir(in).entryList(QDir::Files).isEmpty(); }, 30000);
    ::kill(pid_t(watch.processId()), SIGTERM);
    const CliRun run = finished(watch, 60000);
    QVERIFY2(emptied, run.err.constData());
    QVERIFY2(run.json.is_object(), run.out.constData());

    QMap<QString, QString> seen;
    for (const Json& f : run.json["files"]) {
        QString line = str(f["status"]) + u' ' + QDir(dir.path()).relativeFilePath(str(f["new_path"]));
        QStringList flags;
        for (const Json& flag : f["flags"])
            flags.append(str(flag));
        if (!flags.isEmpty())
            line += QStringLiteral(" [%1]").arg(flags.join(u','));
        if (f.contains("turned"))
            line += u' ' + QString::number(f["turned"].get<int>());
        seen.insert(QFileInfo(str(f["path"])).fileName(), line);
    }
    QCOMPARE(seen.size(), 3);
    // Files are taken in name order: a.pdf has the name first.
    QCOMPARE(seen.value("a.pdf"), first);
    QCOMPARE(seen.value("b.pdf"), second);
    QCOMPARE(seen.value("c.pdf"), upside_down);
}

QTEST_MAIN(TestCliPlanWatch)
#include "test_cli_plan_watch.moc"
