#include "ocr/ink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Pixels less red than this (see redness) are left as they are.
constexpr int RED_INK_MIN = 24;
// Red ink darkens the red channel by less than this against the paper.
constexpr int RED_INK_MAX_DARK = 60;
// darkest_ink_only leaves alone crops whose paper is darker than this, or whose ink is
// less than this much darker than their paper.
constexpr int DARK_INK_MIN_PAPER = 150;
constexpr int DARK_INK_MIN_CONTRAST = 60;

// Red ink is told from black by the red channel: red ink darkens green and blue
// but hardly red, black darkens all three. `redness` is how much more a pixel has lost
// in green and blue than in red, against the paper.
struct PaperTone {
    int r = 255, g = 255, b = 255;
};

// The paper's colour: per channel, the level that 90 % of the pixels stay below.
PaperTone paper_tone(const QImage& img)
{
    std::array<std::array<qint64, 256>, 3> hist{};
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x)
            for (int c = 0; c < 3; ++c)
                ++hist[size_t(c)][row[3 * x + c]];
    }
    const qint64 wanted = (qint64(img.width()) * img.height() * 9 + 9) / 10;
    std::array<int, 3> level{255, 255, 255};
    for (int c = 0; c < 3; ++c) {
        qint64 seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += hist[size_t(c)][size_t(v)];
            if (seen >= wanted) {
                level[size_t(c)] = v;
                break;
            }
        }
    }
    return {std::max(level[0], 1), level[1], level[2]};
}

inline int redness(const uchar* px, const PaperTone& paper)
{
    const int dr = std::max(0, paper.r - px[0]);
    const int dgb = std::min(std::max(0, paper.g - px[1]), std::max(0, paper.b - px[2]));
    return dgb - dr;
}

}  // namespace

bool is_colour(const QImage& image)
{
    if (image.isGrayscale())
        return false;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Alpha8:
        return false;
    default:
        return true;
    }
}

QImage without_red_ink(const QImage& rgb)
{
    if (rgb.isNull() || !is_colour(rgb))
        return rgb;
    QImage out = rgb.convertToFormat(QImage::Format_RGB888);
    const PaperTone paper = paper_tone(out);
    const int w = out.width(), h = out.height();
    std::vector<int> red(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* row = out.constScanLine(y);
        for (int x = 0; x < w; ++x)
            red[size_t(y) * size_t(w) + size_t(x)] = redness(row + 3 * x, paper);
    }
    // A scan's JPEG keeps colour at half the resolution: the rims of red strokes come out
    // greyish. Next to strong red ink a pixel no darker in red than red ink itself counts
    // as red as its neighbour; black beside a seal does not.
    std::vector<int> near(red.size());
    for (int y = 0; y < h; ++y) {
        const uchar* row = out.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            int most = red[size_t(y) * size_t(w) + size_t(x)];
            if (paper.r - row[3 * x] > RED_INK_MAX_DARK) {
                near[size_t(y) * size_t(w) + size_t(x)] = most;
                continue;
            }
            for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
                    most = std::max(most, red[size_t(ny) * size_t(w) + size_t(nx)] * 4 / 5);
            near[size_t(y) * size_t(w) + size_t(x)] = most;
        }
    }
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int e = near[size_t(y) * size_t(w) + size_t(x)];
            if (e <= RED_INK_MIN)
                continue;
            // What black the red channel still sees, less the share red ink explains;
            // black ink pressed over a seal stays dark.
            uchar* px = row + 3 * x;
            const int dark = std::max(0, std::max(0, paper.r - px[0]) - e * 7 / 10);
            const double keep = 1.0 - double(dark) / paper.r;
            px[0] = uchar(std::lround(paper.r * keep));
            px[1] = uchar(std::lround(paper.g * keep));
            px[2] = uchar(std::lround(paper.b * keep));
        }
    }
    return out;
}

QImage darkest_ink_only(const QImage& rgb, double share)
{
    if (rgb.isNull())
        return {};
    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    std::array<qint64, 256> hist{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++hist[row[x]];
    }
    const qint64 n = qint64(grey.width()) * grey.height();
    auto level_below = [&](qint64 wanted) {
        qint64 seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += hist[size_t(v)];
            if (seen > wanted)
                return v;
        }
        return 255;
    };
    // Ink: the darkest hundredth; paper: the median. Text covers far less than half a
    // region, and far more than a hundredth of one worth reading.
    const int ink = level_below(n / 100);
    const int paper = level_below(n / 2);
    if (paper < DARK_INK_MIN_PAPER || paper - ink < DARK_INK_MIN_CONTRAST)
        return {};
    const int white = std::max(1, int(std::lround(ink + share * (paper - ink))));
    std::array<uchar, 256> map{};
    for (int v = 0; v < 256; ++v)
        map[size_t(v)] = uchar(std::min(255, v * 255 / white));
    QImage out(grey.size(), QImage::Format_RGB888);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* src = grey.constScanLine(y);
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = map[src[x]];
    }
    return out;
}
