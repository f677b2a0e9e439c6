// Bad and hostile files through every road a user can take: open, turn pages, read a
// region, batch rename, failed-file series, split, merge, rotate and save, template
// load. Each gives its message (or a clear one), no file's bytes are lost, and the
// window goes on working afterwards.
#include "ocr/ocr_engine.h"
#include "ocr/region_text.h"
#include "support/fixtures.h"
#include "support/modal_answerer.h"
#include "support/window_harness.h"
#include "panels/page_panel.h"
#include "document/pdf_document.h"
#include "widgets/pdf_viewer.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QtTest>
#include <functional>
#include <memory>

using namespace fixtures;

class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl&) {}
};

namespace {

// Kinds of file the tests make; `Good*` are sound documents.
enum class Doc {
    GoodPdf,
    TwoPagePdf,
    ZeroByte,
    Truncated,
    Garbage,
    Encrypted,
    NoPages,
    PngNamedJpg,
    GarbagePng,
    PdfNamedTif,
    Directory,
};

const char kGarbageUnit[] = "%PDF-1.7\n\x01\x02 not a pdf at all \xff\xfe";
const QByteArray kGarbage = QByteArray(kGarbageUnit, sizeof kGarbageUnit - 1).repeated(40);

void make_doc(Doc kind, const QString& path, const QString& text = QStringLiteral("A01"))
{
    switch (kind) {
    case Doc::GoodPdf:
        make_text_pdf(path, {{text}});
        return;
    case Doc::TwoPagePdf:
        make_text_pdf(path, {{text}, {text + QStringLiteral("-2")}});
        return;
    case Doc::ZeroByte:
        write_bytes(path, QByteArray());
        return;
    case Doc::Truncated: {
        const QString whole = path + QStringLiteral(".whole");
        make_text_pdf(whole, {{text}, {text}});
        const QByteArray bytes = read_bytes(whole);
        QFile::remove(whole);
        write_bytes(path, bytes.left(bytes.size() / 3));
        return;
    }
    case Doc::Garbage:
    case Doc::GarbagePng:
        write_bytes(path, kGarbage);
        return;
    case Doc::Encrypted:
        make_encrypted_pdf(path);
        return;
    case Doc::NoPages:
        make_empty_pdf(path);
        return;
    case Doc::PngNamedJpg: {
        QImage image(120, 80, QImage::Format_RGB888);
        image.fill(Qt::white);
        QPainter(&image).fillRect(10, 10, 30, 20, Qt::black);
        if (!image.save(path, "PNG"))
            throw std::runtime_error("cannot write png");
        return;
    }
    case Doc::PdfNamedTif:
        make_text_pdf(path, {{text}});
        return;
    case Doc::Directory:
        QDir().mkpath(path);
        return;
    }
}

QStringList sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    QStringList out;
    for (const QByteArray& b : list)
        out.append(QString::fromLatin1(b.toHex()));
    return out;
}

// The bytes of every file of `before` are still there exactly once (under any name).
bool same_contents(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    return sorted(before.values()) == sorted(after.values());
}

QString seen_text(const ModalAnswerer& answerer)
{
    QStringList out;
    for (const ModalAnswerer::Seen& s : answerer.seen)
        out.append(s.title + u'|' + s.text);
    return out.join(QStringLiteral(" || "));
}

SelectionRegion whole_top(const QString& name = QStringLiteral("选区1"))
{
    return SelectionRegion{name, 0, 0, 0, 0, 0.0, 0.0, 1.0, 0.3, {}};
}

// The window still opens, shows and reads a sound document, with no box.
void check_window_works(WindowHarness& h, const QString& name = QStringLiteral("after.pdf"))
{
    MainWindow& w = h.w();
    const QString good = h.docs(name);
    make_text_pdf(good, {{QStringLiteral("Z99")}, {QStringLiteral("Z98")}});
    ModalAnswerer answerer;
    w.documents()->load(good);
    QCOMPARE(seen_text(answerer), QString());
    QCOMPARE(w.workspace()->pageCount(), 2);
    QCOMPARE(w.pagePanel()->pageText(), QStringLiteral("第 1 / 2 页"));
    QVERIFY(w.viewer()->pixmapItem());
    w.viewer()->addSelectionFromRegion(whole_top(), 0);
    w.documents()->storeRegions();
    QVERIFY(settle_page(w));
    QVERIFY(!w.workspace()->previewTexts().isEmpty());
    QCOMPARE(w.workspace()->previewTexts().last(), QStringLiteral("Z99"));
    w.documents()->nextPage();
    QCOMPARE(w.workspace()->page(), 1);
    QCOMPARE(w.pagePanel()->pageText(), QStringLiteral("第 2 / 2 页"));
    w.viewer()->addSelectionFromRegion(whole_top(), 0);
    w.documents()->storeRegions();
    QVERIFY(settle_page(w));
    QVERIFY(!w.workspace()->previewTexts().isEmpty());
    QCOMPARE(w.workspace()->previewTexts().last(), QStringLiteral("Z98"));
}

}  // namespace

Q_DECLARE_METATYPE(Doc)

class TestHostile : public QObject {
    Q_OBJECT

    QTemporaryDir data_home;
    UrlSink sink;
    std::unique_ptr<OcrEngine> engine;

    static void add_doc_rows()
    {
        QTest::addColumn<Doc>("kind");
        QTest::addColumn<QString>("name");
        // What opening says: a prefix of the error box's text, "" for none, "*" for either
        // (a truncated file may be repaired enough to open).
        QTest::addColumn<QString>("open_error");
        QTest::addColumn<int>("pages");  // after a successful open
        const QString cannot = QStringLiteral("错误|无法加载文件: ");
        QTest::newRow("zero bytes") << Doc::ZeroByte << "empty.pdf" << cannot << 0;
        QTest::newRow("truncated") << Doc::Truncated << "cut.pdf" << QStringLiteral("*") << 0;
        QTest::newRow("garbage") << Doc::Garbage << "junk.pdf" << cannot << 0;
        QTest::newRow("encrypted") << Doc::Encrypted << "locked.pdf" << cannot << 0;
        QTest::newRow("no pages") << Doc::NoPages << "none.pdf" << QString() << 0;
        QTest::newRow("png named jpg") << Doc::PngNamedJpg << "photo.jpg" << QString() << 1;
        QTest::newRow("garbage png") << Doc::GarbagePng << "broken.png" << cannot << 0;
        QTest::newRow("pdf named tif") << Doc::PdfNamedTif << "scan.tif" << cannot << 0;
        QTest::newRow("directory named pdf") << Doc::Directory << "folder.pdf" << cannot << 0;
        QTest::newRow("spaces and chinese") << Doc::GoodPdf << "图纸 第1张 A.pdf" << QString() << 1;
        QTest::newRow("leading dash and quotes") << Doc::GoodPdf << "-x 'q' \"d\".pdf" << QString() << 1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(data_home.isValid());
        qputenv("XDG_DATA_HOME", data_home.path().toLocal8Bit());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
        engine = std::make_unique<OcrEngine>(default_engine_config(fixtures::shipped_models_dir()));
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Open, turn pages, rotate and save, read a region: the expected box at most, the
    // file untouched, no temporary file left, and the window works afterwards.
    void every_view_action_on_a_hostile_document_data() { add_doc_rows(); }
    void every_view_action_on_a_hostile_document()
    {
        QFETCH(Doc, kind);
        QFETCH(QString, name);
        QFETCH(QString, open_error);
        QFETCH(int, pages);

        WindowHarness h;
        MainWindow& w = h.w();
        const QString path = h.docs(name);
        make_doc(kind, path);
        const auto before = snapshot(h.docs());

        {
            ModalAnswerer answerer;
            w.documents()->load(path);
            if (open_error == QLatin1String("*") && answerer.seen.isEmpty()) {
                QVERIFY(w.workspace()->pageCount() >= 0);
            } else if (open_error == QLatin1String("*")) {
                QVERIFY2(seen_text(answerer).startsWith(QStringLiteral("错误|无法加载文件: ")), qPrintable(seen_text(answerer)));
            } else if (open_error.isEmpty()) {
                QCOMPARE(seen_text(answerer), QString());
                QCOMPARE(w.workspace()->pageCount(), pages);
            } else {
                QCOMPARE(answerer.seen.size(), 1);
                QVERIFY2(seen_text(answerer).startsWith(open_error), qPrintable(seen_text(answerer)));
                QVERIFY(seen_text(answerer).size() > open_error.size());  // the cause is named
            }
        }
        {
            // Nothing here may bring up a box except a failed save, which names the failure.
            ModalAnswerer answerer;
            w.documents()->nextPage();
            w.documents()->previousPage();
            w.viewer()->addSelectionFromRegion(whole_top(), 0);
            w.documents()->storeRegions();
            w.rotation()->turn(90);
            w.rotation()->save();
            for (const ModalAnswerer::Seen& s : answerer.seen)
                QVERIFY2(s.text.startsWith(QStringLiteral("保存失败: ")) && s.text.size() > 6,
                         qPrintable(seen_text(answerer)));
            if (kind == Doc::PngNamedJpg || kind == Doc::GoodPdf)
                QVERIFY(answerer.seen.isEmpty());
        }
        if (kind != Doc::PngNamedJpg && kind != Doc::GoodPdf)
            QCOMPARE(snapshot(h.docs()), before);  // bytes and names as they were, no temp file
        else
            QCOMPARE(snapshot(h.docs()).keys(), before.keys());  // rotated in place, no temp file

        // Region text of the file, through the engine: a short list, never a throw.
        const QStringList texts = extract_region_texts(path, {whole_top()}, 0, {}, engine.get());
        if (kind == Doc::GoodPdf)
            QCOMPARE(texts, QStringList{QStringLiteral("A01")});
        else if (kind == Doc::PngNamedJpg)
            QCOMPARE(texts.size(), 1);
        else
            QVERIFY2(texts.isEmpty() || texts == QStringList{QString()}, qPrintable(texts.join(u'|')));

        check_window_works(h);
    }

    // A template may hold any finite ratio: a region far off the page reads (white paper)
    // without a page-sized allocation beyond reason and without overflow.
    void far_off_regions_read_without_harm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("picture-only pdf") << "boxes.pdf";
        QTest::newRow("image") << "page.png";
    }
    void far_off_regions_read_without_harm()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (name.endsWith(QLatin1String(".pdf")))
            make_boxes_pdf(path, {QRectF(50, 50, 100, 40)});
        else
            make_doc(Doc::PngNamedJpg, path);
        const QList<SelectionRegion> regions = {
            SelectionRegion{QStringLiteral("far"), 0, 0, 0, 0, -1e300, 0.0, 1e300, 3e60, {}},
            SelectionRegion{QStringLiteral("beyond"), 0, 0, 0, 0, 1e6, 1e6, 1e6 + 0.5, 1e6 + 0.5, {}},
            SelectionRegion{QStringLiteral("tiny"), 0, 0, 0, 0, 0.5, 0.5, 0.5 + 1e-300, 0.5 + 1e-300, {}},
        };
        QElapsedTimer timer;
        timer.start();
        const QStringList texts = extract_region_texts(path, regions, 0, {}, engine.get());
        QCOMPARE(texts.size(), 3);
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    }

    // A PDF can open well and be damaged or gone before its next page is shown.
    void page_turn_after_the_file_changed_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("deleted") << 0;
        QTest::newRow("replaced by garbage") << 1;
        QTest::newRow("truncated") << 2;
        QTest::newRow("replaced by a directory") << 3;
    }
    void page_turn_after_the_file_changed()
    {
        QFETCH(int, change);
        WindowHarness h;
        MainWindow& w = h.w();
        const QString path = h.docs("two.pdf");
        make_doc(Doc::TwoPagePdf, path);
        w.documents()->load(path);
        QCOMPARE(w.workspace()->pageCount(), 2);
        const QByteArray bytes = read_bytes(path);
        QFile::remove(path);
        if (change == 1)
            write_bytes(path, kGarbage);
        else if (change == 2)
            write_bytes(path, bytes.left(bytes.size() / 2));
        else if (change == 3)
            QDir().mkpath(path);

        ModalAnswerer answerer;
        w.documents()->nextPage();  // a console line only
        w.rotation()->turn(-90);
        QCOMPARE(seen_text(answerer), QString());
        w.rotation()->save();
        if (change != 2) {
            QCOMPARE(answerer.seen.size(), 1);
            QVERIFY2(answerer.seen[0].text.startsWith(QStringLiteral("保存失败: ")), qPrintable(seen_text(answerer)));
        }
        check_window_works(h);
    }

    // The batch run over a list full of bad files: the good ones get their names, every
    // bad one is counted with a reason, no byte is lost; then the failed-file series.
    void batch_run_and_failed_series_over_hostile_files()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        struct Entry {
            Doc kind;
            QString name;
            QString text;
        };
        const QList<Entry> entries = {
            {Doc::GoodPdf, QStringLiteral("good.pdf"), QStringLiteral("A01")},
            {Doc::GoodPdf, QStringLiteral("图纸 甲 乙.pdf"), QStringLiteral("建施 02")},
            {Doc::GoodPdf, QStringLiteral("odd.pdf"), QStringLiteral("A/B:C*D?\"<|>")},
            {Doc::GoodPdf, QStringLiteral("readonly.pdf"), QStringLiteral("R07")},
            {Doc::GoodPdf, QStringLiteral("vanishing.pdf"), QStringLiteral("V01")},
            {Doc::ZeroByte, QStringLiteral("empty.pdf"), {}},
            {Doc::Garbage, QStringLiteral("junk.pdf"), {}},
            {Doc::Truncated, QStringLiteral("cut.pdf"), QStringLiteral("T01")},
            {Doc::Encrypted, QStringLiteral("locked.pdf"), {}},
            {Doc::NoPages, QStringLiteral("none.pdf"), {}},
            {Doc::GarbagePng, QStringLiteral("broken.png"), {}},
            {Doc::PngNamedJpg, QStringLiteral("photo.jpg"), {}},
        };
        QStringList paths;
        for (const Entry& e : entries) {
            make_doc(e.kind, h.docs(e.name), e.text);
            paths.append(h.docs(e.name));
        }
        QFile::setPermissions(h.docs("readonly.pdf"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        QDir().mkpath(h.docs("folder.pdf"));
        paths.append(h.docs("folder.pdf"));
        w.fileList()->addPaths(paths);
        w.workspace()->sortFiles();
        QVERIFY(!w.workspace()->files().contains(h.docs("folder.pdf")));  // a directory is no file to list
        w.batchPanel()->setFilesPresent(true);
        w.documents()->load(h.docs("good.pdf"));
        w.viewer()->addSelectionFromRegion(whole_top(), 0);
        w.documents()->storeRegions();

        // Deleted between listing and processing.
        const QByteArray vanished = digest(h.docs("vanishing.pdf"));
        QFile::remove(h.docs("vanishing.pdf"));
        auto before = snapshot(h.docs());

        ModalAnswerer answerer;
        QVERIFY(run_batch(w));
        QCOMPARE(seen_text(answerer), QString());
        QVERIFY(same_contents(before, snapshot(h.docs())));
        const QStringList now = QDir(h.docs()).entryList(QDir::Files, QDir::Name);
        for (const char* name : {"A01.pdf", "建施 02.pdf", "A_B_C_D_____.pdf", "R07.pdf"})
            QVERIFY2(now.contains(QString::fromUtf8(name)), qPrintable(now.join(u'|')));
        // The truncated file may be repaired enough to read; everything else bad fails.
        const int truncated_ok = now.contains(QStringLiteral("T01.pdf")) ? 1 : 0;
        const int failed = 8 - truncated_ok;
        QVERIFY2(w.statusLabel()->text().startsWith(
                     QStringLiteral("批量重命名处理完成: 成功 %1, 失败 %2").arg(4 + truncated_ok).arg(failed)),
                 qPrintable(w.statusLabel()->text()));
        QCOMPARE(w.workspace()->failedFiles().size(), failed);
        QVERIFY(w.workspace()->failedFiles().contains(h.docs("vanishing.pdf")));
        QCOMPARE(w.workspace()->files().size(), 12);
        QVERIFY(!(QFileInfo(h.docs("R07.pdf")).permissions() & QFileDevice::WriteOwner));  // still read-only

        // Renaming the failed files to the series: the vanished one is skipped silently.
        before = snapshot(h.docs());
        w.failedFiles()->renameAll(nullptr);
        QVERIFY2(answerer.seen.isEmpty(), qPrintable(seen_text(answerer)));
        QVERIFY(same_contents(before, snapshot(h.docs())));
        const QStringList series = QDir(h.docs()).entryList({QStringLiteral("File_*")}, QDir::Files, QDir::Name);
        QCOMPARE(series.size(), failed - 1);
        QVERIFY(!snapshot(h.docs()).values().contains(vanished));
        QVERIFY(w.workspace()->files().contains(h.docs("vanishing.pdf")));  // keeps its place and name

        check_window_works(h);
    }

    // Split and merge with bad files in the list, one of which goes away while the
    // confirmation is open: the good file is split, the failure is named, sources stay.
    void split_and_merge_with_hostile_files()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        make_doc(Doc::TwoPagePdf, h.docs("good.pdf"), QStringLiteral("G"));
        make_doc(Doc::TwoPagePdf, h.docs("going.pdf"), QStringLiteral("X"));
        for (auto [kind, name] : {std::pair{Doc::ZeroByte, "empty.pdf"}, {Doc::Garbage, "junk.pdf"},
                                  {Doc::Encrypted, "locked.pdf"}, {Doc::NoPages, "none.pdf"},
                                  {Doc::Truncated, "cut.pdf"}})
            make_doc(kind, h.docs(QString::fromLatin1(name)));
        for (const QString& name : QDir(h.docs()).entryList(QDir::Files))
            w.fileList()->addPaths({h.docs(name)});
        w.workspace()->sortFiles();
        w.fileListPanel()->refresh();
        const QByteArray going = read_bytes(h.docs("going.pdf"));

        {
            ModalAnswerer answerer;
            answerer.then([&](QDialog* dialog) {
                for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                    box->setChecked(false);  // keep the sources, plain split
                QFile::remove(h.docs("going.pdf"));
                dialog->accept();
            });
            answerer.then(ModalAnswerer::press(QMessageBox::Ok));
            w.listTools()->splitListed();
            QVERIFY(wait_for_list_tools(w));
            QCOMPARE(answerer.seen.size(), 2);
            QCOMPARE(answerer.seen[1].title, QStringLiteral("拆分异常"));
            QVERIFY2(answerer.seen[1].text.contains(QStringLiteral("拆分失败: going.pdf - ")), qPrintable(seen_text(answerer)));
            QVERIFY(QFile::exists(h.docs("good_1.pdf")) && QFile::exists(h.docs("good_2.pdf")));
            QCOMPARE(PdfDocument::open(h.docs("good_2.pdf")).page_text(0), QStringLiteral("G-2"));
            for (const char* name : {"empty.pdf", "junk.pdf", "locked.pdf", "none.pdf", "cut.pdf", "good.pdf"})
                QVERIFY(QFile::exists(h.docs(QString::fromLatin1(name))));
        }
        write_bytes(h.docs("going.pdf"), going);

        // Full merge, deleting sources: a member that cannot be read refuses the merge, so
        // nothing is written and nothing goes to the trash; the window says which file.
        const auto before = snapshot(h.docs());
        ModalAnswerer merge_answers;
        merge_answers.then([](QDialog* dialog) {
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                if (box->text().startsWith(QStringLiteral("全合并")) || box->text().startsWith(QStringLiteral("删除")))
                    box->setChecked(true);
            dialog->accept();
        });
        merge_answers.then(ModalAnswerer::press(QMessageBox::Ok));
        w.listTools()->mergeListed();
        QVERIFY(wait_for_list_tools(w));
        QCOMPARE(merge_answers.seen.size(), 2);
        QCOMPARE(merge_answers.seen[1].title, QStringLiteral("合并异常"));
        QVERIFY2(merge_answers.seen[1].text.contains(QStringLiteral("未合并（文件保持原样）: Merged_All: ")),
                 qPrintable(seen_text(merge_answers)));
        QVERIFY(!QFile::exists(h.docs("Merged_All.pdf")));
        QCOMPARE(snapshot(h.docs()), before);
        QVERIFY(snapshot(data_home.filePath(QStringLiteral("Trash/files"))).isEmpty());

        check_window_works(h);
    }

    // Rotation saves onto a file that is read-only, gone, or no longer what was opened.
    void rotation_save_hostile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("change");  // 0 read-only, 1 deleted, 2 garbage, 3 directory
        QTest::addColumn<QString>("box");  // title|text prefix
        for (const char* name : {"page.pdf", "page.png"}) {
            const QString n = QString::fromLatin1(name);
            QTest::addRow("%s read-only", name) << n << 0 << QStringLiteral("文件被占用|无法保存文件！");
            QTest::addRow("%s deleted", name) << n << 1 << QStringLiteral("错误|保存失败: ");
            QTest::addRow("%s garbage", name) << n << 2 << QStringLiteral("错误|保存失败: ");
            QTest::addRow("%s directory", name) << n << 3 << QStringLiteral("错误|保存失败: ");
        }
    }
    void rotation_save_hostile()
    {
        QFETCH(QString, name);
        QFETCH(int, change);
        QFETCH(QString, box);
        WindowHarness h;
        MainWindow& w = h.w();
        const QString path = h.docs(name);
        make_doc(name.endsWith(QLatin1String(".png")) ? Doc::PngNamedJpg : Doc::TwoPagePdf, path);
        w.documents()->load(path);
        w.rotation()->turn(90);
        if (change == 0) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        } else {
            QFile::remove(path);
            if (change == 2)
                write_bytes(path, kGarbage);
            else if (change == 3)
                QDir().mkpath(path);
        }
        const auto before = snapshot(h.docs());
        ModalAnswerer answerer;
        w.rotation()->save();
        QCOMPARE(answerer.seen.size(), 1);
        QVERIFY2(seen_text(answerer).startsWith(box), qPrintable(seen_text(answerer)));
        QCOMPARE(snapshot(h.docs()), before);
        // The turn is still pending: a second try after the file is back saves it.
        if (change == 0) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            ModalAnswerer again;
            w.rotation()->save();
            QCOMPARE(seen_text(again), QString());
            QVERIFY(snapshot(h.docs()) != before);
        }
        check_window_works(h);
    }

    // Template files that are not what they should be (defined below the class: moc
    // reads no raw string literals).
    void template_load_hostile_data();
    void template_load_hostile();

    // A directory with a template's name, and a template file that vanished from the list.
    void template_path_that_is_no_file()
    {
        WindowHarness h;
        MainWindow& w = h.w();
        QDir().mkpath(h.app_path("templates/dir.json"));
        ModalAnswerer answerer;
        w.templates()->load(h.app_path("templates/dir.json"));
        w.templates()->load(h.app_path("templates/gone.json"));
        QCOMPARE(answerer.seen.size(), 2);
        for (const ModalAnswerer::Seen& s : answerer.seen)
            QVERIFY2(s.text.startsWith(QStringLiteral("加载模板失败: ")) && s.text.size() > 8, qPrintable(s.text));
        QVERIFY(!w.workspace()->currentTemplate());
        check_window_works(h);
    }
};

void TestHostile::template_load_hostile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");  // "" when it loads
    const QString failed = QStringLiteral("加载模板失败: ");
    const QByteArray line = "a&&&1,2,3,4&&&0.1,0.2,0.3,0.4";
    QTest::newRow("zero bytes") << QByteArray() << failed;
    QTest::newRow("garbage") << kGarbage << failed;
    QTest::newRow("truncated") << QByteArray(R"({"name": "t", "regions": ["a&&&1,2)") << failed;
    QTest::newRow("array") << QByteArray(R"([1, 2])") << failed;
    QTest::newRow("no regions") << QByteArray(R"({"name": "t"})") << failed;
    QTest::newRow("unknown key") << QByteArray(R"({"name": "t", "regions": [], "x": 1})") << failed;
    QTest::newRow("regions not text") << QByteArray(R"({"name": "t", "regions": [1]})") << failed;
    QTest::newRow("bad field") << QByteArray(R"({"name": "t", "regions": ["a&&&x,2,3,4&&&0,0,1,1"]})") << failed;
    QTest::newRow("nan ratio") << QByteArray(R"({"name": "t", "regions": ["a&&&1,2,3,4&&&nan,0,1,1"]})") << failed;
    QTest::newRow("inf ratio") << QByteArray(R"({"name": "t", "regions": ["a&&&1,2,3,4&&&0,0,inf,1"]})") << failed;
    QTest::newRow("deep nesting") << QByteArray(200000, '[') << failed;
    QTest::newRow("invalid utf-8") << QByteArray("{\"name\": \"\xff\xfe\", \"regions\": []}") << failed;
    QTest::newRow("huge ratios load") << QByteArray(R"({"name": "t", "regions": ["a&&&1,2,3,4&&&-1e300,0,1e300,3e60"]})")
                                      << QString();
    QTest::newRow("good") << (QByteArray(R"({"name": "好", "regions": [")") + line + "\"]}") << QString();
}
void TestHostile::template_load_hostile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    WindowHarness h;
    MainWindow& w = h.w();
    make_doc(Doc::GoodPdf, h.docs("doc.pdf"));
    w.documents()->load(h.docs("doc.pdf"));
    const QString path = h.app_path("templates/t.json");
    write_bytes(path, content);

    ModalAnswerer answerer;
    w.templates()->load(path);
    if (error.isEmpty()) {
        QCOMPARE(seen_text(answerer), QString());
        QCOMPARE(w.viewer()->selectionItems().size(), 1);
        // Reopening places the template's regions on the new page; regions far off the
        // page read nothing and break nothing.
        w.documents()->load(h.docs("doc.pdf"));
        QCOMPARE(seen_text(answerer), QString());
        QCOMPARE(w.workspace()->regionsOf(0).size(), 1);
        QVERIFY(settle_page(w));
        QCOMPARE(w.workspace()->previewTexts().size(), 1);
    } else {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].title, QStringLiteral("错误"));
        QVERIFY2(answerer.seen[0].text.startsWith(error) && answerer.seen[0].text.size() > error.size(),
                 qPrintable(seen_text(answerer)));
    }
    QCOMPARE(read_bytes(path), content);
    // A template whose regions fail to parse stays current and makes opening fail with
    // the parse error; loading a good one ends that.
    write_bytes(path, R"({"name": "ok", "regions": ["b&&&0,0,1,1&&&0.0,0.0,1.0,0.3"]})");
    ModalAnswerer fine;
    w.templates()->load(path);
    QCOMPARE(seen_text(fine), QString());
    check_window_works(h);
}

QTEST_MAIN(TestHostile)
#include "test_hostile.moc"
