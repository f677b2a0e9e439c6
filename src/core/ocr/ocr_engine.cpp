#include "ocr/ocr_engine.h"

#include "document/image_io.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <mutex>

namespace {

// Tesseract's LSTM asks OpenMP for several threads per call. Workers each own an
// engine, so on a small machine those teams would fight for the same cores and
// spin-wait on each other: one thread per engine. The library's OpenMP runtime
// has read its environment before main(), and the level limit belongs to each
// thread's own data environment, so every thread that reads sets it once.
void limit_openmp_threads()
{
    using SetLevels = void (*)(int);
    static const SetLevels set_levels = [] {
        if (qEnvironmentVariableIsEmpty("OMP_THREAD_LIMIT"))
            qputenv("OMP_THREAD_LIMIT", "1");  // for a runtime not loaded yet
        return reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    }();
    thread_local bool done = false;
    if (!done && set_levels) {
        // No parallel region is active beyond level 0: every team has one thread.
        set_levels(0);
        done = true;
    }
}

// Library-wide parameters and Init are not meant for concurrent use.
std::mutex& init_mutex()
{
    static std::mutex m;
    return m;
}

QString data_file(const QString& datapath, const QString& language)
{
    return QDir(datapath).filePath(language + QStringLiteral(".traineddata"));
}

void require_data(const QString& datapath, const QString& languages)
{
    if (languages.isEmpty())
        throw OcrError("no language data named");
    for (const QString& lang : languages.split(QLatin1Char('+'))) {
        const QString file = data_file(datapath, lang);
        if (!QFileInfo(file).isFile())
            throw OcrModelMissing(file.toStdString());
    }
}

std::unique_ptr<tesseract::TessBaseAPI> open_api(const QString& datapath, const QString& languages,
                                                 tesseract::OcrEngineMode mode)
{
    require_data(datapath, languages);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The library chatters on stderr (empty pages, too few characters for orientation).
#ifdef _WIN32
    api->SetVariable("debug_file", "nul");
#else
    api->SetVariable("debug_file", "/dev/null");
#endif
    const QByteArray path = QDir(datapath).absolutePath().toLocal8Bit();
    const QByteArray langs = languages.toUtf8();
    if (api->Init(path.constData(), langs.constData(), mode) != 0)
        throw OcrError(QStringLiteral("cannot load language data %1 from %2").arg(languages, datapath).toStdString());
    return api;
}

QString take_text(char* utf8)
{
    if (!utf8)
        return {};
    QString text = QString::fromUtf8(utf8).trimmed();
    delete[] utf8;
    return text;
}

QImage median3(const QImage& grey)
{
    const int w = grey.width(), h = grey.height();
    if (w < 3 || h < 3)
        return grey;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const uchar* rows[3] = {grey.constScanLine(std::max(0, y - 1)), grey.constScanLine(y),
                                grey.constScanLine(std::min(h - 1, y + 1))};
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int xl = std::max(0, x - 1), xr = std::min(w - 1, x + 1);
            uchar v[9] = {rows[0][xl], rows[0][x], rows[0][xr], rows[1][xl], rows[1][x],
                          rows[1][xr], rows[2][xl], rows[2][x], rows[2][xr]};
            std::nth_element(v, v + 4, v + 9);
            dst[x] = v[4];
        }
    }
    return out;
}

// Darkest ink (0.5th percentile) to black and paper (95th) to white. Skipped when
// the two are close: a blank or sparse crop would turn its paper noise into ink.
void stretch(QImage& grey)
{
    qint64 hist[256] = {};
    const int w = grey.width(), h = grey.height();
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x)
            ++hist[row[x]];
    }
    const qint64 n = qint64(w) * h;
    auto percentile = [&](qint64 rank) {
        qint64 acc = 0;
        for (int v = 0; v < 256; ++v) {
            acc += hist[v];
            if (acc > rank)
                return v;
        }
        return 255;
    };
    const int lo = percentile(n / 200);
    const int hi = percentile(n * 95 / 100);
    if (hi - lo < 64)
        return;
    uchar map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = uchar(std::clamp((i - lo) * 255 / (hi - lo), 0, 255));
    for (int y = 0; y < h; ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = map[row[x]];
    }
}

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

void check_engine_library()
{
    const QString version = QString::fromLatin1(tesseract::TessBaseAPI::Version());
    if (version.section(QLatin1Char('.'), 0, 0).toInt() < 5)
        throw OcrLibraryError(QStringLiteral("Tesseract %1 found, 5 or later needed").arg(version).toStdString());
}

QString system_tessdata_dir()
{
    const QString env = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!env.isEmpty())
        return env;
    const QStringList places = {
        QStringLiteral("/usr/share/tesseract-ocr/5/tessdata"),
        QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata"),
        QStringLiteral("/usr/share/tessdata"),
        QStringLiteral("/usr/local/share/tessdata"),
    };
    for (const QString& p : places) {
        if (QFileInfo(p).isDir())
            return p;
    }
    return places.first();
}

OcrEngineConfig default_engine_config()
{
    OcrEngineConfig c;
    c.rec_datapath = system_tessdata_dir();
    c.rec_languages = QStringLiteral("chi_sim+eng");
    c.cls_datapath = c.rec_datapath;
    c.cls_language = QStringLiteral("osd");
    return c;
}

OcrEngine::OcrEngine() = default;

OcrEngine::OcrEngine(const OcrEngineConfig& config)
    : config_(config)
{
    check_engine_library();
    limit_openmp_threads();

    std::lock_guard lock(init_mutex());
    rec_ = open_api(config_.rec_datapath, config_.rec_languages, tesseract::OEM_LSTM_ONLY);
    rec_->SetPageSegMode(static_cast<tesseract::PageSegMode>(config_.page_seg_mode));
    rec_->SetVariable("thresholding_method", QByteArray::number(config_.thresholding_method).constData());
    if (!config_.cls_language.isEmpty()) {
        // Orientation data only exists for the legacy classifier.
        cls_ = open_api(config_.cls_datapath, config_.cls_language, tesseract::OEM_TESSERACT_ONLY);
        cls_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        // A region holds a line or two; the library's default wants 50 characters.
        cls_->SetVariable("min_characters_to_try", QByteArray::number(config_.osd_min_characters).constData());
    }
}

OcrEngine::~OcrEngine()
{
    if (rec_)
        rec_->End();
    if (cls_)
        cls_->End();
}

QString OcrEngine::label() const
{
    QString text = QStringLiteral("Tesseract %1 LSTM (%2)")
                       .arg(QString::fromLatin1(tesseract::TessBaseAPI::Version()), config_.rec_languages);
    if (!config_.cls_language.isEmpty())
        text += QStringLiteral(" + %1").arg(config_.cls_language);
    return text;
}

OcrResult OcrEngine::run(const QString& image_path)
{
    QImage frame;
    try {
        frame = image_io::to_rgb(image_io::ImageFile(image_path).frame(0));
    } catch (const std::exception& e) {
        throw OcrError(e.what());
    }
    return run(frame);
}

namespace {

// Mean line confidence weighted by text length; 0 for nothing read.
double reading_confidence(const OcrResult& r)
{
    double sum = 0, chars = 0;
    for (const OcrBox& b : r.boxes) {
        sum += b.score * double(b.text.size());
        chars += double(b.text.size());
    }
    return chars > 0 ? sum / chars : 0.0;
}

QImage framed(const QImage& grey, int pad)
{
    QImage page(grey.width() + 2 * pad, grey.height() + 2 * pad, QImage::Format_Grayscale8);
    page.fill(255);
    QPainter p(&page);
    p.drawImage(pad, pad, grey);
    p.end();
    return page;
}

}  // namespace

double OcrEngine::median_line_height(const QImage& grey, int ppi)
{
    const QImage page = framed(grey, std::max(0, config_.pad_px));
    rec_->SetImage(page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    rec_->SetSourceResolution(ppi);
    QList<int> heights;
    std::unique_ptr<tesseract::PageIterator> it(rec_->AnalyseLayout());
    if (it) {
        do {
            int l = 0, t = 0, r = 0, b = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b) && b > t)
                heights.append(b - t);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    it.reset();
    rec_->Clear();
    if (heights.isEmpty())
        return 0;
    std::sort(heights.begin(), heights.end());
    return heights[heights.size() / 2];
}

OcrResult OcrEngine::read_page(const QImage& page, int ppi, bool turned, const QSize& input, double sx, double sy)
{
    OcrResult result;
    QElapsedTimer timer;
    timer.start();
    rec_->SetImage(page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    rec_->SetSourceResolution(ppi);
    delete rec_->AnalyseLayout();
    result.det_s = seconds(timer);

    timer.restart();
    if (rec_->Recognize(nullptr) != 0) {
        rec_->Clear();
        throw OcrError("recognition failed");
    }
    const int pad = std::max(0, config_.pad_px);
    // Boxes back into the input's pixels: undo the turn, the margin and the resampling.
    auto to_input = [&](int left, int top, int right, int bottom) {
        if (turned) {
            const int l = page.width() - right, r = page.width() - left;
            const int t = page.height() - bottom, b = page.height() - top;
            left = l, right = r, top = t, bottom = b;
        }
        auto fx = [&](int x) { return std::clamp((x - pad) * sx, 0.0, double(input.width())); };
        auto fy = [&](int y) { return std::clamp((y - pad) * sy, 0.0, double(input.height())); };
        return QList<QPointF>{QPointF(fx(left), fy(top)), QPointF(fx(right), fy(top)),
                              QPointF(fx(right), fy(bottom)), QPointF(fx(left), fy(bottom))};
    };

    std::unique_ptr<tesseract::ResultIterator> it(rec_->GetIterator());
    OcrBox line;
    QList<QStringList> line_words;
    bool open = false;
    auto close_line = [&] {
        if (open && !line.text.isEmpty() && line.score >= config_.min_line_score) {
            result.boxes.append(line);
            result.words.append(line_words);
        }
        open = false;
    };
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || !open) {
                close_line();
                int l = 0, t = 0, r = 0, b = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b);
                line = OcrBox{to_input(l, t, r, b), take_text(it->GetUTF8Text(tesseract::RIL_TEXTLINE)),
                              it->Confidence(tesseract::RIL_TEXTLINE) / 100.0};
                line_words.clear();
                open = true;
            }
            const QString word = take_text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!word.isEmpty())
                line_words.append({word, QString::number(it->Confidence(tesseract::RIL_WORD) / 100.0, 'f', 3)});
        } while (it->Next(tesseract::RIL_WORD));
    }
    close_line();
    it.reset();
    rec_->Clear();
    result.rec_s = seconds(timer);
    return result;
}

OcrResult OcrEngine::run(const QImage& rgb)
{
    if (!rec_)
        throw OcrError("engine not initialised");
    if (rgb.isNull() || rgb.width() <= 0 || rgb.height() <= 0)
        return {};
    limit_openmp_threads();

    // Grey, resampled, cleaned and framed in white: what the recogniser reads best.
    QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    if (config_.stretch_contrast)
        stretch(grey);
    const double nominal = config_.scale > 0 ? config_.scale : 1.0;
    const int ppi = std::max(1, int(std::lround(config_.source_dpi * nominal)));
    QElapsedTimer timer;
    timer.start();
    double scale = nominal;
    if (config_.target_line_px > 0) {
        if (const double line = median_line_height(grey, config_.source_dpi); line > 0)
            scale = std::clamp(config_.target_line_px / line, config_.min_scale, config_.max_scale);
    }
    const double sizing_s = seconds(timer);
    // The median runs where strokes are widest (before shrinking, after enlarging):
    // there it takes specks and leaves thin strokes of small text alone.
    if (config_.median_filter && scale < 1.0)
        grey = median3(grey);
    if (scale != 1.0) {
        const int w = std::max(1, int(std::lround(grey.width() * scale)));
        const int h = std::max(1, int(std::lround(grey.height() * scale)));
        grey = grey.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (config_.median_filter && scale >= 1.0)
        grey = median3(grey);
    const QImage page = framed(grey, std::max(0, config_.pad_px));
    const double sx = double(rgb.width()) / grey.width();
    const double sy = double(rgb.height()) / grey.height();

    // Orientation: only an upside-down verdict matters for region lines. On a line
    // or two the verdict is often wrong, so it only earns the turned image a
    // second reading, and the more confident reading is kept.
    timer.restart();
    bool maybe_turned = false;
    if (cls_) {
        cls_->SetImage(page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
        cls_->SetSourceResolution(ppi);
        int degrees = 0;
        float confidence = 0;
        // Fails on crops with too few characters: then the image stays as it is.
        maybe_turned = cls_->DetectOrientationScript(&degrees, &confidence, nullptr, nullptr) && degrees == 180
            && confidence >= config_.flip_min_confidence;
        cls_->Clear();
    }
    const double cls_s = seconds(timer);

    OcrResult result = read_page(page, ppi, false, rgb.size(), sx, sy);
    if (maybe_turned) {
        OcrResult turned = read_page(page.mirrored(true, true), ppi, true, rgb.size(), sx, sy);
        turned.det_s += result.det_s;
        turned.rec_s += result.rec_s;
        if (reading_confidence(turned) > reading_confidence(result)) {
            result = std::move(turned);
        } else {
            result.det_s = turned.det_s;
            result.rec_s = turned.rec_s;
        }
    }
    result.cls_s = cls_s;
    result.det_s += sizing_s;
    return result;
}
