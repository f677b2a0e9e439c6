#pragma once
// Texts of a page's regions: embedded PDF text first, OCR of the region otherwise.
#include "document/selection_region.h"
#include "naming/region_check.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Document;
class OcrEngine;

// The user's extra clockwise rotation (0/90/180/270) of a page of the file.
using PageRotationLookup = std::function<int(int page_index)>;

// Zoom at which region crops of vector pages are rendered for OCR (288 dpi).
constexpr double OCR_RENDER_ZOOM = 4.0;
// Regions over a scan are rendered at the scan's own resolution, within these bounds
// (pixels per inch of the page).
constexpr double OCR_MIN_SCAN_DPI = 100;
constexpr double OCR_MAX_SCAN_DPI = 400;

// Why a file's regions were not all read.
enum class ReadFailure {
    None,
    Open,       // a picture did not open (access refused, not a picture)
    Unreadable, // a PDF did not open for another reason (access refused, not parsed)
    Read,       // it opened, but its page or frame could not be read
    Missing,    // no such file
    Damaged,    // not a PDF, or a damaged one
    Encrypted,  // a PDF that needs a password
    NoPage,     // a PDF without pages
    TimedOut,   // a PDF whose page took longer than its time limit (pdf_limits)
    TooLarge,   // a PDF whose page needed more memory than its limit (pdf_limits)
};

// The regions of one page as read, with how sure the reading is.
struct RegionReading {
    QStringList texts;     // one per region in region order; only those before a failure
    QList<TextSource> sources;  // one per text: embedded text or OCR
    QList<double> scores;  // one per text: 1.0 for embedded text, else the lowest line score of
                           // the region's OCR; 0 when OCR found no line, failed or had no engine
    ReadFailure failure = ReadFailure::None;
    QString message;  // the failure's message ("" when none or unknown)
    int pages = 0;    // pages of the PDF or frames of the image; 0 when it did not open
    QList<QImage> crops;  // with keep_crops: one small grey picture per text of the region as read
    int turned = 0;  // with orient: the clockwise turn the page was read at (0: as it is)
    // OCR read a line of some region upside down or a quarter turned (the page may be turned).
    bool turned_lines = false;
    // Clear lines OCR read upright, over all regions read into this.
    int upright_lines = 0;
};

// The largest picture of a region kept for a person to compare with its text.
constexpr int REGION_CROP_MAX_WIDTH = 360;
constexpr int REGION_CROP_MAX_HEIGHT = 72;

// extract_region_texts with scores and the failure handed back; prints the same lines.
// With `orient`, a page whose reading is doubtful (a region read nothing, or OCR was unsure)
// and whose regions do not hold ORIENT_MIN_LINES clear lines read upright, or where OCR read
// a line turned, is looked at for a quarter turn (core/ocr/page_orientation) and read again turned, in
// memory; that reading is kept unless it reads less, and `turned` says the turn.
RegionReading read_regions(const QString& path, const QList<SelectionRegion>& regions, int page_num,
    const PageRotationLookup& rotation, OcrEngine* engine, bool keep_crops = false, bool orient = false);

// read_regions, reading first without OCR and asking `engine` for an engine only when some
// region has no embedded text (a picture's regions never have); the file is opened once.
RegionReading read_regions_asking_engine(const QString& path, const QList<SelectionRegion>& regions, int page_num,
    const PageRotationLookup& rotation, const std::function<OcrEngine*()>& engine, bool keep_crops = false,
    bool orient = false);

// The regions of page `page` of an open document, appended to `out` (texts, sources, scores,
// crops), with `user_rotation` (clockwise, any multiple of 90) added to the page's own for
// this reading only. Throws as the document does when the page cannot be read: for reading
// every page of one document without opening it again.
void read_document_page(Document& doc, int page, const QList<SelectionRegion>& regions, int user_rotation,
    OcrEngine* engine, bool keep_crops, RegionReading& out, bool orient = false);

// One text per region, in region order (images: the frame `page_num`, or the first, all by OCR).
// A page index at or beyond the end reads page 0 (a PDF asks `rotation` for page 0, a
// picture for the page asked for).
// Never throws: a failure prints "提取文字失败: …" and returns the texts gathered so far.
// `engine` null means no OCR: regions without embedded text give "".
QStringList extract_region_texts(const QString& path, const QList<SelectionRegion>& regions, int page_num,
                                 const PageRotationLookup& rotation, OcrEngine* engine);
