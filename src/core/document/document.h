#pragma once
// A file of pages, whatever its format: a PDF's pages or a picture's frames. Callers open
// one with open_document and read it through this interface only; the format is decided
// once, here. Pages are numbered from 0. Coordinates are the page's own units as displayed
// (its turn in force, origin top left): points for a PDF; for a picture, four pixels, as
// if it were printed at 288 dpi, so that a picture is read pixel for pixel by the rule
// that reads vector pages at 288 dpi.
//
// One document is not safe to share between threads. Failures are thrown: PdfError
// (core/document/pdf_document.h) for a PDF, ImageIoError (core/document/image_io.h) for
// a picture.
#include "document/page_text.h"
#include "document/pdf_document.h"
#include "document/supported_files.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

class Document {
public:
    virtual ~Document() = default;
    virtual DocumentKind kind() const = 0;
    virtual int page_count() const = 0;

    // The turn the page has (clockwise degrees; a picture's frames have none of their own),
    // and a new one held in memory only. Any multiple of 90 is accepted.
    virtual int page_rotation(int page) const = 0;
    virtual void set_page_rotation(int page, int degrees) = 0;
    // The page whose pending turn applies when page `asked` is read as `read` (`asked`
    // beyond the end reads page 0): a PDF page has its own, a picture's turn is kept under
    // the page asked for.
    virtual int turn_lookup_page(int asked, int read) const = 0;

    virtual QSizeF page_size(int page) const = 0;
    // Page units per millimetre, for regions anchored in millimetres; 0 when unknown (a
    // picture that records no resolution).
    virtual double units_per_mm(int page) const = 0;
    // units_per_mm when it is known without decoding the page, else 0 (a picture, which
    // records its resolution with its pixels).
    virtual double known_units_per_mm(int page) const = 0;
    // The zoom at which the page shows its own pixels one for one when it is a picture;
    // 0 for a PDF page, drawn at whatever zoom is asked.
    virtual double pixel_zoom() const = 0;

    // The whole page at `zoom` (pixels per page unit), RGB888, its turn in force.
    virtual QImage render_page(int page, double zoom) const = 0;
    // The size render_page gives, without drawing (a picture's header is read, not its pixels).
    virtual QSize render_size(int page, double zoom) const = 0;
    // Only `rect` at `zoom`, RGB888; what lies beside the page is white. Null for an empty rect
    // of a picture.
    virtual QImage render_rect(int page, const QRectF& rect, double zoom) const = 0;
    // Pixels per inch of the page of the raster image that covers the largest part of
    // `rect`; 0 when the page is drawn there without one.
    virtual double image_resolution(int page, const QRectF& rect) const = 0;
    // The page's text layer (none for a picture).
    virtual QList<PageChar> page_chars(int page) const = 0;

    // From now on the calls together take at most `ms` of wall time (0: no such bound); past
    // it they throw as the format's time limit does. A picture's decoding is not bounded.
    virtual void bound_total_time(int ms) = 0;
};

// Opens `path` by document_kind; throws as the format's wrapper does.
std::unique_ptr<Document> open_document(const QString& path);

// A PDF opened through the MuPDF wrapper, for code that also writes it (split, save turns).
class PdfPages : public Document {
public:
    explicit PdfPages(PdfDocument doc) : doc_(std::move(doc)) {}
    PdfDocument& pdf() { return doc_; }
    const PdfDocument& pdf() const { return doc_; }

    DocumentKind kind() const override { return DocumentKind::Pdf; }
    int page_count() const override { return doc_.page_count(); }
    int page_rotation(int page) const override { return doc_.page_rotation(page); }
    void set_page_rotation(int page, int degrees) override { doc_.set_page_rotation(page, degrees); }
    int turn_lookup_page(int, int read) const override { return read; }
    QSizeF page_size(int page) const override { return doc_.page_size(page); }
    double units_per_mm(int) const override;
    double known_units_per_mm(int page) const override { return units_per_mm(page); }
    double pixel_zoom() const override { return 0; }
    QImage render_page(int page, double zoom) const override { return doc_.render_page(page, zoom); }
    QSize render_size(int page, double zoom) const override { return doc_.render_size(page, zoom); }
    QImage render_rect(int page, const QRectF& rect, double zoom) const override
    {
        return doc_.render_rect(page, rect, zoom);
    }
    double image_resolution(int page, const QRectF& rect) const override { return doc_.image_resolution(page, rect); }
    QList<PageChar> page_chars(int page) const override { return doc_.page_chars(page); }
    void bound_total_time(int ms) override { doc_.bound_total_time(ms); }

private:
    PdfDocument doc_;
};
