// velmora-cli split (and templates with anchored regions), run as a separate process on
// text PDFs made here. The trash is a private folder (XDG_DATA_HOME).
#include "base/app_paths.h"
#include "document/pdf_document.h"
#include "document/selection_region.h"
#include "support/cli_process.h"
#include "support/fixtures.h"
#include "templates/template_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace cli_process;

namespace {

// A3 landscape in points; the title block's number 150 pt left of and 60 pt above the corner.
const QSizeF kA3Landscape(1191, 842);

// The offsets are fixed in points, not in proportion to the sheet: (1041, 782) on the A3 sheet,
// (2234, 3310) on a 2384 by 3370 one. Ratios taken from one sheet size therefore miss the number
// on another.
QPointF title_origin(QSizeF page)
{
    return QPointF(page.width() - 150, page.height() - 60);
}

// Ratios around the number on an A3 landscape sheet.
SelectionRegion title_region()
{
    const QPointF o = title_origin(kA3Landscape);
    // The box starts 10 pt left of and above the origin to leave a margin, and spans x 1031 to
    // 1171 and y 772 to 812. It has to stay inside the 1191 by 842 sheet for the ratios below to
    // stay under 1.
    const QRectF box(o.x() - 10, o.y() - 10, 140, 40);
    SelectionRegion r;
    r.name = QStringLiteral("图号");
    r.x_ratio = box.left() / kA3Landscape.width();
    r.y_ratio = box.top() / kA3Landscape.height();
    r.x2_ratio = box.right() / kA3Landscape.width();
    r.y2_ratio = box.bottom() / kA3Landscape.height();
    return r;
}

// Makes one page per entry of `numbers`. An empty entry gives a page with no text lines at all,
// which is how the tests get a sheet without a number.
void make_set(const QString& path, const QStringList& numbers, QSizeF page = kA3Landscape)
{
    QList<QStringList> pages;
    for (const QString& n : numbers)
        pages.append(n.isEmpty() ? QStringList{} : QStringList{n});
    fixtures::make_text_pdf(path, pages, page, 14, title_origin(page));
}

// Returns the path it was given, so the call can be used directly as the value of --template.
QString write_template(const QString& path, const QList<SelectionRegion>& regions)
{
    Template t;
    t.name = QStringLiteral("图框");
    for (const SelectionRegion& r : regions)
        t.regions.append(r.to_save_format());
    write_template_file(path, t);
    return path;
}

// Sorting by name is case-sensitive here, so capitals come before small letters: C-2.pdf is listed
// ahead of blank.pdf. Expected lists must follow that order. Subfolders are left out.
QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

class TestCliSplit : public QObject {
    Q_OBJECT

    QTemporaryDir app;  // the portable copy of the command
    // Lives as long as the test object, so trashed files can still be looked at after the run that
    // moved them.
    QTemporaryDir data_home;

    // Plain names: the texts as read, not the drawing numbers found in them.
    QString plain_settings(const QString& dir)
    {
        // The file lands in the folder under test, so it shows up in listings of that folder.
        const QString path = QDir(dir).filePath("settings.json");
        fixtures::write_bytes(path, R"({"postprocess_enabled": false})");
        return path;
    }

private slots:
    void initTestCase()
    {
        use_portable_copy(app.path());
        // Child processes inherit this environment by default, so it must be set before the first
        // run that trashes anything.
        qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
    }

    void dry_run_lists_parts_and_writes_nothing()
    {
        QTemporaryDir dir;
        // Neighbouring pages with the same number make one part: runs of 2, 1 and 4 pages become
        // 1-2, 3-3 and 4-7.
        make_set(dir.filePath("set.pdf"), {"A-101", "A-101", "A-102", "A-103", "A-103", "A-103", "A-103"});
        const QString tpl = write_template(dir.filePath("t.json"), {title_region()});
        const QString settings = plain_settings(dir.path());
        fixtures::write_bytes(dir.filePath("notes.png"), "not a pdf");  // listed, skipped
        // Taken after the last input is written, so any difference later comes from the run
        // itself.
        const auto before = fixtures::snapshot(dir.path());

        // --trash is given together with --dry-run to show that the dry run wins: the source stays
        // and `trashed` is false.
        const CliRun r = run_cli(
            {"split", "--json", "--dry-run", "--trash", "--settings", settings, "--template", tpl, dir.path()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.json.is_object(), r.out.constData());
        QCOMPARE(fixtures::snapshot(dir.path()), before);
        const Json& files = r.json["files"];
        // The folder also holds t.json and settings.json, which are not reported. notes.png sorts
        // before set.pdf, hence the skipped entry at index 0.
        QCOMPARE(files.size(), size_t(2));
        QCOMPARE(str(files[0]["status"]), QStringLiteral("skipped"));
        const Json& set = files[1];
        QCOMPARE(str(set["status"]), QStringLiteral("planned"));
        QCOMPARE(set["pages"].get<int>(), 7);
        QStringList parts;
        // Page numbers count from 1 and include the last page. The boolean prints as 0 or 1, so
        // the trailing 0 means the part was not written.
        for (const Json& p : set["parts"])
            parts.append(QStringLiteral("%1 %2-%3 %4")
                             .arg(QFileInfo(str(p["path"])).fileName())
                             .arg(p["first_page"].get<int>())
                             .arg(p["last_page"].get<int>())
                             .arg(p["written"].get<bool>()));
        QCOMPARE(parts, (QStringList{"A-101.pdf 1-2 0", "A-102.pdf 3-3 0", "A-103.pdf 4-7 0"}));
        QCOMPARE(set["trashed"].get<bool>(), false);
        QCOMPARE(r.json["summary"]["planned"].get<int>(), 1);

        // The table says the same.
        const CliRun table
            = run_cli({"split", "--dry-run", "--settings", settings, "--template", tpl, dir.filePath("set.pdf")});
        QCOMPARE(table.code, 0);
        QVERIFY2(
            QString::fromUtf8(table.out).contains(QStringLiteral("-> A-103.pdf  第 4–7 页")), table.out.constData());
    }

    void split_writes_parts_and_trashes_only_when_asked()
    {
        QTemporaryDir dir;
        make_set(dir.filePath("keep.pdf"), {"B-1", "B-2"});
        make_set(dir.filePath("go.pdf"), {"C-1", "", "C-2"});
        make_set(dir.filePath("blank.pdf"), {"", ""});
        const QString tpl = write_template(dir.filePath("t.json"), {title_region()});
        const QString settings = plain_settings(dir.path());

        const CliRun kept
            = run_cli({"split", "--json", "--settings", settings, "--template", tpl, dir.filePath("keep.pdf")});
        QCOMPARE(kept.code, 0);
        QCOMPARE(str(kept.json["files"][0]["status"]), QStringLiteral("split"));
        QVERIFY(QFileInfo::exists(dir.filePath("keep.pdf")));

        const CliRun r = run_cli({"split", "--json", "--trash", "--settings", settings, "--template", tpl,
            dir.filePath("go.pdf"), dir.filePath("blank.pdf")});
        QCOMPARE(r.code, 1);  // blank.pdf reads no number
        // blank.pdf was passed second but is reported first: the results are checked in name
        // order, not argument order.
        QCOMPARE(str(r.json["files"][0]["path"]), dir.filePath("blank.pdf"));
        QCOMPARE(str(r.json["files"][0]["status"]), QStringLiteral("failed"));
        QCOMPARE(str(r.json["files"][1]["status"]), QStringLiteral("split"));
        QCOMPARE(r.json["files"][1]["trashed"].get<bool>(), true);
        // The whole listing is compared, so a leftover or partial file would fail the test.
        // blank.pdf is still there although --trash was given, because its split failed.
        QCOMPARE(files_in(dir.path()),
            (QStringList{
                "B-1.pdf", "B-2.pdf", "C-1.pdf", "C-2.pdf", "blank.pdf", "keep.pdf", "settings.json", "t.json"}));
        QCOMPARE(files_in(data_home.filePath("Trash/files")), QStringList{"go.pdf"});
        // The empty page stays with the part before it.
        QCOMPARE(PdfDocument::open(dir.filePath("C-1.pdf")).page_count(), 2);
    }

    // x.pdf is never created: these calls have to be refused for their arguments, with exit code
    // 2.
    void usage_errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no regions") << QStringList{"split", "x.pdf"};
        QTest::newRow("trash is split's") << QStringList{"rename", "--trash", "--region", "0,0,1,1", "x.pdf"};
        QTest::newRow("no page to read in split")
            << QStringList{"split", "--page", "1", "--region", "0,0,1,1", "x.pdf"};
        QTest::newRow("no path") << QStringList{"split", "--region", "0,0,1,1"};
    }
    void usage_errors()
    {
        QFETCH(QStringList, args);
        const CliRun r = run_cli(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.out.isEmpty());
        // Holds for the rename row too, so the message has to mention split whichever command was
        // called.
        QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("velmora-cli split")), r.err.constData());
    }

    void turned_pages_are_read_upright_unless_told_not_to()
    {
        QTemporaryDir dir;
        make_set(dir.filePath("sideways.pdf"), {"T-9"});
        {
            // Stored turned a quarter: the number runs down the displayed page.
            PdfDocument doc = PdfDocument::open(dir.filePath("sideways.pdf"));
            doc.set_page_rotation(0, 90);
            doc.save(dir.filePath("sideways.pdf"));
        }
        const QString tpl = write_template(dir.filePath("t.json"), {title_region()});
        const CliRun on = run_cli({"extract", "--json", "--template", tpl, dir.filePath("sideways.pdf")});
        QVERIFY2(on.code == 0, on.err.constData());
        const Json& file = on.json["files"][0];
        QCOMPARE(str(file["texts"][0]), QStringLiteral("T-9"));
        // The turn that completes the stored one: 90 + 270 = 360.
        QCOMPARE(file["turned"].get<int>(), 270);
        const CliRun table = run_cli({"extract", "--template", tpl, dir.filePath("sideways.pdf")});
        QVERIFY2(QString::fromUtf8(table.out).contains(QStringLiteral("[转正 270°]")), table.out.constData());

        // Off: read as stored, and the report has no word of turns.
        const CliRun off
            = run_cli({"extract", "--json", "--no-orient", "--template", tpl, dir.filePath("sideways.pdf")});
        QVERIFY2(off.code == 0, off.err.constData());
        // The key must be absent, not merely 0.
        QVERIFY(!off.json["files"][0].contains("turned"));
        // As stored, the region covers another part of the page. What it reads there is left open;
        // it just must not be the number.
        QVERIFY(str(off.json["files"][0]["texts"][0]) != QStringLiteral("T-9"));
    }

    void anchored_template_reads_a_larger_sheet()
    {
        QTemporaryDir dir;
        const QSizeF a0(2384, 3370);
        make_set(dir.filePath("a0.pdf"), {"A0-7"}, a0);
        // Plain ratios would put the box at y 3090 to 3250 on this sheet, above the number at
        // 3310. Measured from the bottom right corner it spans x 2224 to 2364 and y 3300 to 3340,
        // which holds the number's origin. 72 points and 25.4 mm both make an inch, so the last
        // argument is points per millimetre, about 2.835.
        const SelectionRegion anchored
            = anchored_at(title_region(), AnchorCorner::BottomRight, kA3Landscape, 72.0 / 25.4);
        const QString tpl = write_template(dir.filePath("t.json"), {anchored});
        const CliRun r = run_cli({"extract", "--json", "--template", tpl, dir.filePath("a0.pdf")});
        QCOMPARE(r.code, 0);
        QCOMPARE(str(r.json["files"][0]["texts"][0]), QStringLiteral("A0-7"));
    }
};

// The class is defined in this source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestCliSplit)
#include "test_cli_split.moc"
