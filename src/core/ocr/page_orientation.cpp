#include "ocr/page_orientation.h"

#include "document/document.h"
#include "document/selection_region.h"

#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

void add(DirectionVotes& to, const DirectionVotes& from)
{
    to.up += from.up;
    to.down += from.down;
    to.vertical_up += from.vertical_up;
    to.vertical_down += from.vertical_down;
}

// The four corner squares of a `size` page, `side` wide (the whole page when it is smaller).
std::array<QRectF, 4> corners(QSizeF size, double side)
{
    const double w = std::min(side, size.width()), h = std::min(side, size.height());
    return {QRectF(0, 0, w, h), QRectF(size.width() - w, 0, w, h), QRectF(0, size.height() - h, w, h),
        QRectF(size.width() - w, size.height() - h, w, h)};
}

// Pixels the detector takes at most on the long side.
constexpr double DETECTOR_SIDE = 960;

}  // namespace

int turn_from_votes(const DirectionVotes& v)
{
    const int total = v.total();
    if (total < ORIENT_MIN_LINES)
        return 0;
    const std::array<std::pair<int, int>, 4> by_turn
        = {std::pair{v.up, 0}, std::pair{v.vertical_up, 270}, std::pair{v.down, 180}, std::pair{v.vertical_down, 90}};
    const auto best = std::max_element(
        by_turn.begin(), by_turn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (best->first < ORIENT_MIN_SHARE * total)
        return 0;
    return best->second;
}

int turn_from_text_direction(const QList<PageChar>& chars)
{
    // Characters running right, down, left, up in displayed coordinates.
    std::array<int, 4> count{};
    for (const PageChar& c : chars) {
        if (QChar::isSpace(c.code))
            continue;
        const double x = c.dir.x(), y = c.dir.y();
        if (std::abs(x) >= std::abs(y))
            ++count[x >= 0 ? 0 : 2];
        else
            ++count[y >= 0 ? 1 : 3];
    }
    const int total = count[0] + count[1] + count[2] + count[3];
    const auto best = std::max_element(count.begin(), count.end());
    if (total == 0 || *best < ORIENT_MIN_SHARE * total)
        return 0;
    // Running down: the page was turned a quarter clockwise; three more quarters undo it.
    constexpr std::array<int, 4> turn{0, 270, 180, 90};
    return turn[size_t(best - count.begin())];
}

DirectionVotes scan_page_votes(const Document& doc, int page, OcrEngine& engine)
{
    // A picture is not enlarged for the detector: its own pixels are all there is.
    if (const double zoom = doc.pixel_zoom(); zoom > 0)
        return image_votes(doc.render_page(page, zoom), doc.units_per_mm(page) * zoom, engine);
    DirectionVotes votes;
    const double side = ORIENT_TILE_MM / MM_PER_POINT;
    for (const QRectF& tile : corners(doc.page_size(page), side)) {
        if (tile.isEmpty())
            continue;
        const double zoom = DETECTOR_SIDE / std::max(tile.width(), tile.height());
        add(votes, engine.direction_votes(doc.render_rect(page, tile, zoom)));
    }
    return votes;
}

DirectionVotes image_votes(const QImage& image, double pixels_per_mm, OcrEngine& engine)
{
    DirectionVotes votes;
    const double side
        = pixels_per_mm > 0 ? ORIENT_TILE_MM * pixels_per_mm : std::min(image.width(), image.height()) / 2.0;
    for (const QRectF& tile : corners(QSizeF(image.size()), side)) {
        const QRect px = tile.toAlignedRect().intersected(image.rect());
        if (px.isEmpty())
            continue;
        QImage part = image.copy(px);
        // Shrunk here: the detector would shrink it anyway, and a smaller copy costs less.
        if (std::max(part.width(), part.height()) > DETECTOR_SIDE)
            part = part.scaled(int(DETECTOR_SIDE), int(DETECTOR_SIDE), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        add(votes, engine.direction_votes(part));
    }
    return votes;
}
