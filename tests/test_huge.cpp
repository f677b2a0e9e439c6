// Huge inputs: a scanned A0 sheet at 300 dpi (PNG and TIFF) opens, shows and has a
// region read; a 300-page PDF splits page by page and at blank pages with memory
// bounded by one page image. Memory is measured in a child process (this program
// started again with --split-child), so that the test's own allocations do not count.
#include "base/settings.h"
#include "ocr/ocr_service.h"
#include "pdftools/blank_pages.h"
#include "pdftools/pdf_split.h"
#include "support/fixtures.h"
#include "support/window_harness.h"
#include "document/image_io.h"
#include "document/pdf_document.h"
#include "widgets/pdf_viewer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <cstdio>
#include <memory>

namespace {

// A0 portrait at 300 dpi: 841 x 1189 mm.
constexpr int kA0Width = 9933;
// At 300 dots per 25.4 mm, 841 mm gives 9933 pixels and 1189 mm gives 14043. One byte per pixel
// makes the grey sheet about 139 million bytes, and four bytes per pixel would make it about 558
// million.
constexpr int kA0Height = 14043;
// Where the sheet's title block text stands (pixels) and what it says.
const QRect kTitleBox(7600, 12900, 2000, 500);
const QString kDrawingNo = QStringLiteral("7731");

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The __has_feature test sits in its own nested #if because a preprocessor without that macro
// could not parse the call, even behind a defined() check on the same line. Compilers that define
// __SANITIZE_ADDRESS__ have already taken the branch above.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Finds the line "<field>:" in the process status and returns its first number, which the kernel
// gives in kB: "VmRSS:   1234 kB" gives 1234. Returns -1 if the file cannot be opened or has no
// such line.
long status_kb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon belongs to the key so that a field whose name merely begins with the same letters
    // does not match.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts a new peak (VmHWM) measurement from the present resident size.
void reset_peak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Pages: every 10th blank, the others alternately text ("P{n}") and drawing only (filled
// boxes, no text, dark enough not to count as blank).
void make_long_pdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    // Size and margins are set before the painter starts, so that they hold for the first page
    // too. With 72 dots per inch, one painter unit is one point.
    writer.setPageSize(QPageSize(fixtures::kA4, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font;
    font.setFamilies(fixtures::text_font_families());
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < pages; ++i) {
        // The writer already stands on its first page, so a new one is begun only from the second
        // on. This comes before the blank test below, because a blank page must still exist in the
        // file.
        if (i > 0)
            writer.newPage();
        // Index 9, 19, ... are pages 10, 20, ..., so a document of 300 pages ends with a blank
        // one. These indexes are odd, so blanks replace drawing pages and every odd page number
        // keeps its text.
        if (i % 10 == 9)
            continue;
        if (i % 2 == 0) {
            painter.drawText(QPointF(72, 100), QStringLiteral("P%1").arg(i + 1));
        } else {
            // Each box is 120 x 60 points and overlaps the next by 80 x 30, so the six cover 31200
            // square points, about 6 percent of an A4 page.
            for (int k = 0; k < 6; ++k)
                painter.fillRect(QRectF(60 + 40 * k, 200 + 30 * k, 120, 60), Qt::black);
        }
    }
}

// The child: opens `src`, splits it into `out`, prints what it measured.
int split_child(const QStringList& args)
{
    // Argument 0 is the program and 1 is the --split-child switch, so the mode, source and output
    // folder that run_split passes start at 2.
    const bool blank = args.value(2) == QLatin1String("blank");
    const QString src = args.value(3);
    const QString out = args.value(4);
    try {
        const PdfDocument doc = PdfDocument::open(src);
        // The baseline is taken after opening and the peak is reset right after that, so the
        // growth counts the split alone and not the cost of opening the document.
        const long baseline = status_kb("VmRSS");
        reset_peak();
        const QStringList written = blank ? split_at_blank_pages(doc, out, QStringLiteral("s"))
                                          : split_into_pages(doc, out, QStringLiteral("s"));
        const long peak = status_kb("VmHWM");
        // run_split parses this line with a regular expression, so the wording and order of the
        // fields must stay the same in both places.
        std::fprintf(stderr, "RESULT pages=%d outputs=%d baseline_kb=%ld peak_kb=%ld\n", doc.page_count(),
                     int(written.size()), baseline, peak);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "RESULT error %s\n", e.what());
        return 1;
    }
}

// What one child run reported. The zeros stay when the child fails, so the comparison of page
// counts in the test then fails instead of passing on empty figures.
struct SplitRun {
    int pages = 0;
    int outputs = 0;
    long baseline_kb = 0;
    long peak_kb = 0;
    long growth_kb() const { return peak_kb - baseline_kb; }
};

}  // namespace

// Holds what the tests share: the temporary folder, the two sheet files and one OCR service that
// is set up once and handed to each window. If initTestCase fails, QTest runs none of the other
// tests, so they may rely on all of these.
class TestHuge : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString a0_png;
    QString a0_tif;
    std::shared_ptr<OcrService> ocr = std::make_shared<OcrService>();

    SplitRun run_split(const QString& src, bool blank, const QString& out)
    {
        QDir().mkpath(out);
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--split-child"), blank ? QStringLiteral("blank") : QStringLiteral("plain"), src, out});
        SplitRun run;
        // Waits up to ten minutes. A child that does not start or does not finish in time gives
        // the zeroed result.
        if (!child.waitForFinished(600000))
            return run;
        const QString err = QString::fromUtf8(child.readAllStandardError());
        const QRegularExpressionMatch m = QRegularExpression(
            QStringLiteral(R"(RESULT pages=(\d+) outputs=(\d+) baseline_kb=(\d+) peak_kb=(\d+))")).match(err);
        // The pattern takes digits only, so an error line from the child, or a -1 from status_kb,
        // does not match. The end of the child's output is then logged to show the cause.
        if (!m.hasMatch()) {
            qWarning("%s", qPrintable(err.right(2000)));
            return run;
        }
        run.pages = m.captured(1).toInt();
        run.outputs = m.captured(2).toInt();
        run.baseline_kb = m.captured(3).toLong();
        run.peak_kb = m.captured(4).toLong();
        return run;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        image_io::init();
        // The sheet once, as a grey scan (what plotters' scanners give): white paper, a
        // frame, a title block with the drawing number.
        QImage sheet(kA0Width, kA0Height, QImage::Format_Grayscale8);
        // QImage reports a failed allocation by being null, and drawing on a null image would do
        // nothing.
        QVERIFY(!sheet.isNull());
        sheet.fill(255);
        {
            // The inner block ends the painter before the sheet is saved.
            QPainter p(&sheet);
            p.setPen(QPen(Qt::black, 12));
            p.drawRect(QRect(300, 300, kA0Width - 600, kA0Height - 600));
            p.drawRect(kTitleBox.adjusted(-100, -100, 100, 100));
            QFont font;
            font.setFamilies(fixtures::text_font_families());
            font.setPixelSize(220);
            p.setFont(font);
            p.drawText(kTitleBox, Qt::AlignCenter, kDrawingNo);
        }
        // The names hold a space and Chinese characters, so saving and loading also have to cope
        // with such paths.
        a0_png = work.filePath(QStringLiteral("A0 总图.png"));
        a0_tif = work.filePath(QStringLiteral("A0 总图.tif"));
        QVERIFY(sheet.save(a0_png, "PNG"));
        image_io::write_frames(a0_tif, QStringLiteral(".tif"), {sheet});
        ocr->set_up(fixtures::build_dir());
        QVERIFY(ocr->available());
    }

    void a0_sheet_opens_shows_and_reads_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        QTest::newRow("tiff") << "tif";
    }
    void a0_sheet_opens_shows_and_reads()
    {
        QFETCH(QString, format);
        const QString path = format == QLatin1String("png") ? a0_png : a0_tif;
        WindowHarness h({}, ocr);
        MainWindow& w = h.w();
        QElapsedTimer timer;
        timer.start();
        reset_peak();
        // Read once the window exists, so the difference to the later peak leaves out the window
        // and the OCR service.
        const long before = status_kb("VmRSS");
        w.documents()->load(path);
        QCOMPARE(w.workspace()->pageCount(), 1);
        QVERIFY(w.viewer()->pixmapItem());
        // The viewer must hold the sheet at full resolution, not a reduced copy.
        QCOMPARE(w.viewer()->currentPixmap().size(), QSize(kA0Width, kA0Height));
        const qint64 open_ms = timer.restart();

        // The box is given as fractions of the page: left 7600 / 9933 is about 0.765 and top 12900
        // / 14043 about 0.919.
        const SelectionRegion region{QStringLiteral("图号"), 0, 0, 0, 0,
                                     double(kTitleBox.left()) / kA0Width, double(kTitleBox.top()) / kA0Height,
                                     double(kTitleBox.right()) / kA0Width, double(kTitleBox.bottom()) / kA0Height, {}};
        w.viewer()->addSelectionFromRegion(region, 0);
        w.documents()->storeRegions();
        QVERIFY(settle_page(w));
        QCOMPARE(w.workspace()->previewTexts().size(), 1);
        QVERIFY2(w.workspace()->previewTexts()[0].contains(kDrawingNo), qPrintable(w.workspace()->previewTexts()[0]));
        const qint64 read_ms = timer.elapsed();
        const long peak = status_kb("VmHWM");
        // Times and memory are only reported here; no limit is checked on them, as they depend on
        // the machine.
        qInfo("A0 %s (%dx%d grey, %lld bytes): open+show %lld ms, region read %lld ms, peak resident %ld MB "
              "(%ld MB above the %ld MB before)",
              qPrintable(format), kA0Width, kA0Height, qint64(QFileInfo(path).size()), open_ms, read_ms, peak / 1024,
              (peak - before) / 1024, before / 1024);
    }

    // Split of a 300-page document in a child process; its extra peak memory must not grow
    // with the page count and stays within one page image at the blank-test scale.
    void long_pdf_splits_with_bounded_memory_data()
    {
        QTest::addColumn<bool>("blank");
        QTest::newRow("page by page") << false;
        QTest::newRow("at blank pages") << true;
    }
    void long_pdf_splits_with_bounded_memory()
    {
        QFETCH(bool, blank);
        const QString long_pdf = work.filePath(QStringLiteral("long.pdf"));
        const QString short_pdf = work.filePath(QStringLiteral("short.pdf"));
        // Both files are made by whichever data row runs first and reused by the other, so testing
        // for one of them is enough.
        if (!QFile::exists(long_pdf)) {
            make_long_pdf(long_pdf, 300);
            make_long_pdf(short_pdf, 30);
        }
        const QString tag = blank ? QStringLiteral("blank") : QStringLiteral("plain");
        const SplitRun big = run_split(long_pdf, blank, work.filePath(tag + QStringLiteral("-300")));
        const SplitRun small = run_split(short_pdf, blank, work.filePath(tag + QStringLiteral("-30")));
        QCOMPARE(big.pages, 300);
        QCOMPARE(small.pages, 30);
        // Page by page: one file per page. At blank pages: every 10th page is blank.
        QCOMPARE(big.outputs, blank ? 30 : 300);
        // The blanks at 10, 20 and 30 close three pieces of nine pages, and the blank pages
        // themselves are dropped.
        QCOMPARE(small.outputs, blank ? 3 : 30);
        const QString out = work.filePath(tag + QStringLiteral("-300"));
        if (blank) {
            // Piece 30 of the long document holds pages 291 to 299, so it has nine pages and
            // begins with the text "P291".
            const PdfDocument last = PdfDocument::open(QDir(out).filePath(QStringLiteral("s_30.pdf")));
            QCOMPARE(last.page_count(), 9);
            QCOMPARE(last.page_text(0), QStringLiteral("P291"));
        } else {
            QCOMPARE(PdfDocument::open(QDir(out).filePath(QStringLiteral("s_299.pdf"))).page_text(0), QStringLiteral("P299"));
        }

        const QSizeF a4 = fixtures::kA4 * BLANK_RENDER_SCALE;
        // Three bytes per pixel, as in an RGB image, turned into kB to match the figures from the
        // child.
        const long page_image_kb = long(a4.width() * a4.height() * 3 / 1024);
        qInfo("split %s: 300 pages +%ld MB peak (%ld MB resident after opening), 30 pages +%ld MB; "
              "one page image at the blank-test scale is %ld MB",
              qPrintable(tag), big.growth_kb() / 1024, big.baseline_kb / 1024, small.growth_kb() / 1024,
              page_image_kb / 1024);
        if (kSanitized)
            QSKIP("memory figures mean little under AddressSanitizer; outputs checked");
        // The long document has 270 more pages, so even a small amount kept per page would add up
        // past a quarter of one image.
        QVERIFY2(big.growth_kb() - small.growth_kb() < page_image_kb / 4,
                 qPrintable(QStringLiteral("%1 kB vs %2 kB").arg(big.growth_kb()).arg(small.growth_kb())));
        QVERIFY2(big.growth_kb() < page_image_kb, qPrintable(QString::number(big.growth_kb())));
    }
};

int main(int argc, char** argv)
{
    // Checked before any application object exists, so the child runs with a plain
    // QCoreApplication and without the widget application that the window tests need.
    if (argc > 1 && qstrcmp(argv[1], "--split-child") == 0) {
        QCoreApplication app(argc, argv);
        return split_child(app.arguments());
    }
    QApplication app(argc, argv);
    TestHuge test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_huge.moc"
