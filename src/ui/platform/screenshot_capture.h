#pragma once
// Screen capture without widgets: grabbing the primary screen, cutting the marked part
// out at device resolution, and turning an OCR answer into text lines.
#include "platform/capture_rect.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVariant>
#include <optional>

struct OcrResult;

// The primary screen's image, in device pixels with the screen's device pixel ratio set,
// and the screen's origin in the desktop.
struct ScreenGrab {
    QPixmap pixmap;
    QPoint origin;
};

// The first of the application's screens, grabbed whole. Throws std::runtime_error when
// there is no screen or the grab gives no image.
ScreenGrab grabPrimaryScreen();

// The part of the grabbed image to cut out, in device pixels: `capture` (screen
// coordinates, logical pixels) made relative to the screen's origin, each corner scaled
// by image size / screen size in its direction and truncated.
QRect captureCropRect(const CaptureRect& capture, QPoint screen_origin, QSize image_px, QSize screen_logical);

// What an OCR call on a capture may answer.
//  - nothing;
//  - a pair: its lines, each a QVariantList (box, text, score) or a QVariantMap with "text";
//  - a result: line texts and word results (each a list whose first element is a text).
struct CaptureOcrAnswer {
    std::optional<QVariantList> pairLines;  // set: the pair form
    QStringList lineTexts;
    QList<QStringList> wordResults;
};

// The texts of an answer, in order; see screenshot_capture.cpp for the rules.
QStringList captureOcrTexts(const std::optional<CaptureOcrAnswer>& answer);

// Our engine's result as an answer: its line texts. Its word results are single words,
// not lines, so they are left out (they would put every word on a line of its own).
CaptureOcrAnswer captureAnswerFrom(const OcrResult& result);

// The capture file: "screenshot_capture.png" in the user's home folder.
QString screenshotCapturePath();
