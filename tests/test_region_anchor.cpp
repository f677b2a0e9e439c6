// Regions anchored to a page corner and kept in millimetres: their save line (read as
// before by programs that know no anchor), their place on sheets of other sizes, and the
// texts read there: a title block drawn on an A3 sheet read on A2, A1 and A0 sheets,
// portrait and landscape.
#include "document/image_io.h"
#include "document/selection_region.h"
#include "ocr/region_text.h"
#include "panels/region_panel.h"
#include "support/fixtures.h"
#include "support/window_harness.h"
#include "templates/template_file.h"
#include "widgets/pdf_viewer.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixtures;

namespace {

constexpr double PT_PER_MM = 72.0 / 25.4;

// ISO sheets in millimetres, portrait.
const QSizeF kA3(297, 420), kA2(420, 594), kA1(594, 841), kA0(841, 1189);

QSizeF landscape(QSizeF s)
{
    return s.transposed();
}

QSizeF points(QSizeF mm)
{
    return mm * PT_PER_MM;
}

// The title block's number: 60 mm left of and 25 mm above the bottom-right corner.
QPointF title_origin_pt(QSizeF page_pt)
{
    return QPointF(page_pt.width() - 60 * PT_PER_MM, page_pt.height() - 25 * PT_PER_MM);
}

// A ratio region 5 mm around the title block's number on a sheet of `mm`.
SelectionRegion region_around_title(QSizeF mm)
{
    const QSizeF pt = points(mm);
    const QPointF o = title_origin_pt(pt);
    const QRectF box(o.x() - 5 * PT_PER_MM, o.y() - 5 * PT_PER_MM, 55 * PT_PER_MM, 15 * PT_PER_MM);
    SelectionRegion r;
    r.name = QStringLiteral("图号");
    r.x_ratio = box.left() / pt.width();
    r.y_ratio = box.top() / pt.height();
    r.x2_ratio = box.right() / pt.width();
    r.y2_ratio = box.bottom() / pt.height();
    return r;
}

QRectF mm_rect(const SelectionRegion& r, QSizeF mm)
{
    const QRectF pt = region_rect_on_page(r, points(mm), PT_PER_MM);
    return QRectF(pt.topLeft() / PT_PER_MM, pt.size() / PT_PER_MM);
}

bool near(const QRectF& a, const QRectF& b, double tolerance = 1e-6)
{
    return std::abs(a.left() - b.left()) < tolerance && std::abs(a.top() - b.top()) < tolerance
        && std::abs(a.right() - b.right()) < tolerance && std::abs(a.bottom() - b.bottom()) < tolerance;
}

}  // namespace

class TestRegionAnchor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { image_io::init(); }

    void save_line_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("corner");
        QTest::addColumn<QString>("line");
        const QString head = QStringLiteral("图号&&&10,20,30,40&&&0.1000000,0.2000000,0.3000000,0.4000000");
        QTest::newRow("no anchor: as before") << QString() << int(AnchorCorner::None) << head;
        QTest::newRow("bottom right") << QString() << int(AnchorCorner::BottomRight)
                                      << head + QStringLiteral("&&&anchor:br,12.50,8.00,180.00,40.25");
        QTest::newRow("top left") << QString() << int(AnchorCorner::TopLeft)
                                  << head + QStringLiteral("&&&anchor:tl,12.50,8.00,180.00,40.25");
        QTest::newRow("top right") << QString() << int(AnchorCorner::TopRight)
                                   << head + QStringLiteral("&&&anchor:tr,12.50,8.00,180.00,40.25");
        QTest::newRow("bottom left") << QString() << int(AnchorCorner::BottomLeft)
                                     << head + QStringLiteral("&&&anchor:bl,12.50,8.00,180.00,40.25");
        // The pattern stays the fourth piece, where programs that know no anchor read it.
        QTest::newRow("pattern first") << QStringLiteral("A-\\d+") << int(AnchorCorner::BottomRight)
                                       << head
                + QStringLiteral("&&&pattern:A-\\d+&&&anchor:br,12.50,8.00,180.00,40.25");
    }
    void save_line()
    {
        QFETCH(QString, pattern);
        QFETCH(int, corner);
        QFETCH(QString, line);
        SelectionRegion r{QStringLiteral("图号"), 10, 20, 30, 40, 0.1, 0.2, 0.3, 0.4, pattern};
        if (corner != int(AnchorCorner::None))
            r.anchor = RegionAnchor{AnchorCorner(corner), 12.5, 8, 180, 40.25};
        QCOMPARE(r.to_save_format(), line);
        const std::optional<SelectionRegion> back = SelectionRegion::from_save_format(line);
        QVERIFY(back);
        QCOMPARE(*back, r);
    }

    void odd_anchor_pieces_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("anchored");
        QTest::addColumn<bool>("error");
        QTest::newRow("unknown corner: placed by ratios") << "&&&anchor:mid,1,2,3,4" << false << false;
        QTest::newRow("too few fields") << "&&&anchor:br,1,2,3" << false << false;
        QTest::newRow("negative size") << "&&&anchor:br,1,2,-3,4" << false << false;
        QTest::newRow("blanks around numbers") << "&&&anchor:br, 1 ,2,3,4" << true << false;
        QTest::newRow("a word for a number") << "&&&anchor:br,1,x,3,4" << false << true;
        QTest::newRow("another program's piece before it") << "&&&later:1&&&anchor:tl,1,2,3,4" << true << false;
    }
    void odd_anchor_pieces()
    {
        QFETCH(QString, tail);
        QFETCH(bool, anchored);
        QFETCH(bool, error);
        const QString line = QStringLiteral("r&&&0,0,0,0&&&0.1,0.2,0.3,0.4") + tail;
        try {
            const std::optional<SelectionRegion> r = SelectionRegion::from_save_format(line);
            QVERIFY(!error);
            QVERIFY(r);
            QCOMPARE(r->anchor.on(), anchored);
            QCOMPARE(r->x2_ratio, 0.3);
        } catch (const RegionFormatError&) {
            QVERIFY(error);
        }
    }

    void placed_from_each_corner_data()
    {
        QTest::addColumn<int>("corner");
        QTest::addColumn<QRectF>("on_a0_portrait");  // millimetres
        // 10 mm from both edges of the corner, 180 x 40 mm.
        QTest::newRow("top left") << int(AnchorCorner::TopLeft) << QRectF(10, 10, 180, 40);
        QTest::newRow("top right") << int(AnchorCorner::TopRight) << QRectF(841 - 190, 10, 180, 40);
        QTest::newRow("bottom left") << int(AnchorCorner::BottomLeft) << QRectF(10, 1189 - 50, 180, 40);
        QTest::newRow("bottom right") << int(AnchorCorner::BottomRight) << QRectF(841 - 190, 1189 - 50, 180, 40);
    }
    void placed_from_each_corner()
    {
        QFETCH(int, corner);
        QFETCH(QRectF, on_a0_portrait);
        SelectionRegion r;
        r.anchor = RegionAnchor{AnchorCorner(corner), 10, 10, 180, 40};
        QVERIFY(near(mm_rect(r, kA0), on_a0_portrait));
        // Unknown units (a picture without a resolution): the ratios place it.
        r.x_ratio = 0.5, r.y_ratio = 0.5, r.x2_ratio = 0.75, r.y2_ratio = 1.0;
        QCOMPARE(region_rect_on_page(r, QSizeF(200, 100), 0), QRectF(100, 50, 50, 50));
    }

    void anchoring_keeps_the_region_where_it_was_drawn()
    {
        const SelectionRegion drawn = region_around_title(landscape(kA3));
        const QSizeF a3 = points(landscape(kA3));
        const QRectF before = region_rect_on_page(drawn, a3, PT_PER_MM);
        for (AnchorCorner c :
            {AnchorCorner::TopLeft, AnchorCorner::TopRight, AnchorCorner::BottomLeft, AnchorCorner::BottomRight}) {
            const SelectionRegion anchored = anchored_at(drawn, c, a3, PT_PER_MM);
            QCOMPARE(anchored.anchor.corner, c);
            QVERIFY(near(region_rect_on_page(anchored, a3, PT_PER_MM), before, 1e-6));
            // The ratios stay those of the sheet it was anchored on.
            QVERIFY(std::abs(anchored.x_ratio - drawn.x_ratio) < 1e-9
                && std::abs(anchored.y2_ratio - drawn.y2_ratio) < 1e-9);
        }
        const SelectionRegion br = anchored_at(drawn, AnchorCorner::BottomRight, a3, PT_PER_MM);
        // On an A0 sheet it keeps its size and its distance to the bottom-right corner.
        const QRectF on_a0 = mm_rect(br, kA0);
        const QRectF on_a3 = mm_rect(br, landscape(kA3));
        QVERIFY(near(QRectF(QPointF(), on_a0.size()), QRectF(QPointF(), on_a3.size()), 1e-6));
        QVERIFY(std::abs((841 - on_a0.right()) - (420 - on_a3.right())) < 1e-6);
        QVERIFY(std::abs((1189 - on_a0.bottom()) - (297 - on_a3.bottom())) < 1e-6);
        // placed_on gives the ratios a view of the A0 sheet shows it at.
        const SelectionRegion shown = placed_on(br, points(kA0), PT_PER_MM);
        QVERIFY(std::abs(shown.x2_ratio * 841 - on_a0.right()) < 1e-6);
        // Taking the anchor off keeps the ratios.
        QCOMPARE(anchored_at(br, AnchorCorner::None, a3, PT_PER_MM).anchor, RegionAnchor{});
    }

    void a3_template_reads_every_sheet_size_data()
    {
        QTest::addColumn<QSizeF>("sheet");  // millimetres
        QTest::newRow("A3 landscape") << landscape(kA3);
        QTest::newRow("A3 portrait") << kA3;
        QTest::newRow("A2 landscape") << landscape(kA2);
        QTest::newRow("A2 portrait") << kA2;
        QTest::newRow("A1 landscape") << landscape(kA1);
        QTest::newRow("A1 portrait") << kA1;
        QTest::newRow("A0 landscape") << landscape(kA0);
        QTest::newRow("A0 portrait") << kA0;
    }
    void a3_template_reads_every_sheet_size()
    {
        QFETCH(QSizeF, sheet);
        QTemporaryDir dir;
        // The template: drawn on an A3 landscape sheet, anchored bottom right, through its file.
        const SelectionRegion drawn = region_around_title(landscape(kA3));
        const SelectionRegion anchored
            = anchored_at(drawn, AnchorCorner::BottomRight, points(landscape(kA3)), PT_PER_MM);
        Template t;
        t.name = QStringLiteral("图框");
        t.regions = {anchored.to_save_format(), drawn.to_save_format()};
        write_template_file(dir.filePath("t.json"), t);
        const QList<SelectionRegion> regions = template_regions(read_template_file(dir.filePath("t.json")));
        QCOMPARE(regions.size(), 2);
        // Kept to a hundredth of a millimetre.
        const RegionAnchor& kept = regions[0].anchor;
        QCOMPARE(kept.corner, AnchorCorner::BottomRight);
        QVERIFY(std::abs(kept.dx_mm - anchored.anchor.dx_mm) <= 0.005
            && std::abs(kept.dy_mm - anchored.anchor.dy_mm) <= 0.005
            && std::abs(kept.w_mm - anchored.anchor.w_mm) <= 0.005
            && std::abs(kept.h_mm - anchored.anchor.h_mm) <= 0.005);

        const QString number = QStringLiteral("S-%1x%2").arg(int(sheet.width())).arg(int(sheet.height()));
        const QSizeF pt = points(sheet);
        // Also a line near the proportional place of the A3 title block: what the fractions find.
        make_text_pdf(dir.filePath("sheet.pdf"), {{number}}, pt, 14, title_origin_pt(pt));
        const RegionReading read = read_regions(dir.filePath("sheet.pdf"), regions, 0, {}, nullptr);
        QCOMPARE(read.texts.value(0), number);
        // The fractions find the title block on the sheet they were drawn on, and miss it on
        // the sheets four and eight times as large.
        if (sheet == landscape(kA3))
            QCOMPARE(read.texts.value(1), number);
        else if (sheet.width() * sheet.height() > 3 * kA3.width() * kA3.height())
            QVERIFY2(read.texts.value(1) != number, qPrintable(read.texts.value(1)));
    }

    void viewer_places_anchored_regions_by_millimetres()
    {
        // A0 portrait at 2 pixels per millimetre; the region anchored 10 mm from the bottom
        // right, 180 x 40 mm.
        PdfViewer viewer;
        QPixmap page(1682, 2378);
        page.fill(Qt::white);
        viewer.loadPixmap(page);
        viewer.setPixelsPerMm(2);
        SelectionRegion r;
        r.name = QStringLiteral("图号");
        r.x_ratio = 0.1, r.y_ratio = 0.1, r.x2_ratio = 0.2, r.y2_ratio = 0.2;  // of another sheet
        r.anchor = RegionAnchor{AnchorCorner::BottomRight, 10, 10, 180, 40};
        SelectionRectItem* item = viewer.addSelectionFromRegion(r);
        QCOMPARE(viewer.getPixelCoords(item), (std::array<int, 4>{1682 - 380, 2378 - 100, 360, 80}));
        // Unmoved, it comes back with its anchor and the ratios of this page.
        SelectionRegion back = viewer.getSelectionsAsRegions().value(0);
        QCOMPARE(back.anchor, r.anchor);
        QVERIFY(std::abs(back.x2_ratio - (1682 - 20) / 1682.0) < 1e-9);
        // Moved 20 mm left: still bottom right, 30 mm from the right edge.
        item->moveBy(-40, 0);
        back = viewer.getSelectionsAsRegions().value(0);
        QCOMPARE(back.anchor.corner, AnchorCorner::BottomRight);
        QVERIFY2(std::abs(back.anchor.dx_mm - 30) < 0.01, qPrintable(QString::number(back.anchor.dx_mm)));
        QVERIFY(std::abs(back.anchor.dy_mm - 10) < 0.01 && std::abs(back.anchor.w_mm - 180) < 0.01);
    }

    void region_list_anchors_the_selected_region()
    {
        WindowHarness h;
        const QSizeF a3 = points(landscape(kA3));
        make_text_pdf(h.docs("a3.pdf"), {{QStringLiteral("A-1")}}, a3, 14, title_origin_pt(a3));
        MainWindow& w = h.w();
        w.fileList()->addPaths({h.docs("a3.pdf")});
        w.documents()->load(h.docs("a3.pdf"));
        w.viewer()->addSelectionFromRegion(region_around_title(landscape(kA3)));
        w.documents()->storeRegions();
        RegionPanel* panel = w.regionPanel();
        panel->setCurrentRow(0);
        QComboBox* combo = panel->anchorCombo();
        QVERIFY(combo->isEnabled());
        QCOMPARE(combo->currentText(), QStringLiteral("按页面比例"));
        const int bottom_right = combo->findText(QStringLiteral("右下角（毫米）"));
        combo->setCurrentIndex(bottom_right);
        emit combo->activated(bottom_right);
        const SelectionRegion stored = w.workspace()->regionsOf(0).value(0);
        QCOMPARE(stored.anchor.corner, AnchorCorner::BottomRight);
        // 5 mm right of the number's end, 10 mm above the sheet's edge, at this render's pixels.
        QVERIFY2(std::abs(stored.anchor.dx_mm - 10) < 0.5, qPrintable(QString::number(stored.anchor.dx_mm)));
        QVERIFY2(std::abs(stored.anchor.dy_mm - 15) < 0.5, qPrintable(QString::number(stored.anchor.dy_mm)));
        QCOMPARE(w.viewer()->selectionItems().value(0)->anchor(), stored.anchor);
        QCOMPARE(combo->currentText(), QStringLiteral("右下角（毫米）"));
        // Back to fractions.
        const int fractions = combo->findText(QStringLiteral("按页面比例"));
        combo->setCurrentIndex(fractions);
        emit combo->activated(fractions);
        QVERIFY(!w.workspace()->regionsOf(0).value(0).anchor.on());
    }

    void pictures_use_their_recorded_resolution()
    {
        QTemporaryDir dir;
        const SelectionRegion anchored = anchored_at(
            region_around_title(landscape(kA3)), AnchorCorner::BottomRight, points(landscape(kA3)), PT_PER_MM);
        // An A1 landscape scan at 100 dpi with a black block where the anchored region lies.
        const double px_per_mm = 100 / 25.4;
        const QSizeF a1 = landscape(kA1);
        QImage scan(int(a1.width() * px_per_mm), int(a1.height() * px_per_mm), QImage::Format_RGB888);
        scan.fill(Qt::white);
        const QRectF target = region_rect_on_page(anchored, QSizeF(scan.size()), px_per_mm);
        QPainter(&scan).fillRect(target.adjusted(2, 2, -2, -2), Qt::black);
        const auto mean_grey = [](const QImage& crop) {
            if (crop.isNull())
                return 255.0;
            double sum = 0;
            for (int y = 0; y < crop.height(); ++y)
                for (int x = 0; x < crop.width(); ++x)
                    sum += qGray(crop.pixel(x, y));
            return sum / (crop.width() * crop.height());
        };

        scan.setDotsPerMeterX(qRound(px_per_mm * 1000));
        scan.setDotsPerMeterY(qRound(px_per_mm * 1000));
        QVERIFY(scan.save(dir.filePath("scan.png")));
        const RegionReading read = read_regions(dir.filePath("scan.png"), {anchored}, 0, {}, nullptr, true);
        QCOMPARE(read.crops.size(), 1);
        QVERIFY2(mean_grey(read.crops[0]) < 40, "the anchored crop should cover the block");

        // Qt's default (72 dpi) means the file recorded no resolution: the ratios place it.
        QImage unknown = scan;
        unknown.setDotsPerMeterX(2835);
        unknown.setDotsPerMeterY(2835);
        QVERIFY(unknown.save(dir.filePath("unknown.png")));
        const RegionReading fallback = read_regions(dir.filePath("unknown.png"), {anchored}, 0, {}, nullptr, true);
        QCOMPARE(fallback.crops.size(), 1);
        QVERIFY2(mean_grey(fallback.crops[0]) > 200, "without a resolution the ratios place the crop");
    }
};

QTEST_MAIN(TestRegionAnchor)
#include "test_region_anchor.moc"
