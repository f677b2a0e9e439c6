// The capture overlay driven with real mouse and key events, the cut at device
// resolution, and the OCR lines reaching the preview through a real main window.
#include "controllers/capture_controller.h"
#include "main_window.h"
#include "ocr/ocr_service.h"
#include "platform/screenshot_capture.h"
#include "widgets/screenshot_window.h"
#include "support/fixtures.h"
#include "support/window_harness.h"
#include "support/panel_lookup.h"
#include "panels/page_panel.h"
#include "panels/region_panel.h"
#include "widgets/pdf_viewer.h"

#include <QDir>
#include <QScopeGuard>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

// Checks screen capture from the inside out. Tables of rows first test the free functions for hit
// areas, button places, cropping and OCR answers; then synthetic mouse and key events drive a
// ScreenshotWindow; last, a CaptureController runs alone and inside a main window. The later flows
// share one OcrService and a replaceable screen grab, which a test sets up before it starts a
// capture, and cleanup() resets both afterwards. Signals and saved files arrive through the event
// loop, so many checks wait for them. The metatype declarations let the two structs serve as QTest
// columns.
Q_DECLARE_METATYPE(CaptureOcrAnswer)
Q_DECLARE_METATYPE(SelectionBox)

namespace {

// Answers every file with the lines it was given, or fails.
class ScriptedEngine : public OcrEngine {
public:
    QStringList lines;
    // When set, run() on a path throws OcrError, which stands for an engine that is present but
    // breaks while reading.
    bool fail = false;
    QStringList seen;

    // Reading an in-memory image gives an empty result and leaves no trace in `seen`; the captures
    // tested here are read from their saved file, by path.
    OcrResult run(const QImage&) override { return {}; }
    OcrResult run(const QString& path) override
    {
        // Noted before the failure check, so a run that throws is counted too.
        seen << path;
        if (fail)
            throw OcrError("engine broke");
        OcrResult r;
        // One box per line, in the given order, with no outline and a fixed score. With no lines
        // the result is empty, which is the case of nothing recognised.
        for (const QString& line : lines)
            r.boxes.append(OcrBox{{}, line, 0.9});
        return r;
    }
};

// A colour per device pixel, so that a cut shows where it came from.
QImage pattern(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Red and green repeat every 256 pixels, so blue carries the number of the 256-pixel block: x
    // block times 16 plus y block. Pixel (300, 150) gives red 44, green 150, blue 16, while (44,
    // 150) gives blue 0. Colours stay unique up to 4096 pixels in each direction.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    return img;
}

// The pixmap has a device pixel ratio of 1, so logical and device sizes are equal. The default
// size is also the size of the overlay in the tests that use open_overlay().
QPixmap white_screen(QSize size = QSize(800, 600))
{
    QPixmap pm(size);
    pm.fill(Qt::white);
    return pm;
}

// The rectangle as it stood when `closed` was emitted, and how often it was.
struct CloseWatch {
    // Needed beside `rect`, because an empty `rect` may mean a cancelled capture or no close at
    // all.
    int count = 0;
    std::optional<CaptureRect> rect;
    void attach(ScreenshotWindow* w)
    {
        // The rectangle is read inside the signal, as a receiver would do, so it must already be
        // final when `closed` goes out. The window is the context object, so the connection ends
        // with it. The lambda keeps a pointer to this struct, which therefore has to stay where it
        // is while the window lives.
        QObject::connect(w, &ScreenshotWindow::closed, w, [this, w] {
            ++count;
            rect = w->captureRect();
        });
    }
};

// Sends the move in two steps, because a press alone selects nothing and the window has to handle
// an intermediate position as well as the last one. Points are in the widget's own coordinates.
// Depending on where `from` lies, the same gesture draws, resizes or moves a selection.
void drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

}  // namespace

class TestScreenshot : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    std::unique_ptr<ScreenshotWindow> overlay;
    CloseWatch watch;

    // Replaces an overlay left from an earlier call, clears the watch and attaches it before the
    // window is shown, so no `closed` can be missed. The fixture keeps ownership: the returned
    // pointer is good until the next call or cleanup().
    ScreenshotWindow* open_overlay(QPoint origin = {})
    {
        overlay = std::make_unique<ScreenshotWindow>(white_screen(), origin);
        watch = {};
        watch.attach(overlay.get());
        overlay->show();
        return overlay.get();
    }

    // Engine and screen stand-ins for the window flows: the windows and controllers of a
    // test read with `ocr` and grab `screen_grab` (the screen itself when unset).
    std::shared_ptr<OcrService> ocr = std::make_shared<OcrService>();
    std::function<ScreenGrab()> screen_grab;

    // Ownership passes to the service, and the raw pointer lets a test set `fail` or read `seen`
    // afterwards. It may be used only as long as the service keeps this engine, so not after
    // another install().
    ScriptedEngine* install_engine(const QStringList& lines)
    {
        auto engine = std::make_unique<ScriptedEngine>();
        engine->lines = lines;
        ScriptedEngine* raw = engine.get();
        ocr->install(std::move(engine));
        return raw;
    }
    // Has to run before start() on the controller concerned, and after the test has set
    // `screen_grab`.
    void stand_in(CaptureController* c)
    {
        if (screen_grab)
            c->setScreenGrab(screen_grab);
    }

    // The size in logical pixels. value(0) gives a null pointer when there is no screen, which is
    // why initTestCase() insists on one before any test gets here.
    static QSize screen_size() { return QGuiApplication::screens().value(0)->geometry().size(); }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // Points HOME at a temporary folder before the first test runs, so code that finds the
        // home directory through this variable works there and not in the user's own.
        qputenv("HOME", home.path().toUtf8());
        QVERIFY(!QGuiApplication::screens().isEmpty());
    }
    // Qt calls this after each test and after each data row, so no row sees the engine, overlay or
    // picture of the one before.
    void cleanup()
    {
        overlay.reset();
        // Some grabs capture locals of their test by reference, so the function must not be kept
        // once the test has returned.
        screen_grab = nullptr;
        ocr = std::make_shared<OcrService>();
        // A picture left behind would break the test that expects no file after Escape.
        QFile::remove(screenshotCapturePath());
    }

    // ---- geometry ----

    void hit_tests_data()
    {
        // Three separate questions are asked about the same point, and the answers may overlap: a
        // point can be on a handle and on a border at once, or on a border and inside. Handle -1
        // stands for none. The box runs from (100, 100) to (300, 200).
        QTest::addColumn<QPoint>("p");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QString>("edge");
        QTest::addColumn<bool>("inside");
        // Selection (100, 100) 200 x 100.
        QTest::newRow("top-left corner") << QPoint(100, 100) << 0 << "" << false;
        // The top middle handle sits at (200, 100). The point is 8 px away on both axes, about 11
        // px in a straight line, and still hits: the reach is measured per axis and includes the
        // eighth pixel.
        QTest::newRow("8 px off the top middle, also on the border") << QPoint(208, 92) << 1 << "top" << false;
        QTest::newRow("9 px off a corner") << QPoint(91, 100) << -1 << "" << false;
        QTest::newRow("bottom-right corner") << QPoint(295, 200) << 7 << "" << false;
        // The border is also caught from within: 5 px below the top edge counts as the edge and as
        // inside. At x = 130 the point is 30 px from the corner, far enough for the edge to
        // answer.
        QTest::newRow("top border past the corner zone") << QPoint(130, 105) << -1 << "top" << true;
        QTest::newRow("bottom border") << QPoint(250, 193) << -1 << "bottom" << true;
        QTest::newRow("left border") << QPoint(92, 130) << -1 << "left" << false;
        QTest::newRow("right border") << QPoint(305, 170) << -1 << "right" << false;
        // At 12 px from the corner the point is past the handle's 8 px, but the edge does not
        // answer yet. Nothing is hit here, although the point lies exactly on the outline.
        QTest::newRow("edge end reserved for the corner") << QPoint(112, 100) << -1 << "" << false;
        QTest::newRow("inside") << QPoint(160, 130) << -1 << "" << true;
        QTest::newRow("one pixel in from the outline is not inside") << QPoint(160, 101) << -1 << "top" << false;
    }
    void hit_tests()
    {
        QFETCH(QPoint, p);
        QFETCH(int, handle);
        QFETCH(QString, edge);
        QFETCH(bool, inside);
        const SelectionBox box{100, 100, 200, 100};
        // Missing results are turned into -1 here and into an empty name below, so that a single
        // column can hold both a hit and a miss.
        const auto found = handleAt(box, p);
        QCOMPARE(found ? int(*found) : -1, handle);
        const auto e = borderAt(box, p);
        const QString name = !e ? QString() : *e == Edge::Top ? "top" : *e == Edge::Bottom ? "bottom" : *e == Edge::Left ? "left" : "right";
        QCOMPARE(name, edge);
        QCOMPARE(insideSelection(box, p), inside);
    }

    void hover_cursor_data()
    {
        QTest::addColumn<QPoint>("p");
        QTest::addColumn<int>("shape");  // -1: setting removed
        // Handles are asked first: this point and the other three handle rows lie on the outline
        // too, yet get the handle's own cursor.
        QTest::newRow("top-left handle") << QPoint(100, 100) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right handle") << QPoint(300, 100) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-middle handle") << QPoint(200, 200) << int(Qt::SizeVerCursor);
        QTest::newRow("middle-left handle") << QPoint(100, 150) << int(Qt::SizeHorCursor);
        QTest::newRow("top border") << QPoint(150, 100) << int(Qt::SizeVerCursor);
        QTest::newRow("right border") << QPoint(300, 130) << int(Qt::SizeHorCursor);
        // At 12 px from the corner neither the handle nor the border answers, as in hit_tests, so
        // the outline falls through to the cursor for moving.
        QTest::newRow("on the outline in a corner zone") << QPoint(112, 100) << int(Qt::SizeAllCursor);
        QTest::newRow("inside") << QPoint(160, 140) << int(Qt::SizeAllCursor);
        // x = 110 is 10 px from the corner, so the handle is out of reach and the border does not
        // answer. That leaves the distance from the outline to decide: 2 px above it shows the
        // forbidden cursor, and 3 px, in the next row, no cursor of its own.
        QTest::newRow("2 px outside") << QPoint(110, 98) << int(Qt::ForbiddenCursor);
        QTest::newRow("3 px outside") << QPoint(110, 97) << -1;
    }
    void hover_cursor()
    {
        QFETCH(QPoint, p);
        QFETCH(int, shape);
        const auto got = ::hoverCursor(SelectionBox{100, 100, 200, 100}, p);
        QCOMPARE(got ? int(*got) : -1, shape);
        // Without a selection there is no special cursor, whatever the point.
        QVERIFY(!::hoverCursor(std::nullopt, p));
    }

    void button_placement_data()
    {
        QTest::addColumn<SelectionBox>("box");
        QTest::addColumn<QSize>("overlay");
        QTest::addColumn<QPoint>("cancel");
        const QSize screen(800, 600);
        // The usual place is 110 px left of the selection's right edge and 10 px below its bottom.
        // Here the right edge is 200 + 300 = 500 and the bottom 100 + 150 = 250, which gives (390,
        // 260).
        QTest::newRow("under the selection, right-aligned") << SelectionBox{200, 100, 300, 150} << screen << QPoint(390, 260);
        // The bottom is 400 + 161 = 561, which leaves 39 px. The buttons go above instead, 40 px
        // over the top: 400 - 40 = 360. One pixel less height, in the next row, leaves exactly 40
        // and keeps them below.
        QTest::newRow("bottom less than 40 px above the screen's bottom: above it")
            << SelectionBox{200, 400, 300, 161} << screen << QPoint(390, 360);
        QTest::newRow("bottom exactly 40 px above: still under it") << SelectionBox{200, 400, 300, 160} << screen << QPoint(390, 570);
        // The bottom at 580 leaves too little room, and above would mean 20 - 40 = -20, so the top
        // is held at 10. The buttons then lie over the selection.
        QTest::newRow("tall selection: top clamped to 10") << SelectionBox{200, 20, 300, 560} << screen << QPoint(390, 10);
        // The right edge is 10 + 99 = 109, so the left button would start at -1. The pair is
        // centred in the overlay instead; with 110, in the next row, it starts at exactly 0 and
        // stays.
        QTest::newRow("right edge under 110 px from the left: centred") << SelectionBox{10, 100, 99, 50} << screen << QPoint(337, 160);
        QTest::newRow("right edge 110 px from the left: kept") << SelectionBox{10, 100, 100, 50} << screen << QPoint(0, 160);
        // The right edge at 786 leaves 14 px to the overlay's edge, which triggers centring. At
        // 785 the gap is 15 and the usual place holds: 785 - 110 = 675.
        QTest::newRow("right edge within 15 px of the overlay's edge: centred")
            << SelectionBox{600, 100, 186, 50} << screen << QPoint(337, 160);
        QTest::newRow("right edge 15 px from the overlay's edge: kept") << SelectionBox{600, 100, 185, 50} << screen << QPoint(675, 160);
        // The right edge at 90 would put the start at -20, and centring a pair of 105 px in an
        // overlay of 100 px cannot fit either, so the left is held at 10.
        QTest::newRow("overlay narrower than the pair: left 10") << SelectionBox{0, 0, 90, 20} << QSize(100, 600) << QPoint(10, 30);
    }
    void button_placement()
    {
        QFETCH(SelectionBox, box);
        QFETCH(QSize, overlay);
        QFETCH(QPoint, cancel);
        const CaptureButtons b = placeCaptureButtons(box, overlay);
        QCOMPARE(b.cancel, QRect(cancel, QSize(50, 30)));
        // The OK button starts 55 px to the right of the other one, its width of 50 plus a gap of
        // 5, so the pair takes up 105 px.
        QCOMPARE(b.ok, QRect(cancel + QPoint(55, 0), QSize(50, 30)));
    }

    void crop_rect_data()
    {
        QTest::addColumn<QRect>("capture");  // left, top, right, bottom as x, y, w, h of QRect's corners
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("crop");
        QTest::newRow("100 %") << QRect(QPoint(10, 20), QPoint(110, 70)) << QPoint() << QSize(800, 600) << QSize(800, 600)
                               << QRect(10, 20, 100, 50);
        // The image is 1200 wide for a screen of 800, a factor of 1.5. The corners (200, 100) and
        // (300, 150) become (300, 150) and (450, 225), and their difference is the 150 x 75 size.
        QTest::newRow("150 %") << QRect(QPoint(200, 100), QPoint(300, 150)) << QPoint() << QSize(1200, 900)
                               << QSize(800, 600) << QRect(300, 150, 150, 75);
        // With a factor of 1.25 the corners 3 and 5 become 3.75 and 6.25, cut to 3 and 6, so the
        // crop is 3 wide. Scaling the width of 2 by itself would give 2.5 and lose a pixel.
        QTest::newRow("125 %: each corner truncated") << QRect(QPoint(3, 3), QPoint(5, 5)) << QPoint() << QSize(1000, 750)
                                                      << QSize(800, 600) << QRect(3, 3, 3, 3);
        // The capture is in desktop coordinates, so the screen's origin is taken off before
        // scaling: 2120 - 1920 = 200. From there the numbers are those of the 150 % row.
        QTest::newRow("screen away from the desktop origin")
            << QRect(QPoint(2120, 100), QPoint(2220, 150)) << QPoint(1920, 0) << QSize(1200, 900) << QSize(800, 600)
            << QRect(300, 150, 150, 75);
    }
    void crop_rect()
    {
        QFETCH(QRect, capture);
        QFETCH(QPoint, origin);
        QFETCH(QSize, image);
        QFETCH(QSize, screen);
        QFETCH(QRect, crop);
        // QRect's right/bottom are inclusive: take the corners as given to it.
        const CaptureRect r{capture.left(), capture.top(), capture.right(), capture.bottom()};
        QCOMPARE(captureCropRect(r, origin, image, screen), crop);
    }

    void ocr_texts_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<CaptureOcrAnswer>("answer");
        QTest::addColumn<QStringList>("texts");
        // The four corners of a text box, as an engine's line would carry them. The texts must
        // come out whatever the outline is, so one box serves for all lines.
        const QVariantList box{QVariantList{0, 0}, QVariantList{10, 0}, QVariantList{10, 5}, QVariantList{0, 5}};
        {
            // No answer at all and, in the last row, an answer with nothing in it are different
            // inputs that both have to give an empty list.
            QTest::newRow("nothing") << false << CaptureOcrAnswer{} << QStringList{};
        }
        {
            CaptureOcrAnswer a;
            a.pairLines = QVariantList{QVariantList{box, "A", 0.9}, QVariantList{box, "B", 0.8}};
            QTest::newRow("pair of box, text, score") << true << a << QStringList{"A", "B"};
        }
        {
            CaptureOcrAnswer a;
            // Two entries are usable, the mapping with A and the hash with B. Skipped without an
            // error are empty texts, a list that stops after its box, a mapping without a text and
            // a loose string.
            a.pairLines = QVariantList{QVariantMap{{"text", "A"}}, QVariantMap{{"text", ""}}, QVariantList{box},
                                        QVariantList{box, "", 0.5}, QVariantMap{{"score", 1}}, QString("loose"),
                                        QVariantHash{{"text", "B"}}};
            a.wordResults = {{"W", "0.9"}};  // a pair carries none: ignored
            QTest::newRow("pair with mappings and unusable lines") << true << a << QStringList{"A", "B"};
        }
        {
            CaptureOcrAnswer a;
            a.lineTexts = {"A", "", "B"};
            QTest::newRow("line texts") << true << a << QStringList{"A", "B"};
        }
        {
            CaptureOcrAnswer a;
            a.lineTexts = {"AB CD"};
            // Both forms hold the same words. The result is two entries and not "AB CD", so the
            // word results replace the line texts and are not added to them.
            a.wordResults = {{"AB", "0.9"}, {"CD", "0.8"}};
            QTest::newRow("word results take the place of line texts") << true << a << QStringList{"AB", "CD"};
        }
        {
            CaptureOcrAnswer a;
            // Entries with text and score come first and keep duplicates, so A appears twice. B
            // has no score and occurs twice, but is appended once, after them. Empty text and the
            // empty entry are dropped.
            a.wordResults = {{"A", "0.9"}, {"", "0.1"}, {"B"}, {}, {"A", "0.5"}, {"B"}};
            QTest::newRow("short word results appended once") << true << a << QStringList{"A", "A", "B"};
        }
        {
            CaptureOcrAnswer a;
            QTest::newRow("empty result") << true << a << QStringList{};
        }
    }
    void ocr_texts()
    {
        QFETCH(bool, present);
        QFETCH(CaptureOcrAnswer, answer);
        QFETCH(QStringList, texts);
        QCOMPARE(captureOcrTexts(present ? std::optional(answer) : std::nullopt), texts);
    }

    // ---- the overlay ----

    void overlay_placed_at_origin_with_device_size()
    {
        QPixmap pm(1200, 900);
        pm.setDevicePixelRatio(1.5);
        pm.fill(Qt::white);
        ScreenshotWindow w(pm, QPoint(40, 30));
        // The overlay takes the pixmap's 1200 x 900 device pixels as its size and not the 800 x
        // 600 logical pixels that the ratio of 1.5 would give.
        QCOMPARE(w.geometry(), QRect(40, 30, 1200, 900));
        // Qt reports moves without a held button only when tracking is on. The hover cursors and
        // the selection that follows the pointer after a click depend on it.
        QVERIFY(w.hasMouseTracking());
        QCOMPARE(w.cursor().shape(), Qt::CrossCursor);
        QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    void press_and_drag_draws_at_once_data()
    {
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("screen at the desktop origin") << QPoint();
        QTest::newRow("screen elsewhere") << QPoint(40, 30);
    }
    void press_and_drag_draws_at_once()
    {
        QFETCH(QPoint, origin);
        ScreenshotWindow* w = open_overlay(origin);
        // A press alone must not create a selection; it may still turn out to be a plain click.
        // The first movement decides it.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(!w->hasSelection());
        QTest::mouseMove(w, QPoint(160, 140));
        // No waiting for the click timer.
        QVERIFY(w->hasSelection());
        QVERIFY(w->isMouseDown());
        QCOMPARE(*w->startPos(), QPoint(100, 100));
        QCOMPARE(*w->endPos(), QPoint(160, 140));
        QTest::mouseMove(w, QPoint(220, 180));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(220, 180));
        QVERIFY(!w->isMouseDown());
        QCOMPARE(*w->endPos(), QPoint(220, 180));

        // A press outside it followed by movement replaces it.
        drag(w, QPoint(500, 400), QPoint(560, 450));
        QCOMPARE(*w->startPos(), QPoint(500, 400));
        QCOMPARE(*w->endPos(), QPoint(560, 450));

        QTest::keyClick(w, Qt::Key_Return);
        QCOMPARE(watch.count, 1);
        QVERIFY(watch.rect);
        // The mouse works in widget coordinates, but the result is in desktop coordinates. The
        // expected value uses the window's actual position and not the requested origin. At (40,
        // 30) the rectangle would be 540, 430, 600, 480.
        const QPoint at = w->pos();
        QCOMPARE(*watch.rect, (CaptureRect{500 + at.x(), 400 + at.y(), 560 + at.x(), 450 + at.y()}));
        QVERIFY(!w->isVisible());
    }

    void single_click_starts_a_selection_that_follows_the_pointer()
    {
        ScreenshotWindow* w = open_overlay();
        // Press and release without movement leave the click pending until the timer runs out,
        // because a second click could still make it a double-click.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 100));
        QVERIFY(!w->hasSelection());
        QVERIFY(w->pendingClick());
        // Waits past the delay with some room to spare, so that a slow event loop has time to
        // deliver the timer.
        QTest::qWait(CLICK_DELAY_MS + 150);
        QVERIFY(w->hasSelection());
        QVERIFY(!w->pendingClick());
        QCOMPARE(*w->startPos(), QPoint(100, 100));
        // The new selection starts with no extent, both ends on the click point, and grows with
        // the next move.
        QCOMPARE(*w->endPos(), QPoint(100, 100));

        // No button held: the end follows anyway.
        QTest::mouseMove(w, QPoint(250, 180));
        QCOMPARE(*w->endPos(), QPoint(250, 180));
        QTest::mouseMove(w, QPoint(300, 200));
        QCOMPARE(*w->endPos(), QPoint(300, 200));

        // The next press lands on the corner under the pointer and adjusts it.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(300, 200));
        QCOMPARE(w->dragMode(), DragMode::Handle);
        QVERIFY(w->draggingHandle() == Handle::BottomRight);
        QTest::mouseMove(w, QPoint(310, 220));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(310, 220));
        QCOMPARE(*w->endPos(), QPoint(310, 220));

        // Key_Enter is the key on the number pad; Key_Return is the main one. Both have to
        // confirm.
        QTest::keyClick(w, Qt::Key_Enter);
        QVERIFY(watch.rect);
        QCOMPARE(*watch.rect, (CaptureRect{100, 100, 310, 220}));
    }

    void border_drag_keeps_two_pixels()
    {
        ScreenshotWindow* w = open_overlay();
        drag(w, QPoint(100, 100), QPoint(300, 200));
        // x = 160 is 60 px from the left corner and 40 px from the bottom middle handle, so the
        // border takes the press and not a handle.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(160, 200));
        QCOMPARE(w->dragMode(), DragMode::Border);
        QCOMPARE(w->draggingEdge(), Edge::Bottom);

        // Pairs of pointer y and expected bottom, with the top fixed at 100. At 101 and 99 only
        // one pixel would be left, so the move is refused and the last accepted value, 103, stays;
        // it is not pulled to 102. At 95 the pointer is 5 px beyond the top, and the edge still
        // does not cross over.
        const QList<QPair<int, int>> steps = {{150, 150}, {103, 103}, {101, 103}, {99, 103}, {95, 103}};
        for (const auto& [pointer_y, bottom] : steps) {
            QTest::mouseMove(w, QPoint(160, pointer_y));
            QCOMPARE(w->endPos()->y(), bottom);
            QVERIFY(std::abs(w->endPos()->y() - w->startPos()->y()) >= MIN_SELECTION);
            // The resize cursor stays for the whole drag, even while the pointer is away from the
            // edge that no longer follows it.
            QCOMPARE(w->cursor().shape(), Qt::SizeVerCursor);
            // Only the grabbed edge moves.
            QCOMPARE(*w->startPos(), QPoint(100, 100));
            QCOMPARE(w->endPos()->x(), 300);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(160, 95));
        QCOMPARE(w->dragMode(), DragMode::None);
    }

    void top_left_handle_after_drawing_backwards()
    {
        ScreenshotWindow* w = open_overlay();
        // Drawn from bottom right to top left, so startPos() is the lower right corner. The
        // positions are kept as drawn and not sorted.
        drag(w, QPoint(300, 250), QPoint(100, 100));
        QCOMPARE(*w->startPos(), QPoint(300, 250));
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(102, 101));
        // The handle is named by where it is on screen, although this corner is held in endPos()
        // here.
        QVERIFY(w->draggingHandle() == Handle::TopLeft);
        // The corner moves by the pointer's distance and does not jump to the pointer: -20 and -10
        // take (100, 100) to (80, 90), keeping the 2 and 1 px by which the press missed it. The
        // captured rectangle comes out sorted, left before right and top before bottom.
        QTest::mouseMove(w, QPoint(82, 91));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(82, 91));
        QTest::keyClick(w, Qt::Key_Return);
        QVERIFY(watch.rect);
        QCOMPARE(*watch.rect, (CaptureRect{80, 90, 300, 250}));
    }

    void move_drag_shifts_the_whole_selection()
    {
        ScreenshotWindow* w = open_overlay();
        drag(w, QPoint(100, 100), QPoint(200, 160));
        // The press is inside and clear of all handles and borders, so both ends shift by (30,
        // -20) and the size stays 100 x 60. drag() sends a move halfway first, so the steps have
        // to add up to the full distance and no more.
        drag(w, QPoint(150, 130), QPoint(180, 110));
        QCOMPARE(*w->startPos(), QPoint(130, 80));
        QCOMPARE(*w->endPos(), QPoint(230, 140));
    }

    void finishing_data()
    {
        // A null point is (0, 0), so that position cannot serve as a real target in this table.
        QTest::addColumn<QPoint>("draw_to");  // from (100, 100); null: nothing drawn
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("captured");
        QTest::newRow("Escape") << QPoint(200, 160) << "escape" << false;
        QTest::newRow("Return") << QPoint(200, 160) << "return" << true;
        QTest::newRow("Enter") << QPoint(200, 160) << "enter" << true;
        QTest::newRow("double-click confirms") << QPoint(200, 160) << "double" << true;
        QTest::newRow("double-click before any selection cancels") << QPoint() << "double" << false;
        QTest::newRow("OK button") << QPoint(200, 160) << "ok" << true;
        QTest::newRow("X button") << QPoint(200, 160) << "x" << false;
        // The width of 101 - 100 = 1 is under the two-pixel minimum, so confirming ends like a
        // cancel even though the height is fine.
        QTest::newRow("1 px wide is cancelled") << QPoint(101, 160) << "return" << false;
        QTest::newRow("Return with nothing drawn cancels") << QPoint() << "return" << false;
    }
    void finishing()
    {
        QFETCH(QPoint, draw_to);
        QFETCH(QString, action);
        QFETCH(bool, captured);
        ScreenshotWindow* w = open_overlay();
        if (!draw_to.isNull())
            drag(w, QPoint(100, 100), draw_to);
        w->grab();  // paints, which places the buttons
        if (action == "escape") {
            QTest::keyClick(w, Qt::Key_Escape);
        } else if (action == "return") {
            QTest::keyClick(w, Qt::Key_Return);
        } else if (action == "enter") {
            QTest::keyClick(w, Qt::Key_Enter);
        } else if (action == "double") {
            QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(150, 130));
        } else {
            const std::optional<QRect> button = action == "ok" ? w->okButtonRect() : w->cancelButtonRect();
            QVERIFY(button);
            // QRect's bottomRight() is the last pixel inside; one further is x + 50, y + 30. The
            // gap between the buttons is 5 px, so this point on the X button does not touch OK.
            QTest::mouseClick(w, Qt::LeftButton, {}, button->bottomRight() + QPoint(1, 1));  // far edge counts
        }
        // Each way of finishing, cancelling included, has to emit `closed` exactly once, since the
        // controller depends on it to bring the window back.
        QCOMPARE(watch.count, 1);
        QCOMPARE(bool(watch.rect), captured);
        if (captured)
            QCOMPARE(*watch.rect, (CaptureRect{100, 100, draw_to.x(), draw_to.y()}));
        QVERIFY(!w->isVisible());
        // A second attempt neither changes the result nor emits again.
        w->doCapture();
        QCOMPARE(watch.count, 1);
    }

    void closing_by_other_means_emits_closed_without_result()
    {
        ScreenshotWindow* w = open_overlay();
        drag(w, QPoint(100, 100), QPoint(200, 160));
        // A valid selection is on screen, but closing the window does not confirm it: the signal
        // goes out once and the rectangle stays empty.
        w->close();
        QCOMPARE(watch.count, 1);
        QVERIFY(!watch.rect);
    }

    void painting()
    {
        ScreenshotWindow* w = open_overlay();
        // Before a selection exists the screen is shown undimmed, and there are no button
        // rectangles to click on.
        QImage plain = w->grab().toImage();
        QCOMPARE(plain.pixelColor(50, 50), QColor(Qt::white));
        QVERIFY(!w->okButtonRect());

        drag(w, QPoint(200, 100), QPoint(400, 250));
        const QImage img = w->grab().toImage();
        // White under black at alpha 100 comes out grey 155.
        auto dimmed = [&](QPoint p) {
            // A grey needs equal channels; the tolerance of 2 leaves room for rounding in the
            // blending.
            const QColor c = img.pixelColor(p);
            return c.red() == c.green() && c.green() == c.blue() && qAbs(c.red() - 155) <= 2;
        };
        // The four strips around the selection dimmed, the selection itself clear.
        for (QPoint p : {QPoint(50, 50), QPoint(300, 50), QPoint(100, 180), QPoint(600, 180), QPoint(300, 400)})
            QVERIFY2(dimmed(p), qPrintable(QStringLiteral("not dimmed at %1,%2").arg(p.x()).arg(p.y())));
        QCOMPARE(img.pixelColor(300, 180), QColor(Qt::white));
        // Green outline and handle.
        QCOMPARE(img.pixelColor(250, 100), QColor(0, 220, 0));
        // The selection's corner is at (400, 250), so a green pixel 3 px beyond it shows that the
        // handle is drawn past the outline.
        QCOMPARE(img.pixelColor(403, 253), QColor(0, 220, 0));
        // Buttons where the placement puts them, in their colours.
        QVERIFY(w->cancelButtonRect());
        // Follows the rule of button_placement: the right edge 400 - 110 = 290 and the bottom 250
        // + 10 = 260.
        QCOMPARE(*w->cancelButtonRect(), QRect(290, 260, 50, 30));
        QCOMPARE(*w->okButtonRect(), QRect(345, 260, 50, 30));
        // Sampled 2 px from the button's corner, where the background shows and the label in the
        // middle does not interfere.
        QCOMPARE(img.pixelColor(292, 262), QColor(80, 80, 80));
        QCOMPARE(img.pixelColor(347, 262), QColor(0, 180, 0));

        // A null pixmap has no size, so the window is resized by hand. It has to paint black and
        // not fail.
        ScreenshotWindow blank{QPixmap(), QPoint()};
        blank.resize(100, 100);
        QCOMPARE(blank.grab().toImage().pixelColor(50, 50), QColor(Qt::black));
    }

    // ---- the controller alone: what the window is told, and when ----

    void controller_signals_in_order_data()
    {
        QTest::addColumn<QString>("fault");  // "", "grab", "save", "no engine", "engine"
        QTest::addColumn<QString>("finish");  // "return", "escape"
        QTest::addColumn<QStringList>("lines");
        // The signals are recorded as words in one list, so their order is checked along with
        // their presence. `at_close` is compared right after the closing key, without letting the
        // event loop run, and `after` is waited for.
        QTest::addColumn<QStringList>("at_close");  // told while the overlay closes (the save follows off the UI thread)
        QTest::addColumn<QStringList>("after");     // told once the OCR delay has passed
        const QStringList begun{"started", "hide"};
        QTest::newRow("confirmed: saved, then read after the delay")
            << "" << "return" << QStringList{"A"} << (begun + QStringList{"restore"})
            << (begun + QStringList{"restore", "saved", "texts A"});
        QTest::newRow("confirmed, nothing read") << "" << "return" << QStringList{} << (begun + QStringList{"restore"})
                                                 << (begun + QStringList{"restore", "saved", "nothing"});
        QTest::newRow("cancelled") << "" << "escape" << QStringList{"A"} << (begun + QStringList{"restore"})
                                   << (begun + QStringList{"restore"});
        // No overlay ever opens in this row, so there is no key to press and `at_close` is not
        // looked at. The window comes back before the reason is told.
        QTest::newRow("grab fails: back, then the reason") << "grab" << "" << QStringList{"A"} << QStringList{}
                                                           << (begun + QStringList{"restore", "failed 截屏失败"});
        // Each failure reaches the window in words, not only the console.
        QTest::newRow("save fails") << "save" << "return" << QStringList{"A"}
                                    << (begun + QStringList{"restore"})
                                    << (begun + QStringList{"restore", "failed 截图没有保存"});
        // The picture is saved before the reading is tried, so "saved" comes even when there is no
        // engine or, in the next row, when it fails.
        QTest::newRow("no engine") << "no engine" << "return" << QStringList{"A"}
                                   << (begun + QStringList{"restore"})
                                   << (begun + QStringList{"restore", "saved", "failed OCR引擎不可用，截图中的文字没有识别"});
        QTest::newRow("engine fails") << "engine" << "return" << QStringList{"A"}
                                      << (begun + QStringList{"restore"})
                                      << (begun + QStringList{"restore", "saved", "failed 截图文字识别失败"});
    }
    void controller_signals_in_order()
    {
        QFETCH(QString, fault);
        QFETCH(QString, finish);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, at_close);
        QFETCH(QStringList, after);
        const bool grab_fails = fault == "grab";
        if (grab_fails)
            screen_grab = []() -> ScreenGrab { throw std::runtime_error("no display"); };
        else
            screen_grab = [] { return ScreenGrab{white_screen(screen_size()), QPoint()}; };
        install_engine(lines)->fail = fault == "engine";
        if (fault == "no engine")
            ocr->install(nullptr);
        // A folder at the picture's path makes writing the file fail.
        if (fault == "save")  // a folder where the image goes
            QVERIFY(QDir().mkpath(screenshotCapturePath()));
        // cleanup() removes a file but not a folder, so the blocked path is cleared here. The
        // guard also runs when a failing QCOMPARE leaves the function early.
        const auto cleanup = qScopeGuard([] { QDir(screenshotCapturePath()).removeRecursively(); });

        CaptureController c(*ocr);
        stand_in(&c);
        QStringList told;
        connect(&c, &CaptureController::started, this, [&] { told << "started"; });
        connect(&c, &CaptureController::windowHideRequested, this, [&] { told << "hide"; });
        connect(&c, &CaptureController::windowRestoreRequested, this, [&] { told << "restore"; });
        connect(&c, &CaptureController::failed, this,
                [&](const QString& m) { told << "failed " + m.section(QLatin1Char(':'), 0, 0); });
        connect(&c, &CaptureController::captureSaved, this, [&](const QString& path) {
            QCOMPARE(path, screenshotCapturePath());
            // The file has to be complete enough to exist at the moment the signal arrives,
            // because a receiver opens it by this path.
            QVERIFY(QFile::exists(path));
            told << "saved";
        });
        connect(&c, &CaptureController::textsRead, this, [&](const QStringList& t) { told << "texts " + t.join(u','); });
        connect(&c, &CaptureController::nothingRead, this, [&] { told << "nothing"; });

        c.start();
        // The grab waits for the window to be gone.
        QCOMPARE(told, (QStringList{"started", "hide"}));
        QVERIFY(!c.overlay());
        if (grab_fails) {
            QTRY_COMPARE(told, after);
            // After a failed grab neither an overlay nor a screen picture may remain in the
            // controller.
            QVERIFY(!c.overlay());
            QVERIFY(c.screenPixmap().isNull());
            return;
        }
        QTRY_VERIFY(c.overlay());
        QVERIFY(!c.screenPixmap().isNull());
        ScreenshotWindow* ov = c.overlay();
        drag(ov, QPoint(100, 100), QPoint(200, 160));
        QTest::keyClick(ov, finish == "return" ? Qt::Key_Return : Qt::Key_Escape);
        // The window is asked back within the key press itself; saving and reading come later. The
        // full-screen picture is dropped at this point as well.
        QCOMPARE(told, at_close);
        QVERIFY(c.screenPixmap().isNull());
        QTRY_COMPARE(told, after);
        // A further wait after the expected list is reached, to catch a signal that comes late or
        // twice.
        QTest::qWait(100);
        QCOMPARE(told, after);
        QVERIFY(!c.overlay());
    }

    void a_second_start_replaces_an_open_overlay()
    {
        screen_grab = [] { return ScreenGrab{white_screen(screen_size()), QPoint()}; };
        WindowHarness h({}, ocr);
        stand_in(h.w().capture());
        MainWindow& w = h.w();
        w.show();
        w.capture()->start();
        QTRY_VERIFY(w.capture()->overlay());
        // A QPointer turns null when the window is deleted, which the later check uses to see that
        // the replaced overlay really goes away.
        const QPointer<ScreenshotWindow> first = w.capture()->overlay();

        w.capture()->start();
        // The second start lets go of the old overlay at once, although that window still exists
        // and the new one appears only after the event loop has run.
        QVERIFY(!w.capture()->overlay());
        // The old overlay no longer speaks for the capture: closing it brings nothing back.
        first->close();
        QVERIFY(!w.isVisible());
        QTRY_VERIFY(first.isNull());
        QTRY_VERIFY(w.capture()->overlay());
        // Only the current overlay may bring the main window back.
        QTest::keyClick(w.capture()->overlay(), Qt::Key_Escape);
        QVERIFY(w.isVisible());
    }

    // ---- through the main window ----

    void capture_at_150_percent_reaches_file_viewer_and_preview()
    {
        const QSize logical = screen_size();
        const QImage screen_image = pattern(logical.width() * 3 / 2, logical.height() * 3 / 2);
        // The grab captures `screen_image` by reference and may run as long as the capture does,
        // so the image has to outlive it. It holds half as many pixels again as the logical screen
        // on each axis, marked with the matching ratio.
        screen_grab = [&] {
            QPixmap pm = QPixmap::fromImage(screen_image);
            pm.setDevicePixelRatio(1.5);
            return ScreenGrab{pm, QPoint()};
        };
        ScriptedEngine* engine = install_engine({"A", "B"});

        WindowHarness h({}, ocr);
        stand_in(h.w().capture());
        MainWindow& w = h.w();
        w.show();
        // These four lines set up state that a capture must replace: another cleanup mode,
        // per-line output off, an old preview text and a row in the region list.
        cleanup_box(w)->setCurrentIndex(2);
        per_line_box(w)->setChecked(false);
        w.workspace()->setPreviewTexts({"old"});
        w.regionPanel()->regionList()->addItem(QStringLiteral("1. 选区1"));

        button_named<QPushButton>(w.pagePanel(), QStringLiteral("截图"))->click();
        // The click hides the window and clears the texts and the list at once, before the overlay
        // exists.
        QVERIFY(!w.isVisible());
        QVERIFY(w.workspace()->previewTexts().isEmpty());
        QCOMPARE(w.regionPanel()->regionList()->count(), 0);
        QTRY_VERIFY(w.capture()->overlay());
        ScreenshotWindow* ov = w.capture()->overlay();
        QVERIFY(ov->isVisible());
        QCOMPARE(ov->size(), screen_image.size());

        // Scaled by 1.5 this is the crop of the 150 % row in crop_rect: it starts at (300, 150)
        // and measures 150 x 75.
        drag(ov, QPoint(200, 100), QPoint(300, 150));
        QTest::keyClick(ov, Qt::Key_Return);
        QVERIFY(w.isVisible());

        const QString path = screenshotCapturePath();
        QTRY_COMPARE(w.capture()->imagePath(), path);
        QImage saved(path);
        QCOMPARE(saved.size(), QSize(150, 75));
        // The first, last and one middle pixel are compared with their place in the screen image,
        // for example 300 + 149 = 449 and 150 + 74 = 224. An offset or a resampled cut would
        // change these colours.
        QCOMPARE(saved.pixel(0, 0), screen_image.pixel(300, 150));
        QCOMPARE(saved.pixel(149, 74), screen_image.pixel(449, 224));
        QCOMPARE(saved.pixel(70, 30), screen_image.pixel(370, 180));

        // The saved picture has become the open document, with a single page, and the viewer shows
        // it at its full pixel size.
        QCOMPARE(w.workspace()->documentPath(), path);
        QCOMPARE(w.workspace()->page(), 0);
        QCOMPARE(w.workspace()->pageCount(), 1);
        QVERIFY(w.workspace()->isImage());
        QCOMPARE(w.viewer()->currentPixmap().size(), QSize(150, 75));

        QTRY_COMPARE(w.workspace()->previewTexts(), (QStringList{"A", "B"}));
        // One entry means the engine was asked once, and with the saved file.
        QCOMPARE(engine->seen, QStringList{path});
        QVERIFY(w.workspace()->previewValid());
        QVERIFY(per_line_box(w)->isChecked());
        QCOMPARE(cleanup_box(w)->currentIndex(), 0);
        // Redrawn per line with the raw-text mode, not the one that was selected before.
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("A\n\nB"));
        QTRY_VERIFY(!w.capture()->overlay());
    }

    // Whatever ends a capture, the viewer, the region list and the workspace agree: a
    // cancelled or failed capture shows the page's regions again (they were hidden while the
    // workspace kept them, and the next run used them); a confirmed one opens its picture
    // without regions.
    void capture_outcomes_leave_viewer_list_and_workspace_agreeing_data()
    {
        QTest::addColumn<QString>("outcome");
        // The region count expected in all three places afterwards. The page starts with one
        // region, so 1 means it came back and 0 that the opened picture has none.
        QTest::addColumn<int>("regions");
        QTest::newRow("confirmed") << "confirm" << 0;
        QTest::newRow("cancelled") << "cancel" << 1;
        QTest::newRow("grab failed") << "fail" << 1;
    }
    void capture_outcomes_leave_viewer_list_and_workspace_agreeing()
    {
        QFETCH(QString, outcome);
        QFETCH(int, regions);
        if (outcome == "fail")
            screen_grab = []() -> ScreenGrab { throw std::runtime_error("no display"); };
        else
            screen_grab = [] { return ScreenGrab{white_screen(screen_size()), QPoint()}; };
        install_engine({"A"});
        WindowHarness h({}, ocr);
        stand_in(h.w().capture());
        MainWindow& w = h.w();
        w.show();
        fixtures::make_text_pdf(h.docs("a.pdf"), {{"GS-01"}});
        w.fileList()->addStartPaths({h.docs("a.pdf")});
        w.viewer()->addSelectionFromRegion(SelectionRegion{QStringLiteral("图号"), 0, 0, 0, 0, 0.1, 0.1, 0.5, 0.2, {}});
        // The region was added to the viewer alone; this copies it into the workspace, and the
        // next check makes sure both start out agreeing.
        w.documents()->storeRegions();
        QCOMPARE(w.workspace()->regionsOf(0).size(), 1);

        w.capture()->start();
        if (outcome == "fail") {
            // start() hides the window before it returns, so this can pass only when the failed
            // grab has brought it back.
            QTRY_VERIFY(w.isVisible());
        } else {
            QTRY_VERIFY(w.capture()->overlay());
            ScreenshotWindow* ov = w.capture()->overlay();
            drag(ov, QPoint(100, 100), QPoint(200, 160));
            QTest::keyClick(ov, outcome == "confirm" ? Qt::Key_Return : Qt::Key_Escape);
        }
        QTRY_VERIFY(w.isVisible());
        // The window is visible again before the picture is written and opened, so the counts
        // below would still be those of the old page without this wait.
        if (outcome == "confirm")  // written off the UI thread, then opened
            QTRY_COMPARE(w.workspace()->documentPath(), screenshotCapturePath());
        QCoreApplication::processEvents();
        QCOMPARE(w.workspace()->regionsOf(w.workspace()->page()).size(), regions);
        QCOMPARE(w.viewer()->selectionItems().size(), regions);
        QCOMPARE(w.regionPanel()->regionList()->count(), regions);
        if (outcome == "confirm")
            QCOMPARE(w.workspace()->documentPath(), screenshotCapturePath());
        else
            QCOMPARE(w.workspace()->documentPath(), h.docs("a.pdf"));
        QTRY_VERIFY(!w.capture()->overlay());
        // Lets work that is still queued run while the window and its harness exist.
        QTest::qWait(50);
    }

    void escape_brings_the_window_back_without_a_file()
    {
        screen_grab = [] { return ScreenGrab{white_screen(screen_size()), QPoint()}; };
        ScriptedEngine* engine = install_engine({"A"});
        WindowHarness h({}, ocr);
        stand_in(h.w().capture());
        MainWindow& w = h.w();
        w.show();
        w.regionPanel()->preview()->setPlainText(QStringLiteral("keep"));
        w.capture()->start();
        QTRY_VERIFY(w.capture()->overlay());
        QTest::keyClick(w.capture()->overlay(), Qt::Key_Escape);
        QVERIFY(w.isVisible());
        QVERIFY(w.capture()->screenPixmap().isNull());
        // Leaves time for a save or a reading that should not happen, so that the checks for a
        // missing file and an unused engine mean something.
        QTest::qWait(100);
        QVERIFY(!QFile::exists(screenshotCapturePath()));
        // A cancelled capture must not overwrite the text shown in the preview.
        QCOMPARE(w.regionPanel()->preview()->toPlainText(), QStringLiteral("keep"));
        QVERIFY(engine->seen.isEmpty());
    }

    void failed_grab_brings_the_window_back_and_says_so()
    {
        screen_grab = []() -> ScreenGrab { throw std::runtime_error("no display"); };
        WindowHarness h({}, ocr);
        stand_in(h.w().capture());
        MainWindow& w = h.w();
        w.show();
        w.capture()->start();
        QVERIFY(!w.isVisible());
        QTRY_VERIFY(w.isVisible());
        QVERIFY(!w.capture()->overlay());
        // The warning is a child of the main window and does not block, so the test can look it up
        // and close it itself.
        QMessageBox* box = w.findChild<QMessageBox*>();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("警告"));
        // The text of the exception has to reach the user and not just a general message.
        QVERIFY(box->text().contains(QStringLiteral("no display")));
        box->close();
    }

    void ocr_result_into_preview_data()
    {
        QTest::addColumn<QString>("engine");  // "lines", "fails", "absent"
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("preview");
        // `cached` is the list the workspace holds afterwards and `valid` whether it may be used;
        // `options_changed` says whether the cleanup mode and the per-line box were switched for
        // the new text.
        QTest::addColumn<QStringList>("cached");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("options_changed");
        QTest::newRow("two lines") << "lines" << QStringList{"A", "B"} << "A\n\nB" << QStringList{"A", "B"} << true << true;
        QTest::newRow("a line of two words stays one line")
            << "lines" << QStringList{"AB CD", "E"} << "AB CD\n\nE" << QStringList{"AB CD", "E"} << true << true;
        // Reading worked but found nothing: the old texts are replaced by an empty, valid list and
        // a notice is shown, while the options stay as the user set them.
        QTest::newRow("nothing recognised") << "lines" << QStringList{} << "(未识别到文字)" << QStringList{} << true << false;
        // A failure leaves the shown text, the old list and the options alone. The list also stays
        // invalid, so it does not pass for a fresh result.
        QTest::newRow("engine fails") << "fails" << QStringList{} << "keep" << QStringList{"old"} << false << false;
        QTest::newRow("engine unavailable") << "absent" << QStringList{} << "keep" << QStringList{"old"} << false << false;
    }
    void ocr_result_into_preview()
    {
        QFETCH(QString, engine);
        QFETCH(QStringList, lines);
        QFETCH(QString, preview);
        QFETCH(QStringList, cached);
        QFETCH(bool, valid);
        QFETCH(bool, options_changed);
        if (engine != "absent")
            install_engine(lines)->fail = engine == "fails";
        WindowHarness h({}, ocr);
        stand_in(h.w().capture());
        MainWindow& w = h.w();
        cleanup_box(w)->setCurrentIndex(2);
        per_line_box(w)->setChecked(false);
        w.regionPanel()->preview()->setPlainText(QStringLiteral("keep"));
        w.workspace()->setPreviewTexts({"old"});
        // Marks the old texts as stale while keeping them, so a true `valid` at the end can only
        // come from the reading itself.
        w.workspace()->invalidatePreview();

        // Starts at the reading step, without an overlay. The picture need not exist, since the
        // scripted engine notes the path and does not open it.
        w.capture()->readText(h.docs("capture.png"));
        QTRY_COMPARE(w.regionPanel()->preview()->toPlainText(), preview);
        QCOMPARE(w.workspace()->previewTexts(), cached);
        QCOMPARE(w.workspace()->previewValid(), valid);
        QCOMPARE(per_line_box(w)->isChecked(), options_changed);
        QCOMPARE(cleanup_box(w)->currentIndex(), options_changed ? 0 : 2);
    }
};

QTEST_MAIN(TestScreenshot)
#include "test_screenshot.moc"
