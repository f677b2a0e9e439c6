/*
 * Draws every text of one table in every style of another, keeps each image with the string it
 * should read as, and scores a reading against that string. make_ocr_fixtures() passes a single
 * random generator through all scan_cell() calls, so an image depends on the draws made before it:
 * adding, removing or reordering a text or style changes the fixtures that follow.
 * char_error_rate() runs both strings through squeeze() first, so spacing and full-width forms
 * cost nothing.
 */
#include "ocr_fixtures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Text {
    const char* text;
    const char* kind;
};

const Text TEXTS[] = {
    {"工程名称：滨江花园二期住宅楼", "cn"},
    {"图纸名称：一层平面布置图", "cn"},
    {"设计单位：华东建筑设计研究院", "cn"},
    {"建设单位：城市发展投资有限公司", "cn"},
    {"给排水系统图", "cn"},
    {"结构设计总说明（一）", "cn"},
    {"电气照明平面图", "cn"},
    {"比例 1:100", "cn"},
    {"GS-102-A", "num"},
    {"5.2-5.3", "num"},
    {"AB1234", "num"},
    {"图号：JS-03-012", "num"},
    {"DQ-201B", "num"},
    {"建施-05", "num"},
    {"A3-12-01B", "num"},
    {"工程名称：滨江花园二期\n子项：3#住宅楼", "multi"},
    {"给水排水施工图\n图号：GS-102-A", "multi"},
};

struct Style {
    const char* family;
    double pt;
    int dpi;
    bool border;  // the crop takes in part of the cell's ruling
    bool tight;   // region drawn close around the text
    bool screen = false;  // a screen capture: no scan noise, read at its own size
};

const Style STYLES[] = {
    {"Noto Sans CJK SC", 10, 200, false, false},
    {"Noto Serif CJK SC", 12, 300, true, false},
    {"Noto Sans CJK SC", 14, 200, false, true},
    {"Noto Sans CJK SC", 7, 300, false, false},
    {"Noto Sans CJK SC", 10.5, 96, false, false, true},
};

// The cell as a scanner sees it: grey paper, noise, specks, a small skew, soft edges.
QImage scan_cell(const QString& text, const Style& s, const QString& family, std::mt19937& rng)
{
    QFont font(family);
    // Points to whole pixels, rounded: 10 pt at 200 dpi is 27.8, so 28; 10.5 pt at 96 dpi is 14.
    font.setPixelSize(int(s.pt * s.dpi / 72.0 + 0.5));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QFontMetricsF fm(font);
    double tw = 0;
    for (const QString& l : lines)
        tw = std::max(tw, fm.horizontalAdvance(l));
    const double line_h = fm.height() * 1.25;
    const double mm = s.dpi / 25.4;
    const double margin_x = s.tight ? 1.0 * mm : 4.0 * mm;
    const double margin_y = s.tight ? 0.8 * mm : 3.0 * mm;
    const int w = int(tw + 2 * margin_x);
    const int h = int(line_h * lines.size() + 2 * margin_y);

    QImage img(w, h, QImage::Format_Grayscale8);
    std::uniform_int_distribution<int> paper(228, 242);
    // value() is the largest of the three channels, so the paper is one uniform grey, the
    // brightest of three draws.
    img.fill(s.screen ? 255 : QColor(paper(rng), paper(rng), paper(rng)).value());
    {
        // The painter lives in its own block so that it has finished before the image is returned
        // or its rows are edited.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        std::uniform_real_distribution<double> skew(-0.4, 0.4);
        // Moving the origin to the centre and back makes the cell tilt about its middle. At 0.4
        // degrees the ends of a 1000 pixel wide cell move about 3.5 pixels.
        p.translate(w / 2.0, h / 2.0);
        p.rotate(skew(rng));
        p.translate(-w / 2.0, -h / 2.0);
        p.setFont(font);
        p.setPen(QColor(35, 35, 35));
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QPointF(margin_x, margin_y + fm.ascent() + i * line_h), lines[i]);
        if (s.border) {
            p.setPen(QPen(QColor(40, 40, 40), std::max(2.0, 0.3 * mm)));
            p.drawLine(QPointF(0, 1), QPointF(w, 1));
            p.drawLine(QPointF(1, 0), QPointF(1, h));
        }
    }
    if (s.screen)
        return img;
    // Sensor noise and dust.
    std::normal_distribution<double> noise(0.0, 10.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double v = row[x] + noise(rng);
            // One draw decides both kinds of speck, so they exclude each other: 0.15% of pixels
            // turn dark and a further 0.1% white.
            const double r = u(rng);
            if (r < 0.0015)
                v = 40;
            else if (r < 0.0025)
                v = 255;
            // Clamped before the cast: paper at 242 with noise of 20 gives 262, which a uchar
            // cannot hold.
            row[x] = uchar(std::clamp(v, 0.0, 255.0));
        }
    }
    return img;
}

}  // namespace

QList<OcrFixture> make_ocr_fixtures(unsigned seed, const QString& family)
{
    std::mt19937 rng(seed);
    QList<OcrFixture> out;
    for (const Text& t : TEXTS) {
        for (const Style& s : STYLES) {
            OcrFixture f;
            f.truth = QString::fromUtf8(t.text);
            f.kind = s.screen ? QStringLiteral("screen") : QString::fromLatin1(t.kind);
            f.style = QStringLiteral("%1 %2pt %3dpi%4%5%6")
                          .arg(family.isEmpty() ? QString::fromLatin1(s.family) : family)
                          .arg(s.pt)
                          .arg(s.dpi)
                          .arg(s.border ? QStringLiteral(" border") : QString())
                          .arg(s.tight ? QStringLiteral(" tight") : QString())
                          .arg(s.screen ? QStringLiteral(" screen") : QString());
            f.scan = scan_cell(f.truth, s, family.isEmpty() ? QString::fromLatin1(s.family) : family, rng);
            f.scan_dpi = s.dpi;
            // Zoom 4 is 288 dpi: the scan is resampled as a PDF viewer would.
            const double k = s.screen ? 1.0 : 288.0 / s.dpi;
            // k is 1.44 for 200 dpi and 0.96 for 300 dpi, so finer scans shrink slightly. Each
            // side is cut to whole pixels on its own, hence no fixed aspect ratio.
            f.crop = f.scan
                         .scaled(int(f.scan.width() * k), int(f.scan.height() * k), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB888);
            out.append(f);
        }
    }
    return out;
}

QString squeeze(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c.isSpace())
            continue;
        // Full-width punctuation counts as its ASCII form (：, （, ）).
        const char16_t u = c.unicode();
        // The block mirrors ASCII at a fixed distance, letters and digits included: U+FF1A minus
        // 0xFEE0 is U+003A, the colon.
        out.append(u >= 0xFF01 && u <= 0xFF5E ? QChar(char16_t(u - 0xFEE0)) : c);
    }
    return out;
}

double char_error_rate(const QString& truth, const QString& got)
{
    const QString a = squeeze(truth), b = squeeze(got);
    // Levenshtein distance with two rows: prev[j] is the cost of turning the truth so far into the
    // first j characters of b.
    std::vector<int> prev(size_t(b.size()) + 1), cur(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        prev[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int sub = prev[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({sub, prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1});
        }
        std::swap(prev, cur);
    }
    // After the last swap the result is in prev. "AB1234" read as "AB123" gives 1/6; extra
    // characters can push the rate above 1. An empty truth has no length to divide by, so it
    // scores 0 or 1.
    return a.isEmpty() ? (b.isEmpty() ? 0.0 : 1.0) : double(prev[size_t(b.size())]) / double(a.size());
}
