// Pages of a picture through the document interface: sizes known from the header match
// what is drawn, crops keep the reading's whole-pixel edges, and files open as their kind.
#include "document/document.h"
#include "document/image_io.h"
#include "support/fixtures.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

// Writes small files into a temporary folder, opens them with open_document and checks the
// Document that comes back, or the exception type when opening fails. Qt Test calls each private
// slot once per row of the slot whose name adds _data, and QFETCH reads that row's columns. Rows
// share no state: each builds its own folder, file and document. The folder is declared before the
// document, so the document is destroyed first and the folder removed after it.
class TestDocument : public QObject {
    Q_OBJECT
private slots:
    void picture_sizes_match_what_is_drawn_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("turn");
        for (int frame = 0; frame < 2; ++frame)
            for (int turn : {0, 90, 180, 270})
                QTest::addRow("frame %d, %d degrees", frame, turn) << frame << turn;
    }

    void picture_sizes_match_what_is_drawn()
    {
        QFETCH(int, frame);
        QFETCH(int, turn);
        SKIP_WITHOUT_QT_TIFF();
        // Frames of different sizes: a size taken from the first frame would show here.
        QImage wide(80, 30, QImage::Format_RGB888), tall(24, 50, QImage::Format_RGB888);
        wide.fill(Qt::red);
        tall.fill(Qt::green);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("two.tif"));
        fixtures::make_multiframe_tiff(path, {wide, tall});

        const std::unique_ptr<Document> doc = open_document(path);
        QCOMPARE(doc->kind(), DocumentKind::Picture);
        QCOMPARE(doc->page_count(), 2);
        doc->set_page_rotation(frame, turn);
        // The size is asked for before render_page, because the zero check on known_units_per_mm
        // holds only while no frame has been decoded.
        const QSize header = doc->render_size(frame, doc->pixel_zoom());
        QCOMPARE(doc->known_units_per_mm(frame), 0.0);  // nothing decoded yet
        const QImage drawn = doc->render_page(frame, doc->pixel_zoom());
        QCOMPARE(drawn.size(), header);
        const QSize own = (frame == 0 ? wide : tall).size();
        // Turns of 90 and 270 leave a remainder of 90 and swap the sides: the 80 by 30 frame is
        // drawn 30 by 80.
        QCOMPARE(drawn.size(), turn % 180 ? own.transposed() : own);
        QCOMPARE(doc->page_size(frame) * doc->pixel_zoom(), QSizeF(drawn.size()));
        // Every side here is even, so the halves are exact: 80 by 30 becomes 40 by 15.
        QCOMPARE(
            doc->render_size(frame, doc->pixel_zoom() / 2), QSize((drawn.width() + 1) / 2, (drawn.height() + 1) / 2));
    }

    void picture_crops_data()
    {
        QTest::addColumn<QRectF>("pixels");  // the region in the picture's pixels
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("top_left");
        // Each edge is truncated, not the width: x runs from 10.9 to 31.5, so 10 to 31 gives 21
        // pixels, while truncating 20.6 would give 20. Likewise 5.5 to 15.7 gives 10 rows.
        QTest::newRow("inside, edges truncated") << QRectF(10.9, 5.5, 20.6, 10.2) << QSize(21, 10) << QColor(Qt::blue);
        QTest::newRow("over the edge: white beyond") << QRectF(-5, -5, 20, 20) << QSize(20, 20) << QColor(Qt::white);
        // The colour is a placeholder; a null crop has no pixel to compare.
        QTest::newRow("empty") << QRectF(30, 10, 0, 10) << QSize(0, 0) << QColor();
    }

    void picture_crops()
    {
        QFETCH(QRectF, pixels);
        QFETCH(QSize, size);
        QFETCH(QColor, top_left);
        QImage picture(60, 40, QImage::Format_RGB888);
        picture.fill(Qt::blue);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.png"));
        QVERIFY(picture.save(path));
        const std::unique_ptr<Document> doc = open_document(path);
        const double zoom = doc->pixel_zoom();
        // render_rect takes page units, so the pixel region is divided by the zoom it is then
        // rendered at.
        const QRectF rect(pixels.topLeft() / zoom, pixels.size() / zoom);
        const QImage crop = doc->render_rect(0, rect, zoom);
        QCOMPARE(crop.size(), size);
        if (!crop.isNull())
            QCOMPARE(crop.pixelColor(0, 0), top_left);
        // Read by the vector pages' rule (288 dpi), a picture is its own pixels.
        QCOMPARE(doc->image_resolution(0, rect), 72.0 * zoom);
        QVERIFY(doc->page_chars(0).isEmpty());
    }

    void files_open_as_their_kind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("pdf_file");
        QTest::addColumn<QString>("error");  // "pdf" or "picture": which wrapper's failure
        QTest::newRow("damaged PDF") << "a.PDF" << QByteArray("%PDF-1.4 nothing") << true << "pdf";
        QTest::newRow("not a picture") << "a.jpg" << QByteArray("no picture here") << false << "picture";
        // The last two columns are independent: is_pdf_file says no for this name, yet the failure
        // must be a PdfError.
        QTest::newRow("unknown suffix tried as PDF") << "a.txt" << QByteArray("text") << false << "pdf";
    }

    void files_open_as_their_kind()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, pdf_file);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes, so open_document sees the whole content.
        file.close();
        QCOMPARE(is_pdf_file(path), pdf_file);
        // Stays empty when nothing is thrown, which fails the final comparison because every row
        // expects an error.
        QString thrown;
        try {
            open_document(path);
        } catch (const PdfError&) {
            thrown = QStringLiteral("pdf");
        } catch (const ImageIoError&) {
            thrown = QStringLiteral("picture");
        }
        QCOMPARE(thrown, error);
    }
};

QTEST_MAIN(TestDocument)
#include "test_document.moc"
