#pragma once
// The one place that talks to Tesseract. Three stages per call: layout analysis
// finds the text lines, orientation detection turns an upside-down image round,
// the LSTM recogniser reads the lines.
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace tesseract {
class TessBaseAPI;
}

class OcrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file the engine needs does not exist (language or orientation data).
class OcrModelMissing : public OcrError {
public:
    using OcrError::OcrError;
};

// The engine library present cannot serve (wrong major version).
class OcrLibraryError : public OcrError {
public:
    using OcrError::OcrError;
};

struct OcrBox {
    // Corners clockwise from top-left, pixels of the input image.
    QList<QPointF> points;
    QString text;
    double score = 0;  // 0..1
};

struct OcrResult {
    QList<OcrBox> boxes;       // one per text line, engine order
    QList<QStringList> words;  // [text, score] per word
    double det_s = 0;          // layout analysis
    double cls_s = 0;          // orientation
    double rec_s = 0;          // recognition
    bool empty() const { return boxes.isEmpty(); }
    double total_s() const { return det_s + cls_s + rec_s; }
};

struct OcrEngineConfig {
    // Recognition: a tessdata folder and "+"-joined language names in it.
    QString rec_datapath;
    QString rec_languages;
    // Orientation: folder and name of orientation data; an empty name skips the stage.
    QString cls_datapath;
    QString cls_language;

    // Settings measured on scanned title-block crops rendered at zoom 4 and on
    // screen captures (velmora_bench_ocr --tune, bench/ocr_measurements.md): one
    // uniform block of text, lines resampled to 36 px with a white margin, median
    // and level stretch, Sauvola binarisation. Zoom-4 crops read at full size
    // read worst (glyphs of 40-60 px are too tall for the recogniser).

    // Page segmentation for the layout stage (Tesseract's PSM numbers); 6 keeps
    // two-line regions and ruling fragments together, 7 loses the second line.
    int page_seg_mode = 6;
    // White margin added on every side (Tesseract reads glyphs that touch the
    // image edge badly; users draw regions tight around the text).
    int pad_px = 24;
    // 3 x 3 median: scan specks and sensor noise otherwise survive binarisation
    // and break the line finding.
    bool median_filter = true;
    // Grey levels stretched so that paper is white and ink black.
    bool stretch_contrast = true;
    // Resampling before recognition. With `target_line_px` set, the image is
    // resampled so that its median text line is that tall (screen captures come
    // with small text, zoom-4 crops with large); `scale` serves when no line is
    // found, or always when `target_line_px` is 0.
    int target_line_px = 36;
    double scale = 0.75;
    double min_scale = 0.25;
    double max_scale = 3.0;
    // Resolution of a zoom-4 crop; text resampled as above reads as if at
    // `source_dpi` x `scale`.
    int source_dpi = 288;
    // Binarisation before layout analysis: 0 global Otsu, 1 tiled Otsu, 2 Sauvola.
    int thresholding_method = 2;
    // An upside-down verdict at or above this orientation confidence gets the
    // turned image read as well; the more confident reading wins.
    double flip_min_confidence = 0.0;
    // Fewest characters the orientation stage decides on.
    int osd_min_characters = 5;
    // Lines whose confidence (0..1) is below this are dropped. Off: on the
    // fixtures every floor from 0.3 up dropped more true lines than noise.
    double min_line_score = 0;
};

// Throws OcrLibraryError when the Tesseract library present is too old to serve.
void check_engine_library();

// Default tessdata folder of the system: TESSDATA_PREFIX when set, else the first
// of the usual install places that exists.
QString system_tessdata_dir();
// The system's defaults: chi_sim+eng for recognition, osd for orientation.
OcrEngineConfig default_engine_config();

// Not thread-safe: one engine per thread. Construction throws OcrModelMissing,
// OcrLibraryError or OcrError; run() throws OcrError.
class OcrEngine {
public:
    explicit OcrEngine(const OcrEngineConfig& config);
    virtual ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // `rgb`: any QImage, read as 8-bit RGB.
    virtual OcrResult run(const QImage& rgb);
    // First frame of an image file.
    virtual OcrResult run(const QString& image_path);

    const OcrEngineConfig& config() const { return config_; }
    // Label for the console: library version and data in use.
    QString label() const;

protected:
    // For stand-ins in tests that never touch the library.
    OcrEngine();

private:
    // Layout analysis and recognition of the prepared page; boxes in input pixels.
    OcrResult read_page(const QImage& page, int ppi, bool turned, const QSize& input, double sx, double sy);
    // Median text line height found by layout analysis, 0 when none.
    double median_line_height(const QImage& grey, int ppi);

    OcrEngineConfig config_;
    std::unique_ptr<tesseract::TessBaseAPI> rec_;
    std::unique_ptr<tesseract::TessBaseAPI> cls_;
};
