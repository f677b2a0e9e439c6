/*
 * Checks PdfDocument against PDFs written on the spot: opening and its failures, text by region,
 * rotation, rendering, image resolution, merging, saving, use from several threads, and the bounds
 * on time and memory. A test writes its file into a temporary directory shared by the class, opens
 * it and compares the result with numbers worked out from what was drawn. Rectangles are in points
 * of the page as displayed, y growing downwards, while raw PDF content counts y upwards from the
 * bottom. File names are reused between rows, so a test has to write its file before opening it.
 * The bounds are set outside any single document, and LimitsForTest puts the earlier ones back.
 */
#include "support/fixtures.h"
#include "document/pdf_document.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace fixtures;

namespace {

// A page of `size` points drawing content stream 4 with font 5 as /F1, stored with
// `rotate`; written raw so that no writer hides what is stored.
QByteArray raw_text_page(int rotate, QSizeF size = QSizeF(400, 300))
{
    // The references fix the numbering: the page tree has to be object 2, the content 4 and the
    // font 5. MediaBox holds the size before turning, so a 400 x 300 page with a rotation of 90 is
    // displayed as 300 x 400.
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(size.width()) + " "
           + QByteArray::number(size.height()) + "] /Rotate " + QByteArray::number(rotate)
           + " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>";
}

// The text goes into a PDF string in parentheses as it is, so it must not hold backslashes or
// unpaired parentheses.
void write_raw_text_pdf(const QString& path, const QByteArray& text, int rotate = 0)
{
    // The text sits with its baseline at y = 200 (100 below the top), starting at x = 50.
    const QByteArray content = "BT /F1 20 Tf 50 200 Td (" + text + ") Tj ET";
    // An object's place in this list is its number: catalog 1, page tree 2, page 3, content 4,
    // font 5. Reordering the entries would break the references between them.
    write_raw_pdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         raw_text_page(rotate),
                         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// Widens a measured box by 3 points on each side, so that text touching its edge is still inside.
QRectF grown(const QRectF& r, double by = 3) { return r.adjusted(-by, -by, by, by); }

bool is_black(QRgb c) { return qRed(c) < 30 && qGreen(c) < 30 && qBlue(c) < 30; }
bool is_white(QRgb c) { return qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225; }

// The slow reference for white_share. It expects RGB888, three bytes per pixel, and counts a pixel
// whose channel mean lies strictly above the threshold: grey 200 counts at 199 but not at 200.
double counted_white_share(const QImage& image, int threshold)
{
    qint64 white = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The pointer is fetched anew for each row because QImage may pad rows to a multiple of
        // four bytes.
        const uchar* s = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x, s += 3)
            white += (s[0] + s[1] + s[2]) / 3.0 > threshold;
    }
    return double(white) / (double(image.width()) * image.height());
}

// The document bounds of one test; the previous ones come back at its end.
struct LimitsForTest {
    explicit LimitsForTest(const PdfLimits& limits) { set_pdf_limits(limits); }
    // Runs on any way out of the test, including the early return of a failed check, so tight
    // bounds do not leak into the next test.
    ~LimitsForTest() { set_pdf_limits(before); }
    // Member initialisers run before the constructor's body, so this holds the old bounds before
    // the new ones are set.
    const PdfLimits before = pdf_limits();
};

// What a bounded call does to a page.
enum class Call { PageText, PageChars, TextInRect, RenderPage, RenderRect, ImageResolution, WhiteShare };

// Results are dropped: the caller cares whether the call throws and how long it takes. The
// coordinates suit an A4 page.
void make_call(const PdfDocument& doc, Call call)
{
    const QRectF top_left(40, 40, 200, 60);
    switch (call) {
    case Call::PageText:
        doc.page_text(0);
        return;
    case Call::PageChars:
        doc.page_chars(0);
        return;
    case Call::TextInRect:
        doc.text_in_rect(0, QRectF(0, 0, 595, 842));
        return;
    case Call::RenderPage:
        // 2380 x 3368 pixels of three bytes each: more than the 16 MB of the tightest memory row,
        // less than the 64 MB that the plain text row allows.
        doc.render_page(0, 4.0);  // a 24 MB picture
        return;
    case Call::RenderRect:
        doc.render_rect(0, top_left, 4.0);
        return;
    case Call::ImageResolution:
        doc.image_resolution(0, top_left);
        return;
    case Call::WhiteShare:
        // The small scale keeps the picture small, yet the page's whole content still has to be
        // worked through.
        doc.white_share(0, 0.5, 128);
        return;
    }
}

}  // namespace

// Both types are columns of the table for the bounds tests and travel through Qt's meta-type
// system.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(PdfError::Kind)

class TestPdfDocument : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // The same name gives the same path in every test and row, so later rows overwrite or find
    // what earlier ones wrote.
    QString file(const QString& name) const { return dir_.filePath(name); }

private slots:
    void page_count_data();
    void page_count();
    void open_failures_data();
    void open_failures();
    void bad_page_index_data();
    void bad_page_index();
    void text_in_rect_finds_line_only_inside();
    void text_in_rect_of_chinese_lines();
    void no_text_gives_empty_data();
    void no_text_gives_empty();
    void stored_rotation_shows_turned();
    void set_rotation_is_in_memory_until_saved_data();
    void set_rotation_is_in_memory_until_saved();
    void render_page_puts_content_in_place_data();
    void render_page_puts_content_in_place();
    void render_rect_renders_only_that_area();
    void image_resolution_data();
    void image_resolution();
    void white_share_data();
    void white_share();
    void white_share_bands_cover_the_page_exactly();
    void insert_and_save_round_trip();
    void insert_image_page_shows_the_picture();
    void save_is_a_full_rewrite();
    void save_over_the_open_file();
    void path_past_260_characters();
    void save_to_unwritable_path_throws();
    void documents_in_separate_threads();
    void bombs_stop_at_the_limits_data();
    void bombs_stop_at_the_limits();
    void calls_together_stop_at_the_total_bound();
};

void TestPdfDocument::page_count_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("pages");
    QTest::newRow("one blank page") << "blank" << 1;
    QTest::newRow("three blank pages") << "blank" << 3;
    QTest::newRow("two text pages") << "text" << 2;
    // A count of zero is a valid answer and not an error, both for an empty page tree and for a
    // new document that was saved without pages.
    QTest::newRow("page tree without pages") << "empty" << 0;
    QTest::newRow("saved new document") << "created" << 0;
}

void TestPdfDocument::page_count()
{
    QFETCH(QString, kind);
    QFETCH(int, pages);
    const QString path = file("count.pdf");
    // Only the blank kind takes its number of pages from the row. The text kind writes two pages
    // whatever the row says, so its row has to expect 2.
    if (kind == "blank")
        make_blank_pdf(path, pages);
    else if (kind == "text")
        make_text_pdf(path, {{"one"}, {"two"}});
    else if (kind == "empty")
        make_empty_pdf(path);
    else
        PdfDocument::create().save(path);
    QCOMPARE(PdfDocument::open(path).page_count(), pages);
}

void TestPdfDocument::open_failures_data()
{
    // The kind picks how the broken file is made, and the message part is looked for anywhere in
    // the error. Rows with an empty part leave the wording open and ask just for a PdfError.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message_part");
    QTest::newRow("missing file") << "missing" << "不存在";
    QTest::newRow("directory") << "directory" << "不是文件";
    QTest::newRow("zero bytes") << "zero" << "不是有效的PDF";
    QTest::newRow("garbage") << "garbage" << "不是有效的PDF";
    QTest::newRow("header then garbage") << "damaged" << "";
    QTest::newRow("page tree missing") << "no tree" << "";
    QTest::newRow("encrypted with a user password") << "encrypted" << "密码";
}

// Makes the path unreadable in the way the row names, then expects open() to throw a PdfError.
// Another type of exception would not be caught here and would fail the test.
void TestPdfDocument::open_failures()
{
    QFETCH(QString, kind);
    QFETCH(QString, message_part);
    QString path = file("bad_" + kind + ".pdf");
    if (kind == "missing")
        path = file("no_such.pdf");
    else if (kind == "directory")
        path = dir_.path();
    else if (kind == "zero")
        write_bytes(path, {});
    else if (kind == "garbage")
        write_bytes(path, QByteArray("this is not a PDF at all\n").repeated(50));
    else if (kind == "damaged")
        write_bytes(path, "%PDF-1.7\n" + QByteArray("\x13\x88 garbage ] >> << stream \xff").repeated(40));
    else if (kind == "no tree")
        write_raw_pdf(path, {"<< /Type /Catalog >>"});
    else
        make_encrypted_pdf(path);
    try {
        PdfDocument::open(path);
        QFAIL("opened a file that cannot be read");
    } catch (const PdfError& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(message_part), qPrintable(message));
        // The message has to name the file, so that a failure in a long list can be traced; the
        // directory row is not held to this.
        if (kind != "directory")
            QVERIFY2(message.contains(path), qPrintable(message));
    }
}

void TestPdfDocument::bad_page_index_data()
{
    QTest::addColumn<int>("page");
    // The file has two pages, so valid indices are 0 and 1.
    QTest::newRow("negative") << -1;
    QTest::newRow("one past the end") << 2;
}

void TestPdfDocument::bad_page_index()
{
    QFETCH(int, page);
    const QString path = file("two.pdf");
    make_blank_pdf(path, 2);
    const PdfDocument doc = PdfDocument::open(path);
    QVERIFY_THROWS_EXCEPTION(PdfError, doc.page_size(page));
    QVERIFY_THROWS_EXCEPTION(PdfError, doc.render_page(page, 1));
    QVERIFY_THROWS_EXCEPTION(PdfError, doc.text_in_rect(page, QRectF(0, 0, 100, 100)));
    QVERIFY_THROWS_EXCEPTION(PdfError, doc.page_rotation(page));
    PdfDocument target = PdfDocument::create();
    // The failed insert must leave nothing behind, which the page count of the new document
    // confirms.
    QVERIFY_THROWS_EXCEPTION(PdfError, target.insert_page(doc, page));
    QCOMPARE(target.page_count(), 0);
}

void TestPdfDocument::text_in_rect_finds_line_only_inside()
{
    const QString path = file("lines.pdf");
    const QList<TextLine> lines = make_text_pdf(path, {{"Drawing A-101", "Sheet 2 of 7", "Rev C"}});
    const PdfDocument doc = PdfDocument::open(path);
    // Growing the box by 3 points must not reach the neighbouring lines, as each box has to give
    // its own line and nothing else.
    for (const TextLine& line : lines)
        QCOMPARE(doc.text_in_rect(0, grown(line.box)), line.text);
    // One box over the first two lines gives both, one per line.
    QCOMPARE(doc.text_in_rect(0, lines[0].box.united(lines[1].box)), QString("Drawing A-101\nSheet 2 of 7"));
    // Beside, above and below the text there is nothing.
    const QRectF first = lines[0].box;
    QCOMPARE(doc.text_in_rect(0, first.translated(first.width() + 20, 0)), QString());
    // The strip ends 5 points above the first line; the next check starts 5 points below the last
    // one.
    QCOMPARE(doc.text_in_rect(0, QRectF(0, 0, 595, first.top() - 5)), QString());
    QCOMPARE(doc.text_in_rect(0, QRectF(0, lines[2].box.bottom() + 5, 595, 300)), QString());
    // The rectangle may be given corner to corner in any order.
    const QRectF r = grown(lines[2].box);
    // Built from bottom right to top left, the rectangle has negative width and height. Without
    // being put in order first it would contain nothing.
    QCOMPARE(doc.text_in_rect(0, QRectF(r.bottomRight(), r.topLeft())), QString("Rev C"));
}

void TestPdfDocument::text_in_rect_of_chinese_lines()
{
    const QString path = file("chinese.pdf");
    // The returned lines run on across pages: entry 0 is on the first page, entries 1 and 2 are on
    // the second.
    const QList<TextLine> lines = make_text_pdf(path, {{"first office page"}, {"图号：ZX-2024-001", "名称 泵体 装配图"}});
    const PdfDocument doc = PdfDocument::open(path);
    QCOMPARE(lines[1].page, 1);
    QCOMPARE(doc.page_text(0), lines[0].text);
    QCOMPARE(doc.text_in_rect(1, grown(lines[1].box)), lines[1].text);
    QCOMPARE(doc.text_in_rect(1, grown(lines[2].box)), lines[2].text);
    // The box belongs to a line of the second page, and the first page has nothing at that height,
    // so text found here would come from the wrong page.
    QCOMPARE(doc.text_in_rect(0, grown(lines[2].box)), QString());
    // Whole-page text puts an empty line between blocks.
    QCOMPARE(doc.page_text(1).split('\n', Qt::SkipEmptyParts), QStringList({lines[1].text, lines[2].text}));
}

void TestPdfDocument::no_text_gives_empty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("blank page") << "blank";
    QTest::newRow("picture only") << "picture";
    QTest::newRow("only spaces in the text layer") << "spaces";
}

void TestPdfDocument::no_text_gives_empty()
{
    QFETCH(QString, kind);
    const QString path = file("notext.pdf");
    if (kind == "blank") {
        make_blank_pdf(path);
    } else if (kind == "picture") {
        QImage picture(300, 200, QImage::Format_RGB888);
        picture.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so the picture is finished
        // before it is embedded.
        QPainter(&picture).fillRect(20, 20, 100, 40, Qt::black);
        make_image_pdf(path, picture);
    } else {
        // The page does have a text layer, but with five spaces in it. It has to count as no text,
        // just like the blank page.
        write_raw_text_pdf(path, "     ");
    }
    const PdfDocument doc = PdfDocument::open(path);
    const QSizeF size = doc.page_size(0);
    // The rectangle covers the whole displayed page, so no text can be missed by its position.
    QCOMPARE(doc.text_in_rect(0, QRectF(QPointF(0, 0), size)), QString());
    QCOMPARE(doc.page_text(0), QString());
}

// Two files with the same content differ in their stored rotation alone. Sizes, pictures and text
// regions must all follow the page as displayed.
void TestPdfDocument::stored_rotation_shows_turned()
{
    // Raw 400 x 300 page, text baseline 100 pt below the top, from x = 50.
    const QString upright = file("upright.pdf");
    const QString turned = file("turned.pdf");
    write_raw_text_pdf(upright, "ROTATED", 0);
    write_raw_text_pdf(turned, "ROTATED", 90);
    const PdfDocument a = PdfDocument::open(upright);
    const PdfDocument b = PdfDocument::open(turned);
    QCOMPARE(a.page_rotation(0), 0);
    QCOMPARE(b.page_rotation(0), 90);
    QCOMPARE(a.page_size(0), QSizeF(400, 300));
    QCOMPARE(b.page_size(0), QSizeF(300, 400));
    // The displayed 300 x 400 points at scale 2.
    QCOMPARE(b.render_page(0, 2).size(), QSize(600, 800));

    // The text lies in x 50..146, y 80..105 of the upright page; a quarter turn
    // clockwise puts the point (x, y) at (300 - y, x).
    const QRectF band(40, 78, 115, 30);
    QCOMPARE(a.text_in_rect(0, band), QString("ROTATED"));
    // On the turned page the text occupies x 195..220 and y 50..146, while the band ends at x =
    // 155.
    QCOMPARE(b.text_in_rect(0, band), QString());
    // The band's bottom edge at y = 108 becomes the left edge at 300 - 108 = 192, and its left
    // edge at 40 becomes the top. The result is 30 wide and 115 high.
    const QRectF turned_band(300 - band.bottom(), band.left(), band.height(), band.width());
    QCOMPARE(b.text_in_rect(0, turned_band), QString("ROTATED"));
}

void TestPdfDocument::set_rotation_is_in_memory_until_saved_data()
{
    QTest::addColumn<int>("degrees");
    // The rotation is kept as 0, 90, 180 or 270, so other multiples of 90 are wrapped: -90 + 360 =
    // 270, 450 - 360 = 90, and 360 becomes 0.
    QTest::addColumn<int>("stored");
    QTest::newRow("90") << 90 << 90;
    QTest::newRow("180") << 180 << 180;
    QTest::newRow("270") << 270 << 270;
    QTest::newRow("-90") << -90 << 270;
    QTest::newRow("450") << 450 << 90;
    QTest::newRow("360") << 360 << 0;
}

// Turns the second page, checks that the open document shows it at once, and saves to another
// path. The source file must stay as it was.
void TestPdfDocument::set_rotation_is_in_memory_until_saved()
{
    QFETCH(int, degrees);
    QFETCH(int, stored);
    const QString path = file("rot.pdf");
    const QString saved = file("rot_saved.pdf");
    // Unequal sides make a turned page recognisable by its size.
    make_blank_pdf(path, 2, QSizeF(200, 100));
    const QByteArray before = read_bytes(path);
    {
        PdfDocument doc = PdfDocument::open(path);
        doc.set_page_rotation(1, degrees);
        QCOMPARE(doc.page_rotation(1), stored);
        QCOMPARE(doc.page_rotation(0), 0);
        // The remainder is nonzero for 90 and 270, the turns that swap width and height.
        const QSizeF expected = stored % 180 ? QSizeF(100, 200) : QSizeF(200, 100);
        QCOMPARE(doc.page_size(1), expected);
        QCOMPARE(doc.render_page(1, 1).size(), expected.toSize());
        doc.save(saved);
    }
    // Compared byte for byte, so a write of any kind to the source would be noticed.
    QCOMPARE(read_bytes(path), before);
    QCOMPARE(PdfDocument::open(path).page_rotation(1), 0);
    QCOMPARE(PdfDocument::open(saved).page_rotation(1), stored);
    QCOMPARE(PdfDocument::open(saved).page_rotation(0), 0);
}

void TestPdfDocument::render_page_puts_content_in_place_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QPoint>("black_at");  // pixel at scale 2 inside the box as displayed
    QTest::addColumn<QPoint>("white_at");  // where the box would be without the turn
    // 200 x 100 page, box from (10, 10) to (50, 30): near the top left corner.
    QTest::newRow("upright") << 0 << QPoint(60, 40) << QPoint(340, 160);
    // The middle of the box is (30, 20). A quarter turn on a page 100 high puts (x, y) at (100 -
    // y, x) = (80, 30), which is pixel (160, 60) at scale 2.
    QTest::newRow("quarter turn") << 90 << QPoint(160, 60) << QPoint(60, 40);
    // A half turn gives (200 - 30, 100 - 20) = (170, 80), pixel (340, 160).
    QTest::newRow("half turn") << 180 << QPoint(340, 160) << QPoint(60, 40);
    // Three quarters give (y, 200 - x) = (20, 170), pixel (40, 340).
    QTest::newRow("three quarters") << 270 << QPoint(40, 340) << QPoint(60, 40);
}

void TestPdfDocument::render_page_puts_content_in_place()
{
    QFETCH(int, rotation);
    QFETCH(QPoint, black_at);
    QFETCH(QPoint, white_at);
    const QString path = file("box.pdf");
    make_boxes_pdf(path, {QRectF(10, 10, 40, 20)}, QSizeF(200, 100));
    PdfDocument doc = PdfDocument::open(path);
    doc.set_page_rotation(0, rotation);
    const QImage image = doc.render_page(0, 2);
    QCOMPARE(image.format(), QImage::Format_RGB888);
    // 90 and 270 swap the sides of the 400 x 200 picture.
    QCOMPARE(image.size(), rotation % 180 ? QSize(200, 400) : QSize(400, 200));
    QVERIFY(is_black(image.pixel(black_at)));
    QVERIFY(is_white(image.pixel(white_at)));
}

void TestPdfDocument::render_rect_renders_only_that_area()
{
    const QString path = file("rect.pdf");
    make_boxes_pdf(path, {QRectF(100, 100, 50, 50)}, QSizeF(300, 300));
    const PdfDocument doc = PdfDocument::open(path);
    // 20 x 10 points around the box's top left corner, at zoom 4.
    const QImage image = doc.render_rect(0, QRectF(90, 95, 20, 10), 4);
    QCOMPARE(image.format(), QImage::Format_RGB888);
    // 20 x 10 points at zoom 4. Pixel (px, py) shows the point (90 + px / 4, 95 + py / 4), which
    // puts the box's corner at pixel (40, 20).
    QCOMPARE(image.size(), QSize(80, 40));
    QVERIFY(is_white(image.pixel(5, 5)));     // (91.25, 96.25): outside the box
    QVERIFY(is_white(image.pixel(75, 5)));    // (108.75, 96.25): above it
    QVERIFY(is_white(image.pixel(5, 35)));    // (91.25, 103.75): left of it
    QVERIFY(is_black(image.pixel(75, 35)));   // (108.75, 103.75): inside
    QVERIFY(is_black(image.pixel(42, 22)));   // just inside the corner
    QVERIFY(is_white(image.pixel(37, 17)));   // just outside the corner
    // Partly beside the page: the part off the page is white, not an error.
    const QImage beside = doc.render_rect(0, QRectF(280, 280, 40, 40), 1);
    // The area runs from 280 to 320 on a page that ends at 300, and the picture keeps its full
    // size. Pixel (30, 30) is the point (310, 310), off the page.
    QCOMPARE(beside.size(), QSize(40, 40));
    QVERIFY(is_white(beside.pixel(30, 30)));
    // A rectangle without width gives a null image instead of an exception.
    QVERIFY(doc.render_rect(0, QRectF(10, 10, 0, 20), 4).isNull());
}

void TestPdfDocument::white_share_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    // A4 = 595 x 842 pt; a 100 x 100 pt box is 1.996 % of it.
    QTest::newRow("blank page") << "blank" << 220 << 1.0 << 0.0;
    // The page has 595 x 842 = 500990 square points, so the expected share is 1 - 0.01996 =
    // 0.98004. The tolerance leaves room for pixels cut by the box's edges.
    QTest::newRow("black box") << "box" << 220 << 1.0 - 10000.0 / (595 * 842) << 0.0005;
    // The two grey rows lie on either side of the grey value and so fix the direction of the
    // comparison: brighter than the threshold counts as white.
    QTest::newRow("all grey 200, threshold 199") << "grey" << 199 << 1.0 << 0.0;
    QTest::newRow("all grey 200, threshold 201") << "grey" << 201 << 0.0 << 0.0;
}

void TestPdfDocument::white_share()
{
    QFETCH(QString, kind);
    QFETCH(int, threshold);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    const QString path = file("share.pdf");
    // The grey box runs from -10 to 610 across and to 860 down, past every edge of the page, so no
    // white rim disturbs the shares of exactly 1 and 0.
    if (kind == "blank")
        make_blank_pdf(path);
    else if (kind == "box")
        make_boxes_pdf(path, {QRectF(200, 300, 100, 100)});
    else
        make_boxes_pdf(path, {QRectF(-10, -10, 620, 870)}, kA4, QColor(200, 200, 200));
    const double share = PdfDocument::open(path).white_share(0, 4.5, threshold);
    QVERIFY2(qAbs(share - expected) <= tolerance, qPrintable(QString::number(share, 'f', 6)));
}

void TestPdfDocument::white_share_bands_cover_the_page_exactly()
{
    // At scale 4.5 an A4 page is rendered in more than one band; the share must be
    // the one of the whole rendered page, to the pixel. The marks straddle rows
    // that a band boundary could split.
    const QString path = file("bands.pdf");
    QList<QRectF> marks;
    // The marks go down the page like a staircase, 13 points right and 20 down per step, 7 to 11
    // wide and 3 to 9 high. The last one starts at (537, 800) and still fits on the page.
    for (int i = 0; i < 40; ++i)
        marks.append(QRectF(30 + i * 13, 20 + i * 20, 7 + i % 5, 3 + i % 7));
    make_boxes_pdf(path, marks);
    const PdfDocument doc = PdfDocument::open(path);
    for (double scale : {1.0, 4.5}) {
        const double whole = counted_white_share(doc.render_page(0, scale), 220);
        // QCOMPARE lets doubles differ by about one part in 10^12. A single pixel among the
        // roughly ten million at scale 4.5 changes the share far more, so one row lost or counted
        // twice would show.
        QCOMPARE(doc.white_share(0, scale, 220), whole);
        // Without this, two counts that both missed the marks would agree at 1.0.
        QVERIFY(whole < 1.0);
    }
}

void TestPdfDocument::insert_and_save_round_trip()
{
    const QString a = file("a.pdf");
    const QString b = file("b.pdf");
    const QString out = file("merged.pdf");
    const QList<TextLine> la = make_text_pdf(a, {{"A one"}, {"A two"}, {"A three"}});
    make_text_pdf(b, {{"B one"}, {"B two"}});
    {
        PdfDocument merged = PdfDocument::create();
        const PdfDocument src_a = PdfDocument::open(a);
        // Pages are appended in the order of the calls, so the result is A three, B one, B two, A
        // one.
        merged.insert_page(src_a, 2);
        // The source is a temporary that is closed at the end of this statement. The pages have to
        // remain usable in the merged document without it.
        merged.insert_all_pages(PdfDocument::open(b));
        merged.insert_page(src_a, 0);
        // Index 1 is B one. After saving, its displayed size is 842 x 595, while B two from the
        // same source stays upright.
        merged.set_page_rotation(1, 270);
        QCOMPARE(merged.page_count(), 4);
        merged.save(out);
    }
    const PdfDocument doc = PdfDocument::open(out);
    QCOMPARE(doc.page_count(), 4);
    QCOMPARE(doc.page_text(0), QString("A three"));
    QCOMPARE(doc.page_text(1), QString("B one"));
    QCOMPARE(doc.page_text(2), QString("B two"));
    QCOMPARE(doc.page_text(3), QString("A one"));
    QCOMPARE(doc.page_rotation(1), 270);
    QCOMPARE(doc.page_rotation(2), 0);
    QCOMPARE(doc.page_size(1), QSizeF(842, 595));
    // The box measured in the source file still finds the line, so the page was taken over without
    // being shifted or scaled.
    QCOMPARE(doc.text_in_rect(3, grown(la[0].box)), QString("A one"));
}

void TestPdfDocument::image_resolution_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("expected");
    // Image 1 is 40 x 20 grey pixels, image 2 a 1-bit mask of 30 x 30. The page is 400 x 300
    // points; displayed y grows downwards, so PDF y = 300 - displayed y.
    const QByteArray at200 = "q 14.4 0 0 7.2 100 200 cm /A Do Q";  // displayed 100..114.4 x 92.8..100
    // 40 pixels over 14.4 points, which is 0.2 inch, make 200 dpi; 20 pixels over 7.2 points give
    // the same downwards.
    QTest::newRow("200 dpi image") << at200 << QRectF(90, 80, 40, 40) << 200.0;
    QTest::newRow("region beside it") << at200 << QRectF(200, 200, 50, 50) << 0.0;
    // Across it is still 200 dpi, but 20 pixels over 0.2 inch are 100 downwards, and the lower
    // figure is the answer.
    QTest::newRow("stretched: the coarser side counts")
        << QByteArray("q 14.4 0 0 14.4 100 200 cm /A Do Q") << QRectF(0, 0, 400, 300) << 100.0;
    // The matrix sends the picture's width along the page's height, so the resolution has to come
    // from the lengths of the turned sides. Reading the diagonal entries alone would give zero.
    QTest::newRow("turned a quarter") << QByteArray("q 0 14.4 -7.2 0 100 200 cm /A Do Q") << QRectF(0, 0, 400, 300)
                                      << 200.0;
    // 30 pixels over 7.2 points, or 0.1 inch. A mask counts like any other picture.
    QTest::newRow("stencil mask at 300 dpi")
        << QByteArray("q 7.2 0 0 7.2 100 200 cm /B Do Q") << QRectF(0, 0, 400, 300) << 300.0;
    // The small image covers about 104 square points, the mask 360 x 280 = 100800. The mask has 30
    // pixels over 5 inches, 6 dpi, against 7.7 downwards, so the result is 6 and not 200.
    QTest::newRow("the image covering more of the region wins")
        << QByteArray("q 14.4 0 0 7.2 0 0 cm /A Do Q q 360 0 0 280 20 10 cm /B Do Q") << QRectF(0, 0, 400, 300)
        << 6.0;
    QTest::newRow("vector drawing only") << QByteArray("0 0 m 400 300 l S") << QRectF(0, 0, 400, 300) << 0.0;
}

void TestPdfDocument::image_resolution()
{
    QFETCH(QByteArray, content);
    QFETCH(QRectF, rect);
    QFETCH(double, expected);
    // One byte per pixel: the 800 bytes have to match the /Length written for this image.
    const QByteArray grey(40 * 20, '\x40');
    // Rows of a 1-bit image are padded to whole bytes, so 30 pixels take 4 bytes and 30 rows the
    // 120 bytes of its /Length.
    const QByteArray mask(4 * 30, '\x55');
    const QString path = file("images.pdf");
    // The objects are numbered by their place in the list, which makes the grey image 5 and the
    // mask 6, the numbers behind /A and /B.
    write_raw_pdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /XObject << /A 5 0 R "
                         "/B 6 0 R >> >> /Contents 4 0 R >>",
                         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                             + "\nendstream",
                         "<< /Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Length 800 >>\nstream\n"
                             + grey + "\nendstream",
                         "<< /Type /XObject /Subtype /Image /Width 30 /Height 30 /ImageMask true "
                         "/BitsPerComponent 1 /Length 120 >>\nstream\n"
                             + mask + "\nendstream"});
    const PdfDocument doc = PdfDocument::open(path);
    QVERIFY2(qAbs(doc.image_resolution(0, rect) - expected) < 0.01, qPrintable(QString::number(doc.image_resolution(0, rect))));
}

void TestPdfDocument::insert_image_page_shows_the_picture()
{
    QImage picture(120, 80, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    // Just the top left quarter is painted; the rest stays transparent for the check further down.
    QPainter(&picture).fillRect(0, 0, 60, 40, QColor(200, 30, 40));
    const QString out = file("picture.pdf");
    {
        PdfDocument doc = PdfDocument::create();
        doc.insert_image_page(picture);
        // The pixels of this second picture are left unset, as nothing but its page size is looked
        // at.
        doc.insert_image_page(QImage(10, 20, QImage::Format_Grayscale8));
        doc.save(out);
    }
    const PdfDocument doc = PdfDocument::open(out);
    QCOMPARE(doc.page_count(), 2);
    // One pixel becomes one point, so rendering at scale 1 gives the picture back in its own size.
    QCOMPARE(doc.page_size(0), QSizeF(120, 80));
    QCOMPARE(doc.page_size(1), QSizeF(10, 20));
    QCOMPARE(doc.page_text(0), QString());
    const QImage shown = doc.render_page(0, 1);
    QCOMPARE(shown.size(), QSize(120, 80));
    const QRgb red = shown.pixel(30, 20);
    // Each channel may be off by up to 3.
    QVERIFY2(qAbs(qRed(red) - 200) < 4 && qAbs(qGreen(red) - 30) < 4 && qAbs(qBlue(red) - 40) < 4,
             qPrintable(QString::number(red, 16)));
    QVERIFY(is_white(shown.pixel(90, 60)));  // transparent part laid on white
    // A picture without any pixels is refused with an exception and does not become an empty page.
    QVERIFY_THROWS_EXCEPTION(PdfError, PdfDocument::create().insert_image_page(QImage()));
}

void TestPdfDocument::save_is_a_full_rewrite()
{
    const QString path = file("full.pdf");
    const QString out = file("full_out.pdf");
    make_text_pdf(path, {{"keep me"}, {"page two"}});
    PdfDocument doc = PdfDocument::open(path);
    doc.set_page_rotation(0, 90);
    doc.save(out);
    const QByteArray original = read_bytes(path);
    const QByteArray written = read_bytes(out);
    // An incremental update would append to the original bytes and add a second
    // cross-reference section.
    QVERIFY(!written.startsWith(original));
    // Each save that appends leaves another startxref in the file, so a single one means a single
    // cross-reference section.
    QCOMPARE(written.count("startxref"), 1);
    const PdfDocument reread = PdfDocument::open(out);
    QCOMPARE(reread.page_rotation(0), 90);
    QCOMPARE(reread.page_text(0), QString("keep me"));
    QCOMPARE(reread.page_text(1), QString("page two"));
}

// Saves a document onto the path it was opened from. The rotation must arrive in the file, and the
// other pages must survive.
void TestPdfDocument::save_over_the_open_file()
{
    const QString path = file("self.pdf");
    make_text_pdf(path, {{"first"}, {"second"}, {"third"}});
    {
        PdfDocument doc = PdfDocument::open(path);
        doc.set_page_rotation(2, 180);
        doc.save(path);
        // The open document still reads from what it opened.
        QCOMPARE(doc.page_text(1), QString("second"));
    }
    // Opened again after the first document is gone, so the checks read the file and nothing held
    // in memory.
    const PdfDocument doc = PdfDocument::open(path);
    QCOMPARE(doc.page_count(), 3);
    QCOMPARE(doc.page_rotation(2), 180);
    QCOMPARE(doc.page_text(2), QString("third"));
}

// Drawing archives nest deep: Windows opens such a path only when told it is a long one.
void TestPdfDocument::path_past_260_characters()
{
    const QString folder = fixtures::deep_folder(dir_.path(), 4);
    const QString path = folder + QStringLiteral("/deep.pdf");
    // Without this check a short temporary path would let the test pass without ever trying a long
    // one.
    QVERIFY(path.size() > 260);
    make_text_pdf(path, {{"first"}, {"second"}});
    {
        PdfDocument doc = PdfDocument::open(path);
        QCOMPARE(doc.page_count(), 2);
        doc.set_page_rotation(1, 90);
        // Writing has to cope with the long path as well as reading, here with the same file still
        // open.
        doc.save(path);
    }
    const PdfDocument doc = PdfDocument::open(path);
    QCOMPARE(doc.page_rotation(1), 90);
    QCOMPARE(doc.page_text(0), QString("first"));
}

void TestPdfDocument::save_to_unwritable_path_throws()
{
    const QString path = file("src.pdf");
    make_blank_pdf(path);
    const PdfDocument doc = PdfDocument::open(path);
    // The folder is missing. Saving has to fail and not create it, as the last line confirms.
    QVERIFY_THROWS_EXCEPTION(PdfError, doc.save(file("no_such_dir/out.pdf")));
    // Here the target exists but is a directory.
    QVERIFY_THROWS_EXCEPTION(PdfError, doc.save(dir_.path()));
    QVERIFY(!QFile::exists(file("no_such_dir")));
}

// Each job opens a document of its own on the same file; no document is shared between threads.
// Text and pictures must come out as they do on one thread.
void TestPdfDocument::documents_in_separate_threads()
{
    const QString path = file("threads.pdf");
    QList<QStringList> pages;
    for (int i = 0; i < 6; ++i)
        pages.append(QStringList{QString("page %1").arg(i + 1)});
    make_text_pdf(path, pages);
    const QImage reference = PdfDocument::open(path).render_page(3, 1.5);
    // Eight jobs on six pages: jobs 6 and 7 read the first two pages again alongside jobs 0 and 1.
    const QList<int> jobs{0, 1, 2, 3, 4, 5, 6, 7};
    // The jobs return a bool and check nothing themselves, because a failed QCOMPARE would merely
    // leave the lambda. The verdict is given on the test's own thread.
    const QList<bool> results = QtConcurrent::blockingMapped(jobs, [&](int job) {
        const PdfDocument doc = PdfDocument::open(path);
        bool ok = true;
        for (int round = 0; round < 3; ++round) {
            ok = ok && doc.page_text(job % 6) == QString("page %1").arg(job % 6 + 1);
            // Equality of images compares their pixels, so a single one that differs fails the
            // job.
            ok = ok && doc.render_page(3, 1.5) == reference;
        }
        return ok;
    });
    QCOMPARE(results, QList<bool>(jobs.size(), true));
}

void TestPdfDocument::bombs_stop_at_the_limits_data()
{
    // "drawing": 40 MB of line commands; "image": 64 MB of picture; "glyphs N": N thousand
    // characters of one size shown at one spot
    QTest::addColumn<QString>("bomb");
    // A 0 in this column or the next sets no bound of that sort for the row.
    QTest::addColumn<int>("time_ms");
    QTest::addColumn<int>("memory_mb");
    QTest::addColumn<Call>("call");
    QTest::addColumn<PdfError::Kind>("kind");  // Other: no error
    // The calls that have to give up on the drawing in time. TextInRect is left to the glyph rows.
    const std::pair<const char*, Call> calls[] = {
        {"page text", Call::PageText},
        {"page chars", Call::PageChars},
        {"render page", Call::RenderPage},
        {"render rect", Call::RenderRect},
        {"image resolution", Call::ImageResolution},
        {"white share", Call::WhiteShare},
    };
    for (const auto& [name, call] : calls)
        QTest::addRow("drawing, %s, out of time", name) << "drawing" << 300 << 0 << call << PdfError::Kind::TimedOut;
    QTest::newRow("image, render page, out of memory")
        << "image" << 0 << 16 << Call::RenderPage << PdfError::Kind::TooLarge;
    // The same picture fits a larger cap, and a sound page fits the small bounds.
    QTest::newRow("image, render page, cap above it")
        << "image" << 0 << 200 << Call::RenderPage << PdfError::Kind::Other;
    // Past the count of characters a page may give, whatever the bounds; below it, a region
    // over them all is read in seconds, not in the square of their number.
    QTest::newRow("glyphs, page chars, past the count")
        << "glyphs 1500" << 0 << 0 << Call::PageChars << PdfError::Kind::TooLarge;
    QTest::newRow("glyphs, text in rect, past the count")
        << "glyphs 1500" << 0 << 0 << Call::TextInRect << PdfError::Kind::TooLarge;
    // With the rows above, this places the limit on characters between 600,000 and 1,500,000 per
    // page.
    QTest::newRow("glyphs, text in rect, below the count")
        << "glyphs 600" << 5000 << 0 << Call::TextInRect << PdfError::Kind::Other;
    QTest::newRow("text, page chars, small bounds") << "text" << 300 << 64 << Call::PageChars << PdfError::Kind::Other;
    QTest::newRow("text, render page, small bounds")
        << "text" << 300 << 64 << Call::RenderPage << PdfError::Kind::Other;
}

// Builds the row's file if it is not there yet, sets the bounds and makes one call. The call must
// either end with the expected kind of error or succeed, and in both cases the document must
// answer afterwards.
void TestPdfDocument::bombs_stop_at_the_limits()
{
    QFETCH(QString, bomb);
    QFETCH(int, time_ms);
    QFETCH(int, memory_mb);
    QFETCH(Call, call);
    QFETCH(PdfError::Kind, kind);

    const QString path = file(bomb + ".pdf");
    // Rows with the same bomb share a file, which saves building it for each call.
    if (!QFile::exists(path)) {
        // The shifts run from left to right and give 2,621,440 line commands. For glyphs 1500 the
        // count is 1500 * 1000 / 30 = 50,000 commands of 30 letters each.
        if (bomb == QLatin1String("drawing"))
            make_content_bomb_pdf(path, "0 0 m 500 700 l S\n", qint64(40) << 20 >> 4);
        else if (bomb == QLatin1String("image"))
            make_image_bomb_pdf(path, 8192);
        else if (bomb.startsWith(QLatin1String("glyphs")))
            make_content_bomb_pdf(path, "BT /F1 12 Tf 100 100 Td (" + QByteArray(30, 'A') + ") Tj ET\n",
                bomb.section(' ', 1).toLongLong() * 1000 / 30);
        else
            make_text_pdf(path, {{QStringLiteral("A-101 总图")}});
    }
    // On disk the files are tiny; the load appears when their content is unpacked. The size of the
    // file therefore cannot serve as a warning.
    QVERIFY(QFileInfo(path).size() < 200 * 1024);

    // Set before the file is opened, and put back when the function ends.
    const LimitsForTest limits({time_ms, std::size_t(memory_mb) << 20});
    const PdfDocument doc = PdfDocument::open(path);
    QElapsedTimer timer;
    timer.start();
    try {
        make_call(doc, call);
        // Reached when the call returned normally, which is right for the rows that give Other and
        // a failure for the rest.
        QCOMPARE(PdfError::Kind::Other, kind);
    } catch (const PdfError& e) {
        QCOMPARE(e.kind(), kind);
        // Both running out of time and running out of room must be recognisable as a bound
        // reached, not as a damaged file.
        QVERIFY(e.over_limit());
        QVERIFY2(
            QString::fromUtf8(e.what()).contains(kind == PdfError::Kind::TimedOut ? "处理超时" : "文件过大"), e.what());
    }
    // Unbounded, the drawing takes tens of seconds per call here.
    if (time_ms > 0)
        QVERIFY2(timer.elapsed() < time_ms + 3000, qPrintable(QString::number(timer.elapsed())));
    // A stopped call leaves the document usable for what fits.
    QVERIFY(doc.page_size(0).width() > 500);
}

void TestPdfDocument::calls_together_stop_at_the_total_bound()
{
    // A drawing that takes a noticeable time per render, each call well within its own bound.
    const QString path = file("slow drawing.pdf");
    make_content_bomb_pdf(path, "0 0 m 500 700 l S\n", 60000);
    // Twenty seconds for a single call and no bound on memory, so that the later stop can be put
    // down to the total.
    const LimitsForTest limits({20000, 0});
    PdfDocument doc = PdfDocument::open(path);
    // Starts at 1 because a very fast render may measure as 0 milliseconds.
    qint64 slowest = 1;
    // The time of a render depends on the machine, so it is measured first and the slowest of
    // three sets the scale for the bound.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer call;
        call.start();
        doc.render_rect(0, QRectF(0, 0, 200, 200), 4.0);
        slowest = std::max(slowest, call.elapsed());
    }

    // Bounded together to a few calls' time: the calls go on until the bound is spent.
    const int bound = int(std::max<qint64>(50, slowest * 5 / 2));
    // With a slowest render of 100 ms the bound is 250 ms, and twelve such renders would need
    // about 1200. Very fast renders get the floor of 50 ms.
    doc.bound_total_time(bound);
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    try {
        for (; done < 12; ++done)
            doc.render_rect(0, QRectF(0, 0, 200, 200), 4.0);
        QFAIL("twelve calls ran past a bound of about two and a half");
    } catch (const PdfError& e) {
        // The total bound reports the same kind as the bound on a single call, so callers need not
        // tell the two apart.
        QCOMPARE(e.kind(), PdfError::Kind::TimedOut);
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("处理超时")), e.what());
    }
    // The stop may come late, as the call in progress has to notice it; three seconds are allowed
    // for that.
    QVERIFY2(timer.elapsed() < bound + 3000, qPrintable(QString::number(timer.elapsed())));

    // Spent: every later call stops at once, even one that costs nothing.
    timer.restart();
    // The spent bound belongs to the document and not to a call, so even asking for the number of
    // pages throws.
    QVERIFY_THROWS_EXCEPTION(PdfError, doc.page_count());
    QVERIFY_THROWS_EXCEPTION(PdfError, doc.render_rect(0, QRectF(0, 0, 10, 10), 1.0));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

    // No bound: a fresh look at the same file is not held by another document's bound.
    PdfDocument again = PdfDocument::open(path);
    // A total of 0 means none, and this document can render although the first one is still
    // exhausted.
    again.bound_total_time(0);
    again.render_rect(0, QRectF(0, 0, 200, 200), 4.0);
    QCOMPARE(again.page_count(), 1);
}

QTEST_MAIN(TestPdfDocument)
#include "test_pdf_document.moc"
