// Region reading accuracy on a corpus made by bench/accuracy/make_corpus.py: our engine
// (through extract_region_texts, as the program reads regions) against the shell loop a
// user would write (pdftotext, else pdftoppm + tesseract for PDFs; ImageMagick crop +
// tesseract for images), side by side in one run.
//
//   velmora_bench_accuracy CORPUS_DIR [--misses] [--no-pipeline] [--no-scores]
//                          [--only KIND_OR_TAG] [--limit N]
//
// The engine is set up as the program does, from the folder of this executable
// (its "models" folder). Both readings and the truth go through one normalisation
// before they are compared; the pipeline's also loses the spaces tesseract puts beside
// Chinese characters (see normalised()).
#include "../bench_stats.h"
#include "naming/code_points.h"
#include "naming/region_check.h"
#include "naming/text_cleanup.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "ocr/ocr_setup.h"
#include "ocr/region_text.h"
#include "document/supported_files.h"
#include "document/image_io.h"
#include "document/pdf_document.h"
#include "document/selection_region.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Each line is flushed at once, so progress and error messages show up in order even when stdout
// goes to a pipe or a log file.
void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double since(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Ideographs, CJK symbols and punctuation, full-width forms.
bool is_wide(char32_t c)
{
    return is_cjk_ideograph(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// The comparison form: lines trimmed, empty lines dropped, line breaks kept as "\n";
// inside a line runs of white space become one space, then the program's
// clean_chinese_spaces. For the pipeline (`pipeline`) a space beside a wide character
// (ideograph or full-width punctuation) goes too: tesseract spaces every Chinese
// character, which a user of the shell loop would strip. The program's own text keeps
// such a space, as its names do: "设计说明 （三）" is a miss. Spaces between Latin words
// stay; characters are never mapped (a half-width "：" is a miss).
QString normalised(const QString& text, bool pipeline = false)
{
    QStringList lines;
    QString t = text;
    // A "\r\n" turns into two "\n" here, and the empty line between them is dropped below. The
    // form feed is what pdftotext writes at the end of a page; as a line break it cannot stick to
    // the last word.
    t.replace(QLatin1Char('\r'), QLatin1Char('\n')).replace(QLatin1Char('\f'), QLatin1Char('\n'));
    for (const QString& raw : t.split(QLatin1Char('\n'))) {
        // simplified() trims the line and turns tabs and runs of white space into single spaces,
        // so the loop below has just U+0020 to look for.
        const QString line = clean_chinese_spaces(raw.simplified());
        if (line.isEmpty())
            continue;
        const std::u32string cps = to_code_points(line);
        std::u32string kept;
        for (size_t i = 0; i < cps.size(); ++i) {
            // The neighbours are looked up in `cps`, not in `kept`, so the result does not depend
            // on what was dropped before. For "图 A1 B2" the space after the ideograph goes and the
            // one between the two Latin words stays: "图A1 B2".
            if (pipeline && cps[i] == U' '
                && ((i > 0 && is_wide(cps[i - 1])) || (i + 1 < cps.size() && is_wide(cps[i + 1]))))
                continue;
            kept.push_back(cps[i]);
        }
        lines.append(from_code_points(kept));
    }
    return lines.join(QLatin1Char('\n'));
}

// Levenshtein distance over code points.
int edit_distance(const QString& a, const QString& b)
{
    const std::u32string x = to_code_points(a), y = to_code_points(b);
    // One row of the distance table is enough: after round i, row[j] is the distance between the
    // first i code points of `x` and the first j of `y`. Round 0 is the cost of inserting j
    // characters.
    std::vector<int> row(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j)
        row[j] = int(j);
    for (size_t i = 1; i <= x.size(); ++i) {
        // Holds the value of the previous row one column to the left. It has to be saved before
        // row[0] is overwritten, because the substitution step needs it.
        int diag = row[0];
        row[0] = int(i);
        for (size_t j = 1; j <= y.size(); ++j) {
            const int up = row[j];
            // The three candidates are dropping a character of `x`, adding one of `y`, and keeping
            // or replacing one. At this point row[j] is still the previous row's value and row[j -
            // 1] already the current one's. "M-311" against "M-317" ends at 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[y.size()];
}

// One reading of a region, by the engine or by the shell loop. The caller sets `text` and
// `seconds`; grade() then derives `exact` and `cer` from the text.
struct Reading {
    QString text;  // normalised
    double seconds = 0;
    bool exact = false;
    // Character error rate: edits needed per character of the truth. It is not capped, so a
    // reading much longer than the truth goes above 1.
    double cer = 0;
};

// One region of the corpus with everything measured on it. main() fills the truth and the engine's
// reading first, then score() and the pipeline add their parts, and the report functions read the
// finished list.
struct Region {
    QString file;  // relative to the corpus
    QString kind;
    QStringList tags;
    SelectionRegion sel;
    QString truth;  // normalised
    Reading engine;
    Reading pipeline;
    // Stays false under --no-pipeline; the tallies and the list of misses then leave `pipeline`
    // out instead of counting it as wrong.
    bool has_pipeline = false;
    QString raw;  // the engine's text as the program gives it, before normalisation
    TextSource source = TextSource::Text;
    double read_score = 1.0;  // the program's score of the region (read_regions)
    QString truth_raw;
    // Set from the direct engine run in score(), unlike `read_score`, which comes from
    // read_regions. No value together with `scored` means that the engine ran and found no box.
    std::optional<double> min_score;  // lowest box score of the engine on the crop; none = no box
    // True once the engine has run on the region's own crop. It stays false for PDF regions read
    // from the text layer, for empty crops, for failed runs and under --no-scores, and such
    // regions are left out of the confidence tables.
    bool scored = false;
    bool score_text_differs = false;
};

// Both texts must be normalised already, or a mere difference in white space would count as an
// error. One wrong character in "M-317" gives a `cer` of 1 / 5 = 0.2.
void grade(Reading& r, const QString& truth)
{
    r.exact = r.text == truth;
    const int n = int(to_code_points(truth).size());
    // The divisor is at least 1, so an empty truth does not divide by zero: three characters read
    // where nothing is written give a `cer` of 3.
    r.cer = double(edit_distance(r.text, truth)) / double(std::max(1, n));
}

// ---------------------------------------------------------------- pipeline

struct Command {
    QString stdout_text;
    bool ok = false;
};

// Runs a program without a shell, so paths with spaces or quotes need no escaping. Its error
// output is thrown away. A program that cannot be started or runs longer than 120 seconds gives an
// empty text, which is then graded like any other reading.
Command run(const QString& program, const QStringList& args)
{
    Command c;
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits for the killed process to end before `p` is destroyed, since a QProcess must not
        // go away while its program still runs.
        p.waitForFinished();
        return c;
    }
    c.stdout_text = QString::fromUtf8(p.readAllStandardOutput());
    c.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return c;
}

QString tesseract(const QString& crop)
{
    // Page segmentation mode 6 takes the picture as one uniform block of text, which suits a
    // cut-out cell. The text comes back on standard output, so no result file has to be read or
    // removed.
    return run(QStringLiteral("tesseract"), {crop, QStringLiteral("stdout"), QStringLiteral("-l"),
                                             QStringLiteral("chi_sim+eng"), QStringLiteral("--psm"), QStringLiteral("6")})
        .stdout_text;
}

// Region corners in pixels of an extent, truncated like the program does.
int px(double ratio, double extent)
{
    // The clamp comes before the cast because converting a double outside the range of int is
    // undefined. With a bound of 1e8 the difference of two results still fits into an int too.
    // Truncation goes towards zero: 0.3337 of 1000 pixels is 333.
    return int(std::clamp(ratio * extent, -1e8, 1e8));
}

// The shell loop on one PDF region: the embedded text inside the rectangle; when that
// is empty, the rectangle rendered at 288 dpi and read by tesseract.
QString pipeline_pdf(const QString& path, const SelectionRegion& r, const QSizeF& page_pt, const QString& work)
{
    const double w = page_pt.width(), h = page_pt.height();
    // pdftotext takes whole numbers, and at its default of 72 dpi one unit is one point. The
    // rectangle is rounded outwards so that no part of the region is lost: 100.4 to 150.2 becomes
    // x = 100 and a width of 151 - 100 = 51.
    const int x = int(std::floor(r.x_ratio * w)), y = int(std::floor(r.y_ratio * h));
    const int x2 = int(std::ceil(r.x2_ratio * w)), y2 = int(std::ceil(r.y2_ratio * h));
    // Page 1 of the tool is page 0 of PdfDocument, the page main() measures and pdf_crop()
    // renders.
    const QString embedded =
        run(QStringLiteral("pdftotext"),
            {QStringLiteral("-q"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-x"), QString::number(x), QStringLiteral("-y"),
             QString::number(y), QStringLiteral("-W"), QString::number(x2 - x), QStringLiteral("-H"),
             QString::number(y2 - y), path, QStringLiteral("-")})
            .stdout_text;
    // The trim matters because pdftotext writes a form feed even for a rectangle without text.
    // That counts as white space, so such a region still goes on to tesseract.
    if (!embedded.trimmed().isEmpty())
        return embedded;
    // Pixels per point of the rendering. The resolution passed to pdftoppm below is a literal 288,
    // which is 288 / 72 = 4 pixels per point, so the two have to change together or the rectangle
    // lands in the wrong place.
    const double k = OCR_RENDER_ZOOM;
    const int cx = px(r.x_ratio, w * k), cy = px(r.y_ratio, h * k);
    // Width and height are differences of truncated corners, not truncated sizes, so both edges
    // fall on the same pixels as in a crop taken by its corners.
    const int cw = px(r.x2_ratio, w * k) - cx, ch = px(r.y2_ratio, h * k) - cy;
    const QString prefix = QDir(work).filePath(QStringLiteral("crop"));
    // All regions share this one file name. Without the removal a failed pdftoppm would leave the
    // previous region's crop in place, and its text would be graded as this region's.
    QFile::remove(prefix + QStringLiteral(".png"));
    // With -singlefile the output is exactly the prefix plus ".png"; otherwise pdftoppm would add
    // a page number to the name and the next step would not find the file.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
         QStringLiteral("-r"), QStringLiteral("288"), QStringLiteral("-x"), QString::number(cx), QStringLiteral("-y"),
         QString::number(cy), QStringLiteral("-W"), QString::number(cw), QStringLiteral("-H"), QString::number(ch),
         QStringLiteral("-singlefile"), QStringLiteral("-png"), path, prefix});
    return tesseract(prefix + QStringLiteral(".png"));
}

// The shell loop on one image region: ImageMagick cuts the pixels, tesseract reads them.
QString pipeline_image(const QString& path, const SelectionRegion& r, const QSize& size, const QString& work)
{
    const int x = px(r.x_ratio, size.width()), y = px(r.y_ratio, size.height());
    const int w = px(r.x2_ratio, size.width()) - x, h = px(r.y2_ratio, size.height()) - y;
    const QString crop = QDir(work).filePath(QStringLiteral("crop.png"));
    // As for PDFs, the old crop goes first so that a failed cut cannot pass on the text of the
    // region before.
    QFile::remove(crop);
    // The "[0]" picks the first frame of a file with several, the same frame main() loads for its
    // size. +repage drops the offset of the crop on the original canvas, so the PNG is a plain
    // picture of its own.
    run(QStringLiteral("convert"), {path + QStringLiteral("[0]"), QStringLiteral("-crop"),
                                    QStringLiteral("%1x%2+%3+%4").arg(w).arg(h).arg(x).arg(y), QStringLiteral("+repage"), crop});
    return tesseract(crop);
}

// ---------------------------------------------------------------- engine scores

// The crop the program hands to the engine for an image region: pixels, white beyond the edge.
QImage image_crop(const QImage& image, const SelectionRegion& r)
{
    const int w = image.width(), h = image.height();
    // The corners may come in any order; they are sorted after truncation, so width and height
    // cannot be negative.
    int x1 = px(r.x_ratio, w), y1 = px(r.y_ratio, h), x2 = px(r.x2_ratio, w), y2 = px(r.y2_ratio, h);
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    const QRect wanted(x1, y1, x2 - x1, y2 - y1);
    // A region narrower or flatter than one pixel can truncate to an empty rectangle. The null
    // image makes score() skip it.
    if (wanted.isEmpty())
        return {};
    if (image.rect().contains(wanted))
        return image.copy(wanted);
    // The region sticks out of the picture. The canvas has the full size of the region, and the
    // picture is drawn where it belongs in it: for a region starting 5 pixels left of the edge,
    // the first 5 columns stay white.
    QImage crop(wanted.size(), QImage::Format_RGB888);
    crop.fill(Qt::white);
    QPainter p(&crop);
    p.drawImage(QPoint(0, 0), image, wanted);
    return crop;
}

// The crop the program hands to the engine for a PDF region: zoom-4 render of the rectangle.
QImage pdf_crop(const PdfDocument& doc, const SelectionRegion& r)
{
    const QSizeF size = doc.page_size(0);
    const QRectF rect = QRectF(QPointF(r.x_ratio * size.width(), r.y_ratio * size.height()),
                               QPointF(r.x2_ratio * size.width(), r.y2_ratio * size.height()))
                            .normalized();
    // A region with embedded text is not rendered. Its null crop keeps `scored` false, so
    // text-layer readings do not enter the confidence bands, which are about OCR.
    if (!doc.text_in_rect(0, rect).isEmpty())
        return {};  // read from the text layer, no OCR
    return doc.render_rect(0, rect, OCR_RENDER_ZOOM);
}

// Runs the engine directly on one crop to get at the box scores and stage times. It needs
// reg.engine.text to be set already, because the new text is compared with it. `stage_s` points to
// three lists, in the order det, cls, rec.
void score(OcrEngine& engine, Region& reg, const QImage& crop, QList<double>* stage_s)
{
    if (crop.isNull())
        return;
    try {
        const OcrResult result = engine.run(crop);
        // Set after the run, so an engine that throws leaves the region unscored instead of making
        // it look like one without boxes.
        reg.scored = true;
        // Keeps the lowest score: boxes of 0.98, 0.91 and 0.95 give 0.91. Without a box the loop
        // does not run and min_score stays without a value, which the report shows as "no box".
        for (const OcrBox& b : result.boxes)
            reg.min_score = std::min(reg.min_score.value_or(1.0), b.score);
        stage_s[0].append(result.det_s);
        stage_s[1].append(result.cls_s);
        stage_s[2].append(result.rec_s);
        // Builds the text from the boxes and normalises it like the first reading. A difference
        // means that the score may belong to another reading than the graded one; report() prints
        // how many there are.
        reg.score_text_differs =
            normalised(clean_chinese_spaces(extract_text_from_ocr_result(ocr_items_from_result(result)))) != reg.engine.text;
    } catch (const std::exception& e) {
        out(QStringLiteral("  engine failed on %1 [%2]: %3").arg(reg.file, reg.sel.name, QString::fromUtf8(e.what())));
    }
}

// ---------------------------------------------------------------- report

QString pct(int part, int whole)
{
    // A group without members shows "-" instead of dividing by zero. The 100.0 makes the division
    // a floating-point one: 3 of 8 is "37.5 %".
    return whole ? QStringLiteral("%1 %").arg(100.0 * part / whole, 0, 'f', 1) : QStringLiteral("-");
}

// Running sums for one row of the main table. The pipeline has its own count, so its means are
// taken over the regions it really read.
struct Tally {
    int n = 0, engine_exact = 0, pipeline_n = 0, pipeline_exact = 0;
    double engine_cer = 0, pipeline_cer = 0, engine_s = 0, pipeline_s = 0;
    void add(const Region& r)
    {
        ++n;
        // A bool adds 0 or 1, so this counts the exact readings.
        engine_exact += r.engine.exact;
        engine_cer += r.engine.cer;
        engine_s += r.engine.seconds;
        if (r.has_pipeline) {
            ++pipeline_n;
            pipeline_exact += r.pipeline.exact;
            pipeline_cer += r.pipeline.cer;
            pipeline_s += r.pipeline.seconds;
        }
    }
    // Turns the sums into means per region. With no pipeline readings the pipeline columns show
    // "-".
    QString row(const QString& group) const
    {
        const auto mean = [](double sum, int k, int digits) {
            return k ? QString::number(sum / k, 'f', digits) : QStringLiteral("-");
        };
        return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |")
            .arg(group)
            .arg(n)
            .arg(pct(engine_exact, n), pct(pipeline_exact, pipeline_n), mean(engine_cer, n, 3),
                 mean(pipeline_cer, pipeline_n, 3), mean(engine_s, n, 3), mean(pipeline_s, pipeline_n, 3));
    }
};

// Group rows of the report: a kind of file or a tag of the region; rows overlap.
const QList<QPair<QString, QString>> GROUPS = {
    {QStringLiteral("scanned-pdf"), QStringLiteral("scanned PDF cells")},
    {QStringLiteral("image"), QStringLiteral("image-file cells")},
    {QStringLiteral("red-seal"), QStringLiteral("red-seal cells")},
    {QStringLiteral("vector-pdf"), QStringLiteral("vector-outline PDFs")},
    {QStringLiteral("upside-down"), QStringLiteral("upside-down scans")},
    {QStringLiteral("screen"), QStringLiteral("screen text (96 dpi)")},
    {QStringLiteral("two-line"), QStringLiteral("two-line cells")},
    {QStringLiteral("touches-rule"), QStringLiteral("region on a rule")},
    // Second series (scan2/): other paper, writers, faces and texts; kept apart from the rows above.
    {QStringLiteral("v2"), QStringLiteral("**second series, all**")},
    {QStringLiteral("img2pdf-150"), QStringLiteral("img2pdf scans 150 dpi")},
    {QStringLiteral("img2pdf-200"), QStringLiteral("img2pdf scans 200 dpi")},
    {QStringLiteral("img2pdf-300"), QStringLiteral("img2pdf scans 300 dpi")},
    {QStringLiteral("scan2-image"), QStringLiteral("scan images (JPG, PNG)")},
    {QStringLiteral("a3"), QStringLiteral("A3 pages")},
    {QStringLiteral("portrait"), QStringLiteral("portrait pages")},
    {QStringLiteral("jpeg-low"), QStringLiteral("JPEG quality ≤ 40")},
    {QStringLiteral("seal-v2"), QStringLiteral("stamp over the cell")},
    {QStringLiteral("seal-grey"), QStringLiteral("stamp, greyscale scan")},
    {QStringLiteral("bold"), QStringLiteral("bold faces")},
    {QStringLiteral("light"), QStringLiteral("light faces")},
    {QStringLiteral("thin-strokes"), QStringLiteral("thin, faint print")},
    {QStringLiteral("upper-code"), QStringLiteral("upper-case codes")},
    {QStringLiteral("cjk-code"), QStringLiteral("codes with a Chinese prefix")},
    {QStringLiteral("cjk-numeral"), QStringLiteral("floor numerals (一/二/三层)")},
    {QStringLiteral("fullwidth"), QStringLiteral("full-width （）：")},
    {QStringLiteral("ascii-punct"), QStringLiteral("Latin text with . : / ( ;")},
    {QStringLiteral("two-line-v2"), QStringLiteral("title / code two-line cells")},
};

bool in_group(const Region& r, const QString& key)
{
    // The same test serves the rows of the report and the --only option, so any key from GROUPS
    // can also be given on the command line.
    return r.kind == key || r.tags.contains(key);
}

QString shown(const QString& s)
{
    // Makes line breaks visible, so that each miss stays on one line of the output.
    return QString(s).replace(QLatin1Char('\n'), QStringLiteral("⏎"));
}

// A file's name is only right when every region is: per file the lowest score of its OCR'd
// regions (a region read by OCR without any box counts as 0, its text is empty) against
// whether all its regions were exact. Files without an OCR'd region are left out.
void report_files(const QList<Region>& regions, const QList<double>& edges)
{
    // The start values are neutral: 1.0 is lowered by the first worse region, and `exact` holds
    // until one region fails.
    struct File {
        double lowest = 1.0;
        bool ocr = false;
        bool exact = true;
    };
    std::map<QString, File> files;
    for (const Region& r : regions) {
        File& f = files[r.file];
        // Text-layer regions count here too, although they have no score: a file with good OCR can
        // still be wrong because of one of them.
        f.exact = f.exact && r.engine.exact;
        if (r.scored) {
            f.ocr = true;
            f.lowest = std::min(f.lowest, r.min_score.value_or(0.0));
        }
    }
    QList<File> ocr_files;
    for (const auto& [name, f] : files)
        if (f.ocr)
            ocr_files.append(f);
    if (ocr_files.isEmpty())
        return;
    out(QString());
    out(QStringLiteral("Files (%1 with OCR'd regions; lowest score of the file, no box = 0; exact = every region exact):")
            .arg(ocr_files.size()));
    out(QStringLiteral("| lowest score | files | all exact | threshold | files kept | all exact among kept | files marked | wrong among marked |"));
    out(QStringLiteral("|---|---:|---:|---|---:|---:|---:|---:|"));
    for (qsizetype i = 0; i + 1 < edges.size(); ++i) {
        int n = 0, e = 0, kept = 0, kept_exact = 0, marked = 0, marked_wrong = 0;
        for (const File& f : ocr_files) {
            // Bands are half open, so each score falls into one of them. The last edge lies just
            // above 1.0 so that a perfect score is inside the last band.
            if (f.lowest >= edges[i] && f.lowest < edges[i + 1]) {
                ++n;
                e += f.exact;
            }
            // The same edge read as a threshold. A file whose lowest score is 0.92 is kept at 0.90
            // and marked at 0.93.
            if (f.lowest >= edges[i]) {
                ++kept;
                kept_exact += f.exact;
            } else {
                ++marked;
                marked_wrong += !f.exact;
            }
        }
        // "%1" stands twice in the format and one arg() fills both. The upper edge is cut to 1.0
        // for display.
        out(QStringLiteral("| %1 – %2 | %3 | %4 | ≥ %1 | %5 | %6 | %7 | %8 |")
                .arg(edges[i], 0, 'f', 2)
                .arg(std::min(edges[i + 1], 1.0), 0, 'f', 2)
                .arg(n)
                .arg(pct(e, n))
                .arg(kept)
                .arg(pct(kept_exact, kept))
                .arg(marked)
                .arg(pct(marked_wrong, marked)));
    }
}

// The number region's pattern a user would write for this corpus's numbering shapes
// (GP-1.8-07, SD4-361E, 景施-11, 2.2-2.3, M-317, EL2477, NT-30b, ...).
const QString NUMBER_PATTERN = QStringLiteral(
    R"(\p{Han}{2}-\d+(?:-\d+)?|\d\.\d-\d\.\d|[A-Z]{1,2}\d?-?(?:\d+\.)?\d+(?:-\d+)?(?:-?[A-Z]|[a-z])?)");

// Which wrong names the flags catch: per file, check_regions on the program's reading (its
// texts, sources and scores), with no pattern and with NUMBER_PATTERN on every "图号"
// region. A file's name is right when every region's checked text is exact.
// check_regions on one file's regions as the program read them.
CheckedRegions check_file(const QList<const Region*>& regs, bool number_pattern, double threshold)
{
    // check_regions matches its lists by position, so all four are filled in the same loop and
    // stay equally long. Regions that are not a "图号" get an empty pattern.
    QStringList texts, patterns;
    QList<TextSource> sources;
    QList<double> scores;
    for (const Region* r : regs) {
        texts.append(r->raw);
        sources.append(r->source);
        scores.append(r->read_score);
        patterns.append(number_pattern && r->sel.name == QStringLiteral("图号") ? NUMBER_PATTERN : QString());
    }
    return check_regions(texts, sources, scores, patterns, threshold);
}

void report_flags(const QList<Region>& regions)
{
    int truth_unmatched = 0, numbers = 0;
    for (const Region& r : regions) {
        if (r.sel.name != QStringLiteral("图号"))
            continue;
        ++numbers;
        // Tries the pattern on the true number itself. When the result differs from the truth, the
        // pattern would spoil even a perfect reading, so this count tells how well the pattern
        // fits the corpus.
        truth_unmatched += normalised(apply_pattern(r.truth_raw, NUMBER_PATTERN).text) != r.truth;
    }
    std::map<QString, QList<const Region*>> files;
    // The map holds pointers into `regions`, which does not change while this function runs. Each
    // file's list keeps the order of the corpus.
    for (const Region& r : regions)
        files[r.file].append(&r);
    out(QString());
    // The pattern is put in before the counts, so it must not contain text such as "%3": the next
    // arg() would fill that in.
    out(QStringLiteral("Flags (%1 files; number pattern %2; it changes %3 of %4 true numbers):")
            .arg(files.size())
            .arg(NUMBER_PATTERN)
            .arg(truth_unmatched)
            .arg(numbers));
    out(QStringLiteral("| patterns | low-confidence threshold | wrong names | wrong flagged | right names | right flagged | flags on wrong names |"));
    out(QStringLiteral("|---|---:|---:|---:|---:|---:|---|"));
    for (const bool patterns : {false, true}) {
        for (const double threshold : {0.90, 0.95, 0.97, 0.98, 0.99}) {
            int wrong = 0, wrong_flagged = 0, right = 0, right_flagged = 0;
            std::map<QString, int> why;
            for (const auto& [name, regs] : files) {
                const CheckedRegions c = check_file(regs, patterns, threshold);
                bool exact = true;
                // Compares the text after check_regions, not the raw one, so whether a name counts
                // as wrong can change with the pattern.
                for (qsizetype i = 0; i < regs.size(); ++i)
                    exact = exact && normalised(c.regions[i].text) == regs[i]->truth;
                const bool flagged = !c.flags.isEmpty();
                if (exact) {
                    ++right;
                    right_flagged += flagged;
                } else {
                    ++wrong;
                    wrong_flagged += flagged;
                    // A file with two flags adds to two entries, so the numbers in the last column
                    // can sum to more than the flagged wrong names.
                    for (const QString& f : c.flags)
                        ++why[f];
                }
            }
            QStringList whys;
            for (const auto& [flag, n] : why)
                whys.append(QStringLiteral("%1 %2").arg(flag).arg(n));
            out(QStringLiteral("| %1 | %2 | %3 | %4 (%5) | %6 | %7 (%8) | %9 |")
                    .arg(patterns ? QStringLiteral("number") : QStringLiteral("none"))
                    .arg(threshold, 0, 'f', 2)
                    .arg(wrong)
                    .arg(wrong_flagged)
                    .arg(pct(wrong_flagged, wrong))
                    .arg(right)
                    .arg(right_flagged)
                    .arg(pct(right_flagged, right))
                    .arg(whys.join(QStringLiteral(", "))));
        }
    }
    // The wrong names that no flag marks at the chosen threshold, with the number pattern.
    out(QStringLiteral("Wrong and unflagged (number pattern, threshold %1):").arg(LOW_CONFIDENCE_THRESHOLD));
    // Lists what would slip through: files with at least one wrong region and no flag. Right
    // regions of the same file are not printed.
    for (const auto& [name, regs] : files) {
        const CheckedRegions c = check_file(regs, true, LOW_CONFIDENCE_THRESHOLD);
        if (!c.flags.isEmpty())
            continue;
        for (qsizetype i = 0; i < regs.size(); ++i)
            if (normalised(c.regions[i].text) != regs[i]->truth)
                out(QStringLiteral("  %1 [%2] \"%3\" read \"%4\" (%5 %6)")
                        .arg(name, regs[i]->sel.name, shown(regs[i]->truth), shown(normalised(c.regions[i].text)),
                             text_source_name(regs[i]->source))
                        .arg(regs[i]->read_score, 0, 'f', 3));
    }
}

// Prints all tables in turn: groups, confidence bands, thresholds, files, flags and, on request,
// the misses. `stage_s` must point to the three lists filled by score().
void report(const QList<Region>& regions, bool misses, const QList<double>* stage_s)
{
    out(QString());
    out(QStringLiteral("| group | regions | engine exact | pipeline exact | engine CER | pipeline CER | engine s/region | pipeline s/region |"));
    out(QStringLiteral("|---|---:|---:|---:|---:|---:|---:|---:|"));
    for (const auto& [key, label] : GROUPS) {
        Tally t;
        for (const Region& r : regions)
            if (in_group(r, key))
                t.add(r);
        // Groups without a region are left out, so a corpus without the second series, or a run
        // with --only, prints a shorter table.
        if (t.n)
            out(t.row(label));
    }
    // `plain` is the part of `scans` without red seals and upside-down pages, so it shows the
    // reading of ordinary scans apart from those two hard cases.
    Tally scans, plain, all;
    for (const Region& r : regions) {
        if (r.kind == QLatin1String("scanned-pdf") || r.kind == QLatin1String("image")) {
            scans.add(r);
            if (!r.tags.contains(QLatin1String("red-seal")) && !r.tags.contains(QLatin1String("upside-down")))
                plain.add(r);
        }
        all.add(r);
    }
    if (scans.n) {
        out(scans.row(QStringLiteral("all scans (PDF + image)")));
        out(plain.row(QStringLiteral("scans upright, no seal")));
    }
    out(all.row(QStringLiteral("**all regions**")));

    // Confidence bands by the lowest box score of a region: a region is no better than its worst line.
    int scored = 0, differs = 0;
    for (const Region& r : regions) {
        scored += r.scored;
        differs += r.score_text_differs;
    }
    // Without a scored region, as under --no-scores, this whole block is skipped, the table per
    // file included, and no median is taken of an empty list.
    if (scored) {
        out(QString());
        out(QStringLiteral("Engine scores (lowest box score per region, %1 regions; stage medians det %2 s, cls %3 s, rec %4 s):")
                .arg(scored)
                .arg(median(stage_s[0]), 0, 'f', 3)
                .arg(median(stage_s[1]), 0, 'f', 3)
                .arg(median(stage_s[2]), 0, 'f', 3));
        out(QStringLiteral("| lowest score | regions | exact |"));
        out(QStringLiteral("|---|---:|---:|"));
        // The bands get narrower towards 1.0, where small differences in score are to be told
        // apart. The last edge is a little above 1.0 because the bands exclude their upper end.
        const QList<double> edges = {0.0, 0.5, 0.7, 0.8, 0.85, 0.9, 0.93, 0.95, 0.96, 0.97, 0.98, 0.99, 1.0000001};
        int total_exact = 0, none = 0, none_exact = 0;
        for (const Region& r : regions) {
            // The base of the "exact reads kept" column. Text-layer regions are not in it, but
            // exact readings without a box are, although no threshold keeps them.
            total_exact += r.scored && r.engine.exact;
            // Regions without a box have no score to sort by and get a row of their own.
            // report_files() treats them differently and counts them as 0.
            if (r.scored && !r.min_score) {
                ++none;
                none_exact += r.engine.exact;
            }
        }
        out(QStringLiteral("| no box | %1 | %2 |").arg(none).arg(pct(none_exact, none)));
        for (qsizetype i = 0; i + 1 < edges.size(); ++i) {
            int n = 0, e = 0;
            for (const Region& r : regions)
                if (r.scored && r.min_score && *r.min_score >= edges[i] && *r.min_score < edges[i + 1]) {
                    ++n;
                    e += r.engine.exact;
                }
            out(QStringLiteral("| %1 – %2 | %3 | %4 |")
                    .arg(edges[i], 0, 'f', 2)
                    .arg(std::min(edges[i + 1], 1.0), 0, 'f', 2)
                    .arg(n)
                    .arg(pct(e, n)));
        }
        // What a confidence threshold would keep: regions at or above it are trusted.
        out(QString());
        out(QStringLiteral("| threshold | regions kept | exact among kept | exact reads kept |"));
        out(QStringLiteral("|---|---:|---:|---:|"));
        for (qsizetype i = 0; i + 1 < edges.size(); ++i) {
            int kept = 0, e = 0;
            for (const Region& r : regions)
                if (r.scored && r.min_score && *r.min_score >= edges[i]) {
                    ++kept;
                    e += r.engine.exact;
                }
            // The two percentages pull against each other. If 160 regions are kept, 150 of them
            // exact, out of 200 exact ones in all, the row shows 93.8 % exact among the kept and
            // 75.0 % of the exact reads kept.
            out(QStringLiteral("| ≥ %1 | %2 | %3 | %4 |").arg(edges[i], 0, 'f', 2).arg(kept).arg(pct(e, kept), pct(e, total_exact)));
        }
        if (differs)
            out(QStringLiteral("note: %1 direct engine runs gave another text than extract_region_texts").arg(differs));
        report_files(regions, edges);
    }

    report_flags(regions);

    if (misses) {
        out(QString());
        out(QStringLiteral("Misses (E = engine wrong, P = pipeline wrong):"));
        for (const Region& r : regions) {
            // A region the pipeline did not read is not a pipeline miss, so under --no-pipeline
            // the list holds engine misses alone.
            const bool e = !r.engine.exact, p = r.has_pipeline && !r.pipeline.exact;
            if (!e && !p)
                continue;
            // Two fixed columns, with a blank for the side that was right, so the lines stay
            // aligned.
            const QString marks = QString(e ? QStringLiteral("E") : QStringLiteral(" "))
                + (p ? QStringLiteral("P") : QStringLiteral(" "));
            const QString score = !r.scored ? QStringLiteral("-")
                                  : r.min_score   ? QString::number(*r.min_score, 'f', 3)
                                                  : QStringLiteral("no box");
            // All values go in through one arg() call, which replaces the markers in a single
            // pass. A "%1" inside a recognised text is therefore printed as it is.
            out(QStringLiteral("%1 %2 [%3] %4 (score %8): \"%5\" | engine \"%6\" | pipeline \"%7\"")
                    .arg(marks, r.file, r.sel.name, r.tags.join(QLatin1Char(',')), shown(r.truth), shown(r.engine.text),
                         r.has_pipeline ? shown(r.pipeline.text) : QStringLiteral("-"), score));
        }
    }
}

struct Options {
    QString corpus;
    bool misses = false;
    bool pipeline = true;
    bool scores = true;
    QString only;
    // A negative value means no limit; 0 reads no file at all.
    int limit = -1;
};

// Gives no value for an unknown option, a second folder, a missing folder, or an --only or --limit
// at the end without its value. main() answers each of these with the usage line.
std::optional<Options> parse(const QStringList& args)
{
    Options o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--misses"))
            o.misses = true;
        else if (a == QLatin1String("--no-pipeline"))
            o.pipeline = false;
        else if (a == QLatin1String("--no-scores"))
            o.scores = false;
        else if (a == QLatin1String("--only") && i + 1 < args.size())
            o.only = args[++i];
        else if (a == QLatin1String("--limit") && i + 1 < args.size())
            o.limit = args[++i].toInt();
        else if (!a.startsWith(QLatin1String("--")) && o.corpus.isEmpty())
            o.corpus = a;
        else
            return std::nullopt;
    }
    if (o.corpus.isEmpty())
        return std::nullopt;
    return o;
}

SelectionRegion selection_of(const Json& j)
{
    SelectionRegion s;
    // The name may be missing and is then empty. The four ratios must be there, since at() throws
    // without them.
    s.name = QString::fromStdString(j.value("name", std::string()));
    s.x_ratio = j.at("x").get<double>();
    s.y_ratio = j.at("y").get<double>();
    s.x2_ratio = j.at("x2").get<double>();
    s.y2_ratio = j.at("y2").get<double>();
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    // Has to exist before applicationDirPath() is asked for the folder of the engine's models.
    QCoreApplication app(argc, argv);
    image_io::init();
    const std::optional<Options> opt = parse(app.arguments());
    if (!opt) {
        out(QStringLiteral("usage: velmora_bench_accuracy CORPUS_DIR [--misses] [--no-pipeline] [--no-scores] "
                           "[--only KIND_OR_TAG] [--limit N]"));
        // 2 stands for a wrong command line; a missing corpus, a broken truth.json or an engine
        // that is not available end with 1.
        return 2;
    }
    const QDir corpus(opt->corpus);
    QFile truth_file(corpus.filePath(QStringLiteral("truth.json")));
    if (!truth_file.open(QIODevice::ReadOnly)) {
        out(QStringLiteral("no truth.json in %1 (make it with bench/accuracy/make_corpus.py)").arg(opt->corpus));
        return 1;
    }
    Json truth;
    try {
        truth = Json::parse(truth_file.readAll().toStdString());
    } catch (const std::exception& e) {
        out(QStringLiteral("truth.json: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }

    QElapsedTimer setup_clock;
    setup_clock.start();
    // Timed apart from the regions, so loading the models does not weigh on the seconds per
    // region.
    OcrSetupOutcome setup = build_ocr(QCoreApplication::applicationDirPath());
    const double setup_s = since(setup_clock);
    if (!setup.available || !setup.engine) {
        out(QStringLiteral("engine unavailable: %1").arg(setup.engine_name));
        return 1;
    }
    out(QStringLiteral("engine: %1 (set-up with self-test %2 s)").arg(setup.engine_name).arg(setup_s, 0, 'f', 2));
    OcrEngine& engine = *setup.engine;
    // Holds the crop of the current region and is deleted with its content when main() ends.
    QTemporaryDir work;

    QList<Region> regions;
    QList<double> stage_s[3];
    // Counts files with at least one region left after --only, so --limit N means N files that are
    // really read, not the first N of truth.json.
    int files = 0;
    for (const Json& f : truth.at("files")) {
        if (opt->limit >= 0 && files >= opt->limit)
            break;
        const QString rel = QString::fromStdString(f.at("file").get<std::string>());
        const QString path = corpus.filePath(rel);
        const QString kind = QString::fromStdString(f.at("kind").get<std::string>());
        QList<Region> mine;
        for (const Json& j : f.at("regions")) {
            Region r;
            r.file = rel;
            r.kind = kind;
            for (const Json& t : j.at("tags"))
                r.tags.append(QString::fromStdString(t.get<std::string>()));
            r.sel = selection_of(j);
            r.truth_raw = QString::fromStdString(j.at("text").get<std::string>());
            r.truth = normalised(r.truth_raw);
            if (opt->only.isEmpty() || in_group(r, opt->only))
                mine.append(r);
        }
        if (mine.isEmpty())
            continue;
        ++files;

        // The program reads all regions of a file in one call; the time is shared out.
        QList<SelectionRegion> sels;
        for (const Region& r : mine)
            sels.append(r.sel);
        QElapsedTimer clock;
        clock.start();
        const RegionReading read = read_regions(path, sels, 0, {}, &engine);
        const QStringList& texts = read.texts;
        // Each region gets an equal part: 3 seconds for 6 regions is 0.5 each. With --only just
        // the chosen regions are read, so the share can differ from that of a full run.
        const double share = since(clock) / double(mine.size());
        for (qsizetype i = 0; i < mine.size(); ++i) {
            // value() instead of [] keeps a short result list from going out of range: a region
            // without an entry gets an empty text and a score of 0 and is graded as such.
            mine[i].raw = texts.value(i);
            mine[i].source = read.sources.value(i, TextSource::Ocr);
            mine[i].read_score = read.scores.value(i, 0.0);
            mine[i].engine.text = normalised(texts.value(i));
            mine[i].engine.seconds = share;
            grade(mine[i].engine, mine[i].truth);
        }

        const bool image = is_image_path(path);
        QImage frame;
        QSizeF page_pt;
        std::optional<PdfDocument> doc;
        // The file is opened once for all its regions, outside both clocks. If that fails, the
        // file is reported and its regions do not get into the tables, the engine's reading
        // included.
        try {
            if (image) {
                frame = image_io::to_rgb(image_io::ImageFile(path).frame(0));
            } else {
                doc.emplace(PdfDocument::open(path));
                page_pt = doc->page_size(0);
            }
        } catch (const std::exception& e) {
            out(QStringLiteral("  cannot open %1: %2").arg(rel, QString::fromUtf8(e.what())));
            continue;
        }
        for (Region& r : mine) {
            // Comes after grade() because score() compares with the engine text set above. This
            // second run is not part of engine.seconds.
            if (opt->scores)
                score(engine, r, image ? image_crop(frame, r.sel) : pdf_crop(*doc, r.sel), stage_s);
            if (opt->pipeline) {
                // The pipeline is timed per region, with the start of its programs included, as a
                // shell loop would pay for them each time.
                clock.restart();
                const QString text = image ? pipeline_image(path, r.sel, frame.size(), work.path())
                                           : pipeline_pdf(path, r.sel, page_pt, work.path());
                r.pipeline.seconds = since(clock);
                // The `true` also drops the spaces tesseract puts beside Chinese characters, so
                // the pipeline is not marked down for them.
                r.pipeline.text = normalised(text, true);
                r.has_pipeline = true;
                grade(r.pipeline, r.truth);
            }
        }
        // Copied over once all parts of the file are filled in; report() gets finished regions.
        regions += mine;
        if (files % 10 == 0)
            out(QStringLiteral("  %1 files, %2 regions").arg(files).arg(regions.size()));
    }
    out(QStringLiteral("%1 files, %2 regions from %3").arg(files).arg(regions.size()).arg(corpus.absolutePath()));
    out(QStringLiteral("engine: extract_region_texts, one call per file (time shared by its regions); "
                       "pipeline: pdftotext, else pdftoppm -r 288 + tesseract -l chi_sim+eng --psm 6; "
                       "images: convert -crop + the same tesseract"));
    report(regions, opt->misses, stage_s);
    return 0;
}
