// Figures for the OCR layer: per-region OCR time (detection, direction, recognition)
// on crops rendered at zoom 4, engine set-up time with the self-test, two workers
// against one, extraction time of a region with embedded text. --models DIR takes
// the model files of another folder (find_model's choice); --set name=value changes
// one engine setting (det_unclip_ratio=1.3, threads=1, ...); --quick reads every
// fixture once and prints the tally and the misses (-v); --probe TEXT prints the
// boxes of every fixture of that text.
#include "bench_stats.h"
#include "ocr_fixtures.h"

#include "base/console.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "ocr/ocr_service.h"
#include "ocr/ocr_setup.h"
#include "ocr/region_text.h"
#include "document/pdf_document.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <cstdio>
#include <thread>

namespace {

// Flushes after the newline, so a figure shows at once even through a pipe and is kept if a later
// step aborts the program.
void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString models_dir = QStringLiteral("models");  // beside the executable's folder unless --models
// Filled once by main before an engine is built; bench_config reads the whole list again at each
// call.
QStringList settings;  // --set name=value

// Builds the configuration anew from models_dir and settings, so main has to fill both before the
// first call. The paths found by find_model go in first and the --set values are laid over them.
OcrEngineConfig bench_config()
{
    const QString det = find_model(models_dir, QStringLiteral("det"));
    const QString rec = find_model(models_dir, QStringLiteral("rec"));
    const QString cls = find_model(models_dir, QStringLiteral("cls"));
    OcrEngineConfig c = engine_config_for_models(det, rec, cls, models_dir);
    // Entries are applied in command-line order, so a name given twice keeps its last value.
    for (const QString& s : settings) {
        const QString name = s.section(QLatin1Char('='), 0, 0);
        const double v = s.section(QLatin1Char('='), 1).toDouble();
        // The values arrive as double, so whole-number settings are truncated (960.7 becomes 960)
        // and remove_red_ink is on for anything but 0. An unknown name is reported and the run
        // goes on without it.
        if (name == QLatin1String("det_threshold"))
            c.det_threshold = v;
        else if (name == QLatin1String("det_box_threshold"))
            c.det_box_threshold = v;
        else if (name == QLatin1String("det_unclip_ratio"))
            c.det_unclip_ratio = v;
        else if (name == QLatin1String("det_max_side"))
            c.det_max_side = int(v);
        else if (name == QLatin1String("det_pad_px"))
            c.det_pad_px = int(v);
        else if (name == QLatin1String("cls_threshold"))
            c.cls_threshold = v;
        else if (name == QLatin1String("rec_min_score"))
            c.rec_min_score = v;
        else if (name == QLatin1String("threads"))
            c.threads = int(v);
        else if (name == QLatin1String("remove_red_ink"))
            c.remove_red_ink = v != 0;
        else
            out(QStringLiteral("unknown setting %1").arg(name));
    }
    return c;
}

// Compares got[i] with fixtures[i], so got needs one text per fixture in the same order. A kind
// outside the four printed ones still counts in the overall exact figure and in the mean CER.
QString tally(const QList<OcrFixture>& fixtures, const QStringList& got)
{
    QMap<QString, int> exact, total;
    double cer = 0;
    int all = 0;
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        // Both sides go through squeeze for the exact match, whereas char_error_rate below is
        // handed the two texts as they stand.
        const bool ok = squeeze(got[i]) == squeeze(fixtures[i].truth);
        // The bool adds 0 or 1, and operator[] creates a missing kind at 0, so a kind without a
        // hit is still entered.
        exact[fixtures[i].kind] += ok;
        ++total[fixtures[i].kind];
        all += ok;
        cer += char_error_rate(fixtures[i].truth, got[i]);
    }
    // arg() fills the lowest marker left, not the next one in the text. The ninth call therefore
    // supplies %9, the CER at the end of the line, and the last two supply %10 and %11 for
    // "screen". Keep the calls in number order when adding a kind.
    return QStringLiteral("exact %1/%2 (cn %3/%4, num %5/%6, multi %7/%8, screen %10/%11), mean CER %9")
        .arg(all)
        .arg(fixtures.size())
        .arg(exact.value("cn"))
        .arg(total.value("cn"))
        .arg(exact.value("num"))
        .arg(total.value("num"))
        .arg(exact.value("multi"))
        .arg(total.value("multi"))
        .arg(cer / double(fixtures.size()), 0, 'f', 3)
        .arg(exact.value("screen"))
        .arg(total.value("screen"));
}

double since(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Counts the threads of the whole process, those started by libraries included, from the Linux
// status file. Gives -1 where that file cannot be opened or has no such line.
int process_threads()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read whole and then split, not looped
    // over until atEnd().
    for (const QByteArray& line : f.readAll().split('\n')) {
        // "Threads:" is 8 characters long; from "Threads:\t12" mid(8) leaves the tab and the
        // number, and trimmed() drops the tab.
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

// One page per scan, at the scan's own resolution: what a scanner's PDF holds.
void write_scanned_pdf(const QString& path, const QList<OcrFixture>& scans)
{
    QPdfWriter writer(path);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    for (qsizetype i = 0; i < scans.size(); ++i) {
        const OcrFixture& f = scans[i];
        // With the resolution equal to the scan's, one painter unit is one scan pixel. The page
        // size is in points: 1200 px at 300 dpi makes 1200 * 72 / 300 = 288 pt.
        writer.setResolution(f.scan_dpi);
        writer.setPageSize(QPageSize(QSizeF(f.scan.width() * 72.0 / f.scan_dpi, f.scan.height() * 72.0 / f.scan_dpi),
                                     QPageSize::Point));
        // begin() opens the first page and newPage() the later ones, both with the page size in
        // force at that moment. That is why the size is set above, before either call.
        if (i == 0)
            p.begin(&writer);
        else
            writer.newPage();
        p.drawImage(QRect(0, 0, f.scan.width(), f.scan.height()), f.scan);
    }
    p.end();
}

void write_text_pdf(const QString& path)
{
    QPdfWriter writer(path);
    // At 72 dpi a painter unit is one point, so the text position below and the region that
    // measure() reads back share the same A4 coordinates of about 595 x 842.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    // Latin first: the PDF writer leaves the CJK font's digits out of the text layer.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(QPointF(100, 700), QStringLiteral("图纸名称：一层平面布置图  图号：GS-102-A"));
    p.end();
}

// Runs the stages in turn on one set of crops: set-up, single regions, two workers, embedded text.
// Needs at least one fixture, since the picking below indexes into the list.
void measure(const QList<OcrFixture>& all)
{
    // Twenty crops of every kind and style.
    QList<OcrFixture> picked;
    // Spreads the picks evenly over the list: with 100 fixtures the indices are 0, 5, 10 up to 95.
    // With fewer than 20 some fixtures are picked more than once.
    for (qsizetype i = 0; i < 20; ++i)
        picked.append(all[(i * all.size()) / 20]);
    // Holds the PDFs and the model links; the folder is removed when the function returns.
    QTemporaryDir dir;
    const QString scanned = dir.filePath(QStringLiteral("scanned.pdf"));
    write_scanned_pdf(scanned, picked);

    // Engine set-up: the engine alone, and the whole start-up step with its self-test.
    QList<double> build_times;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        OcrEngine e(bench_config());
        // Read while the engine is still alive, so its destruction is left out; finding the models
        // in bench_config() is included.
        build_times.append(since(t));
    }
    // The start-up step as the window runs it, on a folder holding the models.
    QDir(dir.path()).mkpath(QStringLiteral("models"));
    const OcrEngineConfig chosen = bench_config();
    // set_up() is given just a folder, so the chosen models are linked into its "models" subfolder
    // under their own names. The fourth entry is the text file beside the recognition model with
    // the same base name, such as a.txt for a.onnx.
    for (const QString& f : {chosen.det_model, chosen.rec_model, chosen.cls_model,
                             QFileInfo(chosen.rec_model).dir().filePath(QFileInfo(chosen.rec_model).completeBaseName() + ".txt")})
        QFile::link(QFileInfo(f).absoluteFilePath(), dir.filePath(QStringLiteral("models/") + QFileInfo(f).fileName()));
    QElapsedTimer t;
    t.start();
    OcrService ocr;
    ocr.set_up(dir.path());
    const double setup_s = since(t);
    if (!ocr.available()) {
        out(QStringLiteral("OCR unavailable: %1").arg(ocr.engine_name()));
        return;
    }
    // Dereferenced after the available() check; ocr stays in scope to the end of the function, as
    // long as this reference is used.
    OcrEngine& engine = *ocr.engine();
    out(QStringLiteral("engine: %1").arg(engine.label()));
    out(QStringLiteral("engine construction: median %1 s of 3; set-up with self-test: %2 s")
            .arg(median(build_times), 0, 'f', 3)
            .arg(setup_s, 0, 'f', 3));

    // Regions of the scanned PDF rendered at zoom 4.
    PdfDocument doc = PdfDocument::open(scanned);
    QList<QImage> crops;
    QList<double> render_times, ocr_times, det, cls, rec, extract_times;
    QStringList texts;
    // Page n holds picked[n], so texts grows in the order of picked, which the tally below relies
    // on.
    for (int page = 0; page < doc.page_count(); ++page) {
        const QSizeF size = doc.page_size(page);
        t.restart();
        // The whole page is rendered, so the crop's size follows from points and zoom, not from
        // the scan's pixels: a 288 pt page at zoom 4 is 1152 px wide, whatever the scan's dpi.
        const QImage crop = doc.render_rect(page, QRectF(QPointF(0, 0), size), OCR_RENDER_ZOOM);
        render_times.append(since(t));
        crops.append(crop);
        t.restart();
        const OcrResult r = engine.run(crop);
        ocr_times.append(since(t));
        det.append(r.det_s);
        cls.append(r.cls_s);
        rec.append(r.rec_s);
        // Runs after the OCR time has been taken, so joining the boxes into text is not part of
        // that figure.
        texts.append(extract_text_from_ocr_result(ocr_items_from_result(r)));
        t.restart();
        // Takes the same page again by its path, with one region covering it from 0 to 1 in both
        // directions. The text is thrown away; what counts is the time of the full path, to set
        // against the render and OCR times above.
        extract_region_texts(scanned, {SelectionRegion{QString(), 0, 0, 0, 0, 0.0, 0.0, 1.0, 1.0, {}}}, page, {}, &engine);
        extract_times.append(since(t));
    }
    out(QStringLiteral("per region, %1 crops at zoom 4 (%2..%3 px wide): OCR median %4 s (detection %5, direction %6, "
                       "recognition %7), render median %8 s, whole extraction median %9 s")
            .arg(crops.size())
            .arg(std::min_element(crops.begin(), crops.end(), [](auto& a, auto& b) { return a.width() < b.width(); })->width())
            .arg(std::max_element(crops.begin(), crops.end(), [](auto& a, auto& b) { return a.width() < b.width(); })->width())
            .arg(median(ocr_times), 0, 'f', 3)
            .arg(median(det), 0, 'f', 3)
            .arg(median(cls), 0, 'f', 3)
            .arg(median(rec), 0, 'f', 3)
            .arg(median(render_times), 0, 'f', 4)
            .arg(median(extract_times), 0, 'f', 3));
    out(QStringLiteral("   accuracy on these crops: %1").arg(tally(picked, texts)));
    out(QStringLiteral("   process threads after OCR: %1").arg(process_threads()));

    // Two workers with an engine each against one engine doing all.
    t.restart();
    // The baseline is timed afresh here, in one go, instead of adding up the single times above.
    for (const QImage& c : crops)
        engine.run(c);
    const double one = since(t);
    OcrEngineConfig config = engine.config();
    config.threads = 1;  // as the command's workers have them
    // Both engines are built before the clock restarts, so their construction does not weigh on
    // the two-worker time.
    OcrEngine e1(config), e2(config);
    t.restart();
    // This worker takes the even indices and the next one the odd, 10 each of 20 crops, and each
    // runs its own engine.
    std::thread w1([&] { for (qsizetype i = 0; i < crops.size(); i += 2) e1.run(crops[i]); });
    std::thread w2([&] { for (qsizetype i = 1; i < crops.size(); i += 2) e2.run(crops[i]); });
    // Both joins come before the clock is read, so the figure is that of the slower worker. A
    // std::thread destroyed unjoined would end the program.
    w1.join();
    w2.join();
    const double two = since(t);
    // The factor is one / two: 4 s against 2.5 s prints x1.60, and a value below 1 means two
    // workers were slower.
    out(QStringLiteral("   all %1 crops: one engine %2 s, two threads with an engine each %3 s (x%4); "
                       "process threads now %5")
            .arg(crops.size())
            .arg(one, 0, 'f', 3)
            .arg(two, 0, 'f', 3)
            .arg(one / two, 0, 'f', 2)
            .arg(process_threads()));

    // A region with embedded text never reaches OCR.
    const QString text_pdf = dir.filePath(QStringLiteral("text.pdf"));
    write_text_pdf(text_pdf);
    // Fractions of an A4 page in points: x 90 to 420 and y 680 to 710, which encloses the line
    // that write_text_pdf draws from (100, 700). Move one and the other has to follow.
    const SelectionRegion r{QString(), 0, 0, 0, 0, 90.0 / 595, 680.0 / 842, 420.0 / 595, 710.0 / 842, {}};
    QList<double> embedded;
    QStringList got;
    for (int i = 0; i < 20; ++i) {
        t.restart();
        // The engine is passed here too, so the timed call is the same as for the scanned pages.
        got = extract_region_texts(text_pdf, {r}, 0, {}, &engine);
        embedded.append(since(t));
    }
    // Shows the length of the last round's text; value(0) gives an empty string, hence 0, if no
    // text came back.
    out(QStringLiteral("region with embedded text: median %1 s of 20 (open, read, close), %2 characters of embedded text")
            .arg(median(embedded), 0, 'f', 4)
            .arg(got.value(0).size()));
}

// The tesseract command on one crop, as the shell pipeline runs it.
QString tesseract_command(const QImage& crop, const QString& dir)
{
    // The same file is overwritten at each call, so two calls must not run at once in one folder.
    const QString png = QDir(dir).filePath(QStringLiteral("crop.png"));
    crop.save(png);
    QProcess p;
    // The "-" sends the text to standard output, and page mode 6 treats the crop as one block of
    // text. The arguments go as a list, so no shell quoting is involved.
    p.start(QStringLiteral("tesseract"), {png, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("chi_sim+eng"),
                                          QStringLiteral("--psm"), QStringLiteral("6")});
    // Waits up to 60 seconds. If the command is not installed the output is empty, and the tally
    // counts the crop as a miss instead of stopping the run.
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Scanned cells with a red seal (ring and stamp text) across part of the text: the
// engine with and without red-ink removal, and the tesseract command, on the same crops.
void seals(const QList<OcrFixture>& all, int count)
{
    // A fixed seed, so a repeated run of the same program stamps the same seals.
    std::mt19937 rng(5);
    QList<OcrFixture> stamped;
    for (const OcrFixture& f : all) {
        if (f.kind == QLatin1String("screen"))
            continue;
        // A copy is stamped; QImage detaches when painted on, so the caller's fixtures keep their
        // clean crops.
        OcrFixture s = f;
        QPainter p(&s.crop);
        p.setRenderHint(QPainter::Antialiasing);
        // Multiplying lets black text stay black under the ink while white paper takes the ink's
        // colour, as with a real stamp. Plain painting would cover the text.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        // The radius follows the cell height: 45 to 60 px for a cell 100 px high. The ring can
        // therefore reach past the crop's edge, where it is cut off.
        const int r = int(s.crop.height() * std::uniform_real_distribution<double>(0.45, 0.6)(rng));
        const QPointF c(s.crop.width() * std::uniform_real_distribution<double>(0.25, 0.85)(rng),
                        s.crop.height() * std::uniform_real_distribution<double>(0.35, 0.65)(rng));
        // Red lies on both sides of hue 0, so the range runs past 360 and wraps: 355 stays 355 and
        // 363 becomes 3.
        const QColor ink = QColor::fromHsv(int(std::uniform_int_distribution<int>(350, 365)(rng)) % 360,
                                           std::uniform_int_distribution<int>(150, 230)(rng),
                                           std::uniform_int_distribution<int>(170, 235)(rng));
        // Lower bounds keep small seals visible: r = 60 gives a 5 px ring, r = 30 would give 2 and
        // is raised to 3. The font size below has a floor of 8 px likewise.
        p.setPen(QPen(ink, std::max(3, r / 12)));
        p.drawEllipse(c, r * 1.4, r);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(std::max(8, r * 2 / 5));
        p.setFont(font);
        p.drawText(QRectF(c.x() - r * 1.3, c.y() - r * 0.7, r * 2.6, r * 1.4), Qt::AlignCenter,
                   QStringLiteral("审图专用章\n出图章"));
        p.end();
        stamped.append(s);
    }
    QList<OcrFixture> picked;
    // Even spacing again: 300 stamped cells and a count of 60 take one in five. No stamped cell
    // leaves the list empty.
    for (qsizetype i = 0; i < count && !stamped.isEmpty(); ++i)
        picked.append(stamped[(i * stamped.size()) / count]);
    OcrEngineConfig with = bench_config();
    // Copied from the first configuration, so the two engines differ in no setting but red-ink
    // removal.
    OcrEngineConfig without = with;
    without.remove_red_ink = false;
    OcrEngine on(with), off(without);
    QTemporaryDir dir;
    QStringList got_on, got_off, got_tess;
    // The three readers get the same crop in the same pass, which keeps their lists parallel to
    // picked for the tallies.
    for (const OcrFixture& f : picked) {
        got_on.append(extract_text_from_ocr_result(ocr_items_from_result(on.run(f.crop))));
        got_off.append(extract_text_from_ocr_result(ocr_items_from_result(off.run(f.crop))));
        got_tess.append(tesseract_command(f.crop, dir.path()));
    }
    out(QStringLiteral("%1 scanned cells with a red seal across the text:").arg(picked.size()));
    out(QStringLiteral("   engine, red ink removed: %1").arg(tally(picked, got_on)));
    out(QStringLiteral("   engine, red ink kept:    %1").arg(tally(picked, got_off)));
    out(QStringLiteral("   tesseract command:       %1").arg(tally(picked, got_tess)));
    // Goes to the system's temporary folder, not to dir, which is deleted on return, so the
    // picture can still be looked at.
    if (!picked.isEmpty())
        picked.first().crop.save(QDir::temp().filePath(QStringLiteral("velmora_seal_example.png")));
}

}  // namespace

// Reads the options, builds the fixtures, then runs one mode: --probe comes before --seals,
// --seals before --quick, and measure() runs when none of them is given.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);  // fonts for the fixtures
    const QStringList args = app.arguments();
    models_dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../models"));
    const qsizetype models_arg = args.indexOf(QStringLiteral("--models"));
    if (models_arg >= 0 && models_arg + 1 < args.size())
        models_dir = args[models_arg + 1];
    // Goes through all arguments, unlike the indexOf look-ups, because --set may be given several
    // times.
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--set"))
            settings.append(args[i + 1]);
    }
    QList<OcrFixture> fixtures;
    const qsizetype family_arg = args.indexOf(QStringLiteral("--family"));
    const QString family = family_arg >= 0 && family_arg + 1 < args.size() ? args[family_arg + 1] : QString();
    // Fixed seeds give the fixtures of one run the same starting point as the next, so figures can
    // be compared between runs.
    for (unsigned seed : {23u, 29u, 31u, 37u, 41u})
        fixtures += make_ocr_fixtures(seed, family);
    const qsizetype probe = args.indexOf(QStringLiteral("--probe"));
    if (probe >= 0 && probe + 1 < args.size()) {
        // Boxes of every fixture of one text, for looking into misses.
        OcrEngine engine(bench_config());
        for (const OcrFixture& f : fixtures) {
            // The text has to match the fixture's truth exactly; it is not squeezed first.
            if (f.truth != args[probe + 1])
                continue;
            const OcrResult r = engine.run(f.crop);
            QStringList boxes;
            for (const OcrBox& b : r.boxes) {
                QStringList corners;
                for (const QPointF& p : b.points)
                    corners << QStringLiteral("%1,%2").arg(p.x(), 0, 'f', 0).arg(p.y(), 0, 'f', 0);
                boxes << QStringLiteral("'%1' %2 [%3]").arg(b.text).arg(b.score, 0, 'f', 2).arg(corners.join(' '));
            }
            out(QStringLiteral("[%1] %2x%3: %4").arg(f.style).arg(f.crop.width()).arg(f.crop.height()).arg(boxes.join(" / ")));
        }
        return 0;
    }
    if (args.contains(QStringLiteral("--seals"))) {
        seals(fixtures, 60);
        return 0;
    }
    if (args.contains(QStringLiteral("--quick"))) {
        OcrEngine engine(bench_config());
        out(QStringLiteral("engine: %1").arg(engine.label()));
        QStringList got;
        QList<double> times;
        for (const OcrFixture& f : fixtures) {
            const OcrResult r = engine.run(f.crop);
            // The engine's own total is used here, not a clock around the call.
            times.append(r.total_s());
            got.append(extract_text_from_ocr_result(ocr_items_from_result(r)));
            // Line breaks in either text become '|', so a miss stays on one line.
            if (args.contains(QStringLiteral("-v")) && squeeze(got.last()) != squeeze(f.truth))
                out(QStringLiteral("   miss [%1] %2 -> %3").arg(f.style, f.truth, got.last()).replace(QLatin1Char('\n'), QLatin1Char('|')));
        }
        out(QStringLiteral("%1, median %2 s").arg(tally(fixtures, got)).arg(median(times), 0, 'f', 3));
        return 0;
    }
    measure(fixtures);
    return 0;
}
