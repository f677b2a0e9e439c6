#include "ocr/region_text.h"

#include "document/supported_files.h"

#include "base/console.h"
#include "document/image_io.h"
#include "document/page_text.h"
#include "document/pdf_document.h"
#include "naming/text_cleanup.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "ocr/page_orientation.h"

#include <QFileInfo>
#include <QPainter>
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
        RegionText out{extract_text_from_ocr_result(items, LINE_MERGE_THRESHOLD * scale), 1.0, result.turned_lines > 0,
            result.upright_lines};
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
double ocr_zoom(const PdfDocument& doc, int page, const QRectF& rect)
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

// Fraction of an extent, truncated toward zero like int() (huge values pinned first).
int truncated(double ratio, int extent)
{
    const double v = std::clamp(ratio * extent, -1e8, 1e8);
    return static_cast<int>(v);
}

// Pixels [x1,x2) x [y1,y2); what lies beside the image is white paper.
QImage crop_with_margin(const QImage& image, int x1, int y1, int x2, int y2)
{
    // Far beyond the image there is only more white; keep the canvas bounded.
    const int w = image.width(), h = image.height();
    x1 = std::clamp(x1, -w, 2 * w), x2 = std::clamp(x2, -w, 2 * w);
    y1 = std::clamp(y1, -h, 2 * h), y2 = std::clamp(y2, -h, 2 * h);
    if (x2 <= x1 || y2 <= y1)
        return {};
    const QRect wanted(x1, y1, x2 - x1, y2 - y1);
    const QRect inside = wanted.intersected(image.rect());
    if (inside == wanted)
        return image.copy(wanted);
    QImage out(wanted.size(), QImage::Format_RGB888);
    out.fill(Qt::white);
    if (!inside.isEmpty()) {
        QPainter p(&out);
        p.drawImage(inside.topLeft() - wanted.topLeft(), image, inside);
    }
    return out;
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
    return ReadFailure::Open;
}

void fail_with(RegionReading& out, ReadFailure failure, const QString& message)
{
    out.failure = failure;
    out.message = message;
}

// The regions of one page of an open document, the page's rotation as it is in `doc`.
void read_open_page(PdfDocument& doc, int page, const QList<SelectionRegion>& regions, OcrEngine* engine,
    bool keep_crops, RegionReading& out)
{
    const QSizeF size = doc.page_size(page);
    // The text layer is read once for all regions, with the rotation in force.
    const QList<PageChar> chars = doc.page_chars(page);

    for (const SelectionRegion& r : regions) {
        const QRectF rect = region_rect_on_page(r, size, 1.0 / MM_PER_POINT);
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

RegionReading read_pdf_regions(const QString& path, const QList<SelectionRegion>& regions, int page_num,
    const PageRotationLookup& rotation, OcrEngine* engine, bool keep_crops, bool orient)
{
    RegionReading out;
    ReadFailure stage = ReadFailure::Open;
    try {
        PdfDocument doc = PdfDocument::open(path);
        stage = ReadFailure::Read;
        out.pages = doc.page_count();
        if (out.pages == 0)
            stage = ReadFailure::NoPage;
        const int page = (page_num >= 0 && page_num < out.pages) ? page_num : 0;
        const int user = rotation ? normalised_degrees(rotation(page)) : 0;
        out.texts.reserve(regions.size());
        read_document_page(doc, page, regions, user, engine, keep_crops, out, orient);
    } catch (const PdfError& e) {
        console_line(QStringLiteral("提取文字失败: %1").arg(message_of(e)));
        fail_with(out, stage == ReadFailure::Open || e.over_limit() ? open_failure(e.kind()) : stage, message_of(e));
    } catch (const std::exception& e) {
        console_line(QStringLiteral("提取文字失败: %1").arg(message_of(e)));
        fail_with(out, stage, message_of(e));
    } catch (...) {
        console_line(QStringLiteral("提取文字失败: 未知错误"));
        fail_with(out, stage, {});
    }
    return out;
}

// The regions of a picture (its turns applied), appended to `out`.
void read_image(
    const QImage& image, const QList<SelectionRegion>& regions, OcrEngine* engine, bool keep_crops, RegionReading& out)
{
    const int w = image.width(), h = image.height();
    const double px_per_mm = image_io::recorded_pixels_per_mm(image);
    for (const SelectionRegion& r : regions) {
        int x1 = truncated(r.x_ratio, w), y1 = truncated(r.y_ratio, h);
        int x2 = truncated(r.x2_ratio, w), y2 = truncated(r.y2_ratio, h);
        if (r.anchor.on() && px_per_mm > 0) {
            const QRectF rect = region_rect_on_page(r, QSizeF(w, h), px_per_mm);
            x1 = truncated(rect.left(), 1), y1 = truncated(rect.top(), 1);
            x2 = truncated(rect.right(), 1), y2 = truncated(rect.bottom(), 1);
        }
        if (x1 > x2)
            std::swap(x1, x2);
        if (y1 > y2)
            std::swap(y1, y2);
        RegionText read;
        const QImage crop = x2 > x1 && y2 > y1 ? crop_with_margin(image, x1, y1, x2, y2) : QImage();
        if (engine && !crop.isNull())
            read = ocr_text(engine, crop);
        if (keep_crops)
            out.crops.append(thumbnail(crop));
        out.turned_lines = out.turned_lines || read.turned_lines;
        out.upright_lines += read.upright_lines;
        out.texts.append(clean_chinese_spaces(read.text));
        out.scores.append(read.score);
        out.sources.append(TextSource::Ocr);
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

RegionReading read_image_regions(const QString& path, const QList<SelectionRegion>& regions, int page_num,
    const PageRotationLookup& rotation, OcrEngine* engine, bool keep_crops = false, bool orient = false)
{
    RegionReading out;
    ReadFailure stage = ReadFailure::Open;
    try {
        const image_io::ImageFile file(path);
        stage = ReadFailure::Read;
        const int n = file.frame_count();
        out.pages = n;
        const int frame = (n > 1 && page_num >= 0 && page_num < n) ? page_num : 0;
        QImage image = image_io::to_rgb(file.frame(frame));
        const int degrees = rotation ? normalised_degrees(rotation(page_num)) : 0;
        if (degrees != 0)
            image = image_io::rotate_clockwise(image, degrees);
        read_image(image, regions, engine, keep_crops, out);
        if (orient && engine && may_be_turned(out, 0, 0)) {
            const int turn = turn_from_votes(image_votes(image, image_io::recorded_pixels_per_mm(image), *engine));
            if (turn != 0) {
                RegionReading turned;
                read_image(image_io::rotate_clockwise(image, turn), regions, engine, keep_crops, turned);
                take_turned_reading(out, 0, turned, turn);
            }
        }
    } catch (const std::exception& e) {
        console_line(QStringLiteral("处理图片失败: %1").arg(message_of(e)));
        fail_with(out, stage, message_of(e));
    } catch (...) {
        console_line(QStringLiteral("处理图片失败: 未知错误"));
        fail_with(out, stage, {});
    }
    return out;
}

}  // namespace

void read_document_page(PdfDocument& doc, int page, const QList<SelectionRegion>& regions, int user_rotation,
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
        read_open_page(doc, page, regions, engine, keep_crops, out);
        if (orient && may_be_turned(out, from, upright_before)) {
            // A text layer tells its own direction; a scan is asked of the engine.
            const QList<PageChar> chars = doc.page_chars(page);
            int turn = 0;
            if (!chars.isEmpty())
                turn = turn_from_text_direction(chars);
            else if (engine)
                turn = turn_from_votes(scan_page_votes(doc, page, *engine));
            if (turn != 0) {
                doc.set_page_rotation(page, (stored + user + turn) % 360);
                RegionReading turned;
                read_open_page(doc, page, regions, engine, keep_crops, turned);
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
    if (is_image_path(path))
        return read_image_regions(path, regions, page_num, rotation, engine, keep_crops, orient);
    return read_pdf_regions(path, regions, page_num, rotation, engine, keep_crops, orient);
}

QStringList extract_region_texts(const QString& path, const QList<SelectionRegion>& regions, int page_num,
                                 const PageRotationLookup& rotation, OcrEngine* engine)
{
    return read_regions(path, regions, page_num, rotation, engine).texts;
}
