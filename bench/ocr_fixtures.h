#pragma once
// Region crops that look like scanned title blocks rendered at zoom 4: Chinese
// title lines and drawing numbers on slightly grey, noisy, slightly skewed paper;
// and the same texts as small, clean screen captures.
#include <QImage>
#include <QList>
#include <QString>

struct OcrFixture {
    QString truth;   // expected text, lines joined by "\n"
    QString kind;    // "cn" (Chinese line), "num" (drawing number), "multi" (two lines),
                     // "screen" (any of them captured from a screen at 96 dpi)
    QString style;   // font, size, scan resolution, crop
    QImage scan;     // the scanned cell at scan resolution (grey)
    int scan_dpi = 200;
    QImage crop;     // the cell as rendered at zoom 4 (RGB888)
};

// Deterministic for a seed. Each text comes in several styles; `family` replaces
// the styles' own fonts when given.
QList<OcrFixture> make_ocr_fixtures(unsigned seed = 7, const QString& family = {});

// Texts compared without white space (the engine's spacing is not under test),
// full-width punctuation folded to ASCII.
QString squeeze(const QString& text);
// Edit distance between the squeezed texts divided by the truth's squeezed length.
double char_error_rate(const QString& truth, const QString& got);
