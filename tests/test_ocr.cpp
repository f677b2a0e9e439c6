#include "base/console.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "ocr/ocr_setup.h"
#include "ocr/region_text.h"
#include "support/fixtures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <filesystem>

Q_DECLARE_METATYPE(SelectionRegion)
Q_DECLARE_METATYPE(OcrItem)
Q_DECLARE_METATYPE(OcrBox)

namespace {

// Everything written to the console while alive, with the debug console switched on.
class ConsoleCapture {
public:
    ConsoleCapture()
        : file_(std::tmpfile())
        , debug_(DEBUG_CONSOLE)
    {
        set_console_stream(file_);
        DEBUG_CONSOLE = true;
    }
    ~ConsoleCapture()
    {
        set_console_stream(stdout);
        DEBUG_CONSOLE = debug_;
        std::fclose(file_);
    }
    QString text() const
    {
        std::fflush(file_);
        std::rewind(file_);
        QByteArray all;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            all.append(buf, qsizetype(n));
        return QString::fromUtf8(all);
    }

private:
    std::FILE* file_;
    bool debug_;
};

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
    double width = 612;
    double height = 792;
    int rotate = 0;
    QByteArray content;
};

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
    return "BT /F1 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + " " + QByteArray::number(y)
        + " Td (" + text + ") Tj ET\n";
}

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
    return region(x1 / 612, y1 / 792, x2 / 612, y2 / 792);
}

OcrBox box_at(double y, const QString& text)
{
    return OcrBox{{QPointF(0, y - 5), QPointF(50, y - 5), QPointF(50, y + 5), QPointF(0, y + 5)}, text, 0.9};
}

// Stands in for the engine: keeps what it is given and answers as told.
class FakeEngine : public OcrEngine {
public:
    using OcrEngine::run;
    OcrResult run(const QImage& image) override
    {
        crops.append(image);
        if (fail)
            throw OcrError("engine failure");
        OcrResult r;
        r.boxes = reply;
        return r;
    }
    QList<QImage> crops;
    QList<OcrBox> reply{box_at(10, QStringLiteral("OCR"))};
    bool fail = false;
};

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
    int y = pixel_size * 2;
    for (const QString& line : lines) {
        const QPoint origin(pixel_size, y);
        p.drawText(origin, line);
        if (rects)
            rects->append(fm.tightBoundingRect(line).translated(origin));
        y += pixel_size * 3;
    }
    return img;
}

QString squeezed(QString s)
{
    s.remove(QLatin1Char(' '));
    return s;
}

}  // namespace

class TestOcr : public QObject {
    Q_OBJECT

private slots:
    void find_model_choice_data();
    void find_model_choice();
    void find_model_takes_first_listed_classifier();
    void find_model_without_folder();
    void models_folder_choice_data();
    void models_folder_choice();

    void engine_config_for_model_files_data();
    void engine_config_for_model_files();
    void setup_states_data();
    void setup_states();
    void setup_publishes_state_and_factory();

    void line_rebuilding_data();
    void line_rebuilding();
    void result_to_items();

    void pdf_region_sources_data();
    void pdf_region_sources();
    void pdf_page_beyond_end_reads_first_page();
    void pdf_user_rotation_is_applied();
    void pdf_failures();
    void image_regions();
    void image_frames_data();
    void image_frames();
    void image_failure();

    void engine_boxes_in_input_pixels();
    void engine_turns_upside_down_image();
    void engine_reads_small_screen_text();
    void ocr_round_trip_on_scanned_pdf();
};

// ---- model choice ----

void TestOcr::find_model_choice_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");  // empty: none

    QTest::newRow("two infer det -> name order")
        << QStringList{"z_det_infer.onnx", "a_det_infer.onnx"} << "det" << "a_det_infer.onnx";
    QTest::newRow("infer ranks before mobile")
        << QStringList{"a_det_mobile.onnx", "z_det_infer.onnx"} << "det" << "z_det_infer.onnx";
    QTest::newRow("mobile before server")
        << QStringList{"a_det_server.onnx", "b_det_mobile.onnx"} << "det" << "b_det_mobile.onnx";
    QTest::newRow("infer wins even with server in the name")
        << QStringList{"a_det_mobile.onnx", "b_det_server_infer.onnx"} << "det" << "b_det_server_infer.onnx";
    QTest::newRow("rank tests are case-sensitive")
        << QStringList{"a_rec_Mobile.onnx", "b_rec_mobile.onnx"} << "rec" << "b_rec_mobile.onnx";
    QTest::newRow("unranked by ordinal name")
        << QStringList{"b_rec.pth", "a_rec.pth", "B_rec.pth"} << "rec" << "B_rec.pth";
    QTest::newRow("capital extension ignored") << QStringList{"m_det.ONNX"} << "det" << "";
    QTest::newRow("_DET is not a candidate") << QStringList{"m_DET.onnx"} << "det" << "";
    QTest::newRow(".DET is a candidate") << QStringList{"m.DET.onnx"} << "det" << "m.DET.onnx";
    QTest::newRow("other stage's file not taken") << QStringList{"m_rec.onnx", "n_cls.onnx"} << "det" << "";
    QTest::newRow("other extensions ignored") << QStringList{"m_det.onnx.txt", "m_det.bin"} << "det" << "";
    QTest::newRow(".traineddata accepted")
        << QStringList{"chi_rec.traineddata", "readme.txt"} << "rec" << "chi_rec.traineddata";
}

void TestOcr::find_model_choice()
{
    QFETCH(QStringList, files);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString& f : files)
        touch(dir.filePath(f));
    const QString got = find_model(dir.path(), prefix);
    if (expected.isEmpty())
        QVERIFY2(got.isNull(), qPrintable(got));
    else
        QCOMPARE(got, QDir(dir.path()).filePath(expected));
}

void TestOcr::find_model_takes_first_listed_classifier()
{
    QTemporaryDir dir;
    const QStringList names{"m_cls_server.onnx", "a_cls_mobile.onnx", "z_cls_infer.onnx", "k.cls.pth", "x_det.onnx"};
    for (const QString& n : names)
        touch(dir.filePath(n));
    // The order the file system lists them in, whatever the names.
    QString first;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString())) {
        const QString n = QString::fromStdString(entry.path().filename().string());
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
    ConsoleCapture console;
    QVERIFY(find_model(missing, QStringLiteral("det")).isNull());
    QVERIFY(console.text().contains(QStringLiteral("[模型查找] 目录不存在: ") + missing));
}

void TestOcr::models_folder_choice_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected_dir");
    QTest::addColumn<QString>("expected_det");

    QTest::newRow("engine folder searched alone, even empty")
        << QStringList{"_internal/tesseract/models/", "models/a_det.onnx"} << "_internal/tesseract/models" << "";
    QTest::newRow("engine folder used")
        << QStringList{"_internal/tesseract/models/e_det.onnx", "models/a_det.onnx"} << "_internal/tesseract/models"
        << "_internal/tesseract/models/e_det.onnx";
    QTest::newRow("models beside the program") << QStringList{"models/a_det.onnx"} << "models" << "models/a_det.onnx";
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

// ---- set-up ----

void TestOcr::engine_config_for_model_files_data()
{
    QTest::addColumn<QString>("det");
    QTest::addColumn<QString>("rec");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("rec_languages");
    QTest::addColumn<QString>("rec_datapath");
    QTest::addColumn<QString>("cls_language");
    QTest::addColumn<QStringList>("console");

    const QString sys = system_tessdata_dir();
    QTest::newRow("nothing found: defaults")
        << QString() << QString() << QString() << "chi_sim+eng" << sys << "osd" << QStringList{};
    QTest::newRow("unusable formats: defaults and a line each")
        << "/m/a_det.onnx" << "/m/a_rec.pth" << "/m/a_cls.onnx" << "chi_sim+eng" << sys << "osd"
        << QStringList{"[模型] det: 版面分析不需要模型文件, 已忽略 /m/a_det.onnx",
                       "[模型] rec: 本引擎无法运行 /m/a_rec.pth, 使用默认识别数据 chi_sim+eng",
                       "[模型] cls: 本引擎无法运行 /m/a_cls.onnx, 使用默认方向数据 osd"};
    QTest::newRow("language data from the file name")
        << QString() << "/m/x_rec.traineddata" << "/n/y.cls.traineddata" << "x_rec" << "/m" << "y.cls"
        << QStringList{};
    QTest::newRow("a + in the name cannot be a language")
        << QString() << "/m/a+b_rec.traineddata" << QString() << "chi_sim+eng" << sys << "osd"
        << QStringList{"[模型] rec: 本引擎无法运行 /m/a+b_rec.traineddata"};
}

void TestOcr::engine_config_for_model_files()
{
    QFETCH(QString, det);
    QFETCH(QString, rec);
    QFETCH(QString, cls);
    QFETCH(QString, rec_languages);
    QFETCH(QString, rec_datapath);
    QFETCH(QString, cls_language);
    QFETCH(QStringList, console);
    ConsoleCapture capture;
    const OcrEngineConfig c = engine_config_for_models(det, rec, cls);
    QCOMPARE(c.rec_languages, rec_languages);
    QCOMPARE(c.rec_datapath, rec_datapath);
    QCOMPARE(c.cls_language, cls_language);
    const QString out = capture.text();
    for (const QString& line : console)
        QVERIFY2(out.contains(line), qPrintable(out));
    if (console.isEmpty())
        QVERIFY2(out.isEmpty(), qPrintable(out));
}

void TestOcr::setup_states_data()
{
    QTest::addColumn<QStringList>("files");  // "name" empty file, "name->target" link, "name=text" content
    QTest::addColumn<bool>("empty_system_data");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("engine_name");
    QTest::addColumn<QString>("rec_languages");
    QTest::addColumn<QStringList>("console");

    const QString sys = system_tessdata_dir();
    QTest::newRow("defaults") << QStringList{} << false << true << "Tesseract" << "chi_sim+eng"
                              << QStringList{"[模型文件] det=null, rec=null, cls=null", "[成功] 引擎: Tesseract",
                                             "[测试] OCR 正常 (耗时: "};
    QTest::newRow("unusable onnx model: default used")
        << QStringList{"models/ch_rec_infer.onnx"} << false << true << "Tesseract" << "chi_sim+eng"
        << QStringList{"rec: 本引擎无法运行", "[成功] 引擎: Tesseract"};
    QTest::newRow("found language and orientation data")
        << QStringList{"models/en_rec.traineddata->" + sys + "/eng.traineddata",
                       "models/o.cls.traineddata->" + sys + "/osd.traineddata"}
        << false << true << "Tesseract" << "en_rec" << QStringList{"rec=", "en_rec.traineddata"};
    QTest::newRow("found data file vanished: missing model")
        << QStringList{"models/gone_rec.traineddata->/nonexistent/gone.traineddata"} << false << false << "模型缺失"
        << QString() << QStringList{"[失败] 模型文件未找到: "};
    QTest::newRow("no system data: missing model")
        << QStringList{} << true << false << "模型缺失" << QString() << QStringList{"chi_sim.traineddata"};
    QTest::newRow("unreadable data: initialisation failure")
        << QStringList{"models/bad_rec.traineddata=not language data"} << false << false << "初始化失败" << QString()
        << QStringList{"[失败] 初始化异常: "};
}

void TestOcr::setup_states()
{
    QFETCH(QStringList, files);
    QFETCH(bool, empty_system_data);
    QFETCH(bool, available);
    QFETCH(QString, engine_name);
    QFETCH(QString, rec_languages);
    QFETCH(QStringList, console);

    QTemporaryDir app;
    const QDir root(app.path());
    for (const QString& f : files) {
        if (f.contains(QLatin1String("->"))) {
            const QString link = root.filePath(f.section(QLatin1String("->"), 0, 0));
            QVERIFY(root.mkpath(QFileInfo(link).absolutePath()));
            QVERIFY(QFile::link(f.section(QLatin1String("->"), 1), link));
        } else if (f.contains(QLatin1Char('='))) {
            touch(root.filePath(f.section(QLatin1Char('='), 0, 0)), f.section(QLatin1Char('='), 1).toUtf8());
        } else {
            touch(root.filePath(f));
        }
    }
    QTemporaryDir empty_data;
    const QByteArray old_prefix = qgetenv("TESSDATA_PREFIX");
    if (empty_system_data)
        qputenv("TESSDATA_PREFIX", empty_data.path().toLocal8Bit());

    const QString cwd = QDir::currentPath();
    ConsoleCapture capture;
    OcrSetupOutcome out = build_ocr(app.path());
    const QString text = capture.text();
    if (empty_system_data) {
        if (old_prefix.isNull())
            qunsetenv("TESSDATA_PREFIX");
        else
            qputenv("TESSDATA_PREFIX", old_prefix);
    }

    QCOMPARE(out.available, available);
    QCOMPARE(bool(out.engine), available);
    QVERIFY2(out.engine_name.startsWith(engine_name), qPrintable(out.engine_name));
    if (available)
        QCOMPARE(out.config.rec_languages, rec_languages);
    for (const QString& line : console)
        QVERIFY2(text.contains(line), qPrintable(text));
    const QString banner(60, QLatin1Char('='));
    QVERIFY(text.startsWith(banner + QLatin1Char('\n')));
    QVERIFY(text.endsWith(banner + QLatin1Char('\n')));
    QCOMPARE(text.contains(QStringLiteral("[测试]")), available);
    QCOMPARE(QDir::currentPath(), cwd);
}

void TestOcr::setup_publishes_state_and_factory()
{
    QCOMPARE(ENGINE_NAME, QStringLiteral("未初始化"));
    QVERIFY(!OCR_AVAILABLE);
    QVERIFY(!ocr_engine);
    QVERIFY(!make_ocr_engine());

    QTemporaryDir app;
    setup_ocr(app.path());
    QVERIFY(OCR_AVAILABLE);
    QVERIFY(ocr_engine);
    QVERIFY(ENGINE_NAME.startsWith(QLatin1String("Tesseract")));
    const std::unique_ptr<OcrEngine> second = make_ocr_engine();
    QVERIFY(second);
    QVERIFY(second.get() != ocr_engine.get());
    QCOMPARE(second->config().rec_languages, ocr_engine->config().rec_languages);
}

// ---- line rebuilding ----

void TestOcr::line_rebuilding_data()
{
    QTest::addColumn<QList<OcrItem>>("items");
    QTest::addColumn<QString>("expected");

    auto item = [](double centre, const QString& text) {
        return OcrItem{{QPointF(0, centre - 4), QPointF(9, centre - 4), QPointF(9, centre + 4), QPointF(0, centre + 4)},
                       text, 0.9};
    };
    QTest::newRow("nothing") << QList<OcrItem>{} << "";
    QTest::newRow("exactly 20 apart: two lines") << QList<OcrItem>{item(100, "A"), item(120, "B")} << "A\nB";
    QTest::newRow("just under 20: one line") << QList<OcrItem>{item(100, "A"), item(119.9, "B")} << "A B";
    QTest::newRow("below as well as above") << QList<OcrItem>{item(100, "A"), item(81, "B"), item(80, "C")}
                                            << "A B\nC";
    QTest::newRow("reference stays with the first item")
        << QList<OcrItem>{item(0, "A"), item(15, "B"), item(30, "C")} << "A B\nC";
    QTest::newRow("engine order kept within and across lines")
        << QList<OcrItem>{item(50, "right"), item(50, "left"), item(0, "top"), item(50, "again")}
        << "right left\ntop\nagain";
    QTest::newRow("empty texts dropped before grouping")
        << QList<OcrItem>{item(0, ""), item(15, "A"), item(30, "B")} << "A B";
    QTest::newRow("only empty texts") << QList<OcrItem>{item(0, ""), item(40, "")} << "";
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
    r.boxes = {box_at(40, QStringLiteral("下")), box_at(10, QStringLiteral("上"))};
    const QList<OcrItem> items = ocr_items_from_result(r);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].text, QStringLiteral("下"));
    QCOMPARE(items[0].box, r.boxes[0].points);
    QCOMPARE(items[1].score, 0.9);
}

// ---- region extraction ----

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
    const SelectionRegion partly = letter_region(60, 40, 100, 90);
    const SelectionRegion blanks = letter_region(295, 370, 420, 400);
    const SelectionRegion empty_area = letter_region(100, 500, 200, 550);
    QTest::newRow("embedded text never goes to OCR") << embedded << true << ocr << "EMBED" << true << 0;
    QTest::newRow("part of the embedded text is still embedded") << partly << true << ocr << "EMBED" << false << 0;
    QTest::newRow("whitespace-only text goes to OCR") << blanks << true << ocr << "OCR" << true << 1;
    QTest::newRow("no text goes to OCR") << empty_area << true << ocr << "OCR" << true << 1;
    QTest::newRow("no engine: empty text") << empty_area << false << ocr << "" << true << 0;
    QTest::newRow("embedded text without engine") << embedded << false << ocr << "EMBED" << true << 0;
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
    QList<int> asked;
    const PageRotationLookup rotation = [&](int page) {
        asked.append(page);
        return 0;
    };
    const SelectionRegion r = letter_region(60, 40, 250, 90);
    QCOMPARE(extract_region_texts(pdf, {r}, 1, rotation, nullptr), QStringList{"SECOND"});
    QCOMPARE(extract_region_texts(pdf, {r}, 2, rotation, nullptr), QStringList{"FIRST"});
    QCOMPARE(extract_region_texts(pdf, {r}, 7, rotation, nullptr), QStringList{"FIRST"});
    QCOMPARE(asked, (QList<int>{1, 0, 0}));
}

void TestOcr::pdf_user_rotation_is_applied()
{
    // Text near the top left of an upright page; a quarter turn clockwise takes it
    // to the top right of an 792 x 612 landscape page.
    QTemporaryDir dir;
    const QString pdf = raw_pdf(dir, "turn.pdf", {RawPage{612, 792, 0, text_at(72, 720, "EMBED")}});
    const SelectionRegion top_right = region(700.0 / 792, 50.0 / 612, 760.0 / 792, 220.0 / 612);
    const SelectionRegion top_left = letter_region(60, 40, 200, 90);
    FakeEngine engine;
    engine.reply = {};
    QCOMPARE(extract_region_texts(pdf, {top_right, top_left}, 0, [](int) { return 90; }, &engine),
             (QStringList{"EMBED", ""}));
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
        QCOMPARE(extract_region_texts(broken, {letter_region(60, 40, 200, 90)}, 0, {}, &engine), QStringList{});
        QCOMPARE(extract_region_texts(dir.filePath("absent.pdf"), {letter_region(60, 40, 200, 90)}, 0, {}, &engine),
                 QStringList{});
        const QStringList lines = console.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("提取文字失败: ")));
        QVERIFY(lines[1].startsWith(QStringLiteral("提取文字失败: ")));
    }
}

void TestOcr::image_regions()
{
    // Left half red, right half blue, 201 pixels wide: ratio 0.5 truncates to 100.
    QImage img(201, 100, QImage::Format_RGB888);
    img.fill(Qt::red);
    QPainter(&img).fillRect(QRect(100, 0, 101, 100), Qt::blue);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.PNG"));
    QVERIFY(img.save(path, "PNG"));

    FakeEngine engine;
    const QList<SelectionRegion> regions{region(0.5, 0.0, 1.0, 0.5), region(0.2, 0.2, 0.2, 0.9),
                                         region(0.9, 0.9, 0.5, 0.5)};
    QCOMPARE(extract_region_texts(path, regions, 0, {}, &engine), (QStringList{"OCR", "", "OCR"}));
    QCOMPARE(engine.crops.size(), 2);  // the zero-width region is not read
    QCOMPARE(engine.crops[0].size(), QSize(101, 50));
    QCOMPARE(engine.crops[0].pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(engine.crops[1].size(), QSize(80, 40));  // 100..180 x 50..90 after ordering

    // A quarter turn clockwise: the blue half ends up at the bottom.
    engine.crops.clear();
    QList<int> asked;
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
    QTest::newRow("beyond the last frame: first") << 5 << QColor(Qt::red);
}

void TestOcr::image_frames()
{
    QFETCH(int, page_num);
    QFETCH(QColor, seen);
    QImage red(40, 30, QImage::Format_RGB888), green(40, 30, QImage::Format_RGB888);
    red.fill(Qt::red);
    green.fill(Qt::green);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pages.tif"));
    fixtures::make_multiframe_tiff(path, {red, green});
    FakeEngine engine;
    QList<int> asked;
    extract_region_texts(path, {region(0, 0, 1, 1)}, page_num, [&](int p) { asked << p; return 0; }, &engine);
    QCOMPARE(engine.crops.size(), 1);
    QCOMPARE(engine.crops[0].pixelColor(5, 5), seen);
    // The rotation is looked up for the page asked for, not the frame read.
    QCOMPARE(asked, QList<int>{page_num});
}

void TestOcr::image_failure()
{
    QTemporaryDir dir;
    const QString path = write_file(dir, "fake.jpg", "no picture here");
    FakeEngine engine;
    ConsoleCapture console;
    QCOMPARE(extract_region_texts(path, {region(0, 0, 1, 1)}, 0, {}, &engine), QStringList{});
    QVERIFY2(console.text().startsWith(QStringLiteral("处理图片失败: ")), qPrintable(console.text()));
}

// ---- the real engine (few calls: OCR is slow) ----

void TestOcr::engine_boxes_in_input_pixels()
{
    OcrEngine engine(default_engine_config());
    QList<QRect> rects;
    const QImage img = text_image(QSize(900, 320), {QStringLiteral("AB1234"), QStringLiteral("GS-102-A")}, 56, &rects);
    const OcrResult r = engine.run(img);
    QCOMPARE(r.boxes.size(), 2);
    QCOMPARE(r.boxes[0].text, QStringLiteral("AB1234"));
    QCOMPARE(r.boxes[1].text, QStringLiteral("GS-102-A"));
    for (int i = 0; i < 2; ++i) {
        const OcrBox& b = r.boxes[i];
        QCOMPARE(b.points.size(), 4);
        QVERIFY(b.score > 0.5 && b.score <= 1.0);
        const QRectF got(b.points[0], b.points[2]);
        const QRect want = rects[i];
        const double tol = 10;
        QVERIFY2(qAbs(got.left() - want.left()) < tol && qAbs(got.right() - want.right()) < tol
                     && qAbs(got.top() - want.top()) < tol && qAbs(got.bottom() - want.bottom()) < tol,
                 qPrintable(QStringLiteral("box %1 %2 %3 %4, text at %5 %6 %7 %8")
                                .arg(got.left()).arg(got.top()).arg(got.right()).arg(got.bottom())
                                .arg(want.left()).arg(want.top()).arg(want.right()).arg(want.bottom())));
    }
    QVERIFY(!r.words.isEmpty());
    QCOMPARE(r.words[0].first(), QStringLiteral("AB1234"));
    QVERIFY(r.rec_s > 0 && r.det_s > 0 && r.cls_s >= 0);

    // Nothing to read: an empty result, not a failure.
    QImage white(200, 50, QImage::Format_RGB888);
    white.fill(Qt::white);
    QVERIFY(engine.run(white).empty());
    QVERIFY(engine.run(QImage()).empty());
}

void TestOcr::engine_turns_upside_down_image()
{
    OcrEngine engine(default_engine_config());
    QList<QRect> rects;
    const QStringList lines{QStringLiteral("图纸名称：一层平面布置图"), QStringLiteral("设计单位：华东建筑设计研究院"),
                            QStringLiteral("图号：JS-03-012")};
    const QImage upright = text_image(QSize(1000, 420), lines, 48, &rects);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turned.png"));
    QVERIFY(upright.mirrored(true, true).save(path));
    const OcrResult r = engine.run(path);
    QCOMPARE(r.boxes.size(), 3);
    QVERIFY2(r.boxes[0].text.contains(QStringLiteral("平面布置图")), qPrintable(r.boxes[0].text));
    QVERIFY2(squeezed(r.boxes[2].text).endsWith(QStringLiteral("JS-03-012")), qPrintable(r.boxes[2].text));
    // The box is in the pixels of the turned input: the last line is now at the top.
    const QRectF got(r.boxes[2].points[0], r.boxes[2].points[2]);
    const QRect want(QPoint(1000 - 1 - rects[2].right(), 420 - 1 - rects[2].bottom()), rects[2].size());
    QVERIFY2(qAbs(got.top() - want.top()) < 10 && qAbs(got.left() - want.left()) < 10,
             qPrintable(QStringLiteral("%1,%2 vs %3,%4").arg(got.left()).arg(got.top()).arg(want.left()).arg(want.top())));
}

void TestOcr::engine_reads_small_screen_text()
{
    // Text as a 96 dpi screen shows it: enlarged before reading, not shrunk like zoom-4 crops.
    OcrEngine engine(default_engine_config());
    const QImage img = text_image(QSize(300, 80), {QStringLiteral("GS-102-A")}, 14);
    const OcrResult r = engine.run(img);
    QCOMPARE(r.boxes.size(), 1);
    QCOMPARE(r.boxes[0].text, QStringLiteral("GS-102-A"));
    QVERIFY(r.boxes[0].points[2].x() <= 300 && r.boxes[0].points[2].y() <= 80);
}

void TestOcr::ocr_round_trip_on_scanned_pdf()
{
    // A page holding only a 300 dpi picture of a Chinese title line and a drawing number.
    const QImage scan = text_image(QSize(1400, 400), {QStringLiteral("图纸名称：一层平面布置图"), QStringLiteral("GS-102-A")}, 50);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("scan.pdf"));
    fixtures::make_image_pdf(pdf, scan, QSizeF(scan.width() * 72.0 / 300, scan.height() * 72.0 / 300));
    const QList<SelectionRegion> regions{region(0.0, 0.0, 1.0, 0.4), region(0.0, 0.4, 0.5, 0.75)};
    OcrEngine engine(default_engine_config());
    const QStringList texts = extract_region_texts(pdf, regions, 0, {}, &engine);
    QCOMPARE(texts.size(), 2);
    // The Chinese line comes back without spaces between ideographs.
    QVERIFY2(texts[0].contains(QStringLiteral("一层平面布置图")), qPrintable(texts[0]));
    QVERIFY2(texts[0].startsWith(QStringLiteral("图纸名称")), qPrintable(texts[0]));
    QCOMPARE(texts[1], QStringLiteral("GS-102-A"));
}

QTEST_MAIN(TestOcr)
#include "test_ocr.moc"
