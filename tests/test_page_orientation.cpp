// Pages turned upright before their regions are read: the votes that decide a turn, the
// writing direction of a text layer, and scans fed sideways or upside down read with the
// engine as upright ones; with orientation off nothing changes.
#include "document/image_io.h"
#include "document/pdf_document.h"
#include "ocr/ocr_engine.h"
#include "ocr/page_orientation.h"
#include "ocr/region_text.h"
#include "support/fixtures.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace fixtures;

// Lets the votes travel through QVariant, which addColumn and QFETCH use; it must stand outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(DirectionVotes)

namespace {

// A4 portrait at 100 dpi: a few lines of drawing notes, and the title block's number at
// the bottom right, inside `number_box` (pixels of the upright sheet).
QImage a4_scan(const QString& number, QRect* number_box)
{
    QImage img(827, 1169, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(Qt::black);
    const QStringList notes = {QStringLiteral("设计说明"), QStringLiteral("本工程结构安全等级为二级"),
        QStringLiteral("混凝土强度等级 C30"), QStringLiteral("钢筋保护层厚度 25mm")};
    for (int i = 0; i < notes.size(); ++i)
        p.drawText(QPoint(60, 80 + 40 * i), notes[i]);
    p.drawRect(QRect(480, 1020, 300, 110));
    p.drawText(QPoint(500, 1060), QStringLiteral("某某设计研究院"));
    font.setPixelSize(28);
    p.setFont(font);
    // The point given is the start of the baseline: x 600, y 1110 lies inside the box of x 590 to
    // 774 and y 1080 to 1121, which leaves room for the text rising from it.
    p.drawText(QPoint(600, 1110), number);
    *number_box = QRect(590, 1080, 185, 42);
    p.end();
    // 3937 dots per metre are 100 dpi (3937 x 0.0254 = 100), which makes the 827 pixels 8.27
    // inches wide.
    img.setDotsPerMeterX(3937);
    img.setDotsPerMeterY(3937);
    return img;
}

// Turns a pixel box into page ratios, so the region does not depend on the resolution.
// QRect::right() is the last pixel inside, hence the + 1: a box from 590 with width 185 has
// right() 774, and 775 / 827 gives 0.937.
SelectionRegion region_of(const QRect& box, QSize page)
{
    SelectionRegion r;
    r.name = QStringLiteral("图号");
    r.x_ratio = double(box.left()) / page.width();
    r.y_ratio = double(box.top()) / page.height();
    r.x2_ratio = double(box.right() + 1) / page.width();
    r.y2_ratio = double(box.bottom() + 1) / page.height();
    return r;
}

// Drops whitespace so that a comparison rests on the characters read and not on blanks between
// them.
QString squeezed(const QString& s)
{
    QString out = s;
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}

// Reads every crop as one line with the given score and line counts; counts the looks at
// the page's corners, whose votes always call for a half turn.
class FixedReadEngine : public OcrEngine {
public:
    double score = 0.5;
    int upright_lines = 0;
    int turned_lines = 0;
    int corner_looks = 0;

    // The box covers the whole crop and the counts are those set by the test, so what read_regions
    // gets back does not depend on the picture.
    OcrResult run(const QImage& rgb) override
    {
        OcrResult r;
        OcrBox box;
        box.points = {QPointF(0, 0), QPointF(rgb.width(), 0), QPointF(rgb.width(), rgb.height()),
            QPointF(0, rgb.height())};
        box.text = QStringLiteral("JS-12");
        box.score = score;
        r.boxes.append(box);
        r.upright_lines = upright_lines;
        r.turned_lines = turned_lines;
        return r;
    }
    // Five votes for upside down, the others left at their defaults: enough lines and a clear
    // majority, so a look shows up as a turn of 180.
    DirectionVotes direction_votes(const QImage&) override
    {
        ++corner_looks;
        DirectionVotes v;
        v.down = 5;
        return v;
    }
};

}  // namespace

class TestPageOrientation : public QObject {
    Q_OBJECT

    std::unique_ptr<OcrEngine> engine_;

private slots:
    // Runs once before the first test; the engine is built from the shipped models and shared by
    // the tests that need real readings.
    void initTestCase()
    {
        image_io::init();
        engine_ = std::make_unique<OcrEngine>(default_engine_config(shipped_models_dir()));
    }

    void turn_from_votes_data()
    {
        QTest::addColumn<DirectionVotes>("votes");
        QTest::addColumn<int>("turn");
        QTest::newRow("upright") << DirectionVotes{9, 1, 0, 0} << 0;
        QTest::newRow("upside down") << DirectionVotes{1, 8, 0, 1} << 180;
        // The result is the clockwise turn that brings the page upright, not the turn it was fed
        // with: 90 + 270 = 360.
        QTest::newRow("fed a quarter clockwise") << DirectionVotes{0, 0, 7, 1} << 270;
        QTest::newRow("fed a quarter counter-clockwise") << DirectionVotes{1, 0, 0, 6} << 90;
        // Both votes agree, yet two lines are too little evidence and the page stays as it is.
        QTest::newRow("too few lines") << DirectionVotes{0, 2, 0, 0} << 0;
        QTest::newRow("no clear majority") << DirectionVotes{5, 0, 4, 0} << 0;
        QTest::newRow("nothing found") << DirectionVotes{} << 0;
    }
    void turn_from_votes()
    {
        QFETCH(DirectionVotes, votes);
        QFETCH(int, turn);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function.
        QCOMPARE(::turn_from_votes(votes), turn);
    }

    void text_layer_pages_turned_upright_data()
    {
        QTest::addColumn<int>("stored");  // the /Rotate the file carries
        QTest::newRow("as drawn") << 0;
        QTest::newRow("rotate 90") << 90;
        QTest::newRow("rotate 180") << 180;
        QTest::newRow("rotate 270") << 270;
    }
    void text_layer_pages_turned_upright()
    {
        QFETCH(int, stored);
        QTemporaryDir dir;
        const QString path = dir.filePath("sheet.pdf");
        const QList<TextLine> lines = make_text_pdf(
            path, {{QStringLiteral("结构设计总说明"), QStringLiteral("GS-07")}}, kA4, 14, QPointF(350, 700), 2.0);
        // The second line is the number. Its box gets a margin, 40 on the right against 8 on the
        // left, so the region reaches beyond the text.
        const QRectF box = lines[1].box.adjusted(-8, -6, 40, 6);
        SelectionRegion r;
        // The ratios are taken on the sheet as drawn and stay the same for every stored rotation;
        // only a page turned upright matches them.
        r.x_ratio = box.left() / kA4.width();
        r.y_ratio = box.top() / kA4.height();
        r.x2_ratio = box.right() / kA4.width();
        r.y2_ratio = box.bottom() / kA4.height();
        if (stored != 0) {
            PdfDocument doc = PdfDocument::open(path);
            doc.set_page_rotation(0, stored);
            doc.save(path);
        }
        // The stored rotation and the turn have to add up to a full circle: 90 needs 270, while 0
        // gives 360 % 360 = 0.
        const int expected_turn = (360 - stored) % 360;
        {
            // A scope of its own, so this document is gone before read_regions opens the same
            // path.
            PdfDocument doc = PdfDocument::open(path);
            QCOMPARE(turn_from_text_direction(doc.page_chars(0)), expected_turn);
        }
        // No engine is passed, so the text can come only from the text layer. The last argument
        // switches the orientation on.
        const RegionReading on = read_regions(path, {r}, 0, {}, nullptr, false, true);
        QCOMPARE(on.texts, QStringList{QStringLiteral("GS-07")});
        QCOMPARE(on.turned, expected_turn);
        const RegionReading off = read_regions(path, {r}, 0, {}, nullptr, false, false);
        QCOMPARE(off.turned, 0);
        if (stored != 0)
            QVERIFY2(off.texts.value(0) != QStringLiteral("GS-07"), qPrintable(off.texts.value(0)));
    }

    void scans_fed_sideways_read_as_upright_ones_data()
    {
        QTest::addColumn<int>("fed");  // how the sheet went through the scanner, clockwise
        QTest::addColumn<bool>("picture");  // a picture file instead of a PDF
        QTest::newRow("upright") << 0 << false;
        QTest::newRow("quarter clockwise") << 90 << false;
        QTest::newRow("upside down") << 180 << false;
        QTest::newRow("quarter counter-clockwise") << 270 << false;
        QTest::newRow("picture, quarter clockwise") << 90 << true;
    }
    void scans_fed_sideways_read_as_upright_ones()
    {
        QFETCH(int, fed);
        QFETCH(bool, picture);
        QTemporaryDir dir;
        QRect box;
        const QImage upright = a4_scan(QStringLiteral("JS-12"), &box);
        const SelectionRegion r = region_of(box, upright.size());
        const QImage scan = image_io::rotate_clockwise(upright, fed);
        QString path;
        if (picture) {
            path = dir.filePath("scan.png");
            QVERIFY(scan.save(path));
        } else {
            path = dir.filePath("scan.pdf");
            // PDF sizes are in points, 72 to the inch, so a pixel at 100 dpi is 0.72 points: 827
            // pixels become 595.44.
            make_image_pdf(path, scan, QSizeF(scan.size()) * 0.72);  // 100 dpi
        }
        const RegionReading on = read_regions(path, {r}, 0, {}, engine_.get(), false, true);
        QCOMPARE(squeezed(on.texts.value(0)), QStringLiteral("JS-12"));
        QCOMPARE(on.turned, (360 - fed) % 360);
        const RegionReading off = read_regions(path, {r}, 0, {}, engine_.get(), false, false);
        QCOMPARE(off.turned, 0);
        // An upright sheet has to read the same with the switch on or off; a turned one must miss
        // the number when it is off, which shows that the turn did the work.
        if (fed == 0)
            QCOMPARE(off.texts, on.texts);
        else
            QVERIFY2(squeezed(off.texts.value(0)) != QStringLiteral("JS-12"), qPrintable(off.texts.value(0)));
    }

    // The engine's count of clear lines read upright, which the skip above trusts: all of
    // the sheet's note lines upright, none of them upside down.
    void upright_lines_counted_by_the_engine_data()
    {
        QTest::addColumn<int>("turn");
        QTest::newRow("upright") << 0;
        QTest::newRow("upside down") << 180;
        QTest::newRow("quarter turned") << 90;
    }
    void upright_lines_counted_by_the_engine()
    {
        QFETCH(int, turn);
        QRect box;
        // The cut spans y 40 to 219, with the note baselines at 80, 120, 160 and 200 in it and the
        // title block from 1020 on outside.
        const QImage notes = a4_scan(QStringLiteral("JS-12"), &box).copy(40, 40, 520, 180);
        const OcrResult r = engine_->run(image_io::rotate_clockwise(notes, turn));
        // At least as many boxes as note lines; more are accepted, so the counts below are
        // compared with the boxes found and not with 4.
        QVERIFY(r.boxes.size() >= 4);
        if (turn == 0) {
            QCOMPARE(r.upright_lines, int(r.boxes.size()));
            QCOMPARE(r.turned_lines, 0);
        } else {
            QCOMPARE(r.upright_lines, 0);
            QCOMPARE(r.turned_lines, int(r.boxes.size()));
        }
    }

    // Most doubtful readings are of upright pages (a label caught in the region, a faint
    // line): when the regions' own lines already read upright, the corners are not looked at.
    void corners_looked_at_only_when_the_reading_leaves_room_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<int>("upright");
        QTest::addColumn<int>("turned");
        QTest::addColumn<bool>("looked");
        QTest::newRow("sure reading") << 0.99 << 0 << 0 << false;
        QTest::newRow("doubtful, lines read upright") << 0.5 << ORIENT_MIN_LINES << 0 << false;
        // One line below the limit, which pins ORIENT_MIN_LINES as the smallest count that spares
        // the look.
        QTest::newRow("doubtful, too few upright lines") << 0.5 << ORIENT_MIN_LINES - 1 << 0 << true;
        // A single turned line calls for the look even at a score of 0.99.
        QTest::newRow("sure, but a line read turned") << 0.99 << 0 << 1 << true;
        QTest::newRow("doubtful, upright lines and a turned one") << 0.5 << 5 << 1 << true;
    }
    void corners_looked_at_only_when_the_reading_leaves_room()
    {
        QFETCH(double, score);
        QFETCH(int, upright);
        QFETCH(int, turned);
        QFETCH(bool, looked);
        QTemporaryDir dir;
        QRect box;
        const QImage sheet = a4_scan(QStringLiteral("JS-12"), &box);
        const QString path = dir.filePath("scan.png");
        QVERIFY(sheet.save(path));
        FixedReadEngine engine;
        engine.score = score;
        engine.upright_lines = upright;
        engine.turned_lines = turned;
        const RegionReading on = read_regions(path, {region_of(box, sheet.size())}, 0, {}, &engine, false, true);
        QCOMPARE(engine.corner_looks > 0, looked);
        // The sheet is upright, so 180 comes from the stub's votes alone: it shows that the votes
        // were followed, and 0 that they were not asked for.
        QCOMPARE(on.turned, looked ? 180 : 0);
    }
};

QTEST_MAIN(TestPageOrientation)
#include "test_page_orientation.moc"
