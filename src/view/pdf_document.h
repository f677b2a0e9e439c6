#pragma once
// The one place that talks to MuPDF. Every call opens its own context, so
// documents can be used from several threads as long as each thread has its own.
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <stdexcept>

struct fz_context;
struct fz_document;

class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PdfDocument {
public:
    // Opens a file; throws PdfError (damaged, unreadable, encrypted, not a PDF).
    static PdfDocument open(const QString& path);
    // A new empty document to insert pages into.
    static PdfDocument create();

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    int page_count() const;
    // Rotation stored in the page (0/90/180/270), and setting it in memory only.
    int page_rotation(int page) const;
    void set_page_rotation(int page, int degrees);
    // Page size in points as displayed (rotation in force).
    QSizeF page_size(int page) const;
    // Whole page rendered at `scale`, RGB888, rotation in force.
    QImage render_page(int page, double scale) const;
    // Only `rect` (points, displayed coordinates) rendered at `zoom`, RGB888.
    QImage render_rect(int page, const QRectF& rect, double zoom) const;
    // Embedded text inside `rect` (points, displayed coordinates), one text line per line.
    QString text_in_rect(int page, const QRectF& rect) const;
    // Embedded text of the whole page.
    QString page_text(int page) const;
    // Share of pixels whose grey value exceeds `threshold` (0..255), rendering at `scale`
    // in bands so that no full-page image is held.
    double white_share(int page, double scale, int threshold) const;

    // Appends page `page` of `src` (or all of its pages) at the end.
    void insert_page(const PdfDocument& src, int page);
    void insert_all_pages(const PdfDocument& src);
    // Appends a page showing `image` (for merging pictures into a PDF).
    void insert_image_page(const QImage& image);
    // Full rewrite (no incremental update) to `path`. Throws PdfError.
    void save(const QString& path) const;

private:
    PdfDocument();
    struct Impl;
    std::unique_ptr<Impl> d;
};
