#pragma once
// Text PDFs of ruled title blocks from several PDF producers, for the embedded-text
// tests and measurements. tests/fixtures/make_text_pdfs.py writes the reportlab,
// cairo and /Rotate 90 files with layout.json; the same drawing is written here
// through QPdfWriter. Layout coordinates are displayed points, origin top left.
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace fixtures {

// The producers the script writes, in a fixed order; "qt" is added by the caller.
QStringList script_producers();

// Runs the script with `args` (output folder first); throws std::runtime_error
// with the script's own messages when it fails.
void run_text_pdf_script(const QStringList& args);

// layout.json of a folder the script wrote.
nlohmann::ordered_json read_layout(const QString& dir);

// A region [x, y, w, h] of the layout as a rectangle.
QRectF layout_rect(const nlohmann::ordered_json& r);

// One page of `page_size` points drawing the layout's `items` (texts at their
// baselines, lines) with QPdfWriter: DejaVu Sans, Noto Sans CJK SC for the rest.
void draw_items_pdf(const QString& path, QSizeF page_size, const nlohmann::ordered_json& items);

}  // namespace fixtures
