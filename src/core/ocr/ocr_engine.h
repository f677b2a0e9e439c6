#pragma once
// The one place that talks to the inference runtime. Three models per call: text
// detection (DB) finds the line boxes, direction classification turns upside-down
// lines round, recognition (CTC) reads each line.
//
// The runtime is built with another standard-library string ABI than the rest of
// the program: its types stay inside ocr_engine.cpp, behind the pointer below.
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include "ocr/ink.h"

#include <memory>
#include <stdexcept>

class OcrError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file the engine needs does not exist (a model or the dictionary).
class OcrModelMissing : public OcrError {
public:
    using OcrError::OcrError;
};

// The inference runtime cannot be loaded or has no CPU device.
class OcrLibraryError : public OcrError {
public:
    using OcrError::OcrError;
};

struct OcrBox {
    // Corners clockwise from top-left, pixels of the input image.
    QList<QPointF> points;
    QString text;
    double score = 0;  // 0..1
    // When the second recogniser read the line alike: 1 - (1 - score)(1 - its score), the
    // doubt two models leave together; else 0. It weighs the line against a second look;
    // the line's score stays `score`, which is what a person is shown.
    double agreed_score = 0;
};

// Which way the lines of an image run, counted by line: the lines that lie across and read
// upright (up) or upside down (down), and the tall lines that read upright once turned a
// quarter counter-clockwise (vertical_up) or then read upside down (vertical_down).
struct DirectionVotes {
    int up = 0;
    int down = 0;
    int vertical_up = 0;
    int vertical_down = 0;
    int total() const { return up + down + vertical_up + vertical_down; }
};

struct OcrResult {
    QList<OcrBox> boxes;  // one per text line, engine order
    double det_s = 0;     // detection
    double cls_s = 0;     // direction
    double rec_s = 0;     // recognition
    // Lines of `boxes` read upside down or, being tall, turned a quarter: on a page of
    // upright text these hint that the page itself is turned.
    int turned_lines = 0;
    // Lines of `boxes` twice as long as high that lie across and that the direction
    // classifier reads upright; with no turned line, enough of them say the input is upright.
    int upright_lines = 0;
    bool empty() const { return boxes.isEmpty(); }
    double total_s() const { return det_s + cls_s + rec_s; }
};


struct OcrEngineConfig {
    // Model files; an empty direction model skips that stage.
    QString det_model;
    QString rec_model;
    QString cls_model;
    // Character list of the recogniser, one per line; empty: beside the
    // recognition model, same name ending in ".txt".
    QString rec_dictionary;

    // A second recogniser (its character list beside it, ".txt"): lines the first reads
    // with a score below `rec2_below` are read again by it, and the surer read is kept.
    // Empty: none. The program reads with PP-OCRv5 mobile and then PP-OCRv4 mobile: on the
    // accuracy corpus that reads 94.7 % of regions exactly against 94.3 % for v5 alone
    // and 93.9 % for v4 first, with a second read for about one line in ten
    // (bench/accuracy/README.md).
    QString rec2_model;
    double rec2_below = 0.95;

    // Folder where the runtime keeps the models it compiled, to load them from there
    // next time instead of compiling again; empty: none.
    QString compiled_cache_dir;

    // Inference threads of this engine; 0 lets the runtime use every core. Workers
    // that each own an engine share the cores out, otherwise their thread pools fight.
    int threads = 0;

    // Detection. The crop is framed in white (users draw regions tight around the
    // text; lines touching the edge are found badly) and its long side limited.
    int det_pad_px = 16;
    int det_max_side = 960;
    // DB post-processing: pixels above `det_threshold` form text kernels; a kernel
    // whose mean probability is below `det_box_threshold` is dropped, the rest grown
    // by `det_unclip_ratio` (area x ratio / perimeter on every side); boxes whose
    // short side is under `det_min_size` pixels of the map are dropped.
    double det_threshold = 0.3;
    double det_box_threshold = 0.6;
    double det_unclip_ratio = 1.5;
    double det_min_size = 3;

    // A line crop is turned round when the 180-degree class wins with at least this.
    double cls_threshold = 0.9;

    // Lines read together, in order of width (similar widths pad little).
    int rec_batch = 6;
    // Lines longer than this many heights are squeezed to it.
    int rec_max_ratio = 80;
    // Lines read with a lower score (mean of the best class probabilities) are
    // dropped: ruling fragments and specks come out as a character or two with
    // low scores.
    double rec_min_score = 0.5;

    // Red ink (seals, stamps) is turned into paper before detection in colour crops.
    bool remove_red_ink = true;
    // A read with a line scored below this (or that found nothing) is made again on the
    // crop with its light ink taken out (`darkest_ink_only`). The second read stays when
    // it only adds characters to the first, or when its least sure line is surer (than a
    // line both recognisers read alike, too) and it differs in more than marks; lines it
    // lost are put back (kept_read). 0: never. Wrong reads score up to 0.999 (a hyphen
    // left out), so every read not fully sure gets the second look.
    double second_look_below = 1.0;
};

// Throws OcrLibraryError when the runtime cannot be loaded or serve on the CPU.
void check_engine_library();
// Device the engines run on ("CPU"); tests point it at one that does not exist to
// see the missing-runtime path.
void set_engine_device(const QString& device);

// The models the program ships, in `models_dir`, under the names scripts/fetch_models.sh gives.
OcrEngineConfig default_engine_config(const QString& models_dir);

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
    // Detection and the direction classifier only, on the whole image (shrunk to the
    // detector's limit): which way its text lines run. Throws OcrError.
    virtual DirectionVotes direction_votes(const QImage& rgb);

    const OcrEngineConfig& config() const { return config_; }
    // Label for the console: runtime version and models in use.
    QString label() const;

protected:
    // For stand-ins in tests that never touch the runtime.
    OcrEngine();

private:
    // One pass of the three models over `rgb`, red ink taken out first when `colour`.
    OcrResult read_once(const QImage& rgb, bool colour);

    struct Models;
    OcrEngineConfig config_;
    std::unique_ptr<Models> models_;
};
