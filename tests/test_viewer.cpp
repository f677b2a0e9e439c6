// Drawing, selecting and deleting regions with real mouse and key events.
#include "widgets/pdf_viewer.h"
#include "widgets/selection_rect_item.h"

#include <QGraphicsScene>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QtTest>

// Each test starts with a new 800 x 600 viewer holding a 400 x 300 page loaded without fitting.
// Scene coordinates have their origin at the page's top left corner, so region positions can be
// compared directly with page pixels.
class TestViewer : public QObject {
    Q_OBJECT

    PdfViewer* viewer = nullptr;

    // The result depends on the current zoom and scroll position and is rounded to a whole
    // viewport pixel, so convert right before sending an event and do not keep it across a zoom.
    QPoint at(double x, double y) const { return viewer->mapFromScene(QPointF(x, y)); }

    // Sends a press, a move to the midpoint, a move to the end and a release, all in scene
    // coordinates. The events go to the viewport, because that is the widget which receives the
    // mouse in a scroll area.
    void drag(QPointF from, QPointF to)
    {
        QWidget* vp = viewer->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, at(from.x(), from.y()));
        QTest::mouseMove(vp, at((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        QTest::mouseMove(vp, at(to.x(), to.y()));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(to.x(), to.y()));
    }

private slots:
    void init()
    {
        viewer = new PdfViewer;
        viewer->resize(800, 600);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QPixmap page(400, 300);
        // A new QPixmap has undefined contents until it is filled.
        page.fill(Qt::white);
        viewer->loadPixmap(page, false);
    }
    void cleanup()
    {
        // Runs after a failed check too, so a test that returns early does not leave its viewer to
        // the next one.
        delete viewer;
        viewer = nullptr;
    }

    void drag_size_rule_data()
    {
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("kept");
        // Drags start at (100, 100), so the end point (105, 120) makes a region 5 wide and 20
        // high. Both sides must be longer than 5; one long side does not make up for a short one.
        QTest::newRow("5 x 20 discarded") << QPointF(105, 120) << false;
        QTest::newRow("20 x 5 discarded") << QPointF(120, 105) << false;
        QTest::newRow("6 x 6 accepted") << QPointF(106, 106) << true;
    }
    void drag_size_rule()
    {
        QFETCH(QPointF, to);
        QFETCH(bool, kept);
        QSignalSpy added(viewer, &PdfViewer::selectionAdded);
        drag(QPointF(100, 100), to);
        QCOMPARE(added.count(), kept ? 1 : 0);
        QCOMPARE(viewer->selectionItems().size(), kept ? 1 : 0);
        // Counts what is really in the scene, since a discarded rectangle could be missing from
        // selectionItems() and still be drawn. The cast picks out regions from other items such as
        // the page.
        int region_items = 0;
        for (QGraphicsItem* item : viewer->scene()->items())
            region_items += dynamic_cast<SelectionRectItem*>(item) ? 1 : 0;
        QCOMPARE(region_items, kept ? 1 : 0);
    }

    void drawn_region_gets_colour_name_and_solid_outline()
    {
        drag(QPointF(10, 20), QPointF(110, 70));
        QCOMPARE(viewer->selectionItems().size(), 1);
        SelectionRectItem* item = viewer->selectionItems()[0];
        QCOMPARE(item->name(), QStringLiteral("选区1"));
        QCOMPARE(item->pen().style(), Qt::SolidLine);
        QCOMPARE(item->pen().width(), 2);
        const SelectionRegion r = viewer->getSelectionsAsRegions().at(0);
        QCOMPARE(r.px_x, 10);
        QCOMPARE(r.px_w, 100);
        // The first region took index 0, so 1 is next.
        QCOMPARE(viewer->nextColorIndex(), 1);
    }

    void click_without_move_creates_nothing()
    {
        QSignalSpy added(viewer, &PdfViewer::selectionAdded);
        QSignalSpy modified(viewer, &PdfViewer::selectionModified);
        QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, at(50, 50));
        QCOMPARE(added.count(), 0);
        QCOMPARE(modified.count(), 0);
        QVERIFY(viewer->selectionItems().isEmpty());
    }

    void drawing_in_margin_keeps_negative_coordinates()
    {
        // The page is centred in the larger view: scene x = -20 lies in the grey margin.
        drag(QPointF(-20, -10), QPointF(60, 40));
        QCOMPARE(viewer->selectionItems().size(), 1);
        const SelectionRegion r = viewer->getSelectionsAsRegions().at(0);
        // The position is not clamped to the page: -20 of 400 pixels is a fraction of about -0.05.
        QCOMPARE(r.px_x, -20);
        QVERIFY(r.x_ratio < 0);
    }

    void moving_a_region_reports_modified_and_new_place()
    {
        drag(QPointF(10, 10), QPointF(60, 60));
        // Created after the region is drawn, so it counts only what the second drag causes.
        QSignalSpy modified(viewer, &PdfViewer::selectionModified);
        drag(QPointF(30, 30), QPointF(130, 30));  // starts on the region: moves it
        QCOMPARE(viewer->selectionItems().size(), 1);
        // The drag contains two moves but gives one signal.
        QCOMPARE(modified.count(), 1);
        // The left edge was at 10 and the mouse went 100 to the right, hence 110.
        QCOMPARE(viewer->getSelectionsAsRegions().at(0).px_x, 110);
    }

    // A region drawn from stored fractions reads back exactly those fractions (a template's
    // regions must crop the same pixels in the window as in velmora-cli); once moved it
    // reads its new place.
    void stored_region_reads_back_unchanged()
    {
        SelectionRegion stored;
        stored.name = QStringLiteral("图号");
        stored.x_ratio = 0.6336134;
        stored.y_ratio = 0.9073634;
        stored.x2_ratio = 0.9630252;
        stored.y2_ratio = 0.9263658;
        viewer->addSelectionFromRegion(stored, 0);
        const SelectionRegion read = viewer->getSelectionsAsRegions().at(0);
        QCOMPARE(read.name, stored.name);
        // The comparison leaves almost no tolerance, so a trip through whole pixels would fail:
        // 0.6336134 * 400 is 253.445, and 253 / 400 gives 0.6325.
        QCOMPARE(read.x_ratio, stored.x_ratio);
        QCOMPARE(read.y_ratio, stored.y_ratio);
        QCOMPARE(read.x2_ratio, stored.x2_ratio);
        QCOMPARE(read.y2_ratio, stored.y2_ratio);

        viewer->selectionItems()[0]->moveBy(-100, -100);
        const SelectionRegion moved = viewer->getSelectionsAsRegions().at(0);
        QCOMPARE(moved.px_x, read.px_x - 100);
        // 100 of 400 pixels is a quarter of the width, so 0.6336 becomes about 0.3836. The
        // tolerance of 0.01 is 4 pixels, which leaves room for rounding once the place is worked
        // out anew.
        QVERIFY(qAbs(moved.x_ratio - (stored.x_ratio - 0.25)) < 0.01);
    }

    void delete_key_removes_selected_with_one_signal_each()
    {
        drag(QPointF(10, 10), QPointF(50, 50));
        drag(QPointF(100, 10), QPointF(150, 50));
        drag(QPointF(200, 10), QPointF(250, 50));
        for (SelectionRectItem* item : viewer->selectionItems())
            item->setSelected(true);
        QSignalSpy removed(viewer, &PdfViewer::selectionRemoved);
        QTest::keyClick(viewer, Qt::Key_Delete);
        QCOMPARE(removed.count(), 3);
        QCOMPARE(removed.at(0).at(0).toInt(), 0);
        // The third signal still carries 2. A listener must not read it as a position in a list it
        // has already shortened for the first two signals.
        QCOMPARE(removed.at(2).at(0).toInt(), 2);
        QVERIFY(viewer->selectionItems().isEmpty());
    }

    void colour_sequence_continues_after_delete_key()
    {
        drag(QPointF(10, 10), QPointF(50, 50));
        drag(QPointF(100, 10), QPointF(150, 50));
        drag(QPointF(200, 10), QPointF(250, 50));
        viewer->selectionItems()[1]->setSelected(true);
        QTest::keyClick(viewer, Qt::Key_Delete);
        drag(QPointF(10, 100), QPointF(50, 150));
        SelectionRectItem* fourth = viewer->selectionItems().last();
        // The three earlier regions used 0, 1 and 2. The freed 1 is not handed out again; the
        // sequence goes on with 3, and the name is one higher, 选区4.
        QCOMPARE(fourth->colorIndex(), 3);
        QCOMPARE(fourth->color(), QColor(255, 165, 0, 80));
        QCOMPARE(fourth->name(), QStringLiteral("选区4"));
    }

    // The list's 删除 takes a region out through removeItem; the next one drawn must not
    // repeat a name or a tag still shown.
    void names_and_tags_stay_unique_after_the_list_deletes()
    {
        drag(QPointF(10, 10), QPointF(50, 50));
        drag(QPointF(100, 10), QPointF(150, 50));
        drag(QPointF(200, 10), QPointF(250, 50));
        viewer->removeItem(viewer->selectionItems().first());
        // Two regions are left here, 选区2 and 选区3. Numbering by count would call the new one 选区3
        // again, and its tag would clash in the same way.
        drag(QPointF(10, 100), QPointF(50, 150));
        QStringList names;
        QList<int> taken;
        for (const SelectionRectItem* item : viewer->selectionItems()) {
            QVERIFY2(!names.contains(item->name()), qPrintable(item->name()));
            QVERIFY(!taken.contains(item->colorIndex()));
            names.append(item->name());
            taken.append(item->colorIndex());
        }
        // Guards the loop above, which would also pass if the last drag had made nothing.
        QCOMPARE(names.size(), 3);
    }

    // Clearing the page deletes its items with the scene; drawing on the empty view makes
    // nothing, and a page loaded after that works as new.
    void clear_draw_and_load_again()
    {
        drag(QPointF(10, 10), QPointF(50, 50));
        viewer->clearPage();
        // The scene has deleted the items, so the viewer's own list must be emptied with it or it
        // would hold dangling pointers.
        QVERIFY(viewer->selectionItems().isEmpty());
        drag(QPointF(10, 10), QPointF(50, 50));
        QVERIFY(viewer->selectionItems().isEmpty());
        QVERIFY(viewer->scene()->items().isEmpty());
        // Clearing with neither a page nor regions has to be harmless.
        viewer->clearAllSelections();
        QPixmap page(300, 200);
        page.fill(Qt::white);
        viewer->loadPixmap(page, false);
        drag(QPointF(10, 10), QPointF(50, 50));
        QCOMPARE(viewer->selectionItems().size(), 1);
        // Numbering starts again with the new page instead of going on from the region drawn
        // before the clear.
        QCOMPARE(viewer->selectionItems()[0]->name(), QStringLiteral("选区1"));
        viewer->clearAllSelections();
        QVERIFY(viewer->selectionItems().isEmpty());
    }

    void new_page_restarts_colours()
    {
        drag(QPointF(10, 10), QPointF(50, 50));
        QPixmap page(200, 200);
        // Loaded straight over a page that still has a region, without clearPage() or
        // clearAllSelections() first.
        viewer->loadPixmap(page, false);
        QVERIFY(viewer->selectionItems().isEmpty());
        drag(QPointF(10, 10), QPointF(50, 50));
        QCOMPARE(viewer->selectionItems()[0]->name(), QStringLiteral("选区1"));
        QCOMPARE(viewer->selectionItems()[0]->colorIndex(), 0);
    }

    void outside_scene_clear_leaves_viewer_working()
    {
        drag(QPointF(10, 10), QPointF(50, 50));
        viewer->selectionItems()[0]->setSelected(true);
        // Deletes the items without going through the viewer, while one of them is selected. The
        // viewer must notice this by itself before it touches an item again.
        viewer->scene()->clear();  // what emptying the file list does
        QVERIFY(viewer->getSelectionsAsRegions().isEmpty());
        QSignalSpy modified(viewer, &PdfViewer::selectionModified);
        // The point lies inside the region that was there, so a stale reference to it would most
        // likely show here.
        QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, at(20, 20));
        QCOMPARE(modified.count(), 0);
        viewer->clearAllSelections();
        QVERIFY(viewer->selectionItems().isEmpty());
        QCOMPARE(viewer->nextColorIndex(), 0);
    }

    // Zoom keeps the point under the view's centre (buttons) or under the mouse (Ctrl+wheel),
    // and survives the resize that its own scroll bars cause.
    void zoom_keeps_anchor_point_data()
    {
        QTest::addColumn<bool>("wheel");
        QTest::addColumn<QPointF>("scroll_to");  // scene point centred before the last zoom step
        QTest::addColumn<QPointF>("mouse");      // viewport position of the wheel
        QTest::newRow("buttons, page centre") << false << QPointF(200, 150) << QPointF();
        // The anchor is taken away from the page centre, where a zoom that merely recentred the
        // page would pass unnoticed.
        QTest::newRow("buttons, scrolled to a corner") << false << QPointF(330, 240) << QPointF();
        QTest::newRow("ctrl+wheel near the top left") << true << QPointF(200, 150) << QPointF(120, 90);
        QTest::newRow("ctrl+wheel, scrolled") << true << QPointF(300, 200) << QPointF(600, 420);
    }
    void zoom_keeps_anchor_point()
    {
        QFETCH(bool, wheel);
        QFETCH(QPointF, scroll_to);
        QFETCH(QPointF, mouse);
        viewer->fitPage();
        const double fit = viewer->transform().m11();
        // Two steps beyond the fitted scale make the page larger than the view. Without scroll
        // bars there would be no scroll position to keep.
        viewer->zoomBy(ZOOM_STEP);
        viewer->zoomBy(ZOOM_STEP);
        // Lets the resize caused by the new scroll bars arrive; the scale check that follows shows
        // that it did not fit the page again.
        QCoreApplication::processEvents();
        QVERIFY(viewer->horizontalScrollBar()->isVisible());
        QVERIFY(std::abs(viewer->transform().m11() - fit * ZOOM_STEP * ZOOM_STEP) < 1e-9);
        viewer->centerOn(scroll_to);
        QCoreApplication::processEvents();

        const QPointF at_view = wheel ? mouse : QRectF(viewer->viewport()->rect()).center();
        // Read back from the view rather than taken from scroll_to, because centerOn is limited by
        // the scroll range and may stop short of the point asked for.
        const QPointF before = viewer->mapToScene(at_view.toPoint());
        if (wheel) {
            // An angle of 120 is one notch of a common wheel and must zoom by exactly one
            // ZOOM_STEP, like one call of zoomBy.
            QWheelEvent event(at_view, viewer->viewport()->mapToGlobal(at_view), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewer->viewport(), &event);
        } else {
            viewer->zoomBy(ZOOM_STEP);
        }
        QCoreApplication::processEvents();
        QVERIFY(std::abs(viewer->transform().m11() - fit * ZOOM_STEP * ZOOM_STEP * ZOOM_STEP) < 1e-9);
        const QPointF after = viewer->mapToScene(at_view.toPoint());
        // Scroll bars move in whole pixels, so the point cannot stay exactly in place; 1.5 scene
        // units are allowed.
        QVERIFY2(QLineF(before, after).length() < 1.5, qPrintable(QStringLiteral("moved from (%1, %2) to (%3, %4)")
                                                                   .arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    }

    void wheel_without_ctrl_scrolls()
    {
        viewer->fitPage();
        // Makes the page higher than the view, so that the vertical scroll bar has room to move.
        viewer->zoomBy(3);
        QCoreApplication::processEvents();
        const double zoom = viewer->transform().m11();
        const int top = viewer->verticalScrollBar()->value();
        const QPointF at_view(400, 300);
        // A negative angle turns the wheel towards the user, which scrolls down and raises the
        // bar's value.
        QWheelEvent event(at_view, viewer->viewport()->mapToGlobal(at_view), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewer->viewport(), &event);
        QCOMPARE(viewer->transform().m11(), zoom);
        QVERIFY(viewer->verticalScrollBar()->value() > top);
    }

    void resize_refits_only_while_fitted()
    {
        const auto whole_page_visible = [this] {
            const QRectF visible = viewer->mapToScene(viewer->viewport()->rect()).boundingRect();
            // The page is shrunk by one unit on each side, so rounding at its edges does not count
            // as being cut off.
            return visible.contains(QRectF(0, 0, 400, 300).adjusted(1, 1, -1, -1));
        };
        // A page shown fitted follows the window's size.
        viewer->loadPixmap(viewer->currentPixmap());
        // The load in init() left the scale at 1, while fitting 400 page pixels into about 800
        // gives roughly 2. Waiting for a scale clearly different from 1 shows that the fit has
        // really taken place.
        QTRY_VERIFY(viewer->isFitted() && std::abs(viewer->transform().m11() - 1) > 0.1);
        viewer->resize(500, 500);
        QCoreApplication::processEvents();
        QVERIFY(whole_page_visible());
        // In a 500 x 500 window the width is the tighter side: 500 / 400 is 1.25, while 500 / 300
        // is 1.67. The expected scale therefore comes from the width.
        QVERIFY(std::abs(viewer->transform().m11() - viewer->viewport()->width() / 400.0) < 0.02);

        // A chosen zoom is kept.
        viewer->zoomBy(1.2);
        // These factors ask for 1.2 * 0.8 = 0.96 of the fitted scale, then for 2.88. Passing close
        // to the fit does not make the page count as fitted again.
        viewer->zoomBy(0.8);
        viewer->zoomBy(3);
        const double zoom = viewer->transform().m11();
        viewer->resize(900, 700);
        QCoreApplication::processEvents();
        QCOMPARE(viewer->transform().m11(), zoom);
        QVERIFY(!whole_page_visible());

        // Fitting again, then resizing: fitted to the new size.
        viewer->fitPage();
        // fitPage() turns following back on after the chosen zoom, so this resize must change the
        // scale.
        viewer->resize(640, 480);
        QCoreApplication::processEvents();
        QVERIFY(whole_page_visible());
        // 640 x 480 has the same shape as the page, so both sides give about 1.6 and the width can
        // stand for either within the tolerance.
        QVERIFY(std::abs(viewer->transform().m11() - viewer->viewport()->width() / 400.0) < 0.02);
    }
};

QTEST_MAIN(TestViewer)
#include "test_viewer.moc"
