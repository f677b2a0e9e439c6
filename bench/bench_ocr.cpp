// Figures for the OCR layer: per-region OCR time on crops rendered at zoom 4,
// engine set-up time, extraction time of a region with embedded text; with
// --tune, recognition accuracy of the layout/preprocessing choices on the fixtures.
#include "ocr_fixtures.h"

#include "base/console.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "ocr/ocr_setup.h"
#include "ocr/region_text.h"
#include "document/pdf_document.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Setting {
    int psm;
    double scale;
    int pad;
    int thr;
    bool median = true;
    bool stretch = false;
    int target = 0;  // line height to resample to; 0: fixed scale
};

QString describe(const Setting& s)
{
    return QStringLiteral("psm %1 scale %2 pad %3 thr %4 median %5 stretch %6 line %7")
        .arg(s.psm)
        .arg(s.scale, 0, 'f', 2)
        .arg(s.pad)
        .arg(s.thr)
        .arg(s.median)
        .arg(s.stretch)
        .arg(s.target);
}

OcrEngineConfig config_for(const Setting& s)
{
    OcrEngineConfig c = default_engine_config();
    c.page_seg_mode = s.psm;
    c.scale = s.scale;
    c.pad_px = s.pad;
    c.thresholding_method = s.thr;
    c.median_filter = s.median;
    c.stretch_contrast = s.stretch;
    c.target_line_px = s.target;
    return c;
}

// Text of a result without the lines scoring below `min_score`.
QString text_above(const OcrResult& r, double min_score)
{
    OcrResult kept = r;
    kept.boxes.clear();
    for (const OcrBox& b : r.boxes) {
        if (b.score >= min_score)
            kept.boxes.append(b);
    }
    return extract_text_from_ocr_result(ocr_items_from_result(kept));
}

QString tally(const QList<OcrFixture>& fixtures, const QStringList& got)
{
    QMap<QString, int> exact, total;
    double cer = 0;
    int all = 0;
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        const bool ok = squeeze(got[i]) == squeeze(fixtures[i].truth);
        exact[fixtures[i].kind] += ok;
        ++total[fixtures[i].kind];
        all += ok;
        cer += char_error_rate(fixtures[i].truth, got[i]);
    }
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

void tune(const QList<OcrFixture>& fixtures, const QStringList& args)
{
    const bool verbose = args.contains(QStringLiteral("-v"));
    // The last round of the search; earlier rounds covered psm 3/6/7/11, scale
    // 0.5..1.0, margin 0/24, Otsu/Sauvola, median and stretch on and off, then
    // the line height to resample to.
    QList<Setting> settings;
    for (int target : {0, 36, 42, 48, 56})
        settings.append({6, 0.75, 24, 2, true, true, target});
    const QList<double> floors{0.0, 0.5};

    out(QStringLiteral("== layout and preprocessing (orientation off), by line-score floor"));
    for (const Setting& s : settings) {
        OcrEngineConfig c = config_for(s);
        c.cls_language.clear();
        c.min_line_score = 0;
        OcrEngine engine(c);
        QList<OcrResult> results;
        QList<double> times;
        for (const OcrFixture& f : fixtures) {
            QElapsedTimer t;
            t.start();
            results.append(engine.run(f.crop));
            times.append(double(t.nsecsElapsed()) / 1e9);
        }
        out(QStringLiteral("%1, median %2 s").arg(describe(s)).arg(median(times), 0, 'f', 3));
        for (double floor : floors) {
            QStringList got;
            for (const OcrResult& r : results)
                got.append(text_above(r, floor));
            out(QStringLiteral("   floor %1: %2").arg(floor, 0, 'f', 1).arg(tally(fixtures, got)));
            if (verbose && floor == 0.5) {
                for (qsizetype i = 0; i < fixtures.size(); ++i) {
                    if (squeeze(got[i]) != squeeze(fixtures[i].truth))
                        out(QStringLiteral("      miss [%1] %2 -> %3")
                                .arg(fixtures[i].style, fixtures[i].truth, got[i])
                                .replace(QLatin1Char('\n'), QLatin1String("|")));
                }
            }
        }
    }
}

void tune_orientation(const QList<OcrFixture>& fixtures)
{
    QList<OcrFixture> turned = fixtures;
    for (OcrFixture& f : turned)
        f.crop = f.crop.mirrored(true, true);
    out(QStringLiteral("== orientation stage on the default settings"));
    const double off = -1;
    for (double min_conf : {off, 0.0}) {
        OcrEngineConfig c = default_engine_config();
        if (min_conf == off)
            c.cls_language.clear();
        else
            c.flip_min_confidence = min_conf;
        OcrEngine engine(c);
        QStringList upright, flipped;
        QList<double> cls, total;
        for (const OcrFixture& f : fixtures) {
            const OcrResult r = engine.run(f.crop);
            cls.append(r.cls_s);
            total.append(r.total_s());
            upright.append(extract_text_from_ocr_result(ocr_items_from_result(r)));
        }
        for (const OcrFixture& f : turned)
            flipped.append(extract_text_from_ocr_result(ocr_items_from_result(engine.run(f.crop))));
        out(QStringLiteral("flip when confidence >= %1: median orientation %2 s, total %3 s")
                .arg(min_conf == off ? QStringLiteral("(stage off)") : QString::number(min_conf))
                .arg(median(cls), 0, 'f', 3)
                .arg(median(total), 0, 'f', 3));
        out(QStringLiteral("   upright: %1").arg(tally(fixtures, upright)));
        out(QStringLiteral("   upside down: %1").arg(tally(fixtures, flipped)));
    }
}

double since(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

int process_threads()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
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
        writer.setResolution(f.scan_dpi);
        writer.setPageSize(QPageSize(QSizeF(f.scan.width() * 72.0 / f.scan_dpi, f.scan.height() * 72.0 / f.scan_dpi),
                                     QPageSize::Point));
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

void measure(const QList<OcrFixture>& all)
{
    // Twenty crops of every kind and style.
    QList<OcrFixture> picked;
    for (qsizetype i = 0; i < 20; ++i)
        picked.append(all[(i * all.size()) / 20]);
    QTemporaryDir dir;
    const QString scanned = dir.filePath(QStringLiteral("scanned.pdf"));
    write_scanned_pdf(scanned, picked);

    // Engine set-up: the engine alone, and the whole start-up step with its self-test.
    QList<double> build_times;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        OcrEngine e(default_engine_config());
        build_times.append(since(t));
    }
    QElapsedTimer t;
    t.start();
    setup_ocr(dir.path());
    const double setup_s = since(t);
    if (!OCR_AVAILABLE) {
        out(QStringLiteral("OCR unavailable: %1").arg(ENGINE_NAME));
        return;
    }
    OcrEngine& engine = *ocr_engine;
    out(QStringLiteral("engine: %1").arg(engine.label()));
    out(QStringLiteral("engine construction: median %1 s of 3; setup_ocr with self-test: %2 s")
            .arg(median(build_times), 0, 'f', 3)
            .arg(setup_s, 0, 'f', 3));

    // Regions of the scanned PDF rendered at zoom 4.
    PdfDocument doc = PdfDocument::open(scanned);
    QList<QImage> crops;
    QList<double> render_times, ocr_times, det, cls, rec, extract_times;
    QStringList texts;
    for (int page = 0; page < doc.page_count(); ++page) {
        const QSizeF size = doc.page_size(page);
        t.restart();
        const QImage crop = doc.render_rect(page, QRectF(QPointF(0, 0), size), OCR_RENDER_ZOOM);
        render_times.append(since(t));
        crops.append(crop);
        t.restart();
        const OcrResult r = engine.run(crop);
        ocr_times.append(since(t));
        det.append(r.det_s);
        cls.append(r.cls_s);
        rec.append(r.rec_s);
        texts.append(extract_text_from_ocr_result(ocr_items_from_result(r)));
        t.restart();
        extract_region_texts(scanned, {SelectionRegion{QString(), 0, 0, 0, 0, 0.0, 0.0, 1.0, 1.0}}, page, {}, &engine);
        extract_times.append(since(t));
    }
    out(QStringLiteral("per region, %1 crops at zoom 4 (%2..%3 px wide): OCR median %4 s (layout %5, orientation %6, "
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
    for (const QImage& c : crops)
        engine.run(c);
    const double one = since(t);
    const OcrEngineConfig config = engine.config();
    OcrEngine e1(config), e2(config);
    t.restart();
    std::thread w1([&] { for (qsizetype i = 0; i < crops.size(); i += 2) e1.run(crops[i]); });
    std::thread w2([&] { for (qsizetype i = 1; i < crops.size(); i += 2) e2.run(crops[i]); });
    w1.join();
    w2.join();
    const double two = since(t);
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
    const SelectionRegion r{QString(), 0, 0, 0, 0, 90.0 / 595, 680.0 / 842, 420.0 / 595, 710.0 / 842};
    QList<double> embedded;
    QStringList got;
    for (int i = 0; i < 20; ++i) {
        t.restart();
        got = extract_region_texts(text_pdf, {r}, 0, {}, &engine);
        embedded.append(since(t));
    }
    out(QStringLiteral("region with embedded text: median %1 s of 20 (open, read, close), %2 characters of embedded text")
            .arg(median(embedded), 0, 'f', 4)
            .arg(got.value(0).size()));
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);  // fonts for the fixtures
    const QStringList args = app.arguments();
    QList<OcrFixture> fixtures;
    for (unsigned seed : {23u, 29u, 31u, 37u, 41u})
        fixtures += make_ocr_fixtures(seed);
    if (args.contains(QStringLiteral("--tune"))) {
        tune(fixtures, args);
        return 0;
    }
    const qsizetype probe = args.indexOf(QStringLiteral("--probe"));
    if (probe >= 0 && probe + 1 < args.size()) {
        // Raw boxes of one text under each layout setting, for looking into misses.
        for (const Setting& s : QList<Setting>{{6, 0.5, 0, 0, false}, {6, 0.5, 0, 0, true}, {6, 0.5, 0, 0, false, true},
                                               {6, 0.75, 24, 0, true}, {3, 0.5, 24, 0, true}, {6, 1.0, 24, 0, true}}) {
            OcrEngineConfig c = config_for(s);
            c.cls_language.clear();
            OcrEngine engine(c);
            out(describe(s));
            for (const OcrFixture& f : fixtures) {
                if (f.truth != args[probe + 1])
                    continue;
                const OcrResult r = engine.run(f.crop);
                if (args.contains(QStringLiteral("--save")))
                    f.crop.save(QStringLiteral("/tmp/probe_%1.png").arg(&f - fixtures.constData()));
                QStringList boxes;
                for (const OcrBox& b : r.boxes)
                    boxes << QStringLiteral("'%1' %2").arg(b.text).arg(b.score, 0, 'f', 2);
                out(QStringLiteral("   [%1] %2x%3: %4").arg(f.style).arg(f.crop.width()).arg(f.crop.height()).arg(boxes.join(QStringLiteral(" / "))));
            }
        }
        return 0;
    }
    if (args.contains(QStringLiteral("--quick"))) {
        // The default settings only, orientation stage off.
        OcrEngineConfig c = default_engine_config();
        c.cls_language.clear();
        OcrEngine engine(c);
        QStringList got;
        QList<double> times;
        for (const OcrFixture& f : fixtures) {
            const OcrResult r = engine.run(f.crop);
            times.append(r.total_s());
            got.append(extract_text_from_ocr_result(ocr_items_from_result(r)));
            if (args.contains(QStringLiteral("-v")) && squeeze(got.last()) != squeeze(f.truth))
                out(QStringLiteral("   miss [%1] %2 -> %3").arg(f.style, f.truth, got.last()).replace(QLatin1Char('\n'), QLatin1Char('|')));
        }
        out(QStringLiteral("defaults: %1, median %2 s").arg(tally(fixtures, got)).arg(median(times), 0, 'f', 3));
        return 0;
    }
    if (args.contains(QStringLiteral("--orientation"))) {
        tune_orientation(fixtures);
        return 0;
    }
    measure(fixtures);
    return 0;
}
