#pragma once
// The one place that talks to MuPDF. Each document owns its own context, so
// separate documents can be used from separate threads; one document is not
// safe to share between threads. Pages are numbered from 0. Coordinates are
// points of the page as displayed: rotation in force, origin top left.
// Every failure is thrown as PdfError with a readable message.
//
// No call runs away with a hostile file: each call on a document gets at most
// pdf_limits().time_ms of work and the document's MuPDF memory stays under
// pdf_limits().memory_bytes; past either the call throws PdfError of kind
// TimedOut or TooLarge. A document may also be bounded in the time of all its calls
// together (bound_total_time), so that a file read once costs at most that, whatever
// the number of its calls.
#include "document/page_text.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <cstddef>
#include <memory>
#include <stdexcept>

class PdfError : public std::runtime_error {
public:
    // What kind of file refused to open; Other for everything after opening, except a call
    // stopped by pdf_limits(): TimedOut or TooLarge, whenever it happens.
    enum class Kind { Other, Missing, Damaged, Encrypted, TimedOut, TooLarge };
    explicit PdfError(const std::string& what, Kind kind = Kind::Other) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }
    // The file asks for more work than any page should: no later call on it will do better.
    bool over_limit() const { return kind_ == Kind::TimedOut || kind_ == Kind::TooLarge; }

private:
    Kind kind_;
};

// How much one document may cost. Zero turns a bound off.
struct PdfLimits {
    int time_ms = 0;  // wall time of one call on a document
    std::size_t memory_bytes = 0;  // MuPDF's memory held for one document at any moment
};

// The bounds in force: set_pdf_limits' last value, else the defaults, each replaced by the
// environment's VELMORA_PDF_TIME_LIMIT_MS or VELMORA_PDF_MEMORY_LIMIT_MB when set.
PdfLimits pdf_limits();
// Applies to documents opened or created afterwards. Thread-safe.
void set_pdf_limits(const PdfLimits& limits);
PdfLimits default_pdf_limits();

// No drawing or document page holds a million characters (a dense A0 sheet holds tens of
// thousands); a page that does is built to be read forever, and its characters alone take
// hundreds of megabytes.
constexpr qsizetype PAGE_CHARS_LIMIT = 1'000'000;

class PdfDocument {
public:
    // Opens a file; throws PdfError (damaged, unreadable, not a PDF, or encrypted
    // with a user password). A PDF without pages opens with page_count() 0.
    static PdfDocument open(const QString& path);
    // A new empty document to insert pages into.
    static PdfDocument create();

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    int page_count() const;
    // Rotation stored in the page (0/90/180/270, clockwise), and setting it in memory
    // only. Any multiple of 90 is accepted and reduced modulo 360.
    int page_rotation(int page) const;
    void set_page_rotation(int page, int degrees);
    // From now on the calls on this document together take at most `ms` of wall time (0: no
    // such bound); the call that reaches it throws TimedOut, and so does every later one.
    void bound_total_time(int ms);
    // Page size in points as displayed (rotation in force).
    QSizeF page_size(int page) const;
    // Whole page rendered at `scale`, RGB888, rotation in force.
    QImage render_page(int page, double scale) const;
    // The size render_page gives, without rendering.
    QSize render_size(int page, double scale) const;
    // Only `rect` (points, displayed coordinates) rendered at `zoom`, RGB888.
    QImage render_rect(int page, const QRectF& rect, double zoom) const;
    // Resolution, in pixels per inch of the page, of the raster image that covers the
    // largest part of `rect` (a scan, a photo); 0 when no image is drawn there. Reads
    // the page's drawing commands only, decoding no image.
    double image_resolution(int page, const QRectF& rect) const;
    // Embedded text inside `rect` (points, displayed coordinates), read from the page's
    // characters as text_in_rect of core/document/page_text.h reads them: one text line per
    // line, empty when the rectangle holds only white space.
    QString text_in_rect(int page, const QRectF& rect) const;
    // Every character of the page's text layer, in content order, displayed points. A page
    // of more than PAGE_CHARS_LIMIT characters throws PdfError of kind TooLarge.
    QList<PageChar> page_chars(int page) const;
    // Embedded text of the whole page, trimmed at both ends.
    QString page_text(int page) const;
    // Share of pixels whose grey value exceeds `threshold` (0..255), rendering at `scale`
    // in bands so that no full-page image is held.
    double white_share(int page, double scale, int threshold) const;

    // Appends page `page` of `src` (or all of its pages) at the end. `src` is read
    // through this document's context: do not use it from another thread meanwhile.
    void insert_page(const PdfDocument& src, int page);
    void insert_all_pages(const PdfDocument& src);
    // Appends a page showing `image`, one point per pixel (72 dpi); transparency is
    // laid on white. For merging pictures into a PDF.
    void insert_image_page(const QImage& image);
    // Full rewrite (no incremental update) to `path`, through a temporary file that
    // replaces `path` only when complete: a failure leaves `path` as it was.
    // Uncompressed streams get compressed. Throws PdfError.
    void save(const QString& path) const;

private:
    PdfDocument();
    struct Impl;
    Impl& live() const;  // throws PdfError on a moved-from document
    std::unique_ptr<Impl> d;
};
