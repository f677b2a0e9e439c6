// Splitting a drawing set where the text of its first region changes: the runs of page
// texts, the plan (names, numbering, nothing written), the checked write with the trash
// only afterwards, and the window's split dialog. Sets are text PDFs whose title block
// carries the drawing number; the trash is a private folder (XDG_DATA_HOME).
#include "controllers/list_tools_controller.h"
#include "dialogs/tool_dialogs.h"
#include "document/pdf_document.h"
#include "pdftools/text_split.h"
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/window_harness.h"
#include "widgets/pdf_viewer.h"
#include "workspace.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace fixtures;

// Stands in for the file manager that shows the folder afterwards.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl&) {}
};

namespace {

// A3 landscape in points.
const QSizeF kA3Landscape(1191, 842);

// The title block's number sits 150 pt left of and 60 pt above the bottom-right corner.
QPointF title_origin(QSizeF page)
{
    return QPointF(page.width() - 150, page.height() - 60);
}

// One page per entry: the number in the title block ("" leaves the page without text), and
// `titles` (when given) a second line far above it, read by a second region.
QList<TextLine> make_set(const QString& path, const QStringList& numbers)
{
    QList<QStringList> pages;
    for (const QString& n : numbers)
        pages.append(n.isEmpty() ? QStringList{} : QStringList{n});
    return make_text_pdf(path, pages, kA3Landscape, 14, title_origin(kA3Landscape));
}

// A region around the title block's number, as ratios of an A3 landscape page.
SelectionRegion title_region(const QString& name = QStringLiteral("图号"))
{
    const QPointF o = title_origin(kA3Landscape);
    const QRectF box(o.x() - 10, o.y() - 10, 140, 40);
    SelectionRegion r;
    r.name = name;
    r.x_ratio = box.left() / kA3Landscape.width();
    r.y_ratio = box.top() / kA3Landscape.height();
    r.x2_ratio = box.right() / kA3Landscape.width();
    r.y2_ratio = box.bottom() / kA3Landscape.height();
    return r;
}

NamingOptions plain_names()
{
    NamingOptions o;
    o.postprocess = false;  // the texts as read, not the drawing numbers found in them
    return o;
}

QStringList page_texts(const QString& path)
{
    const PdfDocument doc = PdfDocument::open(path);
    QStringList texts;
    for (int i = 0; i < doc.page_count(); ++i)
        texts.append(doc.page_text(i));
    return texts;
}

QStringList files_in(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// "A-101.pdf 1-2" per part.
QStringList parts_of(const TextSplitPlan& plan)
{
    QStringList out;
    for (const TextSplitPart& p : plan.parts)
        out.append(QStringLiteral("%1 %2-%3").arg(QFileInfo(p.path).fileName()).arg(p.first_page).arg(p.last_page));
    return out;
}

const QStringList kExample = {"A-101", "A-101", "A-102", "A-103", "A-103", "A-103", "A-103"};

}  // namespace

class TestTextSplit : public QObject {
    Q_OBJECT

    QTemporaryDir data_home;
    UrlSink sink;

private slots:
    void initTestCase()
    {
        QVERIFY(data_home.isValid());
        qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
        // Showing the folder afterwards opens nothing.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void runs_of_page_texts_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("runs");  // "first-last:text_page:text"
        QTest::newRow("the example") << kExample << QStringList{"1-2:1:A-101", "3-3:3:A-102", "4-7:4:A-103"};
        QTest::newRow("empty pages stay with the part before")
            << QStringList{"A", "", "B", "", ""} << QStringList{"1-2:1:A", "3-5:3:B"};
        QTest::newRow("leading empty pages open the first part")
            << QStringList{"", " ", "A", "B"} << QStringList{"1-3:3:A", "4-4:4:B"};
        QTest::newRow("white space does not change the text")
            << QStringList{"A 101", " A  101 ", "A\n101"} << QStringList{"1-3:1:A 101"};
        QTest::newRow("a number coming back starts a new part")
            << QStringList{"A", "B", "A"} << QStringList{"1-1:1:A", "2-2:2:B", "3-3:3:A"};
        QTest::newRow("letter case is a change") << QStringList{"a-1", "A-1"} << QStringList{"1-1:1:a-1", "2-2:2:A-1"};
        QTest::newRow("nothing read anywhere") << QStringList{"", ""} << QStringList{};
    }
    void runs_of_page_texts()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, runs);
        QStringList got;
        for (const PageRun& r : ::runs_of_page_texts(texts))
            got.append(QStringLiteral("%1-%2:%3:%4").arg(r.first_page).arg(r.last_page).arg(r.text_page).arg(r.text));
        QCOMPARE(got, runs);
    }

    void example_set_is_planned_then_written()
    {
        QTemporaryDir dir;
        const QString set = dir.filePath("set.pdf");
        make_set(set, kExample);
        const auto before = snapshot(dir.path());

        QSet<QString> planned;
        const TextSplitPlan plan = plan_text_split(set, {title_region()}, plain_names(), {}, &planned);
        QVERIFY2(plan.ok(), qPrintable(plan.error));
        QCOMPARE(plan.page_count, 7);
        QCOMPARE(parts_of(plan), (QStringList{"A-101.pdf 1-2", "A-102.pdf 3-3", "A-103.pdf 4-7"}));
        QCOMPARE(part_line(plan.parts[0]), QStringLiteral("A-101.pdf  第 1–2 页"));
        QCOMPARE(part_line(plan.parts[1]), QStringLiteral("A-102.pdf  第 3 页"));
        QCOMPARE(snapshot(dir.path()), before);  // planning writes nothing

        const TextSplitOutcome out = write_text_split(plan, nullptr);
        QVERIFY2(out.ok(), qPrintable(out.error));
        QVERIFY(!out.trashed);
        QCOMPARE(files_in(dir.path()), (QStringList{"A-101.pdf", "A-102.pdf", "A-103.pdf", "set.pdf"}));
        QCOMPARE(page_texts(dir.filePath("A-101.pdf")), (QStringList{"A-101", "A-101"}));
        QCOMPARE(page_texts(dir.filePath("A-102.pdf")), (QStringList{"A-102"}));
        QCOMPARE(page_texts(dir.filePath("A-103.pdf")), QStringList(4, QStringLiteral("A-103")));
        QCOMPARE(digest(set), before.value("set.pdf"));  // the source is kept when not asked
    }

    void taken_names_are_numbered_never_overwritten()
    {
        QTemporaryDir dir;
        make_set(dir.filePath("s1.pdf"), {"A-101", "A-102"});
        make_set(dir.filePath("s2.pdf"), {"A-101", "A-101"});
        write_bytes(dir.filePath("A-102.pdf"), "someone else's drawing");
        // The source's own name counts as taken too.
        make_set(dir.filePath("B-1.pdf"), {"B-1", "B-1", "B-2"});

        QSet<QString> planned;
        const TextSplitPlan p1 = plan_text_split(dir.filePath("s1.pdf"), {title_region()}, plain_names(), {}, &planned);
        const TextSplitPlan p2 = plan_text_split(dir.filePath("s2.pdf"), {title_region()}, plain_names(), {}, &planned);
        const TextSplitPlan p3
            = plan_text_split(dir.filePath("B-1.pdf"), {title_region()}, plain_names(), {}, &planned);
        QCOMPARE(parts_of(p1), (QStringList{"A-101.pdf 1-1", "A-102_1.pdf 2-2"}));
        QCOMPARE(parts_of(p2), (QStringList{"A-101_1.pdf 1-2"}));
        QCOMPARE(parts_of(p3), (QStringList{"B-1_1.pdf 1-2", "B-2.pdf 3-3"}));
        for (const TextSplitPlan& p : {p1, p2, p3})
            QVERIFY(write_text_split(p, nullptr).ok());
        QCOMPARE(read_bytes(dir.filePath("A-102.pdf")), QByteArray("someone else's drawing"));
        QCOMPARE(page_texts(dir.filePath("A-101_1.pdf")), (QStringList{"A-101", "A-101"}));

        // A name taken between plan and write goes to the next free one.
        make_set(dir.filePath("s4.pdf"), {"C-1"});
        const TextSplitPlan p4 = plan_text_split(dir.filePath("s4.pdf"), {title_region()}, plain_names(), {}, nullptr);
        write_bytes(dir.filePath("C-1.pdf"), "arrived meanwhile");
        const TextSplitOutcome out = write_text_split(p4, nullptr);
        QCOMPARE(out.written, QStringList{dir.filePath("C-1_1.pdf")});
        QCOMPARE(read_bytes(dir.filePath("C-1.pdf")), QByteArray("arrived meanwhile"));
    }

    void names_follow_the_naming_options()
    {
        QTemporaryDir dir;
        // A second line far above the title block: read by a second region, never a cut.
        const QList<QStringList> pages = {{"总平面图", "A-1"}, {"总平面图二", "A-1"}, {"立面图", "A-2"}};
        make_text_pdf(dir.filePath("set.pdf"), pages, kA3Landscape, 14, QPointF(kA3Landscape.width() - 150, 700), 4.0);
        const QList<TextLine> lines = make_text_pdf(
            dir.filePath("probe.pdf"), {pages[0]}, kA3Landscape, 14, QPointF(kA3Landscape.width() - 150, 700), 4.0);
        const auto around = [](const QRectF& b) {
            SelectionRegion r;
            r.x_ratio = (b.left() - 5) / kA3Landscape.width();
            r.y_ratio = (b.top() - 5) / kA3Landscape.height();
            r.x2_ratio = (b.right() + 40) / kA3Landscape.width();
            r.y2_ratio = (b.bottom() + 5) / kA3Landscape.height();
            return r;
        };
        const SelectionRegion number = around(lines[1].box);
        const SelectionRegion title = around(lines[0].box);
        NamingOptions options = plain_names();
        options.separator = QStringLiteral("-");
        const TextSplitPlan plan = plan_text_split(dir.filePath("set.pdf"), {number, title}, options, {}, nullptr);
        QCOMPARE(parts_of(plan), (QStringList{"A-1-总平面图.pdf 1-2", "A-2-立面图.pdf 3-3"}));
        QCOMPARE(plan.parts[0].texts, (QStringList{"A-1", "总平面图"}));

        // A name the options cannot make falls back to the source's name and the part's number.
        NamingOptions rules = plain_names();
        rules.feature_on = true;
        rules.rules = {FeatureRule{QStringLiteral("图号"), QString(), false}};
        const TextSplitPlan fallback = plan_text_split(dir.filePath("set.pdf"), {number}, rules, {}, nullptr);
        QCOMPARE(parts_of(fallback), (QStringList{"set_1.pdf 1-2", "set_2.pdf 3-3"}));
        QVERIFY(!fallback.parts[0].naming_error.isEmpty());
    }

    void sources_that_are_not_split()
    {
        QTemporaryDir dir;
        make_set(dir.filePath("none.pdf"), {"", ""});
        write_bytes(dir.filePath("broken.pdf"), "%PDF-1.4 not really");
        const auto before = snapshot(dir.path());
        for (const char* name : {"none.pdf", "broken.pdf", "missing.pdf"}) {
            const TextSplitPlan plan
                = plan_text_split(dir.filePath(name), {title_region()}, plain_names(), {}, nullptr);
            QVERIFY2(!plan.ok() && plan.parts.isEmpty(), name);
            bool trashed = false;
            const TextSplitOutcome out = write_text_split(plan, [&](const QString&) { trashed = true; });
            QVERIFY(!out.ok());
            QVERIFY(!trashed);
        }
        QCOMPARE(snapshot(dir.path()), before);
    }

    void trash_comes_only_after_every_part_is_checked()
    {
        QTemporaryDir dir;
        const QString set = dir.filePath("set.pdf");
        make_set(set, kExample);
        const TextSplitPlan plan = plan_text_split(set, {title_region()}, plain_names(), {}, nullptr);

        // When the trash is asked, every part is on disk with its pages.
        QStringList at_trash;
        const TextSplitOutcome out = write_text_split(plan, [&](const QString& path) {
            QCOMPARE(path, QFileInfo(set).absoluteFilePath());
            for (const TextSplitPart& p : plan.parts)
                at_trash.append(QStringLiteral("%1:%2")
                                    .arg(QFileInfo(p.path).fileName())
                                    .arg(QFileInfo::exists(p.path) ? PdfDocument::open(p.path).page_count() : 0));
        });
        QVERIFY(out.ok() && out.trashed);
        QCOMPARE(at_trash, (QStringList{"A-101.pdf:2", "A-102.pdf:1", "A-103.pdf:4"}));

        // The source changed after reading (3 pages where 7 were read): nothing is trashed.
        QTemporaryDir second;
        const QString changed = second.filePath("set.pdf");
        make_set(changed, kExample);
        const TextSplitPlan stale = plan_text_split(changed, {title_region()}, plain_names(), {}, nullptr);
        make_set(changed, {"A-101", "A-101", "A-102"});
        bool trashed = false;
        const TextSplitOutcome refused = write_text_split(stale, [&](const QString&) { trashed = true; });
        QVERIFY(!refused.ok());
        QVERIFY(!trashed);
        QVERIFY(QFileInfo::exists(changed));
        QCOMPARE(files_in(second.path()), QStringList{"set.pdf"});

        // A part that cannot be written stops the run; the parts before it stay, the source too.
        QTemporaryDir third;
        const QString src = third.filePath("set.pdf");
        make_set(src, kExample);
        TextSplitPlan bad = plan_text_split(src, {title_region()}, plain_names(), {}, nullptr);
        bad.parts[1].path = third.filePath("no such folder/A-102.pdf");
        const TextSplitOutcome half = write_text_split(bad, [&](const QString&) { trashed = true; });
        QVERIFY(!half.ok());
        QVERIFY(!trashed);
        QCOMPARE(half.written, QStringList{third.filePath("A-101.pdf")});
        QVERIFY(QFileInfo::exists(src));
        QVERIFY(!QFileInfo::exists(third.filePath("A-103.pdf")));
    }

    void split_dialog_offers_text_split_beside_blank_split()
    {
        SplitDialog dialog(2, nullptr);
        auto* text = [&] {
            for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
                if (box->text() == QStringLiteral("按选区文字切割"))
                    return box;
            return static_cast<QCheckBox*>(nullptr);
        }();
        QVERIFY(text);
        QCheckBox* blank = nullptr;
        for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("按空白页切割"))
                blank = box;
        QVERIFY(blank);
        QVERIFY(!dialog.textSplit());
        text->setChecked(true);
        QVERIFY(dialog.textSplit());
        blank->setChecked(true);  // one way of cutting at a time
        QVERIFY(!text->isChecked() && dialog.blankSplit() && !dialog.textSplit());
        text->setChecked(true);
        QVERIFY(!blank->isChecked());
        dialog.setTextSplitAvailable(false);  // no region drawn
        QVERIFY(!text->isEnabled() && !dialog.textSplit());
    }

    void window_split_by_text_lists_then_writes_and_trashes()
    {
        WindowHarness h;
        make_set(h.docs("set.pdf"), kExample);
        make_set(h.docs("other.pdf"), {"B-1", "B-2"});
        MainWindow& w = h.w();
        w.fileList()->addPaths({h.docs("other.pdf"), h.docs("set.pdf")});
        w.workspace()->sortFiles();
        w.documents()->load(h.docs("set.pdf"));
        w.viewer()->addSelectionFromRegion(title_region());
        w.documents()->storeRegions();

        // Declining the list of parts writes nothing.
        {
            ModalAnswerer answerer;
            answerer.then([](QDialog* d) {
                for (QCheckBox* box : d->findChildren<QCheckBox*>())
                    if (box->text() == QStringLiteral("按选区文字切割"))
                        box->setChecked(true);
                d->accept();
            });
            answerer.then(ModalAnswerer::press(QMessageBox::No));
            w.listTools()->splitListed();
            // The pages are read off the UI thread; the list is the split's meanwhile.
            QCOMPARE(answerer.seen.size(), 1);
            QVERIFY(w.workspace()->splitActive());
            QTRY_COMPARE(answerer.seen.size(), 2);
            QVERIFY(!w.workspace()->splitActive());
            QVERIFY2(answerer.seen[1].text.contains(QStringLiteral("A-103.pdf  第 4–7 页")),
                qPrintable(answerer.seen[1].text));
            QCOMPARE(files_in(h.docs()), (QStringList{"other.pdf", "set.pdf"}));
        }
        ModalAnswerer answerer;
        answerer.then([](QDialog* d) {
            for (QCheckBox* box : d->findChildren<QCheckBox*>())
                if (box->text() == QStringLiteral("按选区文字切割"))
                    box->setChecked(true);
            d->accept();
        });
        answerer.then(ModalAnswerer::press(QMessageBox::Yes));
        w.listTools()->splitListed();
        QVERIFY(wait_for_list_tools(w));
        QCOMPARE(answerer.seen.size(), 2);  // no failure box
        QCOMPARE(files_in(h.docs()), (QStringList{"A-101.pdf", "A-102.pdf", "A-103.pdf", "B-1.pdf", "B-2.pdf"}));
        QCOMPARE(files_in(data_home.filePath("Trash/files")), (QStringList{"other.pdf", "set.pdf"}));
        QVERIFY(w.workspace()->files().isEmpty());
    }
};

QTEST_MAIN(TestTextSplit)
#include "test_text_split.moc"
