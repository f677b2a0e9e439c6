/*
 * Tests the way from a PDF or image region to its text: choosing model files, setting up the
 * engine, grouping boxes into lines, fixing punctuation and merging two reads. Most region tests
 * pass in FakeEngine, which records the crops it is given and returns prepared boxes, so they need
 * no models. Tests that read through engine_ share one real engine, built in initTestCase and
 * released in cleanupTestCase. Helpers in the anonymous namespaces write PDFs, pictures and model
 * folders into temporary directories. Where console messages are checked, a ConsoleCapture must
 * exist before the call under test, since it sees only what is written while it lives.
 */
#include "base/console.h"
#include "ocr/line_punctuation.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "ocr/ocr_service.h"
#include "ocr/ocr_setup.h"
#include "ocr/region_text.h"
#include "ocr/second_look.h"
#include "support/fixtures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <filesystem>

// The tables below carry these types, alone or in lists, in QTest columns, which store values
// through Qt's metatype system.
Q_DECLARE_METATYPE(SelectionRegion)
Q_DECLARE_METATYPE(OcrItem)
Q_DECLARE_METATYPE(OcrBox)

namespace {

// Everything written to the console while alive, with the debug console switched on.
class ConsoleCapture {
public:
    // Returns everything written so far. Reading stops at the end of the file, so later messages
    // are added after the earlier ones and a second call returns both.
    QString text() const
    {
        std::fflush(file_.get());
        std::rewind(file_.get());
        // The bytes are collected first and decoded once at the end; decoding each 4096-byte piece
        // would break a Chinese character that straddles two pieces.
        QByteArray all;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_.get())) > 0)
            all.append(buf, qsizetype(n));
        return QString::fromUtf8(all);
    }

private:
    // Closed last, after the sink before this one is back.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{std::tmpfile(), &std::fclose};
    // Built from file_ and used by installed_, so the three members must stay in this order: C++
    // constructs them as declared and destroys them in reverse.
    ConsoleSink sink_{file_.get(), true};
    InstalledConsole installed_{sink_};
};

// Creates the file and the folders above it, or empties and rewrites one already there. QVERIFY
// ends only this helper on failure: the test is marked as failed, but its caller runs on.
void touch(const QString& path, const QByteArray& content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A PDF written by hand so that the embedded text is exactly what the test says:
// one Helvetica content stream per page.
struct RawPage {
    // Sizes are in PDF points, 72 to the inch, so the default page is US Letter, 8.5 by 11 inches.
    double width = 612;
    double height = 792;
    // Written as the page's /Rotate entry: degrees clockwise, in multiples of 90.
    int rotate = 0;
    QByteArray content;
};

// References between objects are written out as numbers, so the order of the list is fixed: 1 is
// the catalog, 2 the page tree, 3 the font, then 4 + 2i is page i and 5 + 2i its content. Two
// pages thus take 4 and 5, then 6 and 7. An object inserted before the pages would shift all of
// these.
QString raw_pdf(const QTemporaryDir& dir, const QString& name, const QList<RawPage>& pages)
{
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    for (qsizetype i = 0; i < pages.size(); ++i)
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const RawPage& p = pages[i];
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(p.width) + " "
                + QByteArray::number(p.height) + "] /Rotate " + QByteArray::number(p.rotate)
                + " /Resources << /Font << /F1 3 0 R >> >> /Contents " + QByteArray::number(5 + 2 * i) + " 0 R >>";
        // /Length counts the content's bytes alone; the line breaks after "stream" and before
        // "endstream" do not belong to it.
        objects << "<< /Length " + QByteArray::number(p.content.size()) + " >>\nstream\n" + p.content
                + "\nendstream";
    }
    const QString path = dir.filePath(name);
    fixtures::write_raw_pdf(path, objects);
    return path;
}

// Text drawn with its baseline at (x, y) in PDF space (origin bottom left).
QByteArray text_at(double x, double y, const QByteArray& text, int size = 24)
{
    // The text goes between the parentheses of a PDF string just as it is, so a backslash or an
    // unpaired parenthesis in it would have to arrive already escaped.
    return "BT /F1 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + " " + QByteArray::number(y)
        + " Td (" + text + ") Tj ET\n";
}

// The ratios run from 0 to 1 across the page or image, with y counted from the top. The corners
// are stored as given, not put in order, so that tests can pass them reversed.
SelectionRegion region(double x1, double y1, double x2, double y2)
{
    SelectionRegion r;
    r.x_ratio = x1;
    r.y_ratio = y1;
    r.x2_ratio = x2;
    r.y2_ratio = y2;
    return r;
}

// Region of a 612 x 792 page given in displayed points.
SelectionRegion letter_region(double x1, double y1, double x2, double y2)
{
    // Here y runs down from the top, while text_at counts up from the bottom: a baseline at 720 in
    // text_at lies at 792 - 720 = 72 here.
    return region(x1 / 612, y1 / 792, x2 / 612, y2 / 792);
}

// A box 50 wide and 10 high with its vertical centre at y, corners clockwise from the top left.
// Lines are grouped by that centre, so y decides which boxes share a line.
OcrBox box_at(double y, const QString& text)
{
    return OcrBox{{QPointF(0, y - 5), QPointF(50, y - 5), QPointF(50, y + 5), QPointF(0, y + 5)}, text, 0.9};
}

// Stands in for the engine: keeps what it is given and answers as told.
class FakeEngine : public OcrEngine {
public:
    using OcrEngine::run;
    // The using line above keeps the base class's other run overloads visible; declaring this one
    // would otherwise hide them.
    OcrResult run(const QImage& image) override
    {
        // Stored before the failure is thrown, so crops also counts the calls that failed.
        crops.append(image);
        if (fail)
            throw OcrError("engine failure");
        OcrResult r;
        r.boxes = reply;
        return r;
    }
    QList<QImage> crops;
    // One box by default, so a test can tell text from OCR by the word "OCR" without setting a
    // reply.
    QList<OcrBox> reply{box_at(10, QStringLiteral("OCR"))};
    bool fail = false;
};

// Returns the full path, or an empty string when the file cannot be opened. Unlike touch, it makes
// no folders.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(data);
    return path;
}

// Lines of text on white at the given pixel size; their tight rectangles in `rects`.
QImage text_image(const QSize& size, const QStringList& lines, int pixel_size, QList<QRect>* rects = nullptr)
{
    QImage img(size, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixel_size);
    p.setFont(font);
    p.setPen(Qt::black);
    const QFontMetrics fm(font);
    // The first baseline lies two text heights down and each further one three lower: at 48 pixels
    // they are 96 and 240, so two lines need an image a little higher than 240.
    int y = pixel_size * 2;
    for (const QString& line : lines) {
        const QPoint origin(pixel_size, y);
        p.drawText(origin, line);
        // The font metrics give the rectangle relative to the start of the baseline, so it is
        // moved to where the line was drawn.
        if (rects)
            rects->append(fm.tightBoundingRect(line).translated(origin));
        y += pixel_size * 3;
    }
    return img;
}

// Lets a reading be compared without regard to where the engine puts blanks. Only the ASCII space
// is removed, not the ideographic one.
QString squeezed(QString s)
{
    s.remove(QLatin1Char(' '));
    return s;
}

}  // namespace

class TestOcr : public QObject {
    Q_OBJECT

private slots:
    // QTest calls the slots in the order declared here. A slot ending in _data is not a test
    // itself: it fills the table for the slot without that ending.
    void find_model_choice_data();
    void find_model_choice();
    void find_model_takes_first_listed_classifier();
    void find_model_without_folder();
    void models_folder_choice_data();
    void models_folder_choice();
    void models_folder_of_installed_program();
    void own_models_of_windows_package();

    void engine_config_for_model_files_data();
    void engine_config_for_model_files();
    void second_recogniser_only_when_present();
    void compiled_model_cache_only_where_writable();
    void setup_states_data();
    void setup_states();
    void setup_publishes_state_and_factory();

    void line_rebuilding_data();
    void line_rebuilding();
    void result_to_items();
    void punctuation_by_context_data();
    void punctuation_by_context();

    void pdf_region_sources_data();
    void pdf_region_sources();
    void pdf_page_beyond_end_reads_first_page();
    void pdf_user_rotation_is_applied();
    void pdf_failures();
    void region_scores_data();
    void region_scores();
    void image_regions();
    void image_frames_data();
    void image_frames();
    void image_failure();

    // QTest runs this before the first test and cleanupTestCase after the last, wherever they
    // stand in the list.
    void initTestCase();
    void cleanupTestCase();
    void engine_reads_scans_of_other_producers_data();
    void engine_reads_scans_of_other_producers();
    void engine_keeps_a_line_the_second_look_loses();
    void engine_reads_known_line_data();
    void engine_reads_known_line();
    void engine_two_line_cell_in_ruling();
    void engine_turns_upside_down_crop();
    void engine_nothing_to_read_data();
    void engine_nothing_to_read();
    void engine_huge_crop_bounded_memory();
    void compiled_cache_follows_the_model_file();
    void red_ink_removal();
    void darkest_ink_only_data();
    void darkest_ink_only();
    void kept_read_of_two_looks();
    void engine_reads_through_red_seal();
    void ocr_round_trip_on_scanned_pdf();

private:
    // Filled in initTestCase. Tests that need another configuration build an engine of their own
    // and leave this one as it is.
    std::unique_ptr<OcrEngine> engine_;
};

// ---- model choice ----

void TestOcr::find_model_choice_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");  // empty: none

    QTest::newRow("two infer det -> name order")
        << QStringList{"z_det_infer.onnx", "a_det_infer.onnx"} << "det" << "a_det_infer.onnx";
    // In this row and the next three, name order alone would pick the other file, so a pass shows
    // that rank comes before the name.
    QTest::newRow("infer ranks before mobile")
        << QStringList{"a_det_mobile.onnx", "z_det_infer.onnx"} << "det" << "z_det_infer.onnx";
    QTest::newRow("mobile before server")
        << QStringList{"a_det_server.onnx", "b_det_mobile.onnx"} << "det" << "b_det_mobile.onnx";
    QTest::newRow("infer wins even with server in the name")
        << QStringList{"a_det_mobile.onnx", "b_det_server_infer.onnx"} << "det" << "b_det_server_infer.onnx";
    QTest::newRow("rank tests are case-sensitive")
        << QStringList{"a_rec_Mobile.onnx", "b_rec_mobile.onnx"} << "rec" << "b_rec_mobile.onnx";
    // Ordinal order goes by character code, where capital B (0x42) comes before small a (0x61). An
    // order that ignored case would give a_rec.pth.
    QTest::newRow("unranked by ordinal name")
        << QStringList{"b_rec.pth", "a_rec.pth", "B_rec.pth"} << "rec" << "B_rec.pth";
    QTest::newRow("capital extension ignored") << QStringList{"m_det.ONNX"} << "det" << "";
    // After an underscore the stage must be in small letters, but after a dot, as the next row
    // shows, capitals count too.
    QTest::newRow("_DET is not a candidate") << QStringList{"m_DET.onnx"} << "det" << "";
    QTest::newRow(".DET is a candidate") << QStringList{"m.DET.onnx"} << "det" << "m.DET.onnx";
    QTest::newRow("other stage's file not taken") << QStringList{"m_rec.onnx", "n_cls.onnx"} << "det" << "";
    // The extension has to end the name, so ".onnx" followed by ".txt" does not count.
    QTest::newRow("other extensions ignored") << QStringList{"m_det.onnx.txt", "m_det.bin"} << "det" << "";
    QTest::newRow("dictionary beside the model is no model")
        << QStringList{"x_rec_infer.txt", "x_rec_infer.onnx"} << "rec" << "x_rec_infer.onnx";
}

void TestOcr::find_model_choice()
{
    QFETCH(QStringList, files);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
#ifdef Q_OS_WIN
    if (QString::fromUtf8(QTest::currentDataTag()) == QLatin1String("unranked by ordinal name"))
        QSKIP("b_rec.pth and B_rec.pth are one file here");
#endif
    QTemporaryDir dir;
    for (const QString& f : files)
        touch(dir.filePath(f));
    const QString got = find_model(dir.path(), prefix);
    // "No model" is a null string, which is stricter than an empty one: isNull is false for an
    // empty string that was set.
    if (expected.isEmpty())
        QVERIFY2(got.isNull(), qPrintable(got));
    else
        QCOMPARE(got, QDir(dir.path()).filePath(expected));
}

void TestOcr::find_model_takes_first_listed_classifier()
{
    QTemporaryDir dir;
    // Classifiers are not ranked. A server, a mobile and an infer name are all present, and the
    // expected answer is simply the one the folder lists first.
    const QStringList names{"m_cls_server.onnx", "a_cls_mobile.onnx", "z_cls_infer.onnx", "k.cls.pth", "x_det.onnx"};
    for (const QString& n : names)
        touch(dir.filePath(n));
    // The order the file system lists them in, whatever the names.
    QString first;
    // The standard leaves the listing order open, so the expected name is taken from a listing of
    // the same unchanged folder and not written into the test.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString())) {
        const QString n = QString::fromStdString(entry.path().filename().string());
        // The detector file is no candidate for the classifier, so it is passed over if it is
        // listed first.
        if (n != QLatin1String("x_det.onnx")) {
            first = n;
            break;
        }
    }
    QCOMPARE(find_model(dir.path(), QStringLiteral("cls")), QDir(dir.path()).filePath(first));
}

void TestOcr::find_model_without_folder()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nothing"));
    // Must exist before find_model is called, or the message would go to the console that was in
    // place before.
    ConsoleCapture console;
    QVERIFY(find_model(missing, QStringLiteral("det")).isNull());
    QVERIFY(console.text().contains(QStringLiteral("[模型查找] 目录不存在: ") + missing));
}

void TestOcr::models_folder_choice_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected_dir");
    QTest::addColumn<QString>("expected_det");

    // The trailing slash stands for an empty folder, see models_folder_choice. That the engine's
    // folder exists is enough for it to be chosen: the detector in "models" is not used as a
    // fallback, so none is found.
    QTest::newRow("engine folder searched alone, even empty")
        << QStringList{"_internal/ppocr/models/", "models/a_det.onnx"} << "_internal/ppocr/models" << "";
    QTest::newRow("engine folder used")
        << QStringList{"_internal/ppocr/models/e_det.onnx", "models/a_det.onnx"} << "_internal/ppocr/models"
        << "_internal/ppocr/models/e_det.onnx";
    QTest::newRow("models beside the program") << QStringList{"models/a_det.onnx"} << "models" << "models/a_det.onnx";
    // With neither folder present the path of "models" is still returned; the null comes only from
    // looking for a model in it.
    QTest::newRow("no folder at all") << QStringList{} << "models" << "";
}

void TestOcr::models_folder_choice()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected_dir);
    QFETCH(QString, expected_det);
    QTemporaryDir app;
    const QDir root(app.path());
    for (const QString& f : files) {
        // A name with a trailing slash becomes an empty folder, any other name an empty file.
        // Empty files are enough because only names are looked at here, and no model is loaded.
        if (f.endsWith(QLatin1Char('/')))
            QVERIFY(root.mkpath(f));
        else
            touch(root.filePath(f));
    }
    const QString dir = choose_models_dir(app.path());
    QCOMPARE(dir, root.filePath(expected_dir));
    const QString det = find_model(dir, QStringLiteral("det"));
    if (expected_det.isEmpty())
        QVERIFY(det.isNull());
    else
        QCOMPARE(det, root.filePath(expected_det));
}

void TestOcr::models_folder_of_installed_program()
{
    QTemporaryDir prefix;
    const QDir root(prefix.path());
    // The layout of an installed program: the executable in bin, the models in share beside it.
    // The search starts from bin and has to go up one level.
    QVERIFY(root.mkpath("bin") && root.mkpath("share/velmora/models"));
    touch(root.filePath("share/velmora/models/a_det.onnx"));
    const QString bin = root.filePath("bin");
    QCOMPARE(choose_models_dir(bin), root.filePath("share/velmora/models"));
    QCOMPARE(find_model(choose_models_dir(bin), "det"), root.filePath("share/velmora/models/a_det.onnx"));
    // A "models" folder beside the program still wins, as does the engine's own folder.
    QVERIFY(root.mkpath("bin/models"));
    // The folders are added from the lowest rank to the highest, with the earlier ones left in
    // place. The new ones are empty, so it is existence and not content that decides.
    QCOMPARE(choose_models_dir(bin), root.filePath("bin/models"));
    QVERIFY(root.mkpath("bin/_internal/ppocr/models"));
    QCOMPARE(choose_models_dir(bin), root.filePath("bin/_internal/ppocr/models"));
}

void TestOcr::own_models_of_windows_package()
{
    // The package keeps every model of ours in the engine's folder, none beside the
    // program: the second recogniser must still be found there.
    QTemporaryDir app;
    const QDir root(app.path());
    QVERIFY(root.mkpath("_internal/ppocr/models"));
    const QString dir = root.filePath("_internal/ppocr/models");
    for (const char* name : {"ppocrv5_mobile_rec_infer.onnx", "ppocrv4_rec_second.onnx"})
        touch(QDir(dir).filePath(QLatin1String(name)));
    QCOMPARE(own_models_dir(app.path()), dir);
    // An empty argument means that no file was found for that stage. Both files qualify as "rec",
    // but the one with "infer" in its name ranks first, which leaves the other free to be the
    // second recogniser.
    const OcrEngineConfig c = engine_config_for_models(
        {}, find_model(choose_models_dir(app.path()), "rec"), {}, own_models_dir(app.path()));
    QCOMPARE(c.rec_model, QDir(dir).filePath("ppocrv5_mobile_rec_infer.onnx"));
    QCOMPARE(c.rec2_model, QDir(dir).filePath("ppocrv4_rec_second.onnx"));
}

// ---- set-up ----

namespace {

using fixtures::shipped_models_dir;

// The positions matter: setup_states_data replaces or leaves out entries by index, with the
// detector at 0, the recogniser at 1, its dictionary at 2 and the classifier at 3.
const QStringList SHIPPED{"ppocrv5_mobile_det_infer.onnx", "ppocrv5_mobile_rec_infer.onnx",
                          "ppocrv5_mobile_rec_infer.txt", "ppocr_mobile_cls_infer.onnx"};

// Files of an application folder: "name" a link to the shipped file of that name,
// "name<shipped" a link to another shipped file, "name=text" that content,
// "name~N" the first N bytes of the shipped file of that name.
void lay_out(const QDir& root, const QStringList& files)
{
    const QDir models(shipped_models_dir());
    for (const QString& f : files) {
        // "=" is tested before "~" and "<", so content may contain those characters. The second
        // section call takes everything after the first "=", so further equals signs survive too.
        if (f.contains(QLatin1Char('='))) {
            touch(root.filePath(f.section(QLatin1Char('='), 0, 0)), f.section(QLatin1Char('='), 1).toUtf8());
        } else if (f.contains(QLatin1Char('~'))) {
            const QString name = f.section(QLatin1Char('~'), 0, 0);
            // Only the file name is looked up among the shipped models; the folder part applies to
            // the new file. "models/x.onnx~200000" reads 200000 bytes of the shipped x.onnx and
            // writes them to models/x.onnx below root.
            QFile src(models.filePath(QFileInfo(name).fileName()));
            QVERIFY(src.open(QIODevice::ReadOnly));
            touch(root.filePath(name), src.read(f.section(QLatin1Char('~'), 1).toLongLong()));
        } else {
            // The part before "<" is the new name and the part after it the shipped file. Without
            // a "<" the section call returns the whole string, and the link's own file name serves
            // as the target's name.
            const QString link = root.filePath(f.section(QLatin1Char('<'), 0, 0));
            const QString target = models.filePath(f.contains(QLatin1Char('<')) ? f.section(QLatin1Char('<'), 1)
                                                                                 : QFileInfo(link).fileName());
            QVERIFY2(QFileInfo(target).isFile(), qPrintable(target + " missing: run scripts/deps.sh and build"));
            // Neither a link nor a copy creates missing folders, so the parent has to be made
            // first.
            QVERIFY(root.mkpath(QFileInfo(link).absolutePath()));
#ifdef Q_OS_WIN
            // QFile::link makes a shell shortcut (.lnk) here, which no file reader follows.
            QVERIFY(QFile::copy(target, link));
#else
            QVERIFY(QFile::link(target, link));
#endif
        }
    }
}

// "models" gives "models/ppocrv5_mobile_det_infer.onnx" and so on, in the order of SHIPPED, so the
// same indexes apply to the result.
QStringList shipped_in(const QString& folder)
{
    QStringList out;
    for (const QString& n : SHIPPED)
        out.append(folder + QLatin1Char('/') + n);
    return out;
}

}  // namespace

void TestOcr::engine_config_for_model_files_data()
{
    QTest::addColumn<QString>("det");
    QTest::addColumn<QString>("rec");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QStringList>("expected");  // det, rec, dictionary ("" = beside rec), cls

    QTest::newRow("nothing found: the engine's own models")
        << QString() << QString() << QString()
        << QStringList{"/d/ppocrv5_mobile_det_infer.onnx", "/d/ppocrv5_mobile_rec_infer.onnx", "",
                       "/d/ppocr_mobile_cls_infer.onnx"};
    // Each stage falls back separately: the missing detector comes from /d, while the found
    // recogniser and classifier keep their paths.
    QTest::newRow("found files replace their stage only")
        << QString() << "/m/x_rec.onnx" << "/m/y.cls.pth"
        << QStringList{"/d/ppocrv5_mobile_det_infer.onnx", "/m/x_rec.onnx", "", "/m/y.cls.pth"};
    QTest::newRow("all found") << "/m/a_det.onnx" << "/m/a_rec.onnx" << "/m/a_cls.onnx"
                               << QStringList{"/m/a_det.onnx", "/m/a_rec.onnx", "", "/m/a_cls.onnx"};
}

void TestOcr::engine_config_for_model_files()
{
    QFETCH(QString, det);
    QFETCH(QString, rec);
    QFETCH(QString, cls);
    QFETCH(QStringList, expected);
    // None of these paths has to exist: the configuration is put together from names, and a
    // missing file does not stop it. The last argument is the thread count.
    const OcrEngineConfig c = engine_config_for_models(det, rec, cls, QStringLiteral("/d"), 1);
    // The extra parentheses keep the commas in the braces from being read as separators between
    // the macro's arguments.
    QCOMPARE((QStringList{c.det_model, c.rec_model, c.rec_dictionary, c.cls_model}), expected);
    QCOMPARE(c.threads, 1);
    // The second recogniser comes from the program's own models, which /d does not hold.
    QCOMPARE(c.rec2_model, QString());
}

void TestOcr::second_recogniser_only_when_present()
{
    QTemporaryDir own;
    const QString second = QDir(own.path()).filePath(QStringLiteral("ppocrv4_rec_second.onnx"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. Its
    // presence is all that is looked at here.
    QVERIFY(QFile(second).open(QIODevice::WriteOnly));
    // Another first recogniser found: ours reads second.
    QCOMPARE(engine_config_for_models({}, QStringLiteral("/m/a_rec.onnx"), {}, own.path()).rec2_model, second);
    // Chosen as the first recogniser: no second read by the same model.
    QCOMPARE(engine_config_for_models({}, second, {}, own.path()).rec2_model, QString());
}

void TestOcr::compiled_model_cache_only_where_writable()
{
#ifdef Q_OS_WIN
    QSKIP("the cache folder follows XDG_CACHE_HOME, a Linux setting");
#endif
    // The environment belongs to the whole process, so the value is kept and put back at the end
    // for the tests that follow.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QCOMPARE(engine_config_for_models({}, {}, {}, QStringLiteral("/d")).compiled_cache_dir,
             QDir(cache.path()).filePath(QStringLiteral("velmora/compiled-models")));
    // A cache that cannot be made: none, and the engine compiles as before.
    qputenv("XDG_CACHE_HOME", QDir(cache.path()).filePath(QStringLiteral("file/below")).toUtf8());
    // A plain file now stands where the folder "file" would be needed, so "file/below" cannot be
    // created. It has to be there before the next call tries.
    QVERIFY(QFile(QDir(cache.path()).filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
    QCOMPARE(engine_config_for_models({}, {}, {}, QStringLiteral("/d")).compiled_cache_dir, QString());
    // qgetenv gives an empty array both for an unset variable and for one set to nothing; either
    // way the variable ends up unset.
    if (saved.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

void TestOcr::setup_states_data()
{
    QTest::addColumn<QStringList>("files");  // see lay_out
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("engine_name");
    // Fragments, not whole lines: each is looked for anywhere in the captured text, so timings and
    // temporary paths need not be known.
    QTest::addColumn<QStringList>("console");

    const QStringList all = shipped_in(QStringLiteral("models"));
    QTest::newRow("shipped models")
        << all << "CPU" << true << "PP-OCR"
        << QStringList{"[模型文件] det=", "models/ppocrv5_mobile_det_infer.onnx, rec=", "[成功] 引擎: PP-OCR",
                       "[测试] OCR 正常 (耗时: "};
    QTest::newRow("engine folder inside _internal")
        << shipped_in(QStringLiteral("_internal/ppocr/models")) << "CPU" << true << "PP-OCR"
        << QStringList{"_internal/ppocr/models/ppocrv5_mobile_rec_infer.onnx"};
    QTest::newRow("models under other names")
        << QStringList{"models/a.det.onnx<ppocrv5_mobile_det_infer.onnx", "models/b_rec_mobile.onnx<ppocrv5_mobile_rec_infer.onnx",
                       "models/b_rec_mobile.txt<ppocrv5_mobile_rec_infer.txt", "models/c_cls.onnx<ppocr_mobile_cls_infer.onnx"}
        << "CPU" << true << "PP-OCR" << QStringList{"b_rec_mobile.onnx", "c_cls.onnx"};
    // All models are in place, so the failure can only come from the device name.
    QTest::newRow("runtime not loadable")
        << all << "NO_SUCH_DEVICE" << false << "未安装" << QStringList{"[失败] OCR 引擎库不可用: "};
    QTest::newRow("no models folder: engine defaults missing")
        << QStringList{} << "CPU" << false << "模型缺失" << QStringList{"[模型文件] det=null, rec=null, cls=null",
                                                              "[失败] 模型文件未找到: det: "};
    // Joining the entries before index 2 to those after it leaves out the dictionary alone.
    QTest::newRow("dictionary missing")
        << all.mid(0, 2) + all.mid(3) << "CPU" << false << "模型缺失" << QStringList{"[失败] 模型文件未找到: dictionary: "};
    QTest::newRow("corrupt model")
        << QStringList{"models/ppocrv5_mobile_det_infer.onnx=this is not a model"} + all.mid(1) << "CPU" << false
        << "初始化失败" << QStringList{"[失败] 初始化异常: ", "异常类型: OcrError"};
    // Index 1, the recogniser, is cut to its first 200000 bytes: the file exists and starts like a
    // model, so the check for missing files passes and only loading it fails.
    QTest::newRow("truncated model")
        << all.mid(0, 1) + QStringList{"models/ppocrv5_mobile_rec_infer.onnx~200000"} + all.mid(2) << "CPU" << false
        << "初始化失败" << QStringList{"[失败] 初始化异常: "};
    // The dictionary exists but holds three entries, which do not match the recogniser's output.
    // The count in the message shows that this mismatch, and not a missing file, was found.
    QTest::newRow("dictionary of another model")
        << all.mid(0, 2) + QStringList{"models/ppocrv5_mobile_rec_infer.txt=a\nb\nc\n"} + all.mid(3) << "CPU" << false
        << "初始化失败" << QStringList{"has 3 characters"};
}

void TestOcr::setup_states()
{
    QFETCH(QStringList, files);
    QFETCH(QString, device);
    QFETCH(bool, available);
    QFETCH(QString, engine_name);
    QFETCH(QStringList, console);

    QTemporaryDir app;
    lay_out(QDir(app.path()), files);
    // Set-up must leave the working directory as it was, whether it succeeds or fails; this is
    // compared at the end.
    const QString cwd = QDir::currentPath();
    set_engine_device(device);
    ConsoleCapture capture;
    OcrSetupOutcome out = build_ocr(app.path());
    const QString text = capture.text();
    // The device is a setting outside this object. It is put back before the checks, because a
    // failed check leaves the function at once and the following rows would then run with the
    // wrong device.
    set_engine_device(QStringLiteral("CPU"));

    QCOMPARE(out.available, available);
    // An engine is handed over exactly when set-up reports success, so callers may rely on either
    // of the two.
    QCOMPARE(bool(out.engine), available);
    // Only the start is compared, so a name may carry further detail after it.
    QVERIFY2(out.engine_name.startsWith(engine_name), qPrintable(out.engine_name));
    for (const QString& line : console)
        QVERIFY2(text.contains(line), qPrintable(text));
    const QString banner(60, QLatin1Char('='));
    QVERIFY(text.startsWith(banner + QLatin1Char('\n')));
    QVERIFY(text.endsWith(banner + QLatin1Char('\n')));
    // The trial read is reported only when an engine was built; in every failing row this tag must
    // be absent.
    QCOMPARE(text.contains(QStringLiteral("[测试]")), available);
    QCOMPARE(QDir::currentPath(), cwd);
}

void TestOcr::setup_publishes_state_and_factory()
{
    OcrService ocr;
    QCOMPARE(ocr.engine_name(), QStringLiteral("未初始化"));
    QVERIFY(!ocr.available());
    QVERIFY(!ocr.engine());
    // Before set_up there are no models to build from, so the factory returns null instead of
    // throwing.
    QVERIFY(!ocr.make_engine());

    QTemporaryDir app;
    lay_out(QDir(app.path()), shipped_in(QStringLiteral("models")));
    ocr.set_up(app.path());
    QVERIFY(ocr.available());
    QVERIFY(ocr.engine());
    QVERIFY(ocr.engine_name().startsWith(QLatin1String("PP-OCR")));
    QCOMPARE(ocr.engine()->config().threads, 0);
    // Workers' engines: same models, one inference thread each.
    ocr.set_threads(1);
    const std::unique_ptr<OcrEngine> second = ocr.make_engine();
    // The count is taken when make_engine is called: going back to 0 afterwards leaves the engine
    // just made at 1, as checked below.
    ocr.set_threads(0);
    QVERIFY(second);
    QVERIFY(second.get() != ocr.engine());
    QCOMPARE(second->config().rec_model, ocr.engine()->config().rec_model);
    QCOMPARE(second->config().threads, 1);
    // value(0) gives an empty box when nothing was read, so the comparison fails cleanly instead
    // of reading past the end of the list.
    QCOMPARE(squeezed(second->run(text_image(QSize(500, 120), {QStringLiteral("AB-12")}, 40)).boxes.value(0).text),
             QStringLiteral("AB-12"));
}

// ---- line rebuilding ----

void TestOcr::line_rebuilding_data()
{
    QTest::addColumn<QList<OcrItem>>("items");
    QTest::addColumn<QString>("expected");

    // A box 8 high around the given centre. Only the centre and the text differ between items, and
    // the horizontal position is the same for all, so it cannot affect the result.
    auto item = [](double centre, const QString& text) {
        return OcrItem{{QPointF(0, centre - 4), QPointF(9, centre - 4), QPointF(9, centre + 4), QPointF(0, centre + 4)},
                       text, 0.9};
    };
    QTest::newRow("nothing") << QList<OcrItem>{} << "";
    QTest::newRow("exactly 20 apart: two lines") << QList<OcrItem>{item(100, "A"), item(120, "B")} << "A\nB";
    QTest::newRow("just under 20: one line") << QList<OcrItem>{item(100, "A"), item(119.9, "B")} << "A B";
    // The distance counts in both directions: 81 is 19 from the first item and joins it, 80 is
    // exactly 20 away and starts a new line.
    QTest::newRow("below as well as above") << QList<OcrItem>{item(100, "A"), item(81, "B"), item(80, "C")}
                                            << "A B\nC";
    // C is 15 from B but 30 from A. Lines are measured from their first item, so a slanting row of
    // boxes cannot drag the line further and further down.
    QTest::newRow("reference stays with the first item")
        << QList<OcrItem>{item(0, "A"), item(15, "B"), item(30, "C")} << "A B\nC";
    // Items are neither sorted nor put back into an earlier line: "again" has the same centre as
    // "right", but it follows "top", 50 away, and so opens a third line.
    QTest::newRow("engine order kept within and across lines")
        << QList<OcrItem>{item(50, "right"), item(50, "left"), item(0, "top"), item(50, "again")}
        << "right left\ntop\nagain";
    // If the empty item at 0 were kept it would be the reference, and B at 30 would start a new
    // line. Dropped first, it leaves A at 15 as the reference and B only 15 away.
    QTest::newRow("empty texts dropped before grouping")
        << QList<OcrItem>{item(0, ""), item(15, "A"), item(30, "B")} << "A B";
    QTest::newRow("only empty texts") << QList<OcrItem>{item(0, ""), item(40, "")} << "";
    // Both its points lie at 300, yet the item joins B at 10 and not C at 300, since a box with
    // any other number of corners is placed at 0.
    QTest::newRow("box without four corners counts as centre 0")
        << QList<OcrItem>{OcrItem{{QPointF(0, 300), QPointF(5, 300)}, "A", 1}, item(10, "B"), item(300, "C")}
        << "A B\nC";
}

void TestOcr::line_rebuilding()
{
    QFETCH(QList<OcrItem>, items);
    QFETCH(QString, expected);
    QCOMPARE(extract_text_from_ocr_result(items), expected);
}

void TestOcr::result_to_items()
{
    OcrResult r;
    QVERIFY(ocr_items_from_result(r).isEmpty());
    // The lower box is listed first on purpose: the conversion keeps the engine's order and does
    // not sort by position.
    r.boxes = {box_at(40, QStringLiteral("下")), box_at(10, QStringLiteral("上"))};
    const QList<OcrItem> items = ocr_items_from_result(r);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].text, QStringLiteral("下"));
    QCOMPARE(items[0].box, r.boxes[0].points);
    QCOMPARE(items[1].score, 0.9);
}

// ---- region extraction ----

void TestOcr::punctuation_by_context_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("expected");
    QTest::newRow("brackets around an ideograph") << "设计说明(续)" << "设计说明（续）";
    QTest::newRow("pair of mixed widths") << "墙身大样（一)" << "墙身大样（一）";
    QTest::newRow("space before the bracket goes") << "设计说明 (续)" << "设计说明（续）";
    // What stands inside decides for a closed pair: an ideograph comes before this bracket, but it
    // holds only a digit and stays narrow.
    QTest::newRow("Latin inside stays ASCII") << "1-1剖面(2)" << "1-1剖面(2)";
    QTest::newRow("Latin line") << "Rev. B (2024-05)" << "Rev. B (2024-05)";
    QTest::newRow("wide bracket around digits narrowed") << "DN150（2）" << "DN150(2)";
    // Each pair is judged with everything inside it. The inner one holds a Latin letter too, but
    // its ideograph is enough to make it wide.
    QTest::newRow("nested") << "说明(见(A区))" << "说明（见（A区））";
    QTest::newRow("unpaired after an ideograph") << "结构总说明(二" << "结构总说明（二";
    QTest::newRow("unpaired closing after a digit") << "A-3)" << "A-3)";
    // The character before the colon decides, not the one after it: Latin letters follow in this
    // row and in the next, with opposite results.
    QTest::newRow("colon after an ideograph") << "图号:JS-12a" << "图号：JS-12a";
    QTest::newRow("colon after a letter") << "Ref：ST7-14" << "Ref:ST7-14";
    QTest::newRow("comma between ideographs") << "给水,排水系统图" << "给水，排水系统图";
    QTest::newRow("thousands separator") << "1,200" << "1,200";
    // The dash turns into the numeral, and the brackets around it come out wide, as they do around
    // any ideograph.
    QTest::newRow("dash in brackets is one") << "设计说明(—)" << "设计说明（一）";
    // A single dash needs an ideograph on each side to be read as the numeral. The two rows below
    // keep it, one because it is doubled, the other because a digit follows.
    QTest::newRow("dash between ideographs is one") << "墙身大样—层" << "墙身大样一层";
    QTest::newRow("double dash stays") << "说明——见图" << "说明——见图";
    QTest::newRow("dash before a digit stays") << "暖施—62" << "暖施—62";
    QTest::newRow("nothing to do") << "GS-102-A" << "GS-102-A";
    QTest::newRow("empty") << "" << "";
}

void TestOcr::punctuation_by_context()
{
    QFETCH(QString, read);
    QFETCH(QString, expected);
    // The leading colons are needed: inside the class the bare name means this test slot, which
    // hides the function being tested.
    QCOMPARE(::punctuation_by_context(read), expected);
}

void TestOcr::pdf_region_sources_data()
{
    QTest::addColumn<SelectionRegion>("area");
    QTest::addColumn<bool>("with_engine");
    QTest::addColumn<QList<OcrBox>>("reply");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("whole");  // false: a non-empty start of `expected`
    QTest::addColumn<int>("ocr_calls");

    const QList<OcrBox> ocr{box_at(10, "OCR")};
    // EMBED sits at x 72..~165, baseline 720 (displayed y ~55..72); blanks at 300,400.
    const SelectionRegion embedded = letter_region(60, 40, 200, 90);
    // The right edge at 100 cuts through the word, which runs to about 165, so the row asks for a
    // beginning of "EMBED" and not for all of it.
    const SelectionRegion partly = letter_region(60, 40, 100, 90);
    const SelectionRegion blanks = letter_region(295, 370, 420, 400);
    const SelectionRegion empty_area = letter_region(100, 500, 200, 550);
    QTest::newRow("embedded text never goes to OCR") << embedded << true << ocr << "EMBED" << true << 0;
    QTest::newRow("part of the embedded text is still embedded") << partly << true << ocr << "EMBED" << false << 0;
    QTest::newRow("whitespace-only text goes to OCR") << blanks << true << ocr << "OCR" << true << 1;
    QTest::newRow("no text goes to OCR") << empty_area << true << ocr << "OCR" << true << 1;
    QTest::newRow("no engine: empty text") << empty_area << false << ocr << "" << true << 0;
    QTest::newRow("embedded text without engine") << embedded << false << ocr << "EMBED" << true << 0;
    // The boxes are 30 apart and so form two lines. The blank between two ideographs goes, the one
    // between a letter and a digit stays.
    QTest::newRow("OCR lines rebuilt and Chinese spaces removed")
        << empty_area << true << QList<OcrBox>{box_at(10, "图 纸"), box_at(40, "A 1")} << "图纸\nA 1" << true << 1;
    QTest::newRow("reversed corners are ordered") << letter_region(200, 90, 60, 40) << true << ocr << "EMBED" << true << 0;
}

void TestOcr::pdf_region_sources()
{
    QFETCH(SelectionRegion, area);
    QFETCH(bool, with_engine);
    QFETCH(QList<OcrBox>, reply);
    QFETCH(QString, expected);
    QFETCH(bool, whole);
    QFETCH(int, ocr_calls);

    QTemporaryDir dir;
    // The second string consists of blanks: the page has text there, but none that can be seen,
    // and this must still count as nothing to read.
    const QString pdf = raw_pdf(dir, "doc.pdf", {RawPage{612, 792, 0, text_at(72, 720, "EMBED") + text_at(300, 380, "      ")}});
    FakeEngine engine;
    engine.reply = reply;
    const QStringList texts = extract_region_texts(pdf, {area}, 0, {}, with_engine ? &engine : nullptr);
    if (whole) {
        QCOMPARE(texts, QStringList{expected});
    } else {
        // Which glyphs count as inside is the PDF library's choice.
        QCOMPARE(texts.size(), 1);
        QVERIFY2(!texts[0].isEmpty() && expected.startsWith(texts[0]), qPrintable(texts[0]));
    }
    QCOMPARE(engine.crops.size(), ocr_calls);
    if (ocr_calls) {
        // Only the region's rectangle, at zoom 4.
        const QRectF r(QPointF(area.x_ratio * 612, area.y_ratio * 792), QPointF(area.x2_ratio * 612, area.y2_ratio * 792));
        QVERIFY(qAbs(engine.crops[0].width() - r.width() * 4) <= 2);
        QVERIFY(qAbs(engine.crops[0].height() - r.height() * 4) <= 2);
    }
}

void TestOcr::pdf_page_beyond_end_reads_first_page()
{
    QTemporaryDir dir;
    const QString pdf = raw_pdf(dir, "two.pdf", {RawPage{612, 792, 0, text_at(72, 720, "FIRST")},
                                                 RawPage{612, 792, 0, text_at(72, 720, "SECOND")}});
    // Notes which page the rotation is asked for, so that the test can tell the requested page
    // from the one really read.
    QList<int> asked;
    const PageRotationLookup rotation = [&](int page) {
        asked.append(page);
        return 0;
    };
    const SelectionRegion r = letter_region(60, 40, 250, 90);
    QCOMPARE(extract_region_texts(pdf, {r}, 1, rotation, nullptr), QStringList{"SECOND"});
    // Pages count from 0, so 2 is the first number past the end of this document.
    QCOMPARE(extract_region_texts(pdf, {r}, 2, rotation, nullptr), QStringList{"FIRST"});
    QCOMPARE(extract_region_texts(pdf, {r}, 7, rotation, nullptr), QStringList{"FIRST"});
    // For a PDF the rotation is asked for the page that is read: 2 and 7 both became 0 before the
    // lookup. For images it is the requested number, see image_frames.
    QCOMPARE(asked, (QList<int>{1, 0, 0}));
}

void TestOcr::pdf_user_rotation_is_applied()
{
    // Text near the top left of an upright page; a quarter turn clockwise takes it
    // to the top right of an 792 x 612 landscape page.
    QTemporaryDir dir;
    const QString pdf = raw_pdf(dir, "turn.pdf", {RawPage{612, 792, 0, text_at(72, 720, "EMBED")}});
    // A quarter turn clockwise takes the point (x, y) to (792 - y, x). The word at x 72 to 165 and
    // y 55 to 72 therefore moves to x 720 to 737 and y 72 to 165, inside this area.
    const SelectionRegion top_right = region(700.0 / 792, 50.0 / 612, 760.0 / 792, 220.0 / 612);
    const SelectionRegion top_left = letter_region(60, 40, 200, 90);
    FakeEngine engine;
    // With no boxes in the reply, a region without embedded text comes back empty, so each list
    // below shows just where the embedded word is found.
    engine.reply = {};
    QCOMPARE(extract_region_texts(pdf, {top_right, top_left}, 0, [](int) { return 90; }, &engine),
             (QStringList{"EMBED", ""}));
    // Without a turn the same two areas swap their results, which shows that areas are measured on
    // the page as displayed.
    QCOMPARE(extract_region_texts(pdf, {top_right, top_left}, 0, [](int) { return 0; }, &engine),
             (QStringList{"", "EMBED"}));
    // A page stored turned is turned further by the user's rotation: 90 + 270 = upright.
    const QString stored = raw_pdf(dir, "stored.pdf", {RawPage{612, 792, 90, text_at(72, 720, "EMBED")}});
    QCOMPARE(extract_region_texts(stored, {top_left}, 0, [](int) { return 270; }, &engine), QStringList{"EMBED"});
}

void TestOcr::pdf_failures()
{
    QTemporaryDir dir;
    const QString pdf = raw_pdf(dir, "doc.pdf", {RawPage{612, 792, 0, text_at(72, 720, "EMBED")}});
    FakeEngine engine;
    // The first region below has no embedded text, so it reaches the engine and fails. The second
    // is answered from the PDF without calling the engine.
    engine.fail = true;
    {
        // An engine failure empties that region only.
        QCOMPARE(extract_region_texts(pdf, {letter_region(100, 500, 200, 550), letter_region(60, 40, 200, 90)}, 0, {},
                                      &engine),
                 (QStringList{"", "EMBED"}));
    }
    {
        ConsoleCapture console;
        const QString broken = write_file(dir, "broken.pdf", "not a pdf at all");
        // When the document cannot be opened the list is empty, not filled with one blank per
        // region; callers can tell this from a region without text.
        QCOMPARE(extract_region_texts(broken, {letter_region(60, 40, 200, 90)}, 0, {}, &engine), QStringList{});
        QCOMPARE(extract_region_texts(dir.filePath("absent.pdf"), {letter_region(60, 40, 200, 90)}, 0, {}, &engine),
                 QStringList{});
        // The output ends with a line break, which would otherwise add an empty last entry to the
        // count.
        const QStringList lines = console.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("提取文字失败: ")));
        QVERIFY(lines[1].startsWith(QStringLiteral("提取文字失败: ")));
    }
}

OcrBox scored_box(double y, const QString& text, double score)
{
    OcrBox b = box_at(y, text);
    b.score = score;
    return b;
}

void TestOcr::region_scores_data()
{
    QTest::addColumn<QString>("file");  // "pdf" or "png"
    QTest::addColumn<SelectionRegion>("area");
    QTest::addColumn<bool>("with_engine");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<QList<OcrBox>>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("score");

    const SelectionRegion embedded = letter_region(60, 40, 200, 90);
    const SelectionRegion empty_area = letter_region(100, 500, 200, 550);
    const QList<OcrBox> two{scored_box(10, "A", 0.9), scored_box(40, "B", 0.6)};
    // Text taken from the PDF scores 1.0; the two boxes in the reply play no part, as the engine
    // is not asked.
    QTest::newRow("embedded text is sure") << "pdf" << embedded << true << false << two << "EMBED" << 1.0;
    QTest::newRow("OCR: the least sure line") << "pdf" << empty_area << true << false << two << "A\nB" << 0.6;
    // The blank line's 0.1 is left out of the minimum, so the result is 0.8 and the blank leaves
    // no empty line in the text.
    QTest::newRow("a blank line does not count")
        << "pdf" << empty_area << true << false << QList<OcrBox>{scored_box(10, " ", 0.1), scored_box(40, "B", 0.8)}
        << "B" << 0.8;
    // Zero covers several cases alike: nothing found, a failed engine and no engine at all. The
    // score does not tell them apart.
    QTest::newRow("OCR found nothing") << "pdf" << empty_area << true << false << QList<OcrBox>{} << "" << 0.0;
    QTest::newRow("engine failure") << "pdf" << empty_area << true << true << two << "" << 0.0;
    QTest::newRow("no engine") << "pdf" << empty_area << false << false << two << "" << 0.0;
    QTest::newRow("image") << "png" << region(0, 0, 1, 1) << true << false << two << "A\nB" << 0.6;
    QTest::newRow("image without engine") << "png" << region(0, 0, 1, 1) << false << false << two << "" << 0.0;
}

void TestOcr::region_scores()
{
    QFETCH(QString, file);
    QFETCH(SelectionRegion, area);
    QFETCH(bool, with_engine);
    QFETCH(bool, fail);
    QFETCH(QList<OcrBox>, reply);
    QFETCH(QString, text);
    QFETCH(double, score);

    QTemporaryDir dir;
    // The PDF is written in any case; rows for "png" then point path at a picture instead.
    QString path = raw_pdf(dir, "doc.pdf", {RawPage{612, 792, 0, text_at(72, 720, "EMBED")}});
    if (file == QLatin1String("png")) {
        QImage img(60, 40, QImage::Format_RGB888);
        img.fill(Qt::white);
        path = dir.filePath("doc.png");
        QVERIFY(img.save(path));
    }
    FakeEngine engine;
    engine.reply = reply;
    engine.fail = fail;
    // The same area is passed twice, so both lists must hold one entry per region, and the second
    // read must not be affected by the first.
    const RegionReading read = read_regions(path, {area, area}, 0, {}, with_engine ? &engine : nullptr);
    QCOMPARE(read.texts, (QStringList{text, text}));
    QCOMPARE(read.scores, (QList<double>{score, score}));
    // This reports on the file, not on the recognition: it stays None even in the rows where the
    // engine throws or is absent.
    QCOMPARE(read.failure, ReadFailure::None);
}

void TestOcr::image_regions()
{
    // Left half red, right half blue, 201 pixels wide: ratio 0.5 truncates to 100.
    QImage img(201, 100, QImage::Format_RGB888);
    img.fill(Qt::red);
    // Columns 0 to 99 stay red and 100 to 200 become blue, so one column of error at the cut shows
    // up as a red pixel.
    QPainter(&img).fillRect(QRect(100, 0, 101, 100), Qt::blue);
    QTemporaryDir dir;
    // The extension is in capitals, so the choice between image and PDF must not depend on case.
    const QString path = dir.filePath(QStringLiteral("sheet.PNG"));
    QVERIFY(img.save(path, "PNG"));

    FakeEngine engine;
    // In turn: the right upper quarter, an area without width, and an area given from its lower
    // right corner to its middle.
    const QList<SelectionRegion> regions{region(0.5, 0.0, 1.0, 0.5), region(0.2, 0.2, 0.2, 0.9),
                                         region(0.9, 0.9, 0.5, 0.5)};
    QCOMPARE(extract_region_texts(path, regions, 0, {}, &engine), (QStringList{"OCR", "", "OCR"}));
    QCOMPARE(engine.crops.size(), 2);  // the zero-width region is not read
    // 201 x 0.5 = 100.5 is cut to 100, which leaves 201 - 100 = 101 columns; 100 x 0.5 gives 50
    // rows.
    QCOMPARE(engine.crops[0].size(), QSize(101, 50));
    QCOMPARE(engine.crops[0].pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(engine.crops[1].size(), QSize(80, 40));  // 100..180 x 50..90 after ordering

    // A quarter turn clockwise: the blue half ends up at the bottom.
    engine.crops.clear();
    QList<int> asked;
    // The turned picture is 100 wide and 201 high. 201 x 0.75 = 150.75 is cut to 150, so the
    // lowest 51 rows are read, all of them blue.
    QCOMPARE(extract_region_texts(path, {region(0.0, 0.75, 1.0, 1.0)}, 0, [&](int p) { asked << p; return 90; },
                                  &engine),
             QStringList{"OCR"});
    QCOMPARE(asked, QList<int>{0});
    QCOMPARE(engine.crops[0].size(), QSize(100, 51));  // rows 150..200 of 201
    QCOMPARE(engine.crops[0].pixelColor(50, 25), QColor(Qt::blue));

    // Without an engine every image region is empty.
    QCOMPARE(extract_region_texts(path, regions, 0, {}, nullptr), (QStringList{"", "", ""}));
}

void TestOcr::image_frames_data()
{
    QTest::addColumn<int>("page_num");
    QTest::addColumn<QColor>("seen");
    QTest::newRow("second frame") << 1 << QColor(Qt::green);
    // As with PDF pages, a number past the end falls back to the first one.
    QTest::newRow("beyond the last frame: first") << 5 << QColor(Qt::red);
}

void TestOcr::image_frames()
{
    QFETCH(int, page_num);
    QFETCH(QColor, seen);
    SKIP_WITHOUT_QT_TIFF();
    QImage red(40, 30, QImage::Format_RGB888), green(40, 30, QImage::Format_RGB888);
    red.fill(Qt::red);
    green.fill(Qt::green);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tif"));
    fixtures::make_multiframe_tiff(path, {red, green});
    FakeEngine engine;
    QList<int> asked;
    // The returned texts are not needed: the colour of the crop tells which frame was read.
    extract_region_texts(path, {region(0, 0, 1, 1)}, page_num, [&](int p) { asked << p; return 0; }, &engine);
    QCOMPARE(engine.crops.size(), 1);
    QCOMPARE(engine.crops[0].pixelColor(5, 5), seen);
    // The rotation is looked up for the page asked for, not the frame read.
    QCOMPARE(asked, QList<int>{page_num});
}

void TestOcr::image_failure()
{
    QTemporaryDir dir;
    // The name says picture, so the file takes the image path, where decoding it then fails.
    const QString path = write_file(dir, "fake.jpg", "no picture here");
    FakeEngine engine;
    ConsoleCapture console;
    // An unreadable picture gives an empty list like an unreadable PDF, but the message on the
    // console is a different one.
    QCOMPARE(extract_region_texts(path, {region(0, 0, 1, 1)}, 0, {}, &engine), QStringList{});
    QVERIFY2(console.text().startsWith(QStringLiteral("处理图片失败: ")), qPrintable(console.text()));
}

// ---- the real engine ----

namespace {

// Centre of a box's corners.
QPointF centre_of(const OcrBox& b)
{
    QPointF s(0, 0);
    for (const QPointF& p : b.points)
        s += p;
    // The divisor is at least 1, so a box without corners gives (0, 0) instead of dividing by
    // zero.
    return s / qreal(std::max<qsizetype>(1, b.points.size()));
}

// Joins the boxes in the order the engine returned them, so comparing the result also checks the
// reading order.
QString all_text(const OcrResult& r)
{
    QStringList t;
    for (const OcrBox& b : r.boxes)
        t.append(b.text);
    return t.join(QLatin1Char('\n'));
}

// Peak resident memory of the process so far, in MiB; -1 where unknown.
double peak_rss_mib()
{
#ifdef Q_OS_LINUX
    // The kernel's VmHWM line holds the highest resident size in kB, for example "VmHWM:  204800
    // kB", which gives 200. This mark never falls during normal running, so the difference of two
    // calls shows only growth beyond the earlier peak, not memory used within it.
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
#endif
    return -1;
}

// A table cell as users crop it: ruling on every side, a little of the
// neighbouring cells' ruling at the edges, the text inside.
QImage ruled_cell(const QSize& size, const QStringList& lines, int pixel_size, QList<QRect>* rects = nullptr)
{
    // Passing no lines yields a plain white picture to draw on.
    QImage img = text_image(size, {}, pixel_size);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 4));
    p.drawRect(QRect(6, 6, size.width() - 12, size.height() - 12));
    p.drawLine(0, size.height() / 2, 5, size.height() / 2);  // a neighbour's ruling cut by the crop
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixel_size);
    p.setFont(font);
    const QFontMetrics fm(font);
    // Divides the height evenly: two lines in a cell 200 high give a step of 66, with the lines
    // centred near 66 and 132. Without lines the loop does not run, and a cell with nothing but
    // ruling remains.
    const int step = size.height() / (lines.size() + 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRect tight = fm.tightBoundingRect(lines[i]);
        // drawText takes the baseline, so half the height of the ink is added to bring the middle
        // of the characters to the wanted height.
        const QPoint origin(pixel_size, int(step * (i + 1) + tight.height() / 2));
        p.drawText(origin, lines[i]);
        if (rects)
            rects->append(tight.translated(origin));
    }
    return img;
}

}  // namespace

void TestOcr::initTestCase()
{
    // One engine serves all tests that read through engine_, so the shipped models must be present
    // when this test program starts.
    engine_ = std::make_unique<OcrEngine>(default_engine_config(shipped_models_dir()));
}

void TestOcr::cleanupTestCase()
{
    engine_.reset();
}

void TestOcr::engine_reads_scans_of_other_producers_data()
{
    // Cut from sheets that cairo or reportlab drew, poppler rendered and a scan simulation
    // blurred, toned and JPEG-compressed; the PDFs hold the JPEG at the scan's own
    // resolution (img2pdf). Each read wrong before its fix; tests/fixtures/scans/README.md.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QRectF>("region");  // fractions of the page
    QTest::addColumn<QString>("expected");
    // Each rectangle is given by its upper left and lower right corners;
    // engine_reads_scans_of_other_producers copies its edges into a region.
    QTest::newRow("blank after an abbreviation point")
        << "point_blank_300dpi.pdf" << QRectF(QPointF(0.24351, 0.35188), QPointF(0.76065, 0.65428)) << "Rev. F";
    QTest::newRow("full-width brackets around Chinese")
        << "fullwidth_brackets_300dpi.pdf" << QRectF(QPointF(0.13282, 0.36082), QPointF(0.86886, 0.64185))
        << "设计说明（三）";
    // The detector cuts the line at the bracket's own white; the two boxes are joined.
    QTest::newRow("a line cut in two before a full-width bracket")
        << "spaced_bracket_300dpi.pdf" << QRectF(QPointF(0.14386, 0.25187), QPointF(0.85804, 0.75088))
        << "楼梯详图（续）\n幕施-15";
    QTest::newRow("red seal over a date") << "seal_over_date.jpg"
                                          << QRectF(QPointF(0.12638, 0.3251), QPointF(0.87639, 0.68118)) << "2020.07";
    QTest::newRow("two lines, a red seal over the second, 150 dpi")
        << "two_lines_under_seal_150dpi.pdf" << QRectF(QPointF(0.08678, 0.26814), QPointF(0.91682, 0.73741))
        << "二至三层吊顶平面图\nP-205";
    QTest::newRow("light face, read again by the second recogniser")
        << "thin_strokes_numeral.jpg" << QRectF(QPointF(0.1277, 0.35285), QPointF(0.87641, 0.64909)) << "十层板配筋图";
    QTest::newRow("a thin 一 the detector leaves outside the line")
        << "numeral_one_at_line_start.jpg" << QRectF(QPointF(0.11875, 0.22449), QPointF(0.88486, 0.78149))
        << "一层通风平面图\nPL3661";
    // A second look with only the darkest ink takes the stamp out.
    QTest::newRow("a grey stamp's ring and words over a code")
        << "grey_stamp_over_code_300dpi.pdf" << QRectF(QPointF(0.13888, 0.25482), QPointF(0.86535, 0.75315))
        << "建施-75";
    QTest::newRow("a stamp's words running on from a code, 200 dpi")
        << "stamp_words_beside_code_200dpi.pdf" << QRectF(QPointF(0.16372, 0.25388), QPointF(0.84063, 0.75333))
        << "墙身大样图\nS-302";
    // That look reads 喷洒 as 喷酒 a little surer than the first did; both recognisers had
    // read 喷洒 there, and their word stands against one. The sheet lies upside down.
    QTest::newRow("a line two recognisers read alike, against a surer misread")
        << "look_alike_upside_down_300dpi.pdf" << QRectF(QPointF(0.195569, 0.245069), QPointF(0.822194, 0.735151))
        << "消防喷洒\n平面图";
    // That look drops the light hyphen; the first read, which had it, stays.
    QTest::newRow("a hyphen beside a red seal") << "hyphen_beside_red_seal.png"
                                                << QRectF(QPointF(0.10356, 0.25377), QPointF(0.89895, 0.75448))
                                                << "WS-089";
    // Sure first reads that left out a thin mark or a faint last character: the look with
    // only the darkest ink adds it and is taken.
    QTest::newRow("a hyphen left out at 0.999") << "hyphen_sure_300dpi.pdf"
                                                << QRectF(QPointF(0.14362, 0.25194), QPointF(0.85802, 0.75291))
                                                << "建施-45";
    QTest::newRow("a faint last character at the cell's edge")
        << "last_char_200dpi.pdf" << QRectF(QPointF(0.14355, 0.25360), QPointF(0.85771, 0.75427))
        << "说明：本图须与建施-03配合使用";
    // Clean lines the direction model took for upside down: read turned they gave "0f1-51"
    // (the page was even turned 180°) and "QS-3C".
    QTest::newRow("a serif code on a bilevel scan, a rule above")
        << "serif_code_on_rule.png" << QRectF(QPointF(0.14413, 0.25175), QPointF(0.86130, 0.75259)) << "JG-140";
    QTest::newRow("a code ending in a small c") << "lower_case_c_150dpi.pdf"
                                                << QRectF(QPointF(0.15002, 0.26029), QPointF(0.86212, 0.75707))
                                                << "QS-3c";
}

void TestOcr::engine_keeps_a_line_the_second_look_loses()
{
    // A light grey title over a bold code, under a red stamp: the look with only the
    // darkest ink reads the code alone, surer than the first read. The name must not
    // come out as the code alone and sure; the title line comes back, with its doubt.
    SelectionRegion r;
    // Corners as fractions of the page, as in the table of scans above.
    r.x_ratio = 0.14594, r.y_ratio = 0.25104, r.x2_ratio = 0.85775, r.y2_ratio = 0.75290;
    const QString path = QStringLiteral(VELMORA_FIXTURES_DIR "/scans/light_line_over_bold_150dpi.pdf");
    const RegionReading read = read_regions(path, {r}, 0, nullptr, engine_.get());
    QCOMPARE(read.failure, ReadFailure::None);
    // value(0) gives an empty string if no text came back, so the count below fails instead of the
    // access.
    const QStringList lines = read.texts.value(0).split(u'\n');
    // Two lines must come back, but only the wording of the code is checked: the light title may
    // be read with errors.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1], QStringLiteral("ME4841"));
    // A region scores as its least sure line does, so the doubtful title holds the value down
    // however sure the code is.
    QVERIFY2(read.scores.value(0) < 0.9, qPrintable(QString::number(read.scores.value(0))));
}

void TestOcr::engine_reads_scans_of_other_producers()
{
    QFETCH(QString, file);
    QFETCH(QRectF, region);
    QFETCH(QString, expected);
#ifdef Q_OS_WIN
    // Under the runtime's Windows build (here under Wine) the second recogniser reads that
    // line otherwise: no two models agree, and the surer 喷酒 is taken as before. The rule
    // itself is kept_read_of_two_looks.
    if (file == QLatin1String("look_alike_upside_down_300dpi.pdf"))
        QSKIP("a look-alike the second recogniser reads otherwise with this runtime build");
#endif
    SelectionRegion r;
    // For QRectF, right() and bottom() are the true edges, without the one-pixel offset of QRect,
    // so fractions pass through unchanged.
    r.x_ratio = region.left(), r.y_ratio = region.top(), r.x2_ratio = region.right(), r.y2_ratio = region.bottom();
    const QString path = QStringLiteral(VELMORA_FIXTURES_DIR "/scans/") + file;
    // Checked separately, so that a missing sample is not mistaken for a reading error.
    QVERIFY(QFileInfo::exists(path));
    const RegionReading read = read_regions(path, {r}, 0, nullptr, engine_.get());
    QCOMPARE(read.failure, ReadFailure::None);
    // The list must hold this one text exactly: blanks, full-width marks and line breaks count
    // here, as squeezed is not applied.
    QCOMPARE(read.texts, QStringList{expected});
}

void TestOcr::engine_reads_known_line_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixel_size");
    // Zoom-4 crops of drawing text, and 96 dpi screen text.
    QTest::newRow("Chinese") << QStringLiteral("一层平面布置图") << 56;
    QTest::newRow("Latin") << QStringLiteral("Ground Floor Plan") << 56;
    QTest::newRow("digits and marks") << QStringLiteral("GS-102-A 2024.05") << 56;
    QTest::newRow("mixed") << QStringLiteral("图号：JS-03-012") << 48;
    QTest::newRow("screen size Chinese") << QStringLiteral("墙身大样图") << 14;
    QTest::newRow("screen size number") << QStringLiteral("A-101") << 13;
}

void TestOcr::engine_reads_known_line()
{
    QFETCH(QString, text);
    QFETCH(int, pixel_size);
    QList<QRect> rects;
    // The lambda is called on the spot, because the font needs its pixel size set before the
    // metrics are made from it.
    const QFontMetrics fm([&] {
        QFont f(QStringLiteral("Noto Sans CJK SC"));
        f.setPixelSize(pixel_size);
        return f;
    }());
    // Matches text_image: one text height of margin left and right, and the baseline two down. At
    // 56 pixels the picture is 168 high with the baseline at 112.
    const QSize size(fm.horizontalAdvance(text) + 2 * pixel_size, pixel_size * 3);
    const OcrResult r = engine_->run(text_image(size, {text}, pixel_size, &rects));
    QCOMPARE(r.boxes.size(), 1);
    const OcrBox& b = r.boxes[0];
    QCOMPARE(squeezed(b.text), squeezed(text));
    QVERIFY2(b.score > 0.8 && b.score <= 1.0, qPrintable(QString::number(b.score)));
    // Detection and recognition must have taken measurable time; the direction step may report
    // zero.
    QVERIFY(r.det_s > 0 && r.rec_s > 0 && r.cls_s >= 0);

    // The box: four corners clockwise from top-left, around the ink, in input pixels.
    QCOMPARE(b.points.size(), 4);
    // These comparisons pin down the order of the corners: 0 and 1 along the top, 2 and 3 back
    // along the bottom. Code that builds a rectangle from corners 0 and 2 depends on it.
    QVERIFY(b.points[0].x() < b.points[1].x() && b.points[1].y() < b.points[2].y());
    QVERIFY(b.points[3].x() < b.points[2].x() && b.points[0].y() < b.points[3].y());
    const QRectF got = QRectF(b.points[0], b.points[2]);
    const QRectF ink = QRectF(rects[0]);
    // The tolerance grows with the text: 22.4 pixels at 56, 5.2 at 13, and never less than 4.
    const double tol = std::max(4.0, pixel_size * 0.4);
    // The box is held from both sides: it must cover the ink less half the tolerance, and stay
    // within the ink plus all of it. At 56 pixels that is 11.2 inwards and 22.4 outwards.
    QVERIFY2(got.contains(ink.adjusted(tol / 2, tol / 2, -tol / 2, -tol / 2))
                 && ink.adjusted(-tol, -tol, tol, tol).contains(got),
             qPrintable(QStringLiteral("box %1,%2 %3x%4 ink %5,%6 %7x%8")
                            .arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())
                            .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
    // Corners may reach the edges of the picture but not pass them, even where the box is wider
    // than the ink.
    for (const QPointF& p : b.points)
        QVERIFY(p.x() >= 0 && p.y() >= 0 && p.x() <= size.width() && p.y() <= size.height());
}

void TestOcr::engine_two_line_cell_in_ruling()
{
    // Both lines of a two-line cell, in reading order, and none of the ruling.
    const QStringList lines{QStringLiteral("给排水设计说明"), QStringLiteral("及主要设备表")};
    QList<QRect> rects;
    const OcrResult r = engine_->run(ruled_cell(QSize(560, 200), lines, 44, &rects));
    // An exact match also shows that no piece of the ruling was read as a character, such as 一 or
    // a vertical bar.
    QCOMPARE(all_text(r), lines.join(QLatin1Char('\n')));
    // Ties each box to its own line: the first centre lies above the lower edge of the first
    // line's ink, the second below the upper edge of the second's.
    QVERIFY(centre_of(r.boxes[0]).y() < rects[0].bottom() && centre_of(r.boxes[1]).y() > rects[1].top());

    // A one-line cell drawn tight: ruling touches the crop's edges on every side.
    const OcrResult one = engine_->run(ruled_cell(QSize(420, 90), {QStringLiteral("消防喷洒平面图")}, 40));
    QCOMPARE(all_text(one), QStringLiteral("消防喷洒平面图"));
}

void TestOcr::compiled_cache_follows_the_model_file()
{
    // Compiled models are loaded from the cache without the model file being read: a model
    // replaced in place (an update of the models) must be compiled anew, not served stale.
    QTemporaryDir models, cache;
    const QDir shipped(shipped_models_dir());
    // The models are copied into a folder of the test's own, because two of the files are replaced
    // further down.
    for (const QString& f : shipped.entryList(QDir::Files))
        QVERIFY(QFile::copy(shipped.filePath(f), models.filePath(f)));
    OcrEngineConfig config = default_engine_config(models.path());
    // Set by hand so that the test starts from an empty cache and does not touch the user's own.
    config.compiled_cache_dir = cache.path();
    const QImage cell = ruled_cell(QSize(420, 90), {QStringLiteral("建施-101")}, 40);

    // The engine is a temporary and is gone after this statement, so the next one can only profit
    // from what was left on disk.
    const QString first = all_text(OcrEngine(config).run(cell));
    QCOMPARE(first, QStringLiteral("建施-101"));
    QVERIFY(!QDir(cache.path()).entryList(QDir::Files).isEmpty());
    // The second start finds a filled cache and must read the same as the first.
    QCOMPARE(all_text(OcrEngine(config).run(cell)), first);

    // The first recogniser replaced by the second, whose character list is another length:
    // the old compiled model would not match it and the engine would refuse to start.
    for (const QString& suffix : {QStringLiteral(".onnx"), QStringLiteral(".txt")}) {
        // A recogniser and its dictionary share folder and base name and differ in the extension,
        // so both have to be exchanged together.
        const QString from = QFileInfo(config.rec2_model).path() + u'/' + QFileInfo(config.rec2_model).completeBaseName() + suffix;
        const QString to = QFileInfo(config.rec_model).path() + u'/' + QFileInfo(config.rec_model).completeBaseName() + suffix;
        // QFile::copy does not overwrite, so the old file has to go first.
        QVERIFY(QFile::remove(to));
        QVERIFY(QFile::copy(from, to));
    }
    // The configuration still names the same paths; only the content behind them has changed. Both
    // recognisers read this text alike, so the expected result stays the same.
    QCOMPARE(all_text(OcrEngine(config).run(cell)), first);
}

void TestOcr::engine_turns_upside_down_crop()
{
    const QStringList lines{QStringLiteral("图纸名称：一层平面布置图"), QStringLiteral("图号：JS-03-012")};
    QList<QRect> rects;
    const QSize size(760, 260);
    const QImage upright = text_image(size, lines, 48, &rects);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.png"));
    // Mirroring in both directions is a half turn, not a mirror image: the characters stay
    // readable once turned back.
    QVERIFY(upright.mirrored(true, true).save(path));
    // Uses the overload that takes a path, so loading the file is covered as well.
    const OcrResult r = engine_->run(path);
    QCOMPARE(r.boxes.size(), 2);
    // Read in the turned crop's own order: its first line is at the bottom of the input.
    QCOMPARE(squeezed(r.boxes[0].text), squeezed(lines[0]));
    QCOMPARE(squeezed(r.boxes[1].text), squeezed(lines[1]));
    const QPointF c = centre_of(r.boxes[0]);
    // Under a half turn the point (x, y) moves to (760 - x, 260 - y). Boxes are reported in the
    // picture as it was given, although the lines are read in turned order. QRectF is used because
    // QRect's centre is rounded to whole pixels.
    const QPointF want(size.width() - QRectF(rects[0]).center().x(), size.height() - QRectF(rects[0]).center().y());
    QVERIFY2(qAbs(c.x() - want.x()) < 20 && qAbs(c.y() - want.y()) < 10,
             qPrintable(QStringLiteral("%1,%2 vs %3,%4").arg(c.x()).arg(c.y()).arg(want.x()).arg(want.y())));
}

void TestOcr::engine_nothing_to_read_data()
{
    QTest::addColumn<QImage>("image");
    QImage white(200, 50, QImage::Format_RGB888);
    white.fill(Qt::white);
    QImage dot(1, 1, QImage::Format_RGB888);
    dot.fill(Qt::black);
    // One pixel wide and 4000 high: scaling it to a usable width or height gives an extreme size
    // the engine has to cope with.
    QImage grey_line(1, 4000, QImage::Format_Grayscale8);
    grey_line.fill(0);
    QImage specks(300, 120, QImage::Format_RGB888);
    specks.fill(Qt::white);
    // Spreads 40 black pixels by fixed steps, so each run sees the same picture: speck 9 lands at
    // 333 % 300 = 33 and 477 % 120 = 117.
    for (int i = 0; i < 40; ++i)
        specks.setPixelColor((i * 37) % 300, (i * 53) % 120, Qt::black);
    QTest::newRow("white 200 x 50") << white;
    QTest::newRow("1 x 1") << dot;
    QTest::newRow("1 x 4000 grey") << grey_line;
    QTest::newRow("scan specks") << specks;
    QTest::newRow("empty cell in ruling") << ruled_cell(QSize(400, 120), {}, 40);
    // A null image has no pixels at all; it must give an empty result, not an exception.
    QTest::newRow("null image") << QImage();
}

void TestOcr::engine_nothing_to_read()
{
    QFETCH(QImage, image);
    const OcrResult r = engine_->run(image);
    QVERIFY2(r.empty(), qPrintable(all_text(r)));
}

void TestOcr::engine_huge_crop_bounded_memory()
{
    // A region drawn over a whole A0 sheet at zoom 4: 13,000 x 9,000 pixels.
    QImage sheet(13000, 9000, QImage::Format_RGB888);
    sheet.fill(Qt::white);
    {
        // The inner block ends the painter before the sheet is handed on, so that drawing is
        // finished by then.
        QPainter p(&sheet);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(600);
        p.setFont(font);
        p.drawText(QPoint(1000, 4000), QStringLiteral("总平面图"));
    }
    // Taken after the sheet is drawn, so its own memory is already part of the peak and only what
    // the engine adds is measured.
    const double before = peak_rss_mib();
    const OcrResult r = engine_->run(sheet);
    const double grown = peak_rss_mib() - before;
    QCOMPARE(all_text(r), QStringLiteral("总平面图"));
    // The sheet itself holds 335 MiB; the engine works on a reduced copy and the line crops.
    if (before >= 0)
        QVERIFY2(grown < 250, qPrintable(QStringLiteral("peak grew by %1 MiB").arg(grown)));
}

void TestOcr::red_ink_removal()
{
    // Paper, black ink, red seal ink, black ink under the seal, blue ink.
    const QList<QColor> in{QColor(245, 243, 240), QColor(20, 20, 25), QColor(215, 60, 55), QColor(75, 25, 25),
                           QColor(30, 40, 150)};
    // One pixel per colour, so each can be looked up by its place in the list.
    QImage img(in.size(), 1, QImage::Format_RGB888);
    for (qsizetype i = 0; i < in.size(); ++i)
        img.setPixelColor(int(i), 0, in[i]);
    const QImage out = without_red_ink(img);
    QCOMPARE(out.pixelColor(0, 0), in[0]);
    QCOMPARE(out.pixelColor(1, 0), in[1]);
    // The seal colour starts at a lightness of (215 + 55) / 2 = 135 and has to rise to nearly that
    // of paper.
    QVERIFY2(out.pixelColor(2, 0).lightness() > 230, qPrintable(out.pixelColor(2, 0).name()));
    // Black under the seal starts at (75 + 25) / 2 = 50 and must stay dark, or text crossed by a
    // seal would vanish with it.
    QVERIFY2(out.pixelColor(3, 0).lightness() < 120, qPrintable(out.pixelColor(3, 0).name()));
    // Blue must come back unchanged: strong colour alone does not make an ink red.
    QCOMPARE(out.pixelColor(4, 0), in[4]);

    // Grey and black-and-white images come back as they are.
    QImage grey = text_image(QSize(120, 40), {QStringLiteral("A1")}, 20).convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(without_red_ink(grey), grey);
    // One bit per pixel, so this also shows that the format is kept and not widened to colour.
    const QImage mono = grey.convertToFormat(QImage::Format_Mono);
    QCOMPARE(without_red_ink(mono), mono);
}

void TestOcr::darkest_ink_only_data()
{
    // A cell of paper with a block of text ink over a fifth of it and a stamp's stroke
    // of lighter ink over another fifth.
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("ink");
    QTest::addColumn<int>("stamp");
    QTest::addColumn<bool>("looked_at");
    QTest::newRow("black text, grey stamp") << 235 << 30 << 165 << true;
    QTest::newRow("faint text, fainter stamp") << 240 << 120 << 200 << true;
    // The text is only 35 levels darker than the paper, too little to separate the inks, so no
    // picture is expected.
    QTest::newRow("no ink to tell from paper") << 235 << 200 << 220 << false;
    QTest::newRow("dark paper") << 120 << 10 << 60 << false;
}

void TestOcr::darkest_ink_only()
{
    QFETCH(int, paper);
    QFETCH(int, ink);
    QFETCH(int, stamp);
    QFETCH(bool, looked_at);
    QImage img(100, 10, QImage::Format_RGB888);
    img.fill(QColor(paper, paper, paper));
    // Columns 0 to 19 hold the text ink and 50 to 69 the stamp; the rest is paper. The checks
    // below sample the middle of these parts: 5 for text, 55 for stamp, 35 for paper.
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            img.setPixelColor(x, y, QColor(ink, ink, ink));
            img.setPixelColor(50 + x, y, QColor(stamp, stamp, stamp));
        }
    }
    const QImage out = ::darkest_ink_only(img);
    // A null image means that there is nothing to gain from a second look; the remaining checks
    // need a picture and are skipped.
    QCOMPARE(out.isNull(), !looked_at);
    if (!looked_at)
        return;
    QCOMPARE(out.size(), img.size());
    // The text stays ink: nearer black than paper.
    QVERIFY2(qGray(out.pixel(5, 5)) < (ink + 255) / 2, qPrintable(QString::number(qGray(out.pixel(5, 5)))));
    // The stamp must become pure white, the same as the paper next to it, so that no trace of its
    // outline remains.
    QCOMPARE(qGray(out.pixel(55, 5)), 255);
    QCOMPARE(qGray(out.pixel(35, 5)), 255);
}

namespace {

// A read of lines given as (text, score, top, bottom), each 100 pixels wide.
OcrResult read_of(const QList<std::tuple<QString, double, double, double>>& lines)
{
    // Top and bottom are the only positions that vary, since the cases below are about lines lying
    // above, below or across each other.
    OcrResult r;
    for (const auto& [text, score, top, bottom] : lines) {
        OcrBox b;
        b.text = text;
        b.score = score;
        b.points = {QPointF(0, top), QPointF(100, top), QPointF(100, bottom), QPointF(0, bottom)};
        r.boxes.append(b);
    }
    return r;
}

// Writes a read as "text@score" joined by bars, so one string compares wording, scores and order.
// The number is printed in short form: 0.9 and not 0.900.
QString lines_of(const OcrResult& r)
{
    QStringList out;
    for (const OcrBox& b : r.boxes)
        out.append(QStringLiteral("%1@%2").arg(b.text).arg(b.score));
    return out.join(u'|');
}

}  // namespace

// Checks the choice between two reads of one crop without any engine. Each case gives both reads
// and the lines that must remain; a kept line carries the score it had in its own read.
void TestOcr::kept_read_of_two_looks()
{
    using L = std::tuple<QString, double, double, double>;
    struct Case {
        const char* name;
        QList<L> first, again;
        QString kept;  // lines as text@score, top to bottom as returned
        // Given to every line of the read in question as the score of two recognisers that agree.
        // Cases that leave it out keep 0, which stands for no agreement.
        double first_agreed = 0, again_agreed = 0;  // of every line of that read
    };
    // The cases mark out the limits. An added hyphen wins at 0.988 against 0.999 but not at 0.8,
    // and an added dot does not win at 0.9. A surer read wins with other letters, 0.97 against
    // 0.9, but not if it only loses a hyphen. Agreement of two counts for the first read: 0.990
    // holds against 0.954, while 0.95 gives way to 0.97. A line of the first read that the second
    // lacks at that height is put back in its place.
    const QList<Case> cases = {
        {"adds a thin hyphen, though less sure", {{"建施45", 0.999, 0, 30}}, {{"建施-45", 0.988, 0, 30}}, "建施-45@0.988"},
        {"adds a faint 二 at the start", {{"至三层", 0.979, 0, 30}}, {{"二至三层", 0.9, 0, 30}}, "二至三层@0.9"},
        {"adds only a dot, as a speck reads", {{"C-109", 0.95, 0, 30}}, {{"C-1.09", 0.9, 0, 30}}, "C-109@0.95"},
        {"adds, but unsure", {{"建施45", 0.95, 0, 30}}, {{"建施-45", 0.8, 0, 30}}, "建施45@0.95"},
        {"surer, only a hyphen lost", {{"WS-089", 0.95, 0, 30}}, {{"WS089", 0.99, 0, 30}}, "WS-089@0.95"},
        {"surer, other letters", {{"墙身太样图", 0.9, 0, 30}}, {{"墙身大样图", 0.97, 0, 30}}, "墙身大样图@0.97"},
        // Read alike by both recognisers: sure as the two together, against one surer read;
        // the second look's own agreement does not make it surer.
        {"read alike by two, a surer look-alike", {{"消防喷洒", 0.904, 0, 30}}, {{"消防喷酒", 0.954, 0, 30}},
            "消防喷洒@0.904", 0.990},
        {"read alike by two, the other read surer still", {{"墙身太样图", 0.9, 0, 30}}, {{"墙身大样图", 0.97, 0, 30}},
            "墙身大样图@0.97", 0.95},
        {"the second look read alike by two", {{"一层通风平面图", 0.981, 0, 30}}, {{"层通风平而图", 0.896, 0, 30}},
            "一层通风平面图@0.981", 0, 0.984},
        {"a line cut in two is not more seen", {{"设计说明（三）", 0.991, 0, 30}},
            {{"设计说明", 1.0, 0, 30}, {"（三）", 0.897, 0, 30}}, "设计说明（三）@0.991"},
        {"surer, a blank gone", {{"GP -268-D", 0.963, 0, 30}}, {{"GP-268-D", 0.999, 0, 30}}, "GP-268-D@0.999"},
        {"a blank is not more seen", {{"A-101", 0.99, 0, 30}}, {{"A -101", 0.95, 0, 30}}, "A-101@0.99"},
        {"nothing read the second time", {{"A-101", 0.9, 0, 30}}, {}, "A-101@0.9"},
        {"nothing read the first time", {}, {{"A-101", 0.9, 0, 30}}, "A-101@0.9"},
        {"a light line lost above a bold code comes back",
            {{"十层照明平面图", 0.848, 0, 33}, {"ME4841", 0.998, 34, 56}}, {{"ME4841", 0.997, 30, 58}},
            "十层照明平面图@0.848|ME4841@0.997"},
        {"a lost line comes back below", {{"楼梯详图", 0.99, 0, 30}, {"总施-54", 0.8, 32, 60}},
            {{"楼梯详图", 0.995, 0, 30}}, "楼梯详图@0.995|总施-54@0.8"},
        // An upside-down crop is read bottom up: the lost line goes back in that order.
        {"upside down, the lost line in its order", {{"平面图", 0.8, 50, 80}, {"室外综合管网", 0.99, 0, 40}},
            {{"平面图", 0.95, 50, 80}}, "平面图@0.95|室外综合管网@0.99"},
    };
    for (const Case& c : cases) {
        OcrResult first = read_of(c.first), again = read_of(c.again);
        // The score is set on the boxes here because read_of does not fill it in.
        for (OcrBox& b : first.boxes)
            b.agreed_score = c.first_agreed;
        for (OcrBox& b : again.boxes)
            b.agreed_score = c.again_agreed;
        // Four different values, so the sums below cannot come out right by mixing up the fields.
        first.det_s = 1, first.rec_s = 2, again.det_s = 10, again.rec_s = 20;
        const OcrResult kept = kept_read(first, again);
        QVERIFY2(lines_of(kept) == c.kept, qPrintable(QStringLiteral("%1: %2").arg(c.name, lines_of(kept))));
        // The times of both looks are added, 1 + 10 and 2 + 20, whichever read is kept: the work
        // was done in either case.
        QVERIFY2(kept.det_s == 11 && kept.rec_s == 22, c.name);
    }
}

void TestOcr::engine_reads_through_red_seal()
{
    // A cell whose text lies partly under a red seal with text of its own.
    const QString text = QStringLiteral("建施-05 墙身大样图");
    QImage cell = ruled_cell(QSize(640, 150), {text}, 44);
    {
        QPainter p(&cell);
        p.setRenderHint(QPainter::Antialiasing);
        // Multiplying acts like ink on ink: white paper takes on the red, while black characters
        // stay black under it. Normal painting would cover the text.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        const QColor red(220, 40, 45);
        p.setPen(QPen(red, 6));
        // Centred at (420, 75) with radii of 110 and 70, the ring spans x 310 to 530 and nearly
        // the full height of the cell, and so crosses its ruling-to-ruling text area.
        p.drawEllipse(QPointF(420, 75), 110, 70);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(26);
        p.setFont(font);
        p.drawText(QRect(330, 30, 180, 40), Qt::AlignCenter, QStringLiteral("审图专用章"));
        p.drawText(QRect(330, 85, 180, 40), Qt::AlignCenter, QStringLiteral("出图章"));
    }
    const OcrResult r = engine_->run(cell);
    QCOMPARE(squeezed(all_text(r)), squeezed(text));

    // The same cell read without taking the red out keeps the seal's text.
    OcrEngineConfig c = engine_->config();
    // Changes a copy of the configuration and builds a second engine from it; the shared one keeps
    // removing red.
    c.remove_red_ink = false;
    OcrEngine plain(c);
    const QString seen = all_text(plain.run(cell));
    // Any disturbance counts, since the exact misreading cannot be foretold: a character of the
    // seal, or a result that differs from the text.
    QVERIFY2(seen.contains(QStringLiteral("审")) || seen.contains(QStringLiteral("章"))
                 || squeezed(seen) != squeezed(text),
             qPrintable(seen));
}

void TestOcr::ocr_round_trip_on_scanned_pdf()
{
    // A page holding only a 300 dpi picture of a Chinese title line and a drawing number.
    const QImage scan = text_image(QSize(1400, 400), {QStringLiteral("图纸名称：一层平面布置图"), QStringLiteral("GS-102-A")}, 50);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("scan.pdf"));
    // 1400 x 72 / 300 = 336 points wide and 96 high, so the picture lies on the page at 300 dots
    // per inch. With no text in the PDF, both regions have to go through OCR.
    fixtures::make_image_pdf(pdf, scan, QSizeF(scan.width() * 72.0 / 300, scan.height() * 72.0 / 300));
    // The baselines are at 100 and 250 of 400 pixels. The first region ends at 160 and the second
    // runs from there to 300, so each holds one line.
    const QList<SelectionRegion> regions{region(0.0, 0.0, 1.0, 0.4), region(0.0, 0.4, 0.5, 0.75)};
    const QStringList texts = extract_region_texts(pdf, regions, 0, {}, engine_.get());
    QCOMPARE(texts.size(), 2);
    // The Chinese line comes back without spaces between ideographs.
    QCOMPARE(texts[0], QStringLiteral("图纸名称：一层平面布置图"));
    QCOMPARE(texts[1], QStringLiteral("GS-102-A"));
}

// Unlike the GUI-less main, this one creates a GUI application object, which drawing text with
// QFont and QPainter requires.
QTEST_MAIN(TestOcr)
#include "test_ocr.moc"
