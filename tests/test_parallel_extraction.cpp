// Region texts of many files read on worker threads and handed out in list order.
#include "ocr/ocr_service.h"
#include "ocr/parallel_extraction.h"
#include "support/fixtures.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace extraction;
using rename_core::FailureKind;

// The failure table further down has a FailureKind column, and addColumn and QFETCH pass their
// values through Qt's meta-type system.
Q_DECLARE_METATYPE(rename_core::FailureKind)

namespace {

const QSizeF kA4 = fixtures::kA4;

// Regions are stored as fractions of the page, so the page size has to be the one as displayed: on
// a page 595 points wide, x = 72 becomes 0.121. A turned page needs its swapped size passed in.
SelectionRegion region_of(const QRectF& r, QSizeF page = kA4)
{
    SelectionRegion s;
    s.x_ratio = r.left() / page.width();
    s.y_ratio = r.top() / page.height();
    s.x2_ratio = r.right() / page.width();
    s.y2_ratio = r.bottom() / page.height();
    return s;
}

// Around a line's box, wide enough for the longer texts of other files.
SelectionRegion region_around(const QRectF& box)
{
    // The box may have been measured on a text as short as one letter. A box 10 points wide is
    // widened to 200 and then grown by 4 on each side, which gives 208.
    return region_of(QRectF(box.topLeft(), QSizeF(std::max(box.width(), 200.0), box.height())).adjusted(-4, -4, 4, 4));
}

// An A4 page at 144 dpi with each text drawn where its box says (points).
QImage page_picture(const QList<QPair<QRectF, QString>>& lines)
{
    // Two pixels per point of 1/72 inch make 144 dpi, so the A4 picture is 1190 x 1684 pixels.
    const double scale = 2;
    QImage page(int(kA4.width() * scale), int(kA4.height() * scale), QImage::Format_RGB888);
    page.fill(Qt::white);
    QPainter p(&page);
    for (const auto& [where, text] : lines) {
        QFont font(QStringLiteral("DejaVu Sans"));
        // The letters take 80 % of the box height: a box 20 points high gives a font of 32 pixels.
        font.setPixelSize(int(where.height() * scale * 0.8));
        p.setFont(font);
        p.setPen(Qt::black);
        // The width is a fixed 190 points because the box was measured on another text. It stays
        // inside the 200 points that region_around covers at the least.
        p.drawText(QRectF(where.left() * scale, where.top() * scale, 190 * scale, where.height() * scale),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    return page;
}

// Everything handed out for a file but its score, for comparing runs.
QString describe(const ExtractedFile& f)
{
    // The score is left out because it may differ in its last digits between runs, while these
    // strings are compared exactly. A text PDF comes out as 0 t0.pdf [N0 | SHEET], followed by its
    // kind and error.
    return QStringLiteral("%1 %2 [%3] kind=%4 error=%5")
        .arg(f.index)
        .arg(QFileInfo(f.path).fileName(), f.texts.join(QStringLiteral(" | ")))
        .arg(int(f.failure))
        .arg(f.error);
}

// What one pass over the list handed out. Entry i of both lists belongs to the same file; the
// strings are compared exactly, the scores through scores_agree.
struct Run {
    QStringList files;
    QList<double> scores;
};

// The scores of two runs whose engines use as many inference threads agree exactly; with
// another thread count the runtime sums in another order and the last digits move.
bool scores_agree(const QList<double>& a, const QList<double>& b, double tolerance)
{
    // Lists of different length never agree, and leaving here keeps b[i] in range in the loop
    // below.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    }
    return true;
}

// The ready callback of a window: counts its calls and notes whether one came on the
// consumer's own thread.
struct Wakeups {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    bool on_caller = false;
    // Taken when the object is built, so on_caller means something only if the building thread is
    // also the one that takes the files.
    const std::thread::id caller = std::this_thread::get_id();

    // The returned function holds a pointer to this object and is called from worker threads. The
    // Wakeups must therefore outlive the extraction, which is why the tests declare it first.
    std::function<void()> callback()
    {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            on_caller = on_caller || std::this_thread::get_id() == caller;
            changed.notify_all();
        };
    }
    int seen()
    {
        std::lock_guard lock(mutex);
        return count;
    }
    // Waits for the count to pass a number noted earlier instead of for the next notification. If
    // seen was 3 and the callback has already made it 4, this returns at once; false means the
    // limit ran out.
    bool wait_beyond(int seen, std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return count > seen; });
    }
};

// Takes every file with try_next, sleeping between wakeups as an event loop would.
Run drain(OrderedExtraction& extraction, Wakeups& wakeups)
{
    Run out;
    for (;;) {
        // The count has to be noted before the files are taken. Read after the inner loop, it
        // could already include a file that became ready in between, and the wait below would
        // sleep although something is there.
        const int seen = wakeups.seen();
        ExtractedFile f;
        while (extraction.try_next(&f)) {
            out.files.append(describe(f));
            out.scores.append(f.lowest_score);
        }
        if (extraction.at_end())
            return out;
        // A missing wakeup ends the run with an extra entry, so the comparison with the reference
        // run fails instead of the test hanging.
        if (!wakeups.wait_beyond(seen, std::chrono::seconds(120))) {
            out.files.append(QStringLiteral("no wakeup"));
            return out;
        }
    }
}

ExtractionOptions threaded(int jobs, Wakeups& wakeups)
{
    ExtractionOptions o;
    o.jobs = jobs;
    o.on_ready = wakeups.callback();
    return o;
}

}  // namespace

// initTestCase runs first and fills the OCR service and the two line boxes that the other tests
// read. A slot whose name ends in _data supplies the rows for the slot without that ending. The
// directory lasts for the whole class, so files placed in it need names of their own.
class TestParallelExtraction : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void threads_change_nothing_but_speed();
    void read_failures_have_kinds_data();
    void read_failures_have_kinds();
    void rotation_snapshot_turns_pages();
    void stop_hands_out_nothing_more();
    void stop_wakes_a_waiting_consumer();
    void no_files_ends_at_once();

private:
    QTemporaryDir dir_;
    OcrService ocr_;
    // Boxes in points of the two lines that make_text_pdf lays out. Scans and pictures are drawn
    // into the same boxes, so one pair of regions fits every kind of file.
    QRectF first_;
    QRectF second_;
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString scanned(const QString& name, const QString& first, const QString& second);
};

void TestParallelExtraction::initTestCase()
{
    QVERIFY(dir_.isValid());
    // This PDF is made just for its line boxes. Size, font size, origin and spacing must stay
    // equal to those in the text helper below, or the regions would miss the lines there.
    const QList<fixtures::TextLine> lines = fixtures::make_text_pdf(path("layout.pdf"), {{"X", "SHEET"}}, kA4, 14,
                                                                    QPointF(72, 72), 3.0);
    QCOMPARE(lines.size(), 2);
    first_ = lines[0].box;
    second_ = lines[1].box;
    // The window's set-up; the workers build their own engines from its models.
    ocr_.set_up(fixtures::build_dir());
    QVERIFY(ocr_.available());
}

// Makes a PDF whose page is a single picture, so its texts can come from OCR alone. Returns the
// path and leaves adding it to a list to the caller.
QString TestParallelExtraction::scanned(const QString& name, const QString& first, const QString& second)
{
    const QString p = path(name);
    fixtures::make_image_pdf(p, page_picture({{first_, first}, {second_, second}}), kA4);
    return p;
}

void TestParallelExtraction::threads_change_nothing_but_speed()
{
    // Text PDFs, scans, a picture, and files that fail, mixed so that workers finish out of order.
    QStringList files;
    // Unlike scanned, this adds the path to the list itself, so the order of the calls decides the
    // index of each file.
    auto text = [&](const QString& name, const QString& first) {
        fixtures::make_text_pdf(path(name), {{first, "SHEET"}}, kA4, 14, QPointF(72, 72), 3.0);
        files << path(name);
    };
    // The indices checked at the end follow from here: 0 t0, 1 s1, 2 t1, 3 bad, 4 p.png, 5 t2, 6
    // s2, 7 garbage.png, 8 t3.
    text("t0.pdf", "N0");
    files << scanned("s1.pdf", "SCAN 42", "SHEET");
    text("t1.pdf", "N1");
    fixtures::write_bytes(path("bad.pdf"), "%PDF-1.4\n1 0 obj\n<<");
    files << path("bad.pdf");
    QVERIFY(page_picture({{first_, "IMG 7"}, {second_, "SHEET"}}).save(path("p.png")));
    files << path("p.png");
    text("t2.pdf", "N2");
    files << scanned("s2.pdf", "PART 9", "SHEET");
    fixtures::write_bytes(path("garbage.png"), QByteArray(300, '\x7f'));
    files << path("garbage.png");
    text("t3.pdf", "N3");
    const QList<SelectionRegion> regions{region_around(first_), region_around(second_)};

    // The command's way: one thread, read inside next() on the caller's thread.
    EngineSource engines(EngineSource::Mode::OwnEngines, ocr_);
    Run inline_run;
    {
        ExtractionOptions o;
        o.read_on_caller = true;
        OrderedExtraction x(files, regions, 0, o, engines);
        ExtractedFile f;
        while (x.next(&f)) {
            inline_run.files << describe(f);
            inline_run.scores << f.lowest_score;
        }
        // Files that could not be read count as handed out too: the two broken ones are among the
        // nine.
        QCOMPARE(x.progress().handed_out, files.size());
    }
    QCOMPARE(inline_run.files.size(), files.size());

    QList<Run> runs;
    // One worker checks the threading itself against the inline run; two and three let files
    // finish out of order, and the list must still come out the same.
    for (const int jobs : {1, 2, 3}) {
        Wakeups wakeups;
        OrderedExtraction x(files, regions, 0, threaded(jobs, wakeups), engines);
        runs << drain(x, wakeups);
        QCOMPARE(runs.last().files, inline_run.files);
        QVERIFY(scores_agree(runs.last().scores, inline_run.scores, 1e-6));
        QVERIFY2(!wakeups.on_caller, "read on the consumer's thread");
        const ExtractionProgress p = x.progress();
        QCOMPARE(p.total, files.size());
        QCOMPARE(p.read, files.size());
        QCOMPARE(p.handed_out, files.size());
    }
    // Two and three workers: one inference thread per engine each time.
    QCOMPARE(runs[2].scores, runs[1].scores);

    // What was read: embedded text is sure, OCR less so.
    ExtractionOptions o;
    o.jobs = 2;
    // No callback is set this time: next() waits for the workers, where drain polled with
    // try_next.
    OrderedExtraction x(files, regions, 0, o, engines);
    ExtractedFile f;
    QList<ExtractedFile> all;
    while (x.next(&f))
        all << f;
    QCOMPARE(all.size(), files.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        QCOMPARE(all[i].index, i);
        QCOMPARE(all[i].path, files[i]);
    }
    QCOMPARE(all[0].texts, (QStringList{"N0", "SHEET"}));
    QCOMPARE(all[0].lowest_score, 1.0);
    QVERIFY(!all[0].read_failed());
    QCOMPARE(all[1].texts, (QStringList{"SCAN 42", "SHEET"}));
    // A score below 1.0 shows that the text was recognised and not taken from an embedded layer,
    // which scores exactly 1.0.
    QVERIFY2(all[1].lowest_score > 0.5 && all[1].lowest_score < 1.0, qPrintable(QString::number(all[1].lowest_score)));
    QCOMPARE(all[3].failure, FailureKind::Damaged);
    QVERIFY(all[3].texts.isEmpty());
    QCOMPARE(all[4].texts, (QStringList{"IMG 7", "SHEET"}));
    QVERIFY(all[4].lowest_score > 0.5 && all[4].lowest_score < 1.0);
    QCOMPARE(all[6].texts, (QStringList{"PART 9", "SHEET"}));
    QCOMPARE(all[7].failure, FailureKind::Other);
}

void TestParallelExtraction::read_failures_have_kinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<QString>("error");   // start of the message
    QTest::addColumn<QString>("reason");  // empty: the message's first 30 characters

    QTest::newRow("text PDF") << "fine.pdf" << FailureKind::None << "" << "";
    QTest::newRow("missing") << "absent.pdf" << FailureKind::Missing << "文件不存在" << "文件不存在";
    QTest::newRow("not a PDF") << "plain.pdf" << FailureKind::Damaged << "不是有效的PDF文件" << "PDF文件已损坏";
    QTest::newRow("damaged") << "cut.pdf" << FailureKind::Damaged << "" << "PDF文件已损坏";
    QTest::newRow("encrypted") << "locked.pdf" << FailureKind::Encrypted << "PDF文件已加密" << "PDF文件已加密";
    QTest::newRow("no pages") << "nopages.pdf" << FailureKind::NoPage << "页码 1 超出范围（共 0 页）"
                              << "PDF文件没有页面";
    QTest::newRow("not a picture") << "garbage.png" << FailureKind::Other << "无法读取图片" << "";
    QTest::newRow("empty picture") << "zero.jpg" << FailureKind::Other << "无法读取图片" << "";
}

// Each row writes the whole set of files into its own directory and reads the one it names.
// absent.pdf is the name that is never written.
void TestParallelExtraction::read_failures_have_kinds()
{
    QFETCH(QString, name);
    QFETCH(FailureKind, kind);
    QFETCH(QString, error);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    const QList<fixtures::TextLine> lines =
        fixtures::make_text_pdf(dir.filePath("fine.pdf"), {{"FINE"}}, kA4, 14, QPointF(72, 72), 3.0);
    fixtures::write_bytes(dir.filePath("plain.pdf"), "just words");
    // The first 40 bytes still begin like a PDF but lack the trailer, whereas plain.pdf has no PDF
    // header at all.
    fixtures::write_bytes(dir.filePath("cut.pdf"), fixtures::read_bytes(dir.filePath("fine.pdf")).left(40));
    fixtures::make_encrypted_pdf(dir.filePath("locked.pdf"));
    fixtures::make_empty_pdf(dir.filePath("nopages.pdf"));
    fixtures::write_bytes(dir.filePath("garbage.png"), QByteArray(300, '\x7f'));
    fixtures::write_bytes(dir.filePath("zero.jpg"), QByteArray());

    EngineSource engines(EngineSource::Mode::OwnEngines, ocr_);
    OrderedExtraction x({file}, {region_around(lines[0].box)}, 0, ExtractionOptions{}, engines);
    ExtractedFile f;
    QVERIFY(x.next(&f));
    QCOMPARE(f.failure, kind);
    // Only the start of the message is compared, and a row without one accepts any message here.
    // The row without failure is held to no message at all further down.
    QVERIFY2(error.isEmpty() || f.error.startsWith(error), qPrintable(f.error));
    if (kind == FailureKind::None) {
        QCOMPARE(f.texts, QStringList{"FINE"});
        QCOMPARE(f.error, QString());
        return;
    }
    QVERIFY(f.texts.isEmpty());
    // The kinds with a fixed reason ignore the message: a PDF without pages reports a page number
    // out of range but gives its own short reason. Kind Other falls back to the first 30
    // characters of the message.
    QCOMPARE(rename_core::failed_outcome(f.failure, f.error).reason, reason.isEmpty() ? f.error.left(30) : reason);
}

void TestParallelExtraction::rotation_snapshot_turns_pages()
{
    // A line near the top left of an upright page; turned a quarter clockwise, the
    // page is 842 x 595 and the line stands near its top right.
    QTemporaryDir dir;
    const QString turned = dir.filePath("turned.pdf");
    const QString upright = dir.filePath("upright.pdf");
    const QList<fixtures::TextLine> lines = fixtures::make_text_pdf(turned, {{"TURN"}}, kA4, 14, QPointF(72, 72), 3.0);
    fixtures::make_text_pdf(upright, {{"TURN"}}, kA4, 14, QPointF(72, 72), 3.0);
    const QRectF box = lines[0].box;
    const QSizeF landscape(kA4.height(), kA4.width());
    // A clockwise quarter turn moves the point (x, y) to (842 - y, x), so the old bottom edge
    // becomes the left one. A box from (72, 72) to (132, 92) lands at (750, 72), 20 wide and 60
    // high.
    const QRectF box_turned(kA4.height() - box.bottom(), box.left(), box.height(), box.width());
    const QList<SelectionRegion> regions{region_of(box_turned.adjusted(-6, -6, 6, 6), landscape),
                                         region_around(box)};

    QMap<QPair<QString, int>, int> pending;
    // The key is the path with the page counted from 0, the value the turn in degrees. The
    // snapshot groups these by file.
    pending.insert({turned, 0}, 90);
    pending.insert({upright, 1}, 90);  // another page: nothing changes on the first
    const RotationSnapshot snapshot = rotation_snapshot(pending);
    QCOMPARE(snapshot.value(turned), (QMap<int, int>{{0, 90}}));
    QCOMPARE(snapshot.value(upright), (QMap<int, int>{{1, 90}}));

    EngineSource engines(EngineSource::Mode::OwnEngines, ocr_);
    ExtractionOptions o;
    o.jobs = 2;
    o.rotations = snapshot;
    OrderedExtraction x({turned, upright}, regions, 0, o, engines);
    ExtractedFile f;
    QVERIFY(x.next(&f));
    // Both regions are read on both files, and a region that finds nothing keeps its place as an
    // empty text. The place of TURN therefore tells which way up the page was read.
    QCOMPARE(f.texts, (QStringList{"TURN", ""}));
    QVERIFY(x.next(&f));
    QCOMPARE(f.texts, (QStringList{"", "TURN"}));
    QVERIFY(!x.next(&f));
}

// One scan is written and listed a thousand times. The test takes two files, lets the workers get
// ahead, stops, and then checks that the files already read are withheld and that no new ones are
// begun.
void TestParallelExtraction::stop_hands_out_nothing_more()
{
    // A thousand scans: reading them all would take minutes.
    const QStringList files(1000, scanned("many.pdf", "MANY 1", "SHEET"));
    const QList<SelectionRegion> regions{region_around(first_), region_around(second_)};
    EngineSource engines(EngineSource::Mode::OwnEngines, ocr_);
    Wakeups wakeups;
    // Held by pointer so that its destruction can be set off and timed separately below.
    auto x = std::make_unique<OrderedExtraction>(files, regions, 0, threaded(2, wakeups), engines);
    ExtractedFile f;
    QVERIFY(x->next(&f));
    QVERIFY(x->next(&f));
    QCOMPARE(f.index, 1);
    // Let the workers read ahead, so that files are waiting when the stop comes.
    QTRY_VERIFY_WITH_TIMEOUT(x->progress().read >= 4, 60000);

    x->stop();
    QVERIFY(!x->try_next(&f));
    QVERIFY(!x->next(&f));
    QVERIFY(x->at_end());
    const ExtractionProgress at_stop = x->progress();
    // At least four files had been read by then, so two or more were waiting and were dropped by
    // the stop.
    QCOMPARE(at_stop.handed_out, 2);
    QTest::qWait(500);
    // Half a second later the workers have claimed no further file from the list.
    QCOMPARE(x->progress().claimed, at_stop.claimed);

    QElapsedTimer timer;
    timer.start();
    // Finishing within 20 seconds shows that the destructor does not wait for the rest of the
    // thousand files.
    x.reset();
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

void TestParallelExtraction::stop_wakes_a_waiting_consumer()
{
    const QStringList files(1000, scanned("wait.pdf", "WAIT 2", "SHEET"));
    EngineSource engines(EngineSource::Mode::OwnEngines, ocr_);
    Wakeups wakeups;
    OrderedExtraction x(files, {region_around(first_)}, 0, threaded(1, wakeups), engines);
    // Both values are written on the consumer thread and polled on the test's thread, hence the
    // atomics.
    std::atomic<int> taken{0};
    std::atomic<bool> ended{false};
    std::thread consumer([&] {
        ExtractedFile f;
        // With a single worker the consumer soon overtakes the reading and blocks inside next().
        // The stop has to wake it there and make next() return false.
        while (x.next(&f))
            ++taken;
        ended = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(taken >= 1, 60000);
    x.stop();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    // The consumer uses x and the local variables by reference, so it has to end before they go
    // out of scope.
    consumer.join();
    QVERIFY(taken < 20);
}

void TestParallelExtraction::no_files_ends_at_once()
{
    EngineSource engines(EngineSource::Mode::OwnEngines, ocr_);
    Wakeups wakeups;
    OrderedExtraction x({}, {region_around(first_)}, 0, threaded(2, wakeups), engines);
    // The window learns of the end from the callback, as of every other step.
    QVERIFY(wakeups.wait_beyond(0, std::chrono::seconds(10)));
    ExtractedFile f;
    QVERIFY(!x.try_next(&f));
    QVERIFY(x.at_end());
}

QTEST_MAIN(TestParallelExtraction)
#include "test_parallel_extraction.moc"
