#include "ocr/region_text.h"

#include "base/console.h"
#include "document/document.h"
#include "document/page_text.h"
#include "document/pdf_document.h"
#include "naming/text_cleanup.h"
#include "ocr/line_punctuation.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "ocr/page_orientation.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

struct RegionText {
    QString text;
    double score = 0;
    bool turned_lines = false;  // some line was read upside down or a quarter turned
    int upright_lines = 0;      // clear lines read upright
};

// OCR of one crop, scored by its least sure line; any failure is an empty text.
// `scale`: the crop's pixels per pixel of the 288 dpi rendering the line threshold
// is counted in.
RegionText ocr_text(OcrEngine* engine, const QImage& crop, double scale = 1.0)
{
    try {
        const OcrResult result = engine->run(crop);
        const QList<OcrItem> items = ocr_items_from_result(result);
        RegionText out{without_blanks_beside_fullwidth(extract_text_from_ocr_result(items, LINE_MERGE_THRESHOLD * scale)),
            1.0, result.turned_lines > 0, result.upright_lines};
        bool any = false;
        for (const OcrItem& item : items) {
            // Only the lines that made it into the text count.
            if (item.text.simplified().isEmpty())
                continue;
            out.score = any ? std::min(out.score, item.score) : item.score;
            any = true;
        }
        if (!any)
            out.score = 0;
        return out;
    } catch (...) {
        return {};
    }
}

// A scan is read at its own resolution: rendering it finer only repeats its pixels
// (MuPDF does not smooth an image it enlarges) and the recogniser then misreads thin
// strokes. Pages drawn as vectors have no resolution of their own and are rendered
// at 288 dpi.
double ocr_zoom(const Document& doc, int page, const QRectF& rect)
{
    const double dpi = doc.image_resolution(page, rect);
    if (dpi <= 0)
        return OCR_RENDER_ZOOM;
    return std::clamp(dpi, OCR_MIN_SCAN_DPI, OCR_MAX_SCAN_DPI) / 72.0;
}

int normalised_degrees(int degrees)
{
    return ((degrees % 360) + 360) % 360;
}

QString message_of(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A small grey picture of a crop, for a person to compare with its text.
QImage thumbnail(const QImage& crop)
{
    if (crop.isNull())
        return {};
    QImage small = crop;
    if (crop.width() > REGION_CROP_MAX_WIDTH || crop.height() > REGION_CROP_MAX_HEIGHT)
        small = crop.scaled(REGION_CROP_MAX_WIDTH, REGION_CROP_MAX_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return small.convertToFormat(QImage::Format_Grayscale8);
}

// The zoom that renders `rect` (points) no larger than a thumbnail.
double thumbnail_zoom(const QRectF& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return 1.0;
    return std::min({REGION_CROP_MAX_WIDTH / rect.width(), REGION_CROP_MAX_HEIGHT / rect.height(), 4.0});
}

}  // namespace


namespace {

ReadFailure open_failure(PdfError::Kind kind)
{
    switch (kind) {
    case PdfError::Kind::Missing:
        return ReadFailure::Missing;
    case PdfError::Kind::Damaged:
        return ReadFailure::Damaged;
    case PdfError::Kind::Encrypted:
        return ReadFailure::Encrypted;
    case PdfError::Kind::TimedOut:
        return ReadFailure::TimedOut;
    case PdfError::Kind::TooLarge:
        return ReadFailure::TooLarge;
    case PdfError::Kind::Other:
        break;
    }
    return ReadFailure::Unreadable;
}

void fail_with(RegionReading& out, ReadFailure failure, const QString& message)
{
    out.failure = failure;
    out.message = message;
}

// The regions of one page of an open document, the page's rotation as it is in `doc`;
// `chars` is the page's text layer with that rotation, read once for all regions.
void read_open_page(Document& doc, int page, const QList<PageChar>& chars, const QList<SelectionRegion>& regions,
    OcrEngine* engine, bool keep_crops, RegionReading& out)
{
    const QSizeF size = doc.page_size(page);
    const double units_per_mm = doc.units_per_mm(page);

    for (const SelectionRegion& r : regions) {
        const QRectF rect = region_rect_on_page(r, size, units_per_mm);
        RegionText read{text_in_rect(chars, rect).trimmed(), 1.0};
        TextSource source = TextSource::Text;
        QImage crop;
        if (read.text.isEmpty()) {
            read.score = 0;
            source = TextSource::Ocr;
            if (engine) {
                try {
                    const double zoom = ocr_zoom(doc, page, rect);
                    crop = doc.render_rect(page, rect, zoom);
                    if (!crop.isNull())
                        read = ocr_text(engine, crop, zoom / OCR_RENDER_ZOOM);
                } catch (const PdfError& e) {
                    if (e.over_limit())
                        throw;  // the file fails: its other regions would cost as much
                    read = {};
                } catch (...) {
                    read = {};
                }
            }
        }
        if (keep_crops) {
            try {
                out.crops.append(thumbnail(crop.isNull() ? doc.render_rect(page, rect, thumbnail_zoom(rect)) : crop));
            } catch (const PdfError& e) {
                if (e.over_limit())
                    throw;
                out.crops.append(QImage());
            } catch (...) {
                out.crops.append(QImage());
            }
        }
        out.turned_lines = out.turned_lines || read.turned_lines;
        out.upright_lines += read.upright_lines;
        out.texts.append(clean_chinese_spaces(read.text));
        out.scores.append(read.score);
        out.sources.append(source);
    }
}

// Whether a page's reading from `from` on leaves room for a wrong turn: a region read
// nothing, or OCR was unsure of it.
bool is_doubtful(const RegionReading& r, qsizetype from)
{
    for (qsizetype i = from; i < r.texts.size(); ++i)
        if (r.texts[i].trimmed().isEmpty() || r.scores.value(i) < LOW_CONFIDENCE_THRESHOLD)
            return true;
    return false;
}

// Whether the page read from `from` on is worth looking at for a turn: it is doubtful, and
// its own lines do not already show it upright. A doubtful reading of an upright page (a
// label in the region, a faint line) is common; the corners' look costs more than the read.
bool may_be_turned(const RegionReading& r, qsizetype from, int upright_before)
{
    if (r.turned_lines)
        return true;
    return is_doubtful(r, from) && r.upright_lines - upright_before < ORIENT_MIN_LINES;
}

// The reading of the turned page replaces the one from `from` on unless it reads fewer
// regions: a turn the page votes for but that finds less text is not taken.
void take_turned_reading(RegionReading& out, qsizetype from, const RegionReading& turned, int turn)
{
    const auto filled = [](const RegionReading& r, qsizetype start) {
        int n = 0;
        for (qsizetype i = start; i < r.texts.size(); ++i)
            n += r.texts[i].trimmed().isEmpty() ? 0 : 1;
        return n;
    };
    if (filled(turned, 0) < filled(out, from))
        return;
    out.texts = out.texts.mid(0, from) + turned.texts;
    out.scores = out.scores.mid(0, from) + turned.scores;
    out.sources = out.sources.mid(0, from) + turned.sources;
    if (out.crops.size() >= from)
        out.crops = out.crops.mid(0, from) + turned.crops;
    out.turned = turn;
}

// Opens `path` and hands the document, the page to read and the user's turn of it to
// `read`; a failure is told on the console and in the reading.
template <typename Read>
RegionReading read_file(const QString& path, int page_num, const PageRotationLookup& rotation, Read read)
{
    RegionReading out;
    const QString failed = document_kind(path) == DocumentKind::Picture ? QStringLiteral("处理图片失败")
                                                                         : QStringLiteral("提取文字失败");
    ReadFailure stage = ReadFailure::Open;
    try {
        const std::unique_ptr<Document> doc = open_document(path);
        // A file read once is bounded as a whole, not only call by call: a crafted file
        // would otherwise hold the run for the bound times the number of its calls.
        doc->bound_total_time(pdf_limits().time_ms);
        stage = ReadFailure::Read;
        out.pages = doc->page_count();
        if (out.pages == 0)
            stage = ReadFailure::NoPage;
        const int page = (page_num >= 0 && page_num < out.pages) ? page_num : 0;
        const int user = rotation ? normalised_degrees(rotation(doc->turn_lookup_page(page_num, page))) : 0;
        read(*doc, page, user, out);
    } catch (const PdfError& e) {
        console_line(QStringLiteral("%1: %2").arg(failed, message_of(e)));
        fail_with(out, stage == ReadFailure::Open || e.over_limit() ? open_failure(e.kind()) : stage, message_of(e));
    } catch (const std::exception& e) {
        console_line(QStringLiteral("%1: %2").arg(failed, message_of(e)));
        fail_with(out, stage, message_of(e));
    } catch (...) {
        console_line(QStringLiteral("%1: 未知错误").arg(failed));
        fail_with(out, stage, {});
    }
    return out;
}

}  // namespace

void read_document_page(Document& doc, int page, const QList<SelectionRegion>& regions, int user_rotation,
    OcrEngine* engine, bool keep_crops, RegionReading& out, bool orient)
{
    const int user = normalised_degrees(user_rotation);
    const int stored = doc.page_rotation(page);
    const qsizetype from = out.texts.size();
    const int upright_before = out.upright_lines;
    // In memory only, for this extraction; nothing is written to the file.
    if (user != 0)
        doc.set_page_rotation(page, (stored + user) % 360);
    try {
        const QList<PageChar> chars = doc.page_chars(page);
        read_open_page(doc, page, chars, regions, engine, keep_crops, out);
        if (orient && may_be_turned(out, from, upright_before)) {
            // A text layer tells its own direction; a scan is asked of the engine.
            int turn = 0;
            if (!chars.isEmpty())
                turn = turn_from_text_direction(chars);
            else if (engine)
                turn = turn_from_votes(scan_page_votes(doc, page, *engine));
            if (turn != 0) {
                doc.set_page_rotation(page, (stored + user + turn) % 360);
                RegionReading turned;
                read_open_page(doc, page, doc.page_chars(page), regions, engine, keep_crops, turned);
                take_turned_reading(out, from, turned, turn);
            }
        }
    } catch (...) {
        doc.set_page_rotation(page, stored);
        throw;
    }
    doc.set_page_rotation(page, stored);
}

RegionReading read_regions(const QString& path, const QList<SelectionRegion>& regions, int page_num,
    const PageRotationLookup& rotation, OcrEngine* engine, bool keep_crops, bool orient)
{
    return read_file(path, page_num, rotation, [&](Document& doc, int page, int user, RegionReading& out) {
        out.texts.reserve(regions.size());
        read_document_page(doc, page, regions, user, engine, keep_crops, out, orient);
    });
}

RegionReading read_regions_asking_engine(const QString& path, const QList<SelectionRegion>& regions, int page_num,
    const PageRotationLookup& rotation, const std::function<OcrEngine*()>& engine, bool keep_crops, bool orient)
{
    return read_file(path, page_num, rotation, [&](Document& doc, int page, int user, RegionReading& out) {
        read_document_page(doc, page, regions, user, nullptr, keep_crops, out, orient);
        const bool needs_ocr
            = std::any_of(out.texts.cbegin(), out.texts.cend(), [](const QString& t) { return t.isEmpty(); });
        if (OcrEngine* ocr = needs_ocr && engine ? engine() : nullptr) {
            const int pages = out.pages;
            out = {};
            out.pages = pages;
            read_document_page(doc, page, regions, user, ocr, keep_crops, out, orient);
        }
    });
}

QStringList extract_region_texts(const QString& path, const QList<SelectionRegion>& regions, int page_num,
                                 const PageRotationLookup& rotation, OcrEngine* engine)
{
    return read_regions(path, regions, page_num, rotation, engine).texts;
}
