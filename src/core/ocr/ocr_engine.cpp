#include "ocr/ocr_engine.h"

#include "document/image_io.h"
#include "naming/code_points.h"
#include "ocr/ink.h"
#include "ocr/line_punctuation.h"
#include "ocr/second_look.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "ocr/ov_runtime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// UTF-8 bytes of a Qt string for the runtime and the exceptions.
std::string to_std(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

std::mutex& core_mutex()
{
    static std::mutex m;
    return m;
}

QString& device_name()
{
    static QString device = QStringLiteral("CPU");
    return device;
}

// One runtime core for the process: it loads the device plugin and the model
// readers once. Never destroyed: unloading them at exit gains nothing, and their
// own process-wide caches would then show up as leaks of unknown code.
std::shared_ptr<ovrt::Core> shared_core()
{
    std::lock_guard lock(core_mutex());
    static std::shared_ptr<ovrt::Core>* core = nullptr;
    if (!core) {
        try {
            core = new std::shared_ptr<ovrt::Core>(std::make_shared<ovrt::Core>());
        } catch (const std::exception& e) {
            throw OcrLibraryError(std::string("OpenVINO cannot start: ") + e.what());
        }
    }
    return *core;
}

std::string device_std()
{
    std::lock_guard lock(core_mutex());
    return to_std(device_name());
}

QString runtime_version()
{
    return QString::fromStdString(ovrt::version());
}

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

void require_file(const QString& path, const char* what)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw OcrModelMissing(to_std(QStringLiteral("%1: %2").arg(QLatin1String(what), path)));
}

QString dictionary_for(const QString& rec_model, const QString& dictionary)
{
    if (!dictionary.isEmpty())
        return dictionary;
    const QFileInfo rec(rec_model);
    return rec.dir().filePath(rec.completeBaseName() + QStringLiteral(".txt"));
}

QStringList read_dictionary(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw OcrError(to_std(QStringLiteral("cannot read dictionary %1").arg(path)));
    QStringList chars;
    const QByteArray all = f.readAll();
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        chars.append(QString::fromUtf8(line));
    }
    // A final line break leaves an empty entry behind it.
    if (!chars.isEmpty() && chars.last().isEmpty() && all.endsWith('\n'))
        chars.removeLast();
    return chars;
}

// A static dimension of the model's first input, or `fallback` when dynamic.
int input_dim(const ovrt::CompiledModel& model, size_t index, int fallback)
{
    const ovrt::PartialShape shape = model.input_shape();
    if (shape.rank_known && shape.dims.size() > index && shape.dims[index] >= 0)
        return int(shape.dims[index]);
    return fallback;
}

// ---- red ink ----

// ---- geometry ----

struct Quad {
    std::array<QPointF, 4> p;  // top-left, top-right, bottom-right, bottom-left
};

double side(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The smallest upright rectangle holding the quadrilateral.
QRectF bounds(const Quad& q)
{
    double x0 = q.p[0].x(), x1 = x0, y0 = q.p[0].y(), y1 = y0;
    for (const QPointF& p : q.p) {
        x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// Only boxes that are clearly lines (twice as long as high) tell which way text runs.
bool is_clear_line(const Quad& q)
{
    const double w = side(q.p[0], q.p[1]), h = side(q.p[0], q.p[3]);
    return std::min(w, h) >= 6 && std::max(w, h) >= 2 * std::min(w, h);
}

double cross(const QPointF& o, const QPointF& a, const QPointF& b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

std::vector<QPointF> convex_hull(std::vector<QPointF> pts)
{
    std::sort(pts.begin(), pts.end(), [](const QPointF& a, const QPointF& b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() < 3)
        return pts;
    std::vector<QPointF> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0)
            --k;
        hull[k++] = pts[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

struct RotatedRect {
    QPointF centre;
    QPointF u;  // unit axis nearer to the horizontal, pointing right
    QPointF v;  // unit axis perpendicular to it, pointing down
    double half_u = 0, half_v = 0;

    Quad corners() const
    {
        const QPointF a = u * half_u, b = v * half_v;
        return Quad{{centre - a - b, centre + a - b, centre + a + b, centre - a + b}};
    }
};

// Smallest-area rectangle around a convex hull: one of its sides lies on a hull edge.
RotatedRect min_area_rect(const std::vector<QPointF>& hull)
{
    RotatedRect best;
    double best_area = -1;
    const size_t n = hull.size();
    auto consider = [&](QPointF u) {
        const double len = std::hypot(u.x(), u.y());
        if (len <= 0)
            return;
        u /= len;
        if (std::abs(u.x()) < std::abs(u.y()))
            u = QPointF(-u.y(), u.x());
        if (u.x() < 0)
            u = -u;
        const QPointF v(-u.y(), u.x());
        double lo_u = 1e300, hi_u = -1e300, lo_v = 1e300, hi_v = -1e300;
        for (const QPointF& p : hull) {
            const double a = p.x() * u.x() + p.y() * u.y();
            const double b = p.x() * v.x() + p.y() * v.y();
            lo_u = std::min(lo_u, a), hi_u = std::max(hi_u, a);
            lo_v = std::min(lo_v, b), hi_v = std::max(hi_v, b);
        }
        const double area = (hi_u - lo_u) * (hi_v - lo_v);
        if (best_area < 0 || area < best_area) {
            best_area = area;
            best.u = u;
            best.v = v;
            best.half_u = (hi_u - lo_u) / 2;
            best.half_v = (hi_v - lo_v) / 2;
            const double cu = (hi_u + lo_u) / 2, cv = (hi_v + lo_v) / 2;
            best.centre = u * cu + v * cv;
        }
    };
    consider(QPointF(1, 0));
    for (size_t i = 0; n >= 2 && i < n; ++i)
        consider(hull[(i + 1) % n] - hull[i]);
    return best;
}

bool inside(const Quad& q, const QPointF& pt)
{
    for (int i = 0; i < 4; ++i) {
        if (cross(q.p[size_t(i)], q.p[size_t((i + 1) % 4)], pt) < 0)
            return false;
    }
    return true;
}

// ---- image sampling ----

// Bilinear sample of an RGB888 image with the border repeated.
inline void sample(const QImage& img, double x, double y, uchar* out)
{
    const int w = img.width(), h = img.height();
    x = std::clamp(x, 0.0, double(w - 1));
    y = std::clamp(y, 0.0, double(h - 1));
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0, fy = y - y0;
    const uchar* r0 = img.constScanLine(y0);
    const uchar* r1 = img.constScanLine(y1);
    for (int c = 0; c < 3; ++c) {
        const double top = r0[3 * x0 + c] * (1 - fx) + r0[3 * x1 + c] * fx;
        const double bottom = r1[3 * x0 + c] * (1 - fx) + r1[3 * x1 + c] * fx;
        out[c] = uchar(std::lround(top * (1 - fy) + bottom * fy));
    }
}

// An RGB888 image at `w` x `h`. Large reductions first average whole blocks of
// pixels in place of the library's scaler, which would widen a sheet-sized crop to
// 32 bits per pixel first.
QImage shrink(const QImage& img, int w, int h)
{
    const int f = std::min(img.width() / std::max(1, w), img.height() / std::max(1, h));
    if (f < 2)
        return img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int bw = img.width() / f, bh = img.height() / f;
    QImage blocks(bw, bh, QImage::Format_RGB888);
    std::vector<unsigned> acc(size_t(bw) * 3);
    const unsigned n = unsigned(f) * unsigned(f);
    for (int by = 0; by < bh; ++by) {
        std::fill(acc.begin(), acc.end(), 0u);
        for (int y = by * f; y < (by + 1) * f; ++y) {
            const uchar* row = img.constScanLine(y);
            for (int bx = 0; bx < bw; ++bx) {
                const uchar* px = row + 3 * bx * f;
                for (int k = 0; k < f; ++k, px += 3) {
                    acc[size_t(3 * bx)] += px[0];
                    acc[size_t(3 * bx + 1)] += px[1];
                    acc[size_t(3 * bx + 2)] += px[2];
                }
            }
        }
        uchar* out = blocks.scanLine(by);
        for (size_t i = 0; i < acc.size(); ++i)
            out[i] = uchar((acc[i] + n / 2) / n);
    }
    return blocks.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The quadrilateral's content as an upright image of its own size.
QImage crop_quad(const QImage& img, const Quad& q)
{
    const int w = std::max(1, int(std::lround(std::max(side(q.p[0], q.p[1]), side(q.p[3], q.p[2])))));
    const int h = std::max(1, int(std::lround(std::max(side(q.p[0], q.p[3]), side(q.p[1], q.p[2])))));
    QImage out(w, h, QImage::Format_RGB888);
    const QPointF du = (q.p[1] - q.p[0]) / w, dv = (q.p[3] - q.p[0]) / h;
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const QPointF s = q.p[0] + du * (x + 0.5) + dv * (y + 0.5) - QPointF(0.5, 0.5);
            sample(img, s.x(), s.y(), row + 3 * x);
        }
    }
    return out;
}

// Planar BGR floats (the channel order the models were trained with) of an RGB888
// image, (v / 255 - mean) / std per channel, into `dst` with row length `stride`.
void to_planar(const QImage& img, float* dst, int plane_h, int stride, const std::array<float, 3>& mean,
               const std::array<float, 3>& std)
{
    const size_t plane = size_t(plane_h) * size_t(stride);
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                const float v = row[3 * x + (2 - c)] / 255.0f;
                dst[size_t(c) * plane + size_t(y) * size_t(stride) + size_t(x)] = (v - mean[size_t(c)]) / std[size_t(c)];
            }
        }
    }
}

const std::array<float, 3> DET_MEAN{0.485f, 0.456f, 0.406f};
const std::array<float, 3> DET_STD{0.229f, 0.224f, 0.225f};
const std::array<float, 3> HALF{0.5f, 0.5f, 0.5f};

struct Line {
    Quad quad;      // input pixels
    QImage crop;    // upright content
    bool turned = false;
    bool vertical = false;  // a tall box, read turned a quarter
    bool upright = false;   // the direction classifier leans to upright
    QString text;           // as read
    double score = 0;
    double agreed_score = 0;  // see OcrBox
};

// One recognition model with its character list.
struct Reader {
    ovrt::CompiledModel model;
    ovrt::InferRequest request;
    int height = 48;
    QStringList dictionary;
};

}  // namespace

struct OcrEngine::Models {
    std::shared_ptr<ovrt::Core> core;
    ovrt::CompiledModel det, cls;
    ovrt::InferRequest det_req, cls_req;
    bool has_cls = false;
    int cls_h = 48, cls_w = 192;
    Reader rec;
    std::optional<Reader> rec2;
};

void check_engine_library()
{
    const std::shared_ptr<ovrt::Core> core = shared_core();
    const std::string device = device_std();
    std::vector<std::string> devices;
    try {
        devices = core->available_devices();
    } catch (const std::exception& e) {
        throw OcrLibraryError(std::string("OpenVINO has no usable device: ") + e.what());
    }
    if (std::find(devices.begin(), devices.end(), device) == devices.end())
        throw OcrLibraryError(to_std(QStringLiteral("OpenVINO %1: device %2 not available")
                                         .arg(runtime_version(), QString::fromStdString(device))));
}

void set_engine_device(const QString& device)
{
    std::lock_guard lock(core_mutex());
    device_name() = device;
}

OcrEngineConfig default_engine_config(const QString& models_dir)
{
    const QDir dir(models_dir);
    OcrEngineConfig c;
    c.det_model = dir.filePath(QStringLiteral("ppocrv5_mobile_det_infer.onnx"));
    c.rec_model = dir.filePath(QStringLiteral("ppocrv5_mobile_rec_infer.onnx"));
    c.rec2_model = dir.filePath(QStringLiteral("ppocrv4_rec_second.onnx"));
    c.cls_model = dir.filePath(QStringLiteral("ppocr_mobile_cls_infer.onnx"));
    return c;
}

OcrEngine::OcrEngine() = default;

OcrEngine::OcrEngine(const OcrEngineConfig& config)
    : config_(config)
{
    check_engine_library();
    require_file(config_.det_model, "det");
    require_file(config_.rec_model, "rec");
    const QString dict_path = dictionary_for(config_.rec_model, config_.rec_dictionary);
    require_file(dict_path, "dictionary");
    if (!config_.cls_model.isEmpty())
        require_file(config_.cls_model, "cls");
    if (!config_.rec2_model.isEmpty()) {
        require_file(config_.rec2_model, "rec2");
        require_file(dictionary_for(config_.rec2_model, {}), "dictionary");
    }

    auto m = std::make_unique<Models>();
    m->core = shared_core();
    const std::string device = device_std();
    ovrt::Properties options{{"PERFORMANCE_HINT", "LATENCY"}, {"INFERENCE_PRECISION_HINT", "f32"}};
    if (config_.threads > 0) {
        options.emplace_back("INFERENCE_NUM_THREADS", std::to_string(config_.threads));
        // Engines that share the cores each get a few threads; pinned, the runtime puts
        // them all on the same cores and the workers take turns.
        options.emplace_back("ENABLE_CPU_PINNING", "NO");
    }
    // Kernels compiled for input shapes seen before: the default keeps thousands, and
    // crops of every size make memory grow with the number of files read.
    options.emplace_back("CPU_RUNTIME_CACHE_CAPACITY", "64");
    if (!config_.compiled_cache_dir.isEmpty())
        options.emplace_back("CACHE_DIR", ovrt::runtime_path(config_.compiled_cache_dir));
    try {
        // From the files: with the cache folder the compiled models load without the
        // graphs being read (a third of the set-up), and side by side.
        const auto compile = [&](const QString& path) {
            return std::async(std::launch::async, [&m, &device, &options, path] {
                return m->core->compile_model_file(path, device, options);
            });
        };
        auto det = compile(config_.det_model);
        auto rec = compile(config_.rec_model);
        std::optional<std::future<ovrt::CompiledModel>> rec2, cls;
        if (!config_.rec2_model.isEmpty())
            rec2 = compile(config_.rec2_model);
        if (!config_.cls_model.isEmpty())
            cls = compile(config_.cls_model);
        const auto reader = [&](std::future<ovrt::CompiledModel>& compiled, const QString& dictionary) {
            Reader r;
            r.dictionary = read_dictionary(dictionary);
            r.model = compiled.get();
            r.height = input_dim(r.model, 2, 48);
            const ovrt::PartialShape out = r.model.output_shape();
            if (out.rank_known && !out.dims.empty() && out.dims.back() >= 0) {
                const qsizetype classes = qsizetype(out.dims.back());
                // Blank first, the dictionary, the space last.
                if (classes != r.dictionary.size() + 2)
                    throw OcrError(to_std(QStringLiteral("dictionary %1 has %2 characters, the recognition model reads %3")
                                              .arg(dictionary)
                                              .arg(r.dictionary.size())
                                              .arg(classes - 2)));
            }
            r.request = r.model.create_infer_request();
            return r;
        };
        m->det = det.get();
        m->rec = reader(rec, dict_path);
        if (rec2)
            m->rec2 = reader(*rec2, dictionary_for(config_.rec2_model, {}));
        if (cls) {
            m->cls = cls->get();
            m->cls_h = input_dim(m->cls, 2, 48);
            m->cls_w = input_dim(m->cls, 3, 192);
            m->cls_req = m->cls.create_infer_request();
            m->has_cls = true;
        }
        m->det_req = m->det.create_infer_request();
    } catch (const OcrError&) {
        throw;
    } catch (const std::exception& e) {
        throw OcrError(e.what());
    }
    models_ = std::move(m);
}

OcrEngine::~OcrEngine() = default;

QString OcrEngine::label() const
{
    QStringList parts{QFileInfo(config_.det_model).fileName(), QFileInfo(config_.rec_model).fileName()};
    if (!config_.rec2_model.isEmpty())
        parts.append(QFileInfo(config_.rec2_model).fileName());
    if (!config_.cls_model.isEmpty())
        parts.append(QFileInfo(config_.cls_model).fileName());
    return QStringLiteral("PP-OCR / OpenVINO %1 (%2)").arg(runtime_version(), parts.join(QStringLiteral(", ")));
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

// Text lines of the probability map as quadrilaterals in input pixels. The map
// covers the input framed by `pad` pixels and stretched by `sx`, `sy`.
std::vector<Quad> db_boxes(const float* prob, int mw, int mh, double sx, double sy, double pad, const QSize& input,
                           const OcrEngineConfig& c)
{
    std::vector<Quad> boxes;
    std::vector<int> label(size_t(mw) * size_t(mh), 0);
    std::vector<int> stack;
    std::vector<std::pair<int, int>> extent(static_cast<size_t>(mh));  // per row: leftmost, rightmost pixel
    constexpr int MAX_CANDIDATES = 1000;
    int components = 0;
    for (int y0 = 0; y0 < mh; ++y0) {
        for (int x0 = 0; x0 < mw; ++x0) {
            const size_t i0 = size_t(y0) * size_t(mw) + size_t(x0);
            if (label[i0] || prob[i0] <= c.det_threshold)
                continue;
            if (++components > MAX_CANDIDATES)
                return boxes;
            // Flood fill of one 8-connected kernel, recording each row's extent.
            int top = y0, bottom = y0;
            std::fill(extent.begin(), extent.end(), std::make_pair(mw, -1));
            label[i0] = components;
            stack.assign(1, int(i0));
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int x = i % mw, y = i / mw;
                auto& e = extent[size_t(y)];
                e.first = std::min(e.first, x), e.second = std::max(e.second, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                for (int dy = -1; dy <= 1; ++dy) {
                    const int ny = y + dy;
                    if (ny < 0 || ny >= mh)
                        continue;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        if (nx < 0 || nx >= mw || (dx == 0 && dy == 0))
                            continue;
                        const size_t j = size_t(ny) * size_t(mw) + size_t(nx);
                        if (!label[j] && prob[j] > c.det_threshold) {
                            label[j] = components;
                            stack.push_back(int(j));
                        }
                    }
                }
            }
            std::vector<QPointF> pts;
            for (int y = top; y <= bottom; ++y) {
                const auto& e = extent[size_t(y)];
                if (e.second < 0)
                    continue;
                pts.emplace_back(e.first + 0.5, y + 0.5);
                pts.emplace_back(e.second + 0.5, y + 0.5);
            }
            const std::vector<QPointF> hull = convex_hull(pts);
            RotatedRect rect = min_area_rect(hull);
            if (2 * std::min(rect.half_u, rect.half_v) < c.det_min_size)
                continue;

            // Mean probability inside the kernel's rectangle.
            const Quad kq = rect.corners();
            double lo_x = mw, hi_x = 0, lo_y = mh, hi_y = 0;
            for (const QPointF& p : kq.p) {
                lo_x = std::min(lo_x, p.x()), hi_x = std::max(hi_x, p.x());
                lo_y = std::min(lo_y, p.y()), hi_y = std::max(hi_y, p.y());
            }
            double sum = 0;
            int count = 0;
            for (int y = std::max(0, int(lo_y)); y <= std::min(mh - 1, int(hi_y)); ++y) {
                for (int x = std::max(0, int(lo_x)); x <= std::min(mw - 1, int(hi_x)); ++x) {
                    if (inside(kq, QPointF(x + 0.5, y + 0.5))) {
                        sum += prob[size_t(y) * size_t(mw) + size_t(x)];
                        ++count;
                    }
                }
            }
            if (count == 0 || sum / count < c.det_box_threshold)
                continue;

            // The kernel is the shrunk text: grow it back by area x ratio / perimeter.
            const double w = 2 * rect.half_u, h = 2 * rect.half_v;
            const double d = w * h * c.det_unclip_ratio / (2 * (w + h));
            rect.half_u += d;
            rect.half_v += d;
            if (2 * std::min(rect.half_u, rect.half_v) < c.det_min_size + 2)
                continue;

            Quad q = rect.corners();
            for (QPointF& p : q.p) {
                p.setX(std::clamp(p.x() / sx - pad, 0.0, double(input.width())));
                p.setY(std::clamp(p.y() / sy - pad, 0.0, double(input.height())));
            }
            boxes.push_back(q);
        }
    }
    return boxes;
}

// Text lines lower than this (input pixels) are detected again on the input enlarged
// to bring them to DET_TEXT_PX, by at most DET_RETRY_SCALE (also the enlargement when
// nothing was found).
constexpr double DET_SMALL_TEXT_PX = 24;
constexpr double DET_TEXT_PX = 36;
constexpr double DET_RETRY_SCALE = 2.5;

// The detection model does not take a lone thin horizontal stroke for text: 一 or 二
// at the start of a line ("一层平面图") is left outside the line's box, and the line is
// read without it. Ink just before a nearly level box, on the box's own band, no taller
// than a glyph and not running on (a rule, a cell's label), is taken into the box.
void take_in_strokes_before(std::vector<Quad>& quads, const QImage& rgb)
{
    const int w = rgb.width(), h = rgb.height();
    auto grey = [&](int x, int y) {
        const uchar* p = rgb.constScanLine(y) + 3 * x;
        return (p[0] + p[1] + p[2]) / 3;
    };
    for (Quad& q : quads) {
        const QRectF box = bounds(q);
        const double x0 = box.left(), x1 = box.right(), y0 = box.top(), y1 = box.bottom();
        const double lh = box.height();
        const double skew = std::abs(q.p[1].y() - q.p[0].y()) / std::max(1.0, q.p[1].x() - q.p[0].x());
        if (lh < 8 || x1 - x0 < lh || skew > 0.08 || x0 < 2)
            continue;
        const int top = std::clamp(int(y0 + 0.1 * lh), 0, h - 1), bottom = std::clamp(int(y1 - 0.1 * lh), 0, h - 1);
        // Ink and paper of the line itself decide what is ink beside it.
        std::vector<int> values;
        for (int y = top; y <= bottom; ++y)
            for (int x = int(x0); x < std::min(w, int(x1)); x += 2)
                values.push_back(grey(x, y));
        if (values.size() < 16)
            continue;
        std::sort(values.begin(), values.end());
        const int ink = values[values.size() / 50], paper = values[values.size() * 9 / 10];
        if (paper - ink < 60)
            continue;
        // Thin strokes scan faint: a sixth of the line's contrast below its paper is ink.
        const int threshold = paper - std::max(18, (paper - ink) / 6);
        // The look stops short of another box on the band: its glyphs are its own.
        int reach = int(1.3 * lh);
        for (const Quad& other : quads) {
            const QRectF o = bounds(other);
            if (&other != &q && o.left() < x0 && std::min(o.bottom(), y1) - std::max(o.top(), y0) > 0.3 * lh)
                reach = std::min(reach, int(x0 - o.right()) - 1);
        }
        if (reach < 2)
            continue;
        std::vector<bool> inked(size_t(reach) + 1, false);  // columns before the box, nearest first
        for (int d = 1; d <= reach && int(x0) - d >= 0; ++d) {
            const int x = int(x0) - d;
            for (int y = top; y <= bottom; ++y) {
                if (grey(x, y) < threshold) {
                    inked[size_t(d)] = true;
                    break;
                }
            }
        }
        // The glyph: ink starting close to the box, up to the next wide gap of paper.
        int first_ink = -1, last_ink = -1, run = 0, longest = 0;
        for (int d = 1; d <= reach; ++d) {
            if (inked[size_t(d)]) {
                if (first_ink < 0)
                    first_ink = d;
                last_ink = d;
                longest = std::max(longest, ++run);
            } else {
                run = 0;
                if (first_ink < 0 ? d > 0.6 * lh : d - last_ink > 0.4 * lh)
                    break;
            }
        }
        // Specks are short; a stroke of a glyph is a fifth of the line's height long or more.
        // Ink that goes on to the end of the look (or the picture's edge) is a rule or a label.
        if (first_ink < 0 || longest < 0.2 * lh || last_ink == reach || int(x0) - last_ink == 0)
            continue;
        const double grow = std::min(x0, last_ink + 0.1 * lh);
        q.p[0].rx() -= grow;
        q.p[3].rx() -= grow;
    }
}

// Line boxes of `rgb` (RGB888), detected on it framed in white and enlarged by `up` (never
// past the configured limit), as quadrilaterals in its pixels.
std::vector<Quad> detect_quads(
    ovrt::InferRequest& det_req, const OcrEngineConfig& c, const QImage& rgb, bool colour, double up)
{
    const double pad = std::max(0, c.det_pad_px);
    const double fw = rgb.width() + 2 * pad, fh = rgb.height() + 2 * pad;
    const double limit = std::max(32, c.det_max_side);
    const double r = std::min(up, limit / std::max(fw, fh));
    const int mw = std::max(32, int(std::lround(fw * r / 32)) * 32);
    const int mh = std::max(32, int(std::lround(fh * r / 32)) * 32);
    const double sx = mw / fw, sy = mh / fh;
    QImage canvas(mw, mh, QImage::Format_RGB888);
    canvas.fill(Qt::white);
    {
        const int cw = std::max(1, int(std::lround(rgb.width() * sx)));
        const int ch = std::max(1, int(std::lround(rgb.height() * sy)));
        QImage content = shrink(rgb, cw, ch);
        if (colour)
            content = without_red_ink(content);
        const int ox = int(std::lround(pad * sx)), oy = int(std::lround(pad * sy));
        for (int y = 0; y < ch && oy + y < mh; ++y) {
            const int n = std::min(cw, mw - ox);
            if (n > 0)
                std::copy_n(content.constScanLine(y), 3 * n, canvas.scanLine(oy + y) + 3 * ox);
        }
    }
    ovrt::Tensor det_in(ovrt::Shape{1, 3, size_t(mh), size_t(mw)});
    to_planar(canvas, det_in.data<float>(), mh, mw, DET_MEAN, DET_STD);
    det_req.set_input_tensor(det_in);
    det_req.infer();
    ovrt::Tensor prob = det_req.get_output_tensor();
    const ovrt::Shape ps = prob.get_shape();
    if (ps.size() != 4 || int(ps[2]) != mh || int(ps[3]) != mw)
        throw OcrError("detection model gave a map of an unexpected shape");
    return db_boxes(static_cast<const float*>(prob.data()), mw, mh, sx, sy, pad, rgb.size(), c);
}

double median_height(const std::vector<Quad>& quads)
{
    if (quads.empty())
        return 0;
    std::vector<double> h;
    for (const Quad& q : quads)
        h.push_back(std::min(side(q.p[0], q.p[3]), side(q.p[0], q.p[1])));
    std::nth_element(h.begin(), h.begin() + qsizetype(h.size() / 2), h.end());
    return h[h.size() / 2];
}

// Reading order: lines top to bottom, boxes of one line left to right. Boxes whose
// vertical centres are within half a box height of each other share a line.
void reading_order(std::vector<Line>& lines, bool upside_down)
{
    auto centre = [&](const Line& l) {
        QPointF s(0, 0);
        for (const QPointF& p : l.quad.p)
            s += p;
        s /= 4;
        return upside_down ? -s : s;
    };
    auto height = [](const Line& l) { return side(l.quad.p[0], l.quad.p[3]); };
    std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) { return centre(a).y() < centre(b).y(); });
    size_t i = 0;
    while (i < lines.size()) {
        size_t j = i + 1;
        while (j < lines.size()
               && centre(lines[j]).y() - centre(lines[i]).y() < 0.5 * std::min(height(lines[i]), height(lines[j])))
            ++j;
        std::stable_sort(lines.begin() + qsizetype(i), lines.begin() + qsizetype(j),
                         [&](const Line& a, const Line& b) { return centre(a).x() < centre(b).x(); });
        i = j;
    }
}

// One character as the recogniser gave it, with the steps it spans.
struct ReadChar {
    QString text;
    int first_step = 0;
    int last_step = 0;
};

// The recogniser hardly ever gives the blank after an abbreviation's point ("Rev. F"
// comes out "Rev.F"). Such a blank is put back where the page shows one: after ".",
// ",", ";" or ":" that follows a letter and precedes a letter or digit, when the
// paper between the two characters is wider than this share of the line's ink
// height. Gaps around a point between digits ("2.1", "1:200") are never read as
// blanks: those can be as wide.
constexpr double POINT_BLANK_SHARE = 0.35;

bool is_ascii_letter_text(const QString& s)
{
    return s.size() == 1 && is_ascii_letter(s[0].unicode());
}

// Whether a blank is to be looked for before `read[i]`: a point between a word and a
// letter or digit.
bool after_abbreviation_point(const std::vector<ReadChar>& read, size_t i)
{
    if (i < 2)
        return false;
    const QString& point = read[i - 1].text;
    const QString& next = read[i].text;
    return point.size() == 1 && QStringLiteral(".,;:").contains(point[0]) && is_ascii_letter_text(read[i - 2].text)
        && next.size() == 1 && (is_ascii_letter(next[0].unicode()) || is_ascii_digit(next[0].unicode()));
}

// Ink columns and ink height of a line as read (grey below the middle of its range);
// no ink when the line is flat.
struct LineInk {
    std::vector<bool> column;
    double height = 0;
};

LineInk line_ink(const QImage& line)
{
    int lo = 255, hi = 0;
    for (int y = 0; y < line.height(); ++y) {
        const uchar* row = line.constScanLine(y);
        for (int x = 0; x < line.width(); ++x) {
            const int g = (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3;
            lo = std::min(lo, g), hi = std::max(hi, g);
        }
    }
    LineInk ink{std::vector<bool>(size_t(std::max(0, line.width())), false), 0};
    if (hi - lo <= 40)
        return ink;
    const int middle = (lo + hi) / 2;
    int top = -1, bottom = -1;
    for (int y = 0; y < line.height(); ++y) {
        const uchar* row = line.constScanLine(y);
        for (int x = 0; x < line.width(); ++x) {
            if ((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3 < middle) {
                ink.column[size_t(x)] = true;
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    ink.height = top < 0 ? 0 : bottom - top + 1;
    return ink;
}

QString line_text(const std::vector<ReadChar>& read, const QImage& line, double step_px)
{
    // The line's ink is measured only for a line that has such a point.
    std::optional<LineInk> ink;
    auto centre = [&](const ReadChar& c) { return (c.first_step + c.last_step + 1) / 2.0 * step_px; };
    QString text;
    for (size_t i = 0; i < read.size(); ++i) {
        const ReadChar& c = read[i];
        if (after_abbreviation_point(read, i) && !text.endsWith(QLatin1Char(' '))) {
            if (!ink)
                ink = line_ink(line);
            if (ink->height > 0) {
                const int from = std::max(0, int(centre(read[i - 1])));
                const int to = std::min(line.width(), int(centre(c)));
                int run = 0, widest = 0;
                for (int x = from; x < to; ++x) {
                    run = ink->column[size_t(x)] ? 0 : run + 1;
                    widest = std::max(widest, run);
                }
                if (widest >= POINT_BLANK_SHARE * ink->height)
                    text += QLatin1Char(' ');
            }
        }
        text += c.text;
    }
    return text;
}

// `img` resized to `h` rows keeping its aspect, at most `max_w` wide.
QImage to_height(const QImage& img, int h, int max_w)
{
    const double ratio = double(img.width()) / std::max(1, img.height());
    const int w = std::clamp(int(std::ceil(h * ratio)), 1, max_w);
    return shrink(img, w, h);
}

// The direction classifier's (upright, upside down) probabilities for each crop, read in
// batches; empty when the model does not give two classes.
std::vector<std::pair<float, float>> direction_scores(
    ovrt::InferRequest& request, int h, int w, int batch, const std::vector<const QImage*>& crops)
{
    std::vector<std::pair<float, float>> scores;
    const size_t step = size_t(std::max(1, batch));
    for (size_t b0 = 0; b0 < crops.size(); b0 += step) {
        const size_t n = std::min(crops.size() - b0, step);
        ovrt::Tensor t(ovrt::Shape{n, 3, size_t(h), size_t(w)});
        std::fill_n(t.data<float>(), t.get_size(), 0.0f);
        const size_t one = size_t(3) * size_t(h) * size_t(w);
        for (size_t k = 0; k < n; ++k)
            to_planar(to_height(*crops[b0 + k], h, w), t.data<float>() + k * one, h, w, HALF, HALF);
        request.set_input_tensor(t);
        request.infer();
        ovrt::Tensor out = request.get_output_tensor();
        const float* p = static_cast<const float*>(out.data());
        const size_t classes = out.get_shape().back();
        if (classes < 2)
            return {};
        for (size_t k = 0; k < n; ++k)
            scores.emplace_back(p[k * classes], p[k * classes + 1]);
    }
    return scores;
}

}  // namespace

namespace {

// Reads the lines `order` names (in batches of similar widths) with `reader` into
// `texts` and `scores` at their indices.
void read_lines_with(Reader& reader, const OcrEngineConfig& c, const std::vector<Line>& lines,
                     const std::vector<size_t>& order, std::vector<QString>& texts, std::vector<double>& scores)
{
    const int max_w = reader.height * std::max(1, c.rec_max_ratio);
    const int batch = std::max(1, c.rec_batch);
    const qsizetype classes_expected = reader.dictionary.size() + 2;
    for (size_t b0 = 0; b0 < order.size(); b0 += size_t(batch)) {
        const size_t n = std::min(order.size() - b0, size_t(batch));
        std::vector<QImage> imgs;
        int width = 0;
        for (size_t k = 0; k < n; ++k) {
            imgs.push_back(to_height(lines[order[b0 + k]].crop, reader.height, max_w));
            width = std::max(width, imgs.back().width());
        }
        // The batch's own width: rounding it up (to fewer shapes for the runtime's
        // kernel cache, which is capped instead) pads lines with grey and cost 2.6
        // points of exact reads on the accuracy corpus.
        ovrt::Tensor t(ovrt::Shape{n, 3, size_t(reader.height), size_t(width)});
        std::fill_n(t.data<float>(), t.get_size(), 0.0f);
        const size_t one = size_t(3) * size_t(reader.height) * size_t(width);
        for (size_t k = 0; k < n; ++k)
            to_planar(imgs[k], t.data<float>() + k * one, reader.height, width, HALF, HALF);
        reader.request.set_input_tensor(t);
        reader.request.infer();
        ovrt::Tensor out = reader.request.get_output_tensor();
        const ovrt::Shape os = out.get_shape();
        if (os.size() != 3 || os[0] != n || qsizetype(os[2]) != classes_expected)
            throw OcrError("recognition model gave an output of an unexpected shape");
        const size_t steps = os[1], classes = os[2];
        const float* p = static_cast<const float*>(out.data());
        for (size_t k = 0; k < n; ++k) {
            // Greedy CTC: the best class per step, repeats merged, blanks dropped.
            std::vector<ReadChar> read;
            double sum = 0;
            size_t prev = 0;
            for (size_t s = 0; s < steps; ++s) {
                const float* row = p + (k * steps + s) * classes;
                const size_t best = size_t(std::max_element(row, row + classes) - row);
                if (best != 0 && best != prev) {
                    read.push_back(ReadChar{best == classes - 1 ? QStringLiteral(" ")
                                                                : reader.dictionary[qsizetype(best - 1)],
                                            int(s), int(s)});
                    sum += row[best];
                } else if (best != 0) {
                    read.back().last_step = int(s);
                }
                prev = best;
            }
            const double step_px = double(width) / double(steps);
            texts[order[b0 + k]] = punctuation_by_context(line_text(read, imgs[k], step_px).trimmed());
            scores[order[b0 + k]] = read.empty() ? 0.0 : sum / double(read.size());
        }
    }
}

// The text lines of `rgb`, each with its crop as it will be read (red ink taken out, a tall
// box turned a quarter).
std::vector<Line> find_lines(ovrt::InferRequest& det_req, const OcrEngineConfig& c, const QImage& rgb, bool colour)
{
    const double pad = std::max(0, c.det_pad_px);
    const double fw = rgb.width() + 2 * pad, fh = rgb.height() + 2 * pad;
    const double limit = std::max(32, c.det_max_side);
    // Line boxes of the input, detected on it enlarged by `up` (never past the limit).
    auto detect = [&](double up) { return detect_quads(det_req, c, rgb, colour, up); };
    std::vector<Quad> quads = detect(1.0);
    // Small text (a 150 dpi scan read at its own pixels) is found badly or not at all:
    // it is looked for again enlarged, smoothly, to a height the detector knows.
    const double height = median_height(quads);
    const double up = quads.empty() ? DET_RETRY_SCALE : std::min(DET_RETRY_SCALE, DET_TEXT_PX / height);
    if ((quads.empty() || height < DET_SMALL_TEXT_PX) && up > 1.2 && std::max(fw, fh) < limit) {
        std::vector<Quad> again = detect(up);
        if (again.size() >= quads.size())
            quads = std::move(again);
    }
    take_in_strokes_before(quads, colour ? without_red_ink(rgb) : rgb);
    std::vector<Line> lines;
    for (const Quad& q : quads) {
        Line l;
        l.quad = q;
        l.crop = crop_quad(rgb, q);
        if (colour)
            l.crop = without_red_ink(l.crop);
        // Tall narrow boxes are vertical text: read them turned a quarter.
        if (l.crop.height() >= 1.5 * l.crop.width()) {
            l.crop = image_io::rotate_clockwise(l.crop, 270);
            l.vertical = true;
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

// Marks which way the direction classifier leans for each line and turns the crops of the
// lines it is sure are upside down. Returns how many were turned.
int turn_upside_down_lines(ovrt::InferRequest& cls_req, int cls_h, int cls_w, const OcrEngineConfig& c,
                           std::vector<Line>& lines)
{
    std::vector<const QImage*> crops;
    for (const Line& l : lines)
        crops.push_back(&l.crop);
    const auto scores = direction_scores(cls_req, cls_h, cls_w, c.rec_batch, crops);
    int turned = 0;
    for (size_t i = 0; i < scores.size(); ++i) {
        const auto [up, down] = scores[i];
        Line& l = lines[i];
        l.upright = up >= down;
        if (down > up && down >= c.cls_threshold) {
            l.crop = l.crop.mirrored(true, true);
            l.turned = true;
            ++turned;
        }
    }
    return turned;
}

// Reads every line with `rec`, in batches of similar widths; the lines it is unsure of are
// read again by `rec2` when there is one, and the surer read stays.
void read_lines(Reader& rec, std::optional<Reader>& rec2, const OcrEngineConfig& c, const std::vector<Line>& lines,
                std::vector<QString>& texts, std::vector<double>& scores, std::vector<double>& agreed)
{
    std::vector<size_t> by_width(lines.size());
    std::iota(by_width.begin(), by_width.end(), size_t(0));
    auto ratio = [&](size_t i) { return double(lines[i].crop.width()) / std::max(1, lines[i].crop.height()); };
    std::stable_sort(by_width.begin(), by_width.end(), [&](size_t a, size_t b) { return ratio(a) < ratio(b); });
    texts.assign(lines.size(), QString());
    scores.assign(lines.size(), 0.0);
    agreed.assign(lines.size(), 0.0);
    read_lines_with(rec, c, lines, by_width, texts, scores);
    if (!rec2)
        return;
    std::vector<size_t> doubtful;
    for (size_t i : by_width) {
        if (scores[i] < c.rec2_below)
            doubtful.push_back(i);
    }
    std::vector<QString> texts2(lines.size());
    std::vector<double> scores2(lines.size(), 0.0);
    read_lines_with(*rec2, c, lines, doubtful, texts2, scores2);
    for (size_t i : doubtful) {
        if (texts2[i] == texts[i] && !texts[i].isEmpty())
            agreed[i] = 1.0 - (1.0 - scores[i]) * (1.0 - scores2[i]);
        if (scores2[i] > scores[i]) {
            texts[i] = texts2[i];
            scores[i] = scores2[i];
        }
    }
}

// The direction classifier now and then takes a clean line for upside down (a serif code
// on a bilevel scan: "JG-140", turned, reads "01-5"). A turned line is read the other way
// up too, and the surer read says which way up it is.
void check_turned_lines(Reader& rec, const OcrEngineConfig& c, std::vector<Line>& lines, std::vector<QString>& texts,
                        std::vector<double>& scores, std::vector<double>& agreed)
{
    std::vector<size_t> turned;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].turned)
            turned.push_back(i);
    if (turned.empty())
        return;
    std::vector<Line> back = lines;
    for (size_t i : turned)
        back[i].crop = lines[i].crop.mirrored(true, true);
    std::vector<QString> texts2(lines.size());
    std::vector<double> scores2(lines.size(), 0.0);
    read_lines_with(rec, c, back, turned, texts2, scores2);
    for (size_t i : turned) {
        if (scores2[i] > scores[i]) {
            texts[i] = texts2[i];
            scores[i] = scores2[i];
            agreed[i] = 0;
            lines[i].crop = back[i].crop;
            lines[i].turned = false;
        }
    }
}

}  // namespace

OcrResult OcrEngine::run(const QImage& input)
{
    if (!models_)
        throw OcrError("engine not initialised");
    if (input.isNull() || input.width() <= 0 || input.height() <= 0)
        return {};
    try {
        const bool colour = config_.remove_red_ink && is_colour(input);
        OcrResult result = read_once(input, colour);
        if (least_score(result) >= config_.second_look_below)
            return result;
        // Doubt most often comes from ink that is not the text's: a grey stamp, a seal's
        // ring, a label's small print. Read again with only the darkest ink.
        const QImage dark = darkest_ink_only(colour ? without_red_ink(input) : input);
        if (dark.isNull())
            return result;
        return kept_read(std::move(result), read_once(dark, false));
    } catch (const OcrError&) {
        throw;
    } catch (const std::exception& e) {
        throw OcrError(e.what());
    }
}

OcrResult OcrEngine::read_once(const QImage& input, bool colour)
{
    Models& m = *models_;
    const OcrEngineConfig& c = config_;
    OcrResult result;
    const QImage rgb = input.format() == QImage::Format_RGB888 ? input : input.convertToFormat(QImage::Format_RGB888);
    QElapsedTimer timer;
    timer.start();
    std::vector<Line> lines = find_lines(m.det_req, c, rgb, colour);
    result.det_s = seconds(timer);

    timer.restart();
    if (m.has_cls && !lines.empty())
        turn_upside_down_lines(m.cls_req, m.cls_h, m.cls_w, c, lines);
    result.cls_s = seconds(timer);

    timer.restart();
    std::vector<QString> texts;
    std::vector<double> scores, agreed;
    read_lines(m.rec, m.rec2, c, lines, texts, scores, agreed);
    check_turned_lines(m.rec, c, lines, texts, scores, agreed);
    int turned = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].text = texts[i];
        lines[i].score = scores[i];
        lines[i].agreed_score = agreed[i];
        turned += lines[i].turned ? 1 : 0;
    }
    // Mostly upside-down lines mean an upside-down crop: read it in its own order.
    reading_order(lines, 2 * turned > int(lines.size()));
    for (const Line& l : lines) {
        if (l.text.isEmpty() || l.score < c.rec_min_score)
            continue;
        OcrBox box;
        box.points = QList<QPointF>(l.quad.p.begin(), l.quad.p.end());
        box.text = l.text;
        box.score = l.score;
        box.agreed_score = l.agreed_score;
        result.boxes.append(box);
        result.turned_lines += l.turned || l.vertical ? 1 : 0;
        result.upright_lines += l.upright && !l.vertical && is_clear_line(l.quad) ? 1 : 0;
    }
    result.rec_s = seconds(timer);
    return result;
}

DirectionVotes OcrEngine::direction_votes(const QImage& input)
{
    if (!models_)
        throw OcrError("engine not initialised");
    DirectionVotes votes;
    if (input.isNull() || input.width() <= 0 || input.height() <= 0)
        return votes;
    Models& m = *models_;
    const OcrEngineConfig& c = config_;
    try {
        const QImage rgb
            = input.format() == QImage::Format_RGB888 ? input : input.convertToFormat(QImage::Format_RGB888);
        const bool colour = c.remove_red_ink && is_colour(input);
        std::vector<QImage> crops;
        std::vector<bool> vertical;
        for (const Quad& q : detect_quads(m.det_req, c, rgb, colour, 1.0)) {
            if (!is_clear_line(q))
                continue;
            QImage crop = crop_quad(rgb, q);
            const bool tall = side(q.p[0], q.p[3]) > side(q.p[0], q.p[1]);
            // Read as the recogniser would: a tall line turned a quarter counter-clockwise.
            crops.push_back(tall ? image_io::rotate_clockwise(crop, 270) : crop);
            vertical.push_back(tall);
        }
        if (crops.empty())
            return votes;
        if (!m.has_cls) {
            for (bool v : vertical)
                ++(v ? votes.vertical_up : votes.up);
            return votes;
        }
        std::vector<const QImage*> pointers;
        for (const QImage& crop : crops)
            pointers.push_back(&crop);
        const auto scores = direction_scores(m.cls_req, m.cls_h, m.cls_w, c.rec_batch, pointers);
        for (size_t i = 0; i < scores.size(); ++i) {
            const bool down = scores[i].second > scores[i].first;
            if (vertical[i])
                ++(down ? votes.vertical_down : votes.vertical_up);
            else
                ++(down ? votes.down : votes.up);
        }
    } catch (const OcrError&) {
        throw;
    } catch (const std::exception& e) {
        throw OcrError(e.what());
    }
    return votes;
}
