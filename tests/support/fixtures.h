#pragma once
// Test files made on the spot: PDFs with real embedded text, blank and picture-only
// PDFs, raw PDFs for damaged and encrypted cases, multi-frame TIFFs and palette images.
// Every maker writes to `path` (overwriting it) and throws std::runtime_error when
// the file cannot be made. PDF makers use Qt only, so they do not depend on the
// PDF wrapper under test.
#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace fixtures {

// Running under Wine (Windows programs tested on Linux), not on Windows itself.
bool under_wine();

// A4 in points.
inline const QSizeF kA4(595, 842);

// Font families for text PDFs: DejaVu Sans for Latin letters and digits, then
// Noto Sans CJK for Chinese. (QPdfWriter leaves the digits of Noto Sans CJK out of
// the text layer, so it only serves as the fallback.)
QStringList text_font_families();

// Where one line of a text PDF lies: page index, line index and its box in points
// (origin top left, the page as written, before any /Rotate).
struct TextLine {
    int page = 0;
    QString text;
    QRectF box;
};

// A PDF with one page per entry of `pages`; each string is one line of embedded text,
// `font_pt` points high, the first line's top at `origin`, lines `line_gap` x the
// font's line spacing apart. Returns every line with its box, page by page.
// Empty strings leave an empty line; a page with no strings is empty.
QList<TextLine> make_text_pdf(const QString& path, const QList<QStringList>& pages,
                              QSizeF page_size = kA4, double font_pt = 14,
                              QPointF origin = QPointF(72, 72), double line_gap = 2.0);

// `pages` empty pages (nothing drawn), `page_size` points each.
void make_blank_pdf(const QString& path, int pages = 1, QSizeF page_size = kA4);

// One page holding only filled rectangles of `colour` (points, origin top left); no text.
void make_boxes_pdf(const QString& path, const QList<QRectF>& boxes, QSizeF page_size = kA4,
                    QColor colour = Qt::black);

// One page that is only `image` drawn over the whole page (no text), one point per
// pixel unless `page_size` is given.
void make_image_pdf(const QString& path, const QImage& image, QSizeF page_size = QSizeF());

// A PDF written byte by byte: objects numbered 1..n from `objects` (their bodies,
// without "n 0 obj"/"endobj"), a correct xref table, and a trailer with /Size,
// /Root 1 0 R and `trailer_extra` (dictionary entries). For damaged and odd files.
void write_raw_pdf(const QString& path, const QList<QByteArray>& objects,
                   const QByteArray& trailer_extra = QByteArray());

// Decompression bombs: small files whose one A4 page costs a reader far more than its
// size. Content: the page's commands are `unit` (a line such as "0 0 m 500 700 l S\n")
// `repeat` times, Flate-compressed; the page has a font /F1 for text commands.
// Image: a `side` x `side` grey picture, all white, Flate-compressed, over the whole page.
void make_content_bomb_pdf(const QString& path, const QByteArray& unit, qint64 repeat);
void make_image_bomb_pdf(const QString& path, int side);

// A one-page PDF encrypted with an unknown user password (it cannot be opened).
void make_encrypted_pdf(const QString& path);

// A PDF whose page tree has no pages.
void make_empty_pdf(const QString& path);

// `count` RGB888 frames of `size`, each different in every pixel row (frame k has
// its own colour ramp and a dark mark at a frame-specific place).
QList<QImage> make_test_frames(int count, QSize size = QSize(40, 30));

// A multi-page TIFF written straight through libtiff (RGB, uncompressed), one
// directory per frame. Frames are converted to RGB888 first.
void make_multiframe_tiff(const QString& path, const QList<QImage>& frames);
// Whether this Qt reads TIFF: pictures are read through Qt (the Windows build's may lack
// the plugin), written above through libtiff.
bool qt_reads_tiff();

// An Indexed8 image of `size` using `colours` (2..256) palette entries in a
// pattern where every row differs, and a PNG of it (Qt keeps PNG palettes).
QImage make_palette_image(QSize size = QSize(7, 5), int colours = 6);
QImage make_palette_png(const QString& path, QSize size = QSize(7, 5), int colours = 6);

// A folder `depth` levels of 60-character names below `root`, made: a path past Windows'
// 260 characters from depth 4 on.
QString deep_folder(const QString& root, int depth);

// Byte content of a file (empty when unreadable) and writing raw bytes.
QByteArray read_bytes(const QString& path);
void write_bytes(const QString& path, const QByteArray& bytes);

// SHA-1 of a file's bytes (of nothing when unreadable): the same file, whatever its name.
QByteArray digest(const QString& path);
// Every entry below `dir`, hidden ones too: path relative to `dir` -> digest of its bytes,
// "dir" for a folder. Shows whether any file was lost, changed, added or renamed.
QMap<QString, QByteArray> snapshot(const QString& dir);
// Every file below `dir`, hidden ones too: path relative to `dir` -> its bytes.
QMap<QString, QByteArray> file_bytes(const QString& dir);

// The build folder: the application folder of the built programs, whose "models"
// holds the OCR models the build placed there.
QString build_dir();
QString shipped_models_dir();

}  // namespace fixtures

// Skips the test where this Qt cannot read TIFF.
#define SKIP_WITHOUT_QT_TIFF()                                                                                         \
    do {                                                                                                               \
        if (!fixtures::qt_reads_tiff())                                                                                \
            QSKIP("this Qt has no TIFF reader plugin");                                                                \
    } while (false)
