// velmora-cli run as a separate process on small fixtures.
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "base/app_paths.h"
#include "templates/template_file.h"
#include "document/selection_region.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace cli_process;

namespace {

// A file entry without "texts" reads as an empty list, so a caller's comparison fails with a
// readable difference instead of a JSON exception.
QStringList texts_of(const Json& file)
{
    QStringList out;
    for (const Json& t : file.value("texts", Json::array()))
        out.append(str(t));
    return out;
}

// Region spec ("X1,Y1,X2,Y2") around a line's box in points of an A4 page, wide
// enough for the longer texts of other files.
QString spec_around(const QRectF& box, double margin = 4)
{
    const QRectF r = QRectF(box.topLeft(), QSizeF(std::max(box.width(), 200.0), box.height()))
                         .adjusted(-margin, -margin, margin, margin);
    const QSizeF a4 = fixtures::kA4;
    // Regions are given as shares of the page, so each edge is divided by the page width or
    // height. With seven decimals, rounding moves an edge by less than a thousandth of a point on
    // a page of about 595 by 842 points.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(r.left() / a4.width(), 0, 'f', 7)
        .arg(r.top() / a4.height(), 0, 'f', 7)
        .arg(r.right() / a4.width(), 0, 'f', 7)
        .arg(r.bottom() / a4.height(), 0, 'f', 7);
}

// Where the two lines of every fixture PDF lie (all are made alike).
struct Layout {
    QRectF first;
    QRectF second;
};

// Writes a one-page PDF with two lines and returns their boxes as the fixture maker reports them.
// Callers build regions from the boxes of one file and apply them to others, which works because
// page size, font size and start point are fixed here.
Layout text_pdf(const QString& path, const QString& first, const QString& second = QStringLiteral("SHEET"))
{
    const QList<fixtures::TextLine> lines = fixtures::make_text_pdf(path, {{first, second}}, fixtures::kA4, 14,
                                                                     QPointF(72, 72), 3.0);
    // Both boxes are indexed below. A throw is used because the Qt Test macros leave with a plain
    // return, which a function returning a Layout cannot do.
    if (lines.size() != 2)
        throw std::runtime_error("fixture lines");
    return {lines[0].box, lines[1].box};
}

// A page that is only a picture: `text` drawn where the first line of text_pdf lies.
void scanned_pdf(const QString& path, const QRectF& where, const QString& text)
{
    const double scale = 2;  // 144 dpi
    QImage page(int(fixtures::kA4.width() * scale), int(fixtures::kA4.height() * scale), QImage::Format_RGB888);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    // `where` is in points and the image in pixels, so the line height is scaled too. Four fifths
    // of it leaves room above and below the letters inside the region.
    font.setPixelSize(int(where.height() * scale * 0.8));
    p.setFont(font);
    p.setPen(Qt::black);
    // The rectangle is three times as wide as the measured line, since the text drawn may be
    // longer than the one the box was taken from, such as "SCAN 42" in the box of "N2".
    p.drawText(QRectF(where.left() * scale, where.top() * scale, where.width() * scale * 3, where.height() * scale),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    // Painting has to be finished before the image is handed on; the painter would otherwise still
    // be active on it.
    p.end();
    fixtures::make_image_pdf(path, page, fixtures::kA4);
}

}  // namespace

// Each test works in its own temporary folder, but all share one copy of the command, and with it
// the folder where journals go unless --journal is given. An undo without a journal name takes the
// newest one there, so these tests cannot run side by side against the same copy.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir app;  // the portable copy of the command

private slots:
    void initTestCase();
    void usage_errors_data();
    void usage_errors();
    void empty_rule_is_refused();
    void extract_reads_files_in_list_order();
    void template_regions_read_like_region_options();
    void rename_reports_each_status();
    void patterns_flag_and_hold_files();
    void dry_run_changes_nothing_and_numbers_like_the_real_run();
    void jobs_give_the_same_report_data();
    void jobs_give_the_same_report();
    void hostile_files_fail_while_the_others_are_renamed();
    void a_bomb_fails_within_its_limit_data();
    void a_bomb_fails_within_its_limit();
    void rename_then_undo();
    void run_cut_short_is_undone();
};

// Qt Test runs this once before the other slots. The copy lives in a member, not a local, so that
// it stays on disk until the last test is done.
void TestCli::initTestCase()
{
    use_portable_copy(app.path());
}

void TestCli::usage_errors_data()
{
    // Each row holds a command line and a fragment that the first line of the error output must
    // contain. The fragments are kept short, often just the option or value at fault, so that the
    // rest of the wording may change.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QString r = QStringLiteral("--region=0.1,0.1,0.5,0.2");
    // Only an argument that is exactly "a.pdf" stands for the fixture: usage_errors replaces it
    // with the full path. Other names are passed on as written.
    const QString f = QStringLiteral("a.pdf");
    QTest::newRow("no command") << QStringList{} << QStringLiteral("缺少命令");
    QTest::newRow("unknown command") << QStringList{"move", r, f} << QStringLiteral("未知命令: move");
    QTest::newRow("no regions") << QStringList{"extract", f} << QStringLiteral("--template");
    // Nothing here creates t.json. The row expects the clash of the two options to be reported,
    // not a failure to load the template.
    QTest::newRow("template and region") << QStringList{"rename", "--template", "t.json", r, f}
                                         << QStringLiteral("不能同时使用");
    QTest::newRow("three ratios") << QStringList{"extract", "--region", "0,0,1", f} << QStringLiteral("0,0,1");
    QTest::newRow("ratio not a number") << QStringList{"extract", "--region", "0,0,x,1", f}
                                        << QStringLiteral("X1,Y1,X2,Y2");
    QTest::newRow("no path") << QStringList{"rename", r} << QStringLiteral("缺少 PATH");
    QTest::newRow("unknown option") << QStringList{"extract", r, "--fast", f} << QStringLiteral("未知选项: --fast");
    QTest::newRow("dry run on extract") << QStringList{"extract", r, "--dry-run", f} << QStringLiteral("rename");
    QTest::newRow("page on rename") << QStringList{"rename", r, "--page", "1", f} << QStringLiteral("extract");
    QTest::newRow("negative page") << QStringList{"extract", r, "--page", "-1", f} << QStringLiteral("--page");
    QTest::newRow("zero jobs") << QStringList{"rename", r, "--jobs", "0", f} << QStringLiteral("--jobs");
    // --jobs comes last on purpose: with anything behind it, that argument would be taken as its
    // value and another error would result.
    QTest::newRow("jobs without value") << QStringList{"rename", r, f, "--jobs"} << QStringLiteral("需要一个值");
    QTest::newRow("switch with value") << QStringList{"rename", r, "--json=yes", f} << QStringLiteral("不接受值");
    QTest::newRow("template twice") << QStringList{"extract", "--template", "a", "--template", "b", f}
                                    << QStringLiteral("不能重复");
    QTest::newRow("missing template") << QStringList{"rename", "--template", "/nonexistent/t.json", f}
                                      << QStringLiteral("加载模板失败");
    QTest::newRow("journal on extract") << QStringList{"extract", r, "--journal", "j.jsonl", f}
                                        << QStringLiteral("只能用于 rename 或 undo");
    // The PDF itself is named as the journal. An existing file must be refused here, and the byte
    // comparison in usage_errors shows that it was not overwritten.
    QTest::newRow("journal exists") << QStringList{"rename", r, "--journal", f, f} << QStringLiteral("改名日志已存在");
    QTest::newRow("journal folder missing") << QStringList{"rename", r, "--journal", "/nonexistent/j.jsonl", f}
                                            << QStringLiteral("文件夹不存在");
    QTest::newRow("region on undo") << QStringList{"undo", r} << QStringLiteral("只能用于 extract 或 rename");
    QTest::newRow("undo two journals") << QStringList{"undo", f, f} << QStringLiteral("只接受一个");
    QTest::newRow("undo missing journal") << QStringList{"undo", "/nonexistent/j.jsonl"}
                                          << QStringLiteral("找不到改名日志: /nonexistent/j.jsonl");
}

void TestCli::usage_errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    text_pdf(at(dir.path(), "a.pdf"), QStringLiteral("KEEP"));
    const auto before = fixtures::file_bytes(dir.path());
    // The data function cannot know the temporary folder, which is made anew for each row, so the
    // path is filled in here.
    for (QString& a : args) {
        if (a == QLatin1String("a.pdf"))
            a = at(dir.path(), a);
    }
    const CliRun run = run_cli(args);
    // Exit status 2 means that the command refused to start work. It differs from 1, which the
    // other tests expect when the run took place but some files failed or were skipped.
    QCOMPARE(run.code, 2);
    QVERIFY(run.out.isEmpty());
    const QString err = QString::fromUtf8(run.err);
    const QString first_line = err.section(QLatin1Char('\n'), 0, 0);
    // The reason has to stand in the first line, after the program name; the usage text follows
    // it. Looking for the fragment in the whole output could match the usage text, which names
    // options such as --template as well.
    QVERIFY2(first_line.startsWith(QStringLiteral("velmora-cli: ")) && first_line.contains(message), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("velmora-cli rename  [--template FILE")), qPrintable(err));
    QCOMPARE(fixtures::file_bytes(dir.path()), before);
}

void TestCli::empty_rule_is_refused()
{
    QTemporaryDir dir;
    const Layout l = text_pdf(at(dir.path(), "a.pdf"), QStringLiteral("图号A-1"));
    const QString settings = at(dir.path(), "rules.json");
    // The second rule's prefix is one space, not an empty string, and it has no "enabled" key. It
    // still has to count as an empty rule, and one such row stops the whole run although the first
    // rule is usable.
    fixtures::write_bytes(settings, R"({"feature_rules": [{"enabled": true, "prefix": "图号", "suffix": ""},
                                                           {"prefix": " ", "suffix": ""}]})");
    // The snapshot is taken after the rules file is written, because that file lies in the same
    // folder.
    const auto before = fixtures::file_bytes(dir.path());
    const CliRun run = run_cli({"rename", "--settings", settings, "--region", spec_around(l.first), dir.path()});
    QCOMPARE(run.code, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("新增规则为空，如不填写请删除")), run.err.constData());
    QCOMPARE(fixtures::file_bytes(dir.path()), before);

    // With the empty row gone the same rule renames.
    fixtures::write_bytes(settings, R"({"feature_rules": [{"enabled": true, "prefix": "图号", "suffix": ""}]})");
    // The same file and region now succeed: the rule cuts the prefix "图号" from "图号A-1" and leaves
    // "A-1" as the name. This shows that the refusal above came from the empty row alone.
    const CliRun ok = run_cli({"rename", "--json", "--settings", settings, "--region", spec_around(l.first), dir.path()});
    QCOMPARE(ok.code, 0);
    QCOMPARE(str(ok.json["files"][0]["new_path"]), at(dir.path(), "A-1.pdf"));
}

void TestCli::extract_reads_files_in_list_order()
{
    QTemporaryDir dir;
    const QString sub = at(dir.path(), "sub");
    QVERIFY(QDir().mkpath(at(sub, "deeper")));
    // The files are made in the order b10, B2, a, which differs from the expected a, B2, b10. That
    // order ignores case and compares digits as numbers: a plain character comparison would put B2
    // before a, and one that only ignores case would put b10 before B2.
    const Layout l = text_pdf(at(sub, "b10.pdf"), QStringLiteral("TEN"), QStringLiteral("T2"));
    text_pdf(at(sub, "B2.pdf"), QStringLiteral("TWO"), QStringLiteral("W2"));
    text_pdf(at(sub, "a.pdf"), QStringLiteral("AAA"), QStringLiteral("A2"));
    // A folder argument covers only the files directly in it, so this one must not show up in the
    // report, and neither must the text file beside the PDFs.
    text_pdf(at(at(sub, "deeper"), "c.pdf"), QStringLiteral("NOT LISTED"));
    fixtures::write_bytes(at(sub, "notes.txt"), "not a drawing");
    fixtures::make_text_pdf(at(dir.path(), "two_pages.pdf"), {{QStringLiteral("PAGE0")}, {QStringLiteral("PAGE1")}},
                            fixtures::kA4, 14, QPointF(72, 72), 3.0);

    // The folder, one of its files again by another spelling, and a loose file.
    const QStringList paths = {sub, sub + QStringLiteral("/../sub/a.pdf"), at(dir.path(), "two_pages.pdf")};
    const QStringList regions = {"--region", spec_around(l.first), "--region", spec_around(l.second)};

    CliRun run = run_cli(QStringList{"extract", "--json"} + regions + paths);
    QCOMPARE(run.code, 0);
    QVERIFY2(run.json.is_object(), run.out.constData());
    QVERIFY(run.err.isEmpty());
    const Json& files = run.json["files"];
    // Three files come from the folder and one is given loose. The second spelling of a.pdf is
    // recognised as the same file and adds no entry.
    QCOMPARE(files.size(), size_t(4));
    const QStringList names = {"a.pdf", "B2.pdf", "b10.pdf", "two_pages.pdf"};
    // Each page of two_pages.pdf has a single line, so its second region is empty. The empty text
    // keeps its place in the list, which lets a reader match texts to regions by position.
    const QList<QStringList> texts = {{"AAA", "A2"}, {"TWO", "W2"}, {"TEN", "T2"}, {"PAGE0", ""}};
    for (size_t i = 0; i < files.size(); ++i) {
        const Json& f = files[i];
        QCOMPARE(QFileInfo(str(f["path"])).fileName(), names[qsizetype(i)]);
        QVERIFY(QFileInfo(str(f["path"])).isAbsolute());
        QCOMPARE(str(f["status"]), QStringLiteral("ok"));
        QCOMPARE(str(f["reason"]), QString());
        QVERIFY(!f.contains("new_path"));
        QCOMPARE(texts_of(f), texts[qsizetype(i)]);
    }
    QCOMPARE(run.json["summary"]["failed"].get<int>(), 0);
    QCOMPARE(run.json["summary"]["ok"].get<int>(), 4);

    // --page is zero-based; a file without that page fails and says so, the others are read.
    run = run_cli({"extract", "--json", "--page", "1", "--region", spec_around(l.first), at(dir.path(), "two_pages.pdf")});
    QCOMPARE(run.code, 0);
    QCOMPARE(texts_of(run.json["files"][0]), QStringList{"PAGE1"});
    // Index 2 is the first past the end of a two-page file and 7 lies well beyond it. Index 1 was
    // read just above, so the limit is tested from both sides.
    for (const char* page : {"2", "7"}) {
        run = run_cli({"extract", "--json", "--page", page, "--region", spec_around(l.first),
                       at(dir.path(), "two_pages.pdf"), at(sub, "a.pdf")});
        QCOMPARE(run.code, 1);
        // The report is sorted and does not follow the order of the arguments: a.pdf was given
        // second and still comes first.
        const Json& missing = run.json["files"][1];
        QCOMPARE(QFileInfo(str(missing["path"])).fileName(), QStringLiteral("two_pages.pdf"));
        QCOMPARE(str(missing["status"]), QStringLiteral("failed"));
        // The option counts from zero but the message counts from one, as a reader would: --page 2
        // is reported as page 3 of 2, and --page 7 as page 8 of 2.
        QCOMPARE(str(missing["reason"]), QStringLiteral("没有第 %1 页（共 2 页）").arg(QString::number(atoi(page) + 1)));
        QVERIFY(texts_of(missing).isEmpty());
        QCOMPARE(str(run.json["files"][0]["status"]), QStringLiteral("failed"));  // a.pdf has one page
        QCOMPARE(run.json["summary"]["failed"].get<int>(), 2);
    }
    // A picture's pages are its frames.
    QImage picture(60, 40, QImage::Format_RGB888);
    picture.fill(Qt::white);
    QVERIFY(picture.save(at(dir.path(), "one_frame.png")));
    // The region covers the whole picture, so the failure can only come from the frame number:
    // index 1 asks for a second frame and a PNG saved this way has one.
    run = run_cli({"extract", "--json", "--page", "1", "--region", "0,0,1,1", at(dir.path(), "one_frame.png")});
    QCOMPARE(str(run.json["files"][0]["status"]), QStringLiteral("failed"));
    QCOMPARE(str(run.json["files"][0]["reason"]), QStringLiteral("没有第 2 页（共 1 页）"));

    // The table names every file and its texts.
    run = run_cli(QStringList{"extract"} + regions + paths);
    QCOMPARE(run.code, 0);
    const QString table = QString::fromUtf8(run.out);
    QVERIFY2(table.contains(at(sub, "B2.pdf")) && table.contains(QStringLiteral("\"TWO\" \"W2\"")), run.out.constData());
    // The table has to keep the list order too, not just the JSON report.
    QVERIFY(table.indexOf(at(sub, "B2.pdf")) < table.indexOf(at(sub, "b10.pdf")));
}

// A template whose region has a pattern: the text is cut to the match, look-alikes repaired,
// and --hold-flagged leaves every doubtful file under its name, in a dry run as in a real one.
void TestCli::patterns_flag_and_hold_files()
{
    QTemporaryDir dir;
    const Layout l = text_pdf(at(dir.path(), "a.pdf"), QStringLiteral("No. GS-01"));
    text_pdf(at(dir.path(), "b.pdf"), QStringLiteral("No. GS-O2"));
    text_pdf(at(dir.path(), "c.pdf"), QStringLiteral("No. GX-3"));
    text_pdf(at(dir.path(), "d.pdf"), QStringLiteral("GS-01"));
    const QStringList v = spec_around(l.first).split(QLatin1Char(','));
    // The four shares come from the same spec string that the --region tests use, so both routes
    // go through the same rounding. The last member is the pattern: G, then S or P, a hyphen and
    // at least one digit.
    SelectionRegion r{QStringLiteral("图号"), 0, 0, 0, 0, v[0].toDouble(), v[1].toDouble(), v[2].toDouble(),
                      v[3].toDouble(), QStringLiteral(R"(G[SP]-\d+)")};
    Template t;
    t.name = QStringLiteral("图号");
    t.regions = {r.to_save_format()};
    const QString file = at(dir.path(), "t.json");
    write_template_file(file, t);
    const QString settings = plain_settings(dir.path());
    const QStringList pdfs = {at(dir.path(), "a.pdf"), at(dir.path(), "b.pdf"), at(dir.path(), "c.pdf"),
                              at(dir.path(), "d.pdf")};

    const CliRun extract = run_cli(QStringList{"extract", "--json", "--template", file} + pdfs);
    QCOMPARE(extract.code, 0);
    const Json& files = extract.json["files"];
    // The pattern cuts "No. GS-01" down to "GS-01". In "GS-O2" the letter O stands where a digit
    // is required and is read as 0, giving "GS-02". "GX-3" cannot match because X is neither S nor
    // P, so its text is kept whole.
    QCOMPARE(texts_of(files[0]), QStringList{"GS-01"});
    QCOMPARE(texts_of(files[1]), QStringList{"GS-02"});
    QCOMPARE(texts_of(files[2]), QStringList{"No. GX-3"});
    const QStringList outcomes = {"ok", "repaired", "failed", "ok"};
    // A flag does not make extract fail: the run ended with status 0 although two of the four
    // files are in doubt. Text without a match is still reported, so the flag is what tells a
    // caller not to rely on it.
    const QList<QStringList> flags = {{}, {"repaired"}, {"pattern_failed"}, {}};
    for (int i = 0; i < 4; ++i) {
        const Json& region = files[i]["regions"][0];
        QCOMPARE(str(region["pattern"]), outcomes[i]);
        QCOMPARE(str(region["source"]), QStringLiteral("text"));
        QCOMPARE(region["confidence"].get<double>(), 1.0);
        QStringList got;
        for (const Json& f : files[i]["flags"])
            got.append(str(f));
        QCOMPARE(got, flags[i]);
    }

    const auto before = fixtures::file_bytes(dir.path());
    // The dry run has to come first. It leaves the folder as it was, so the real run starts from
    // the same files and `before` still holds; the other way round, a.pdf would already be gone
    // from the paths in `pdfs`.
    for (const bool dry : {true, false}) {
        QStringList args{"rename", "--json", "--hold-flagged", "--settings", settings, "--template", file};
        if (dry)
            args.append("--dry-run");
        const CliRun run = run_cli(args + pdfs);
        QCOMPARE(run.code, 1);  // files were held
        const Json& out = run.json["files"];
        QCOMPARE(str(out[0]["status"]), dry ? QStringLiteral("planned") : QStringLiteral("renamed"));
        QCOMPARE(str(out[1]["status"]), QStringLiteral("skipped"));
        QCOMPARE(str(out[1]["reason"]), QStringLiteral("需核对: 已修正形近字"));
        QCOMPARE(str(out[2]["status"]), QStringLiteral("skipped"));
        // The fourth asks for the name the first took.
        QCOMPARE(str(out[3]["status"]), QStringLiteral("skipped"));
        // d.pdf had no flag in extract, since its text matches as it is. The doubt only arises
        // when names are given out: GS-01.pdf is claimed by a.pdf, even in the dry run where
        // nothing has moved, and d.pdf would need a number.
        QCOMPARE(str(out[3]["flags"][0]), QStringLiteral("numbered"));
        QCOMPARE(run.json["summary"]["skipped"].get<int>(), 3);
        if (dry)
            QCOMPARE(fixtures::file_bytes(dir.path()), before);
    }
    QVERIFY(QFileInfo::exists(at(dir.path(), "GS-01.pdf")));
    for (const char* kept : {"b.pdf", "c.pdf", "d.pdf"})
        QVERIFY2(QFileInfo::exists(at(dir.path(), kept)), kept);

    // Without holding, the text report marks what was renamed in doubt.
    const CliRun loose = run_cli(QStringList{"rename", "--settings", settings, "--template", file} + pdfs.mid(1));
    QCOMPARE(loose.code, 0);
    const QString report = QString::fromUtf8(loose.out);
    QVERIFY2(report.contains(QStringLiteral("GS-02.pdf  [需核对: 已修正形近字]")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("GS-01_1.pdf  [需核对: 重名已加序号]")), qPrintable(report));
}

void TestCli::template_regions_read_like_region_options()
{
    QTemporaryDir dir;
    const Layout l = text_pdf(at(dir.path(), "x.pdf"), QStringLiteral("LEFT"), QStringLiteral("RIGHT"));
    Template t;
    t.name = QStringLiteral("标题栏");
    QStringList specs;
    // The lower line is put first on purpose. The expected texts are RIGHT, then LEFT, which shows
    // that results follow the order of the regions and not their position on the page.
    for (const QRectF& box : {l.second, l.first}) {
        const QStringList v = spec_around(box).split(QLatin1Char(','));
        SelectionRegion r;
        r.name = QStringLiteral("r");
        r.x_ratio = v[0].toDouble();
        r.y_ratio = v[1].toDouble();
        r.x2_ratio = v[2].toDouble();
        r.y2_ratio = v[3].toDouble();
        t.regions.append(r.to_save_format());
        specs << QStringLiteral("--region") << spec_around(box);
    }
    // A line that does not parse is left out, as the window does.
    t.regions.append(QStringLiteral("broken line"));
    const QString file = at(dir.path(), "t.json");
    write_template_file(file, t);

    const CliRun by_template = run_cli({"extract", "--json", "--template", file, at(dir.path(), "x.pdf")});
    const CliRun by_regions = run_cli(QStringList{"extract", "--json"} + specs + QStringList{at(dir.path(), "x.pdf")});
    QCOMPARE(by_template.code, 0);
    QCOMPARE(texts_of(by_template.json["files"][0]), (QStringList{"RIGHT", "LEFT"}));
    // The raw output is compared, so the line that did not parse may leave no trace: no empty
    // text, no message, no third region.
    QCOMPARE(by_template.out, by_regions.out);
}

void TestCli::rename_reports_each_status()
{
    QTemporaryDir dir;
    const Layout l = text_pdf(at(dir.path(), "one.pdf"), QStringLiteral("VM-001"));
    text_pdf(at(dir.path(), "VM-002.pdf"), QStringLiteral("VM-002"));  // already so named
    text_pdf(at(dir.path(), "UPPER.PDF"), QStringLiteral("VM-003"));   // gets the lower-case extension
    text_pdf(at(dir.path(), "blank.pdf"), QStringLiteral("   "));       // nothing in the region
    const QString settings = plain_settings(dir.path());

    // The whole folder is given, and only blank.pdf fails. That single failure sets the exit
    // status to 1 while the other files are still handled.
    const CliRun run = run_cli({"rename", "--json", "--settings", settings, "--region", spec_around(l.first), dir.path()});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.json.is_object(), run.out.constData());
    QVERIFY(run.err.isEmpty());

    QMap<QString, Json> by_name;
    for (const Json& f : run.json["files"]) {
        QStringList keys;
        for (auto it = f.begin(); it != f.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
        // The order of the keys is checked along with their names. This relies on Json keeping
        // keys in the order they were written; a sorted object would start with "flags".
        QCOMPARE(keys, (QStringList{"path", "status", "reason", "texts", "new_path", "flags", "regions", "turned"}));
        by_name.insert(QFileInfo(str(f["path"])).fileName(), f);
    }
    // QMap sorts its keys by character code, capitals before small letters. This list shows which
    // files were reported, not the order of the report.
    QCOMPARE(by_name.keys(), (QStringList{"UPPER.PDF", "VM-002.pdf", "blank.pdf", "one.pdf"}));

    QCOMPARE(str(by_name["one.pdf"]["status"]), QStringLiteral("renamed"));
    QCOMPARE(str(by_name["one.pdf"]["new_path"]), at(dir.path(), "VM-001.pdf"));
    QCOMPARE(str(by_name["UPPER.PDF"]["new_path"]), at(dir.path(), "VM-003.pdf"));
    QCOMPARE(str(by_name["VM-002.pdf"]["status"]), QStringLiteral("unchanged"));
    // new_path is filled in for files that stay put as well, and then equals the current path. A
    // caller can read a file's final place from it whatever the status, as with the failed
    // blank.pdf below.
    QCOMPARE(str(by_name["VM-002.pdf"]["new_path"]), at(dir.path(), "VM-002.pdf"));
    QCOMPARE(str(by_name["blank.pdf"]["status"]), QStringLiteral("failed"));
    QCOMPARE(str(by_name["blank.pdf"]["reason"]), QStringLiteral("识别为空"));
    QCOMPARE(str(by_name["blank.pdf"]["new_path"]), at(dir.path(), "blank.pdf"));
    QCOMPARE(texts_of(by_name["one.pdf"]), QStringList{"VM-001"});
    QCOMPARE(str(by_name["one.pdf"]["reason"]), QString());

    const Json& s = run.json["summary"];
    const QString journal = str(s["journal"]);
    QCOMPARE(QFileInfo(journal).absolutePath(), at(app.path(), "_internal"));
    // Comparing the dumped text fixes the order of the keys as well as the counts. The four files
    // split into two renamed (one.pdf and UPPER.PDF), one unchanged and one failed. The journal
    // path is inserted as it is, so the comparison needs a path without characters that JSON
    // escapes.
    QCOMPARE(QString::fromStdString(s.dump()),
             QStringLiteral(R"({"renamed":2,"unchanged":1,"skipped":0,"failed":1,"planned":0,"journal":"%1"})")
                 .arg(journal));
    QVERIFY(QFileInfo::exists(at(dir.path(), "VM-001.pdf")) && !QFileInfo::exists(at(dir.path(), "one.pdf")));
    QVERIFY(QFileInfo::exists(at(dir.path(), "VM-003.pdf")) && !QFileInfo::exists(at(dir.path(), "UPPER.PDF")));
    QVERIFY(QFileInfo::exists(at(dir.path(), "blank.pdf")));

    // A second run finds every name in place.
    const CliRun again = run_cli({"rename", "--json", "--settings", settings, "--region", spec_around(l.first),
                                  at(dir.path(), "VM-001.pdf"), at(dir.path(), "VM-003.pdf")});
    QCOMPARE(again.code, 0);
    QCOMPARE(again.json["summary"]["unchanged"].get<int>(), 2);
}

void TestCli::dry_run_changes_nothing_and_numbers_like_the_real_run()
{
    QTemporaryDir dir;
    // a1..a3 and SAME.pdf all read "SAME"; SAME_2.pdf is taken by a file outside the list.
    const Layout l = text_pdf(at(dir.path(), "a1.pdf"), QStringLiteral("SAME"));
    text_pdf(at(dir.path(), "a2.pdf"), QStringLiteral("SAME"));
    text_pdf(at(dir.path(), "a3.pdf"), QStringLiteral("SAME"));
    text_pdf(at(dir.path(), "SAME.pdf"), QStringLiteral("SAME"));
    text_pdf(at(dir.path(), "b.pdf"), QStringLiteral("OTHER"));
    const QString outside = at(dir.path(), "outside");
    QVERIFY(QDir().mkpath(outside));
    fixtures::write_bytes(at(dir.path(), "SAME_2.pdf"), "x");
    const QString settings = plain_settings(outside);
    const QStringList listed = {at(dir.path(), "a1.pdf"), at(dir.path(), "a2.pdf"), at(dir.path(), "a3.pdf"),
                                at(dir.path(), "SAME.pdf"), at(dir.path(), "b.pdf")};
    const QStringList common = {"--json", "--settings", settings, "--region", spec_around(l.first)};

    const auto before = fixtures::file_bytes(dir.path());
    // The dry run must come before the real one, which moves the files that `listed` names.
    const CliRun dry = run_cli(QStringList{"rename", "--dry-run"} + common + listed);
    QCOMPARE(dry.code, 0);
    QCOMPARE(fixtures::file_bytes(dir.path()), before);

    const CliRun real = run_cli(QStringList{"rename"} + common + listed);
    QCOMPARE(real.code, 0);
    QCOMPARE(dry.json["files"].size(), real.json["files"].size());
    QStringList planned_names;
    for (size_t i = 0; i < dry.json["files"].size(); ++i) {
        const Json& d = dry.json["files"][i];
        const Json& r = real.json["files"][i];
        QCOMPARE(str(d["path"]), str(r["path"]));
        QCOMPARE(str(d["new_path"]), str(r["new_path"]));
        const QString ds = str(d["status"]), rs = str(r["status"]);
        // Planned and renamed are the same outcome at different stages, so one is mapped to the
        // other. Any other status, such as unchanged for SAME.pdf, has to be equal in both runs.
        QCOMPARE(ds == QLatin1String("planned") ? QStringLiteral("renamed") : ds, rs);
        planned_names.append(QFileInfo(str(d["new_path"])).fileName());
    }
    // The files are handled in the order a1, a2, a3, b, SAME. SAME.pdf keeps its own name, so a1
    // gets SAME_1. For a2 that number is used up and SAME_2 exists on disk, which leads to SAME_3,
    // and a3 follows with SAME_4. SAME.pdf counts as unchanged, hence four planned files out of
    // five.
    QCOMPARE(planned_names, (QStringList{"SAME_1.pdf", "SAME_3.pdf", "SAME_4.pdf", "OTHER.pdf", "SAME.pdf"}));
    QCOMPARE(dry.json["summary"]["planned"].get<int>(), 4);
    QCOMPARE(dry.json["summary"]["renamed"].get<int>(), 0);
    QCOMPARE(real.json["summary"]["renamed"].get<int>(), 4);
    QCOMPARE(real.json["summary"]["planned"].get<int>(), 0);
    QVERIFY(dry.json["summary"]["journal"].is_null());  // a dry run writes none
    QVERIFY(QFileInfo::exists(str(real.json["summary"]["journal"])));
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "SAME_2.pdf")), QByteArray("x"));
    // Matching names alone would not show that the right file was moved, so the content is traced
    // too: SAME_3.pdf must hold what a2.pdf held before.
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "SAME_3.pdf")), before.value("a2.pdf"));
}

void TestCli::jobs_give_the_same_report_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("extract") << QStringLiteral("extract");
    // rename is tested as a dry run because the three runs share one folder; a real rename would
    // give the second run other files than the first.
    QTest::newRow("rename --dry-run") << QStringLiteral("rename");
}

void TestCli::jobs_give_the_same_report()
{
    QFETCH(QString, command);
    QTemporaryDir dir;
    Layout l;
    // Text PDFs, several giving one name, scanned pages and a picture read by OCR,
    // and a damaged file, so that workers finish out of order.
    for (int i = 0; i < 9; ++i)
        l = text_pdf(at(dir.path(), QStringLiteral("t%1.pdf").arg(i)), QStringLiteral("N%1").arg(i % 3));
    scanned_pdf(at(dir.path(), "s1.pdf"), l.first, QStringLiteral("N1"));
    scanned_pdf(at(dir.path(), "s2.pdf"), l.first, QStringLiteral("SCAN 42"));
    QImage picture(300, 120, QImage::Format_RGB888);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, 300, 120), Qt::AlignCenter, QStringLiteral("N2"));
    }
    QVERIFY(picture.save(at(dir.path(), "p.png")));
    // Just a header and the start of an object. By name the file falls between t5.pdf and t6.pdf,
    // so the failure lies in the middle of the list rather than at its end.
    fixtures::write_bytes(at(dir.path(), "t5x.pdf"), "%PDF-1.4\n1 0 obj\n<<");
    const QString settings = plain_settings(dir.path());

    QStringList args = {command, "--json", "--region", spec_around(l.first), "--region", spec_around(l.second)};
    if (command == QLatin1String("rename"))
        args += QStringList{"--dry-run", "--settings", settings};
    const auto before = fixtures::file_bytes(dir.path());
    const CliRun one = run_cli(args + QStringList{"--jobs", "1", dir.path()});
    const CliRun two = run_cli(args + QStringList{"--jobs", "2", dir.path()});
    // Five workers, and the --jobs=5 form of the option, which the two runs above do not use.
    const CliRun many = run_cli(args + QStringList{"--jobs=5", dir.path()});
    QVERIFY2(one.json.is_object(), one.out.constData());
    // Nine text PDFs, two scanned ones, one picture and the damaged file.
    QCOMPARE(one.json["files"].size(), size_t(13));
    QCOMPARE(one.code, 1);  // the damaged file
    QCOMPARE(two.code, one.code);
    QCOMPARE(QString::fromUtf8(two.out), QString::fromUtf8(one.out));
    QCOMPARE(QString::fromUtf8(many.out), QString::fromUtf8(one.out));
    QCOMPARE(fixtures::file_bytes(dir.path()), before);
}

void TestCli::hostile_files_fail_while_the_others_are_renamed()
{
    QTemporaryDir dir;
    const Layout l = text_pdf(at(dir.path(), "good1.pdf"), QStringLiteral("GOOD-1"));
    text_pdf(at(dir.path(), "good2.pdf"), QStringLiteral("GOOD-2"));
    fixtures::write_bytes(at(dir.path(), "zero.pdf"), QByteArray());
    // The first 40 bytes keep the start of a valid PDF but lose the cross-reference table and
    // trailer, which stand at the end.
    fixtures::write_bytes(at(dir.path(), "truncated.pdf"),
                          fixtures::read_bytes(at(dir.path(), "good2.pdf")).left(40));
    fixtures::make_encrypted_pdf(at(dir.path(), "locked.pdf"));
    fixtures::make_empty_pdf(at(dir.path(), "nopages.pdf"));
    fixtures::write_bytes(at(dir.path(), "garbage.png"), QByteArray(500, '\x7f'));
    fixtures::write_bytes(at(dir.path(), "zero.jpg"), QByteArray());
    const QString settings = plain_settings(dir.path());
    const QStringList hostile = {"zero.pdf", "truncated.pdf", "locked.pdf", "nopages.pdf", "garbage.png", "zero.jpg"};
    const auto before = fixtures::file_bytes(dir.path());
    const QStringList region = {"--region", spec_around(l.first)};

    // What happened to each file, the same in extract and rename.
    const QMap<QString, QString> told_reasons = {
        {"zero.pdf", "PDF文件已损坏"}, {"truncated.pdf", "PDF文件已损坏"},
        {"locked.pdf", "PDF文件已加密"}, {"nopages.pdf", "PDF文件没有页面"}};
    QMap<QString, QString> extract_reasons;
    const CliRun extract = run_cli(QStringList{"extract", "--json"} + region + QStringList{dir.path()});
    QCOMPARE(extract.code, 1);
    QVERIFY(extract.err.isEmpty());
    QCOMPARE(extract.json["summary"]["failed"].get<int>(), 6);
    QCOMPARE(extract.json["summary"]["ok"].get<int>(), 2);
    for (const Json& f : extract.json["files"]) {
        const QString name = QFileInfo(str(f["path"])).fileName();
        if (!hostile.contains(name))
            continue;
        QCOMPARE(str(f["status"]), QStringLiteral("failed"));
        QVERIFY2(!str(f["reason"]).isEmpty(), qPrintable(name));
        // A picture's name is not in the map, so value() returns an empty string and the exact
        // comparison is skipped.
        if (const QString told = told_reasons.value(name); !told.isEmpty())
            QCOMPARE(str(f["reason"]), told);
        extract_reasons.insert(name, str(f["reason"]));
        QVERIFY(texts_of(f).isEmpty());
    }
    QCOMPARE(fixtures::file_bytes(dir.path()), before);

    const CliRun run = run_cli(QStringList{"rename", "--json", "--settings", settings} + region + QStringList{dir.path()});
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.isEmpty());
    QCOMPARE(run.json["summary"]["failed"].get<int>(), 6);
    QCOMPARE(run.json["summary"]["renamed"].get<int>(), 2);
    for (const Json& f : run.json["files"]) {
        const QString name = QFileInfo(str(f["path"])).fileName();
        if (hostile.contains(name)) {
            QCOMPARE(str(f["status"]), QStringLiteral("failed"));
            QCOMPARE(str(f["reason"]), extract_reasons.value(name));
            // A file that could not be read must keep both its name and its bytes.
            QCOMPARE(fixtures::read_bytes(str(f["path"])), before.value(name));
        } else {
            QCOMPARE(str(f["status"]), QStringLiteral("renamed"));
        }
    }
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "GOOD-1.pdf")), before.value("good1.pdf"));
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "GOOD-2.pdf")), before.value("good2.pdf"));
    // Each rename takes one name away and adds one, so the count must not change. More files would
    // mean leftovers of the run, fewer a lost or overwritten file.
    QCOMPARE(fixtures::file_bytes(dir.path()).size(), before.size());
}

void TestCli::a_bomb_fails_within_its_limit_data()
{
    QTest::addColumn<QByteArray>("unit");  // the bomb's repeated page command
    QTest::addColumn<int>("megabytes");    // of page commands, once inflated
    QTest::addColumn<QByteArray>("knob");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("reason");
    // The command is 18 bytes long, so 40 megabytes hold about 2.3 million lines to draw. The
    // limit of 500 ms is set low so that the clock stops this one.
    QTest::newRow("drawing, time") << QByteArray("0 0 m 500 700 l S\n") << 40
                                   << QByteArray("VELMORA_PDF_TIME_LIMIT_MS") << QByteArray("500")
                                   << QStringLiteral("处理超时");
    // A million characters at one spot: past what a page may give, at the default bounds.
    QTest::newRow("glyphs, count") << "BT /F1 12 Tf 100 100 Td (" + QByteArray(30, 'A') + ") Tj ET\n" << 3
                                   << QByteArray("VELMORA_PDF_TIME_LIMIT_MS") << QByteArray("20000")
                                   << QStringLiteral("文件过大");
}

// A small file that costs a reader minutes and gigabytes fails with its reason once its
// bound is reached, and the files around it are renamed.
void TestCli::a_bomb_fails_within_its_limit()
{
    QFETCH(QByteArray, unit);
    QFETCH(int, megabytes);
    QFETCH(QByteArray, knob);
    QFETCH(QByteArray, value);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const Layout l = text_pdf(at(dir.path(), "a_good.pdf"), QStringLiteral("GOOD-1"));
    text_pdf(at(dir.path(), "c_good.pdf"), QStringLiteral("GOOD-2"));
    // The row gives the inflated size, so the number of repeats is that size divided by the length
    // of one unit, rounded down.
    fixtures::make_content_bomb_pdf(at(dir.path(), "b_bomb.pdf"), unit, (qint64(megabytes) << 20) / unit.size());
    // The fixture has to stay small on disk, or the test would no longer show that a file's size
    // says nothing about what it costs to read.
    QVERIFY(QFileInfo(at(dir.path(), "b_bomb.pdf")).size() < 200 * 1024);
    const QByteArray bomb = fixtures::read_bytes(at(dir.path(), "b_bomb.pdf"));
    const QString settings = plain_settings(dir.path());

    // The variable is set in this process for the command to inherit and is removed right after
    // the run, before the first check. A failing check returns at once and would otherwise leave
    // the limit in force for later tests.
    qputenv(knob.constData(), value);
    QElapsedTimer timer;
    timer.start();
    const CliRun run = run_cli(
        {"rename", "--json", "--jobs", "1", "--settings", settings, "--region", spec_around(l.first), dir.path()});
    const qint64 elapsed = timer.elapsed();
    qunsetenv(knob.constData());

    QCOMPARE(run.code, 1);
    QCOMPARE(run.json["summary"]["renamed"].get<int>(), 2);
    QCOMPARE(run.json["summary"]["failed"].get<int>(), 1);
    const Json& files = run.json["files"];
    QCOMPARE(files.size(), size_t(3));
    // By name the bomb lies between the two good files, and there is a single worker. GOOD-2
    // therefore shows that work goes on after the bomb was given up.
    QCOMPARE(QFileInfo(str(files[1]["path"])).fileName(), QStringLiteral("b_bomb.pdf"));
    QCOMPARE(str(files[1]["status"]), QStringLiteral("failed"));
    QCOMPARE(str(files[1]["reason"]), reason);
    QCOMPARE(fixtures::read_bytes(at(dir.path(), "b_bomb.pdf")), bomb);
    QVERIFY(QFile::exists(at(dir.path(), "GOOD-1.pdf")));
    QVERIFY(QFile::exists(at(dir.path(), "GOOD-2.pdf")));
    // Unbounded, either bomb holds the run for minutes.
    QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
}

void TestCli::rename_then_undo()
{
    QTemporaryDir dir;
    const Layout l = text_pdf(at(dir.path(), "one.pdf"), QStringLiteral("VM-001"));
    text_pdf(at(dir.path(), "two.pdf"), QStringLiteral("VM-002"));
    text_pdf(at(dir.path(), "three.pdf"), QStringLiteral("VM-003"));
    const QString outside = at(dir.path(), "outside");
    QVERIFY(QDir().mkpath(outside));
    const QString settings = plain_settings(outside);
    const QStringList files = {at(dir.path(), "one.pdf"), at(dir.path(), "two.pdf"), at(dir.path(), "three.pdf")};
    const auto before = fixtures::file_bytes(dir.path());

    // The table names the journal under the summary.
    const CliRun run = run_cli(QStringList{"rename", "--settings", settings, "--region", spec_around(l.first)} + files);
    QCOMPARE(run.code, 0);
    // section() takes everything behind the label up to the end of the output, so the journal path
    // has to be the last thing printed; trimmed() removes the line break.
    const QString journal = QString::fromUtf8(run.out).section(QStringLiteral("改名日志: "), 1).trimmed();
    QCOMPARE(QFileInfo(journal).absolutePath(), at(app.path(), "_internal"));
    const auto renamed = fixtures::file_bytes(dir.path());
    QCOMPARE(renamed.value("VM-002.pdf"), before.value("two.pdf"));

    // Without a journal named, undo takes the newest: this run's.
    CliRun undo = run_cli({"undo", "--json"});
    QCOMPARE(undo.code, 0);
    QVERIFY2(undo.json.is_object(), undo.out.constData());
    QCOMPARE(undo.json["files"].size(), size_t(3));
    const Json& first = undo.json["files"][0];  // the last file renamed (in list order) comes back first
    QStringList keys;
    for (auto it = first.begin(); it != first.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    QCOMPARE(keys, (QStringList{"path", "status", "reason", "new_path"}));
    // The arguments were one, two, three, but the run sorts them to one, three, two. two.pdf was
    // therefore renamed last and is the first to come back.
    QCOMPARE(str(first["path"]), at(dir.path(), "VM-002.pdf"));
    QCOMPARE(str(first["new_path"]), at(dir.path(), "two.pdf"));
    QCOMPARE(str(first["status"]), QStringLiteral("restored"));
    const Json& s = undo.json["summary"];
    // Two journals are named: "undone" is the one that was read, "journal" the one that this undo
    // wrote. They must differ, since the second is what makes the undo itself reversible.
    QCOMPARE(str(s["undone"]), journal);
    const QString undo_journal = str(s["journal"]);
    QVERIFY(QFileInfo(undo_journal).isFile() && undo_journal != journal);
    QCOMPARE(QString::fromStdString(s.dump()),
             QStringLiteral(R"({"restored":3,"unchanged":0,"skipped":0,"failed":0,"undone":"%1","journal":"%2"})")
                 .arg(journal, undo_journal));
    QCOMPARE(fixtures::file_bytes(dir.path()), before);

    // The undo's journal is the newest now: undoing it renames again.
    undo = run_cli({"undo"});
    QCOMPARE(undo.code, 0);
    const QString table = QString::fromUtf8(undo.out);
    QVERIFY2(table.contains(QStringLiteral("restored  ") + at(dir.path(), "three.pdf") + QStringLiteral(" -> VM-003.pdf"))
                 && table.contains(QStringLiteral("合计: 已恢复 3, 不变 0, 跳过 0, 失败 0"))
                 && table.contains(QStringLiteral("撤销的改名日志: ") + undo_journal),
             undo.out.constData());
    QCOMPARE(fixtures::file_bytes(dir.path()), renamed);

    // A file changed since and an old name taken again are left alone: exit status 1.
    {
        // The block closes the file, so the added bytes are on disk before the next snapshot is
        // taken.
        QFile f(at(dir.path(), "VM-001.pdf"));
        QVERIFY(f.open(QIODevice::Append));
        f.write("\n% edited\n");
    }
    fixtures::write_bytes(at(dir.path(), "two.pdf"), "a new file");
    const auto changed = fixtures::file_bytes(dir.path());
    // The first journal is named explicitly because newer ones now exist. Its entries apply again,
    // as undoing the undo brought back the VM names it recorded.
    undo = run_cli({"undo", "--json", journal});
    QCOMPARE(undo.code, 1);
    QMap<QString, QString> reasons;
    for (const Json& f : undo.json["files"])
        reasons.insert(QFileInfo(str(f["path"])).fileName(), str(f["status"]) + u' ' + str(f["reason"]));
    QCOMPARE(reasons.value("VM-001.pdf"), QStringLiteral("skipped 改名后文件已被修改"));
    QCOMPARE(reasons.value("VM-002.pdf"), QStringLiteral("skipped 原文件名已被占用"));
    QCOMPARE(reasons.value("VM-003.pdf"), QStringLiteral("restored "));
    QCOMPARE(undo.json["summary"]["skipped"].get<int>(), 2);
    auto expected = changed;
    // Only VM-003.pdf goes back to its old name. The edited file and the new two.pdf stay exactly
    // as they were, and VM-002.pdf is not given a numbered name to get round the clash.
    expected.insert(QStringLiteral("three.pdf"), expected.take(QStringLiteral("VM-003.pdf")));
    QCOMPARE(fixtures::file_bytes(dir.path()), expected);

    // A file that is not a journal: nothing is moved, nothing is reported.
    undo = run_cli({"undo", "--json", settings});
    QCOMPARE(undo.code, 2);
    QVERIFY(undo.out.isEmpty());
    QVERIFY2(QString::fromUtf8(undo.err).contains(QStringLiteral("不是改名日志")), undo.err.constData());
    QCOMPARE(fixtures::file_bytes(dir.path()), expected);
}

void TestCli::run_cut_short_is_undone()
{
    QTemporaryDir dir;
    const int count = 30;
    Layout l;
    // The file names are padded to two digits, f00 to f29, and the texts run from N-0 to N-29, so
    // f29.pdf is last in the list.
    for (int i = 0; i < count; ++i)
        l = text_pdf(at(dir.path(), QStringLiteral("f%1.pdf").arg(i, 2, 10, QLatin1Char('0'))),
                     QStringLiteral("N-%1").arg(i));
    // Settings and journal lie in a folder of their own, so that `dir` holds just the PDFs and can
    // be compared as a whole after the undo.
    QTemporaryDir outside;
    const QString settings = plain_settings(outside.path());
    const QString journal = at(outside.path(), "run.jsonl");
    const auto before = fixtures::file_bytes(dir.path());

    // Each move waits a little after its journal line; the run is killed once ten files have new names.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Thirty pauses of 40 ms make the renaming last at least 1.2 seconds. With ten files done,
    // about 20 moves or 0.8 seconds remain, far longer than one polling step.
    env.insert(QStringLiteral("VELMORA_TEST_MOVE_PAUSE_MS"), QStringLiteral("40"));
    p.setProcessEnvironment(env);
    p.start(cli_path(), {"rename", "--jobs", "1", "--journal", journal, "--settings", settings, "--region",
                         spec_around(l.first), dir.path()});
    QVERIFY(p.waitForStarted());
    const auto renamed = [&] { return QDir(dir.path()).entryList({QStringLiteral("N-*.pdf")}).size(); };
    QElapsedTimer clock;
    clock.start();
    // waitForFinished(5) serves as the pause between two looks at the folder and also lets
    // QProcess notice an early exit. The limit of two minutes keeps a stuck run from hanging the
    // test; the check for at least ten restored files then fails.
    while (renamed() < 10 && p.state() == QProcess::Running && clock.elapsed() < 120000)
        p.waitForFinished(5);
    QCOMPARE(p.state(), QProcess::Running);  // cut short, not finished
    // kill() gives the process no chance to tidy up, so the undo has only what had reached the
    // journal by then.
    p.kill();
    QVERIFY(p.waitForFinished());
    const auto cut = fixtures::file_bytes(dir.path());
    QVERIFY(cut != before);
    QVERIFY(cut.contains("f29.pdf"));  // the run did not get that far

    const CliRun undo = run_cli({"undo", "--json", journal});
    QCOMPARE(undo.code, 0);
    const Json& s = undo.json["summary"];
    // A journal line is written before its move, so the last one may describe a move that did not
    // happen. That file still has its old name and counts as unchanged. The two counts together
    // must cover every entry, leaving none skipped or failed.
    const int moves = s["restored"].get<int>() + s["unchanged"].get<int>();
    QCOMPARE(size_t(moves), undo.json["files"].size());
    QVERIFY2(s["restored"].get<int>() >= 10, undo.out.constData());
    QCOMPARE(fixtures::file_bytes(dir.path()), before);
}

// The fixtures draw text with QPainter and QFont, which needs a GUI application object; the
// guiless main would not do here.
QTEST_MAIN(TestCli)
#include "test_cli.moc"
