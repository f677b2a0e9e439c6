// Embedded text of regions on title blocks written by several PDF producers: every
// region gives the text a person reads there, whatever the producer's quirks
// (glyph boxes without width, declared boxes three ems tall, a stored /Rotate).
#include "naming/naming.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "ocr/region_text.h"
#include "support/producer_pdfs.h"
#include "document/page_text.h"
#include "document/pdf_document.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(PageChar)
Q_DECLARE_METATYPE(QList<PageChar>)

namespace {

using Json = nlohmann::ordered_json;

// Answers every crop with "OCR" and counts the crops.
class CountingEngine : public OcrEngine {
public:
    using OcrEngine::run;
    OcrResult run(const QImage&) override
    {
        ++calls;
        OcrResult r;
        r.boxes = {OcrBox{{QPointF(0, 0), QPointF(9, 0), QPointF(9, 9), QPointF(0, 9)}, QStringLiteral("OCR"), 0.9}};
        return r;
    }
    int calls = 0;
};

SelectionRegion region_of(const QRectF& r, QSizeF page)
{
    SelectionRegion s;
    s.x_ratio = r.left() / page.width();
    s.y_ratio = r.top() / page.height();
    s.x2_ratio = r.right() / page.width();
    s.y2_ratio = r.bottom() / page.height();
    return s;
}

// The rectangle `r` of a page of `size` after the page is turned clockwise by `degrees`.
QRectF turned(const QRectF& r, QSizeF size, int degrees)
{
    const double w = size.width(), h = size.height();
    auto point = [&](QPointF p) {
        switch (degrees) {
        case 90: return QPointF(h - p.y(), p.x());
        case 180: return QPointF(w - p.x(), h - p.y());
        case 270: return QPointF(p.y(), w - p.x());
        default: return p;
        }
    };
    return QRectF(point(r.topLeft()), point(r.bottomRight())).normalized();
}

// A character of `size` points with its origin at (x, y), writing to the right.
PageChar ch(char32_t code, double x, double y, double size = 10, double width = -1)
{
    PageChar c;
    c.code = code;
    c.origin = QPointF(x, y);
    c.size = size;
    c.start = x;
    c.end = x + (width < 0 ? size : width);
    return c;
}

// Characters of `text` side by side from (x, y), each `advance` wide (0: boxes without width).
QList<PageChar> run(const QString& text, double x, double y, double size, double advance, double box_width)
{
    QList<PageChar> out;
    for (char32_t code : text.toUcs4()) {
        out.append(ch(code, x, y, size, box_width));
        x += advance;
    }
    return out;
}

}  // namespace

class TestEmbeddedText : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    Json layout_;
    QMap<QString, QString> files_;   // producer -> PDF
    QMap<QString, QSizeF> pages_;    // producer -> displayed page size
    QMap<QString, Json> regions_;    // producer -> named regions

private slots:
    void initTestCase();
    void producer_regions_data();
    void producer_regions();
    void user_rotation_keeps_reading_order_data();
    void user_rotation_keeps_reading_order();
    void naming_rules_on_chinese_text_data();
    void naming_rules_on_chinese_text();
    void line_rebuilding_data();
    void line_rebuilding();
    void ocr_items_joined_by_one_space_data();
    void ocr_items_joined_by_one_space();
};

void TestEmbeddedText::initTestCase()
{
    QVERIFY(dir_.isValid());
    fixtures::run_text_pdf_script({dir_.path()});
    layout_ = fixtures::read_layout(dir_.path());
    for (const QString& producer : fixtures::script_producers()) {
        const Json& p = layout_["producers"][producer.toStdString()];
        files_[producer] = QString::fromStdString(p["file"].get<std::string>());
        pages_[producer] = QSizeF(p["page"][0].get<double>(), p["page"][1].get<double>());
        regions_[producer] = p["regions"];
    }
    const Json& sheet = layout_["sheet"];
    const QSizeF a4(sheet["page"][0].get<double>(), sheet["page"][1].get<double>());
    files_["qt"] = dir_.filePath("qt.pdf");
    pages_["qt"] = a4;
    regions_["qt"] = sheet["regions"];
    fixtures::draw_items_pdf(files_["qt"], a4, sheet["items"]);
}

void TestEmbeddedText::producer_regions_data()
{
    QTest::addColumn<QString>("producer");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("expected");  // "" : no embedded text, the region goes to OCR

    const QList<std::pair<const char*, QString>> cases = {
        {"two_line", "设备基础详图\nZS-05-27"},
        {"chinese", "给水排水平面图"},
        {"latin", "GS-01A Rev.B"},
        {"prefix_rule", "编号:K-99"},
        {"star_rule", "图号GS01A版"},
        {"fullwidth", "结构说明（续）"},
        {"halfwidth_parens", "基础平面(修改版)"},
        // Two runs drawn apart with no blank between them.
        {"separate_runs", "比例 1:100"},
        // The company line above ends about 8 pt over the region; tall declared boxes reach into it.
        {"number", "结施-12"},
        // Edges through the fourth ideograph: it belongs to the region when its middle does.
        {"cut_before_centre", "给水排"},
        {"cut_after_centre", "给水排水"},
        // Edges through the line's height: 0.35 em above the baseline decides.
        {"top_cut_centre_inside", "给水排水平面图"},
        {"top_cut_centre_outside", ""},
        {"beside", ""},
        {"strokes", ""},
    };
    for (const QString& producer : QStringList{"qt", "reportlab", "cairo", "rotated"})
        for (const auto& [name, expected] : cases)
            QTest::addRow("%s: %s", qPrintable(producer), name) << producer << QString(name) << expected;
}

void TestEmbeddedText::producer_regions()
{
    QFETCH(QString, producer);
    QFETCH(QString, region);
    QFETCH(QString, expected);
    const QRectF rect = fixtures::layout_rect(regions_[producer][region.toStdString()]);
    const PdfDocument doc = PdfDocument::open(files_[producer]);
    QCOMPARE(doc.page_size(0), pages_[producer]);
    QCOMPARE(doc.text_in_rect(0, rect), expected);

    // The extraction shared by the preview, the batch run and velmora-cli: embedded
    // text never goes to OCR; no embedded text always does.
    CountingEngine engine;
    const QStringList texts = extract_region_texts(files_[producer], {region_of(rect, pages_[producer])}, 0, {}, &engine);
    QCOMPARE(texts, QStringList{expected.isEmpty() ? QStringLiteral("OCR") : expected});
    QCOMPARE(engine.calls, expected.isEmpty() ? 1 : 0);
}

void TestEmbeddedText::user_rotation_keeps_reading_order_data()
{
    QTest::addColumn<QString>("producer");
    QTest::addColumn<int>("degrees");
    for (const QString& producer : QStringList{"reportlab", "rotated"})
        for (int degrees : {0, 90, 180, 270})
            QTest::addRow("%s, turned %d", qPrintable(producer), degrees) << producer << degrees;
}

void TestEmbeddedText::user_rotation_keeps_reading_order()
{
    // The user's pending quarter turns: the regions drawn on the turned page read the
    // same lines in the same order, spaces included.
    QFETCH(QString, producer);
    QFETCH(int, degrees);
    const QSizeF page = pages_[producer];
    const QSizeF shown = degrees % 180 ? page.transposed() : page;
    QList<SelectionRegion> regions;
    for (const char* name : {"two_line", "separate_runs", "latin"})
        regions.append(region_of(turned(fixtures::layout_rect(regions_[producer][name]), page, degrees), shown));
    const QStringList texts = extract_region_texts(files_[producer], regions, 0, [&](int) { return degrees; }, nullptr);
    QCOMPARE(texts, (QStringList{"设备基础详图\nZS-05-27", "比例 1:100", "GS-01A Rev.B"}));
}

void TestEmbeddedText::naming_rules_on_chinese_text_data()
{
    QTest::addColumn<QString>("producer");
    for (const QString& producer : QStringList{"qt", "reportlab", "cairo", "rotated"})
        QTest::newRow(qPrintable(producer)) << producer;
}

void TestEmbeddedText::naming_rules_on_chinese_text()
{
    QFETCH(QString, producer);
    const QSizeF page = pages_[producer];
    auto texts_of = [&](const QStringList& names) {
        QList<SelectionRegion> regions;
        for (const QString& name : names)
            regions.append(region_of(fixtures::layout_rect(regions_[producer][name.toStdString()]), page));
        return extract_region_texts(files_[producer], regions, 0, {}, nullptr);
    };
    NamingOptions options;
    options.feature_on = true;
    options.postprocess = false;
    options.rules = {FeatureRule{QStringLiteral("编号:"), QString()}};
    QCOMPARE(compose_name(texts_of({"prefix_rule"}), options), QStringLiteral("K-99"));
    options.rules = {FeatureRule{QStringLiteral("图*"), QStringLiteral("版")}};
    QCOMPARE(compose_name(texts_of({"star_rule"}), options), QStringLiteral("GS01A"));
    options.rules = {FeatureRule{QStringLiteral("说明"), QString(), true}};
    QCOMPARE(compose_name(texts_of({"fullwidth"}), options), QStringLiteral("说明（续）"));
    // Two regions, plain texts joined: the line break of a two-line cell is no blank run.
    options.feature_on = false;
    options.rules = {FeatureRule{}};
    QCOMPARE(compose_name(texts_of({"number", "separate_runs"}), options), QStringLiteral("结施-12_比例 1_100"));
}

void TestEmbeddedText::line_rebuilding_data()
{
    QTest::addColumn<QList<PageChar>>("chars");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QString>("expected");
    const QRectF all(0, 0, 1000, 1000);
    using L = QList<PageChar>;

    QTest::newRow("content order does not matter")
        << L{ch('B', 106, 100, 10, 6), ch('2', 100, 130), ch('A', 100, 100, 10, 6)} << all << "AB\n2";
    // Boxes without width: the next origin one em on is no gap, however the font is mapped.
    QTest::newRow("ideographs without width, one em apart") << run("设备基础", 100, 100, 12, 12, 0) << all << "设备基础";
    QTest::newRow("latin without width, no blank") << run("K-99", 100, 100, 12, 7, 0) << all << "K-99";
    QTest::newRow("gap after a box without width") << run("比例", 100, 100, 12, 12, 0) + run("1:1", 133, 100, 12, 7, 7)
                                                   << all << "比例 1:1";
    QTest::newRow("gap just under the share") << L{ch('A', 100, 100, 10, 6), ch('B', 106 + 1.4, 100, 10, 6)} << all
                                              << "AB";
    QTest::newRow("gap just over the share") << L{ch('A', 100, 100, 10, 6), ch('B', 106 + 1.6, 100, 10, 6)} << all
                                             << "A B";
    QTest::newRow("a run of blanks is one space")
        << L{ch('A', 100, 100, 10, 6), ch(' ', 106, 100, 10, 3), ch(' ', 109, 100, 10, 3), ch(0x3000, 112, 100, 10, 10),
             ch('B', 122, 100, 10, 6)}
        << all << "A B";
    QTest::newRow("blanks at the ends are dropped")
        << L{ch(' ', 94, 100, 10, 3), ch('A', 100, 100, 10, 6), ch(' ', 106, 100, 10, 3)} << all << "A";
    QTest::newRow("only blanks") << L{ch(' ', 100, 100), ch(' ', 110, 100)} << all << "";
    QTest::newRow("text drawn twice over itself is read once")
        << run("图号", 100, 100, 10, 10, 10) + run("图号", 100.4, 100.2, 10, 10, 10) << all << "图号";
    QTest::newRow("narrow repeated letters stay") << run("ll1", 100, 100, 10, 2.2, 2.2) << all << "ll1";
    QTest::newRow("unmapped glyphs are no text")
        << L{ch(0xfffd, 100, 100), ch('A', 110, 100, 10, 6), ch(0x01, 116, 100, 10, 6), ch(0xd800, 122, 100),
             ch(0x110000, 132, 100)}
        << all << "A";
    QTest::newRow("full-width punctuation kept as mapped")
        << run(QStringLiteral("（续）："), 100, 100, 10, 10, 10) << all << "（续）：";
    // ⽔ (U+2F54) is how some writers map the glyph of 水 (U+6C34); other compatibility forms stay.
    QTest::newRow("radical of a shared glyph read as the ideograph")
        << run(QString::fromUcs4(U"\u2F54\u2FAF\uFA0C\uFF10"), 100, 100, 10, 10, 10) << all
        << QString::fromUcs4(U"\u6C34\u9762\uFA0C\uFF10");
    QTest::newRow("character outside the basic plane") << L{ch(0x20B9F, 100, 100), ch('A', 110, 100, 10, 6)} << all
                                                       << QString::fromUcs4(U"\U00020B9FA");
    // Baselines: a smaller label set 1.5 pt lower is on the line; 0.4 em of the smaller
    // font size is the limit; further down is the next line.
    QTest::newRow("mixed sizes on one line") << L{ch(0x56fe, 100, 101.5, 10), ch('Z', 110, 100, 14, 8)} << all
                                             << "图Z";
    QTest::newRow("baselines 0.4 em apart: one line") << L{ch('A', 100, 100, 10, 6), ch('B', 106, 104, 10, 6)} << all
                                                      << "AB";
    QTest::newRow("baselines 0.5 em apart: two lines") << L{ch('A', 100, 100, 10, 6), ch('B', 106, 105, 10, 6)} << all
                                                       << "A\nB";
    QTest::newRow("lines top to bottom") << run("下", 100, 200, 10, 10, 10) + run("上", 100, 100, 10, 10, 10) << all
                                         << "上\n下";
    // Selection by the reference point: middle of the advance, 0.35 em above the baseline.
    QTest::newRow("right edge before the middle") << run("ABC", 100, 100, 10, 10, 10) << QRectF(90, 80, 34.9, 30)
                                                  << "AB";
    QTest::newRow("right edge at the middle") << run("ABC", 100, 100, 10, 10, 10) << QRectF(90, 80, 35, 30) << "ABC";
    QTest::newRow("box without width: half an em on") << run("ABC", 100, 100, 10, 10, 0) << QRectF(90, 80, 35, 30)
                                                      << "ABC";
    QTest::newRow("top edge below the reference height") << run("AB", 100, 100, 10, 10, 10)
                                                         << QRectF(90, 96.6, 50, 10) << "";
    QTest::newRow("top edge at the reference height") << run("AB", 100, 100, 10, 10, 10)
                                                      << QRectF(90, 96.5, 50, 10) << "AB";
    QTest::newRow("bottom edge above the reference height") << run("AB", 100, 100, 10, 10, 10)
                                                            << QRectF(90, 80, 50, 16.4) << "";
}

void TestEmbeddedText::line_rebuilding()
{
    QFETCH(QList<PageChar>, chars);
    QFETCH(QRectF, rect);
    QFETCH(QString, expected);
    QCOMPARE(text_in_rect(chars, rect), expected);
}

void TestEmbeddedText::ocr_items_joined_by_one_space_data()
{
    QTest::addColumn<QStringList>("texts");  // items of one line, left to right
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks around items") << QStringList{" 图号 ", "  ZS-05 "} << "图号 ZS-05";
    QTest::newRow("runs of blanks inside an item") << QStringList{"A  \t B"} << "A B";
    QTest::newRow("blank-only item dropped") << QStringList{"A", "   ", "B"} << "A B";
    QTest::newRow("ideographic blanks") << QStringList{"设备\u3000\u3000基础"} << "设备 基础";
    QTest::newRow("only blanks") << QStringList{"  ", "\t"} << "";
}

void TestEmbeddedText::ocr_items_joined_by_one_space()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    QList<OcrItem> items;
    for (qsizetype i = 0; i < texts.size(); ++i)
        items.append(OcrItem{{QPointF(i * 50, 0), QPointF(i * 50 + 40, 0), QPointF(i * 50 + 40, 10), QPointF(i * 50, 10)},
                             texts[i], 0.9});
    const QString text = extract_text_from_ocr_result(items);
    QCOMPARE(text, expected);
    // Nor does a name made from it carry a run of blanks.
    NamingOptions plain;
    plain.postprocess = false;
    if (!expected.isEmpty())
        QVERIFY(!compose_name({text, QStringLiteral("x")}, plain).contains(QStringLiteral("  ")));
}

QTEST_MAIN(TestEmbeddedText)
#include "test_embedded_text.moc"
