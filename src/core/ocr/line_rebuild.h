#pragma once
// OCR findings put back into text lines by their vertical position.
#include "ocr/ocr_engine.h"

#include <QList>
#include <QPointF>
#include <QString>

// One finding: its box (corner points, pixels of the image given to the engine),
// text and confidence.
struct OcrItem {
    QList<QPointF> box;
    QString text;
    double score = 0;
};

// Centres closer than this (pixels of the engine's input) share a line: 5 points of
// a page rendered at 288 dpi. Callers that render at another resolution pass the
// same 5 points in their own pixels.
constexpr double LINE_MERGE_THRESHOLD = 20.0;

// One item per box, in the engine's order.
QList<OcrItem> ocr_items_from_result(const OcrResult& result);

// Lines joined by "\n", the texts of a line by one space. Items keep their order;
// a line's reference centre is its first item's and never moves. Each item's text
// is trimmed and its runs of blanks made one space; items left empty are dropped.
QString extract_text_from_ocr_result(const QList<OcrItem>& items, double threshold = LINE_MERGE_THRESHOLD);
