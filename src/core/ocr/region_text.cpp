#include "ocr/region_text.h"

#include "document/supported_files.h"

#include "base/console.h"
#include "naming/text_cleanup.h"
#include "ocr/line_rebuild.h"
#include "ocr/ocr_engine.h"
#include "document/image_io.h"
#include "document/page_text.h"
#include "document/pdf_document.h"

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
};

// OCR of one crop, scored by its least sure line; any failure is an empty text.
// `scale`: the crop's pixels per pixel of the 288 dpi rendering the line threshold
// is counted in.
RegionText ocr_text(OcrEngine* engine, const QImage& crop, double scale = 1.0)
{
    try {
        const QList<OcrItem> items = ocr_items_from_result(engine->run(crop));
        RegionText out{extract_text_from_ocr_result(items, LINE_MERGE_THRESHOLD * scale), 1.0};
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

RegionReading read_pdf_regions(const QString& path, const QList<SelectionRegion>& regions, int page_num,
                               const PageRotationLookup& rotation, OcrEngine* engine, bool keep_crops)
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
        const int stored = doc.page_rotation(page);
        // In memory only, for this extraction; nothing is written to the file.
        if (user != 0)
            doc.set_page_rotation(page, (stored + user) % 360);
        const QSizeF size = doc.page_size(page);
        const double w = size.width(), h = size.height();
        // The text layer is read once for all regions, with the rotation in force.
        const QList<PageChar> chars = doc.page_chars(page);

        for (const SelectionRegion& r : regions) {
            double x1 = r.x_ratio * w, y1 = r.y_ratio * h;
            double x2 = r.x2_ratio * w, y2 = r.y2_ratio * h;
            if (x1 > x2)
                std::swap(x1, x2);
            if (y1 > y2)
                std::swap(y1, y2);
            const QRectF rect(QPointF(x1, y1), QPointF(x2, y2));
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
            out.texts.append(clean_chinese_spaces(read.text));
            out.scores.append(read.score);
            out.sources.append(source);
        }
        if (user != 0)
            doc.set_page_rotation(page, stored);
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

RegionReading read_image_regions(const QString& path, const QList<SelectionRegion>& regions, int page_num,
                                 const PageRotationLookup& rotation, OcrEngine* engine, bool keep_crops = false)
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
        const int w = image.width(), h = image.height();

        for (const SelectionRegion& r : regions) {
            int x1 = truncated(r.x_ratio, w), y1 = truncated(r.y_ratio, h);
            int x2 = truncated(r.x2_ratio, w), y2 = truncated(r.y2_ratio, h);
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
            out.texts.append(clean_chinese_spaces(read.text));
            out.scores.append(read.score);
            out.sources.append(TextSource::Ocr);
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

RegionReading read_regions(const QString& path, const QList<SelectionRegion>& regions, int page_num,
                           const PageRotationLookup& rotation, OcrEngine* engine, bool keep_crops)
{
    if (is_image_path(path))
        return read_image_regions(path, regions, page_num, rotation, engine, keep_crops);
    return read_pdf_regions(path, regions, page_num, rotation, engine, keep_crops);
}

QStringList extract_region_texts(const QString& path, const QList<SelectionRegion>& regions, int page_num,
                                 const PageRotationLookup& rotation, OcrEngine* engine)
{
    return read_regions(path, regions, page_num, rotation, engine).texts;
}

QStringList extract_image_region_texts(const QString& path, const QList<SelectionRegion>& regions, int page_num,
                                       const PageRotationLookup& rotation, OcrEngine* engine)
{
    return read_image_regions(path, regions, page_num, rotation, engine).texts;
}
