#include "document/document.h"

#include "document/image_io.h"
#include "document/selection_region.h"
#include "document/supported_files.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A picture's page unit is this many pixels across: the 288 dpi at which vector pages are read.
constexpr double kPixelsPerUnit = 4.0;

int normalised_degrees(int degrees)
{
    return ((degrees % 360) + 360) % 360;
}

// Truncated toward zero like int(), huge values pinned first.
int truncated(double v)
{
    return static_cast<int>(std::clamp(v, -1e8, 1e8));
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

// A picture's frames as pages; the frame shown last is kept, decoded, turned and in RGB.
class PicturePages : public Document {
public:
    explicit PicturePages(const QString& path) : file_(path) {}

    DocumentKind kind() const override { return DocumentKind::Picture; }
    int page_count() const override { return file_.frame_count(); }
    int page_rotation(int page) const override { return turns_.value(page, 0); }
    void set_page_rotation(int page, int degrees) override { turns_[page] = normalised_degrees(degrees); }
    int turn_lookup_page(int asked, int) const override { return asked; }

    QSizeF page_size(int page) const override
    {
        const QSize px = render_size(page, kPixelsPerUnit);
        return QSizeF(px.width() / kPixelsPerUnit, px.height() / kPixelsPerUnit);
    }
    double units_per_mm(int page) const override
    {
        return image_io::recorded_pixels_per_mm(pixels(page)) / kPixelsPerUnit;
    }
    // Recorded with the pixels: not known before they are decoded.
    double known_units_per_mm(int) const override { return 0; }
    double pixel_zoom() const override { return kPixelsPerUnit; }

    QImage render_page(int page, double zoom) const override
    {
        const QImage& image = pixels(page);
        if (zoom == kPixelsPerUnit)
            return image;
        return image.scaled(render_size(page, zoom), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QSize render_size(int page, double zoom) const override
    {
        QSize px;
        if (holds(page))
            px = shown_.size();
        else
            px = page_rotation(page) % 180 ? file_.frame_size(page).transposed() : file_.frame_size(page);
        if (zoom == kPixelsPerUnit)
            return px;
        const double f = zoom / kPixelsPerUnit;
        return QSize(std::max(1, int(std::lround(px.width() * f))), std::max(1, int(std::lround(px.height() * f))));
    }
    QImage render_rect(int page, const QRectF& rect, double zoom) const override
    {
        // The crop's edges are whole pixels of the picture, truncated as ratios of it always were.
        const QImage& image = pixels(page);
        int x1 = truncated(rect.left() * kPixelsPerUnit), y1 = truncated(rect.top() * kPixelsPerUnit);
        int x2 = truncated(rect.right() * kPixelsPerUnit), y2 = truncated(rect.bottom() * kPixelsPerUnit);
        if (x1 > x2)
            std::swap(x1, x2);
        if (y1 > y2)
            std::swap(y1, y2);
        const QImage crop = crop_with_margin(image, x1, y1, x2, y2);
        if (crop.isNull() || zoom == kPixelsPerUnit)
            return crop;
        const double f = zoom / kPixelsPerUnit;
        return crop.scaled(std::max(1, int(std::lround(crop.width() * f))),
            std::max(1, int(std::lround(crop.height() * f))), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The picture is its own raster.
    double image_resolution(int, const QRectF&) const override { return 72.0 * kPixelsPerUnit; }
    QList<PageChar> page_chars(int) const override { return {}; }
    void bound_total_time(int) override {}

private:
    // The frame kept is `page` at its turn in force.
    bool holds(int page) const { return !shown_.isNull() && shown_page_ == page && shown_turn_ == page_rotation(page); }
    const QImage& pixels(int page) const
    {
        if (!holds(page)) {
            const int turn = page_rotation(page);
            shown_ = QImage();
            QImage image = image_io::to_rgb(file_.frame(page));
            shown_ = turn != 0 ? image_io::rotate_clockwise(image, turn) : image;
            shown_page_ = page;
            shown_turn_ = turn;
        }
        return shown_;
    }

    image_io::ImageFile file_;
    QHash<int, int> turns_;
    mutable QImage shown_;
    mutable int shown_page_ = -1;
    mutable int shown_turn_ = 0;
};

}  // namespace

std::unique_ptr<Document> open_document(const QString& path)
{
    if (document_kind(path) == DocumentKind::Picture)
        return std::make_unique<PicturePages>(path);
    return std::make_unique<PdfPages>(PdfDocument::open(path));
}

double PdfPages::units_per_mm(int) const
{
    return 1.0 / MM_PER_POINT;
}
