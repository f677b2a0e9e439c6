#include "document/pdf_document.h"

#include "base/console.h"
#include "document/output_names.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <string>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Old segment macros of windows.h; the names are ordinary words below.
#undef near
#undef far
#endif
}

namespace {

// MuPDF reports failures with longjmp. Bodies passed to guarded() therefore hold
// only C calls and trivially destructible locals; whatever must be released is
// kept in Held objects of the calling frame, which the longjmp never crosses.
template <class T, void (*Drop)(fz_context*, T*)>
struct Held {
    explicit Held(fz_context* c) : ctx(c) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (p)
            Drop(ctx, p);
    }
    fz_context* ctx;
    T* p = nullptr;
};

using HeldPage = Held<fz_page, fz_drop_page>;
using HeldPixmap = Held<fz_pixmap, fz_drop_pixmap>;
using HeldDevice = Held<fz_device, fz_drop_device>;
using HeldList = Held<fz_display_list, fz_drop_display_list>;
using HeldStext = Held<fz_stext_page, fz_drop_stext_page>;
using HeldBuffer = Held<fz_buffer, fz_drop_buffer>;
using HeldStream = Held<fz_stream, fz_drop_stream>;
using HeldImage = Held<fz_image, fz_drop_image>;
using HeldObj = Held<pdf_obj, pdf_drop_obj>;
using HeldGraftMap = Held<pdf_graft_map, pdf_drop_graft_map>;
using HeldOutput = Held<fz_output, fz_drop_output>;

// ---- bounds on one document's work ----

using Clock = std::chrono::steady_clock;

// Defaults: a page of a large drawing takes well under a second and a few hundred MB here
// (see the notes of the change that set them); these leave room for a slower machine and
// stop a crafted file long before it costs minutes or gigabytes.
constexpr int DEFAULT_TIME_MS = 20000;
constexpr std::size_t DEFAULT_MEMORY_BYTES = std::size_t(1536) << 20;

std::mutex limits_mutex;
bool limits_set = false;
PdfLimits limits_in_force;

// What one document's context may use, and what stopped it. The document's thread
// allocates; the watchdog only raises `timed_out` and the cookie's abort.
struct Budget {
    std::size_t cap = 0;
    std::size_t used = 0;
    std::size_t refused = 0;  // the size of a refused allocation not yet given on a retry
    std::atomic<bool> timed_out{false};
    fz_cookie cookie{};
};

// Each block carries its size in front, so that a free knows what it gives back.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

void* budget_malloc(void* user, std::size_t n)
{
    auto* b = static_cast<Budget*>(user);
    // After the deadline nothing more is handed out: code that never looks at the cookie
    // (decoding a stream, opening) stops at its next allocation.
    if (b->timed_out.load(std::memory_order_relaxed) || (b->cap && n > b->cap - std::min(b->cap, b->used))) {
        b->refused = std::max<std::size_t>(n, 1);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(n + BLOCK_HEADER));
    if (!block)
        return nullptr;
    std::memcpy(block, &n, sizeof n);
    b->used += n;
    if (n == b->refused)
        b->refused = 0;  // the store gave way and the retry got it
    return block + BLOCK_HEADER;
}

void budget_free(void* user, void* p)
{
    if (!p)
        return;
    auto* b = static_cast<Budget*>(user);
    unsigned char* block = static_cast<unsigned char*>(p) - BLOCK_HEADER;
    std::size_t n;
    std::memcpy(&n, block, sizeof n);
    b->used -= n;
    std::free(block);
}

void* budget_realloc(void* user, void* p, std::size_t n)
{
    if (!p)
        return budget_malloc(user, n);
    auto* b = static_cast<Budget*>(user);
    unsigned char* block = static_cast<unsigned char*>(p) - BLOCK_HEADER;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    const std::size_t others = b->used - old;
    if (n > old
        && (b->timed_out.load(std::memory_order_relaxed) || (b->cap && n > b->cap - std::min(b->cap, others)))) {
        b->refused = std::max<std::size_t>(n, 1);
        return nullptr;
    }
    auto* moved = static_cast<unsigned char*>(std::realloc(block, n + BLOCK_HEADER));
    if (!moved)
        return nullptr;
    std::memcpy(moved, &n, sizeof n);
    b->used = others + n;
    if (n == b->refused)
        b->refused = 0;
    return moved + BLOCK_HEADER;
}

// One thread for every document: it raises the abort of a call that outlives its deadline.
class Watchdog {
public:
    struct Entry {
        Clock::time_point deadline;
        Budget* budget;
    };
    using Ticket = std::list<Entry>::iterator;

    static Watchdog& instance()
    {
        // Never destroyed: documents may still be in use while the program exits.
        static Watchdog* dog = new Watchdog;
        return *dog;
    }

    Ticket arm(Budget* budget, int ms)
    {
        std::lock_guard lock(mutex_);
        if (!thread_started_) {
            std::thread([this] { watch(); }).detach();
            thread_started_ = true;
        }
        entries_.push_back({Clock::now() + std::chrono::milliseconds(ms), budget});
        wake_.notify_one();
        return std::prev(entries_.end());
    }

    // After this the watchdog no longer touches the entry's budget.
    void disarm(Ticket ticket)
    {
        std::lock_guard lock(mutex_);
        entries_.erase(ticket);
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (Entry& e : entries_) {
                if (e.deadline <= now) {
                    e.budget->timed_out.store(true);
                    e.budget->cookie.abort = 1;
                    e.deadline = Clock::time_point::max();
                }
                next = std::min(next, e.deadline);
            }
            if (next == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<Entry> entries_;
    bool thread_started_ = false;
};

int env_number(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

template <class Body>
void guarded(fz_context* ctx, const QString& what, Body&& body)
{
    bool failed = false;
    char message[512] = {};
    // MuPDF's try and catch are macros that the formatter takes for statements.
    // clang-format off
    fz_try(ctx) {
        body();
    }
    fz_catch(ctx) {
        failed = true;
        std::strncpy(message, fz_caught_message(ctx), sizeof message - 1);
    }
    if (failed)
        throw PdfError((what + QStringLiteral(": ") + QString::fromUtf8(message)).toStdString());
}
// clang-format on

void log_mupdf(void*, const char* message)
{
    debug_line(QStringLiteral("MuPDF: ") + QString::fromUtf8(message));
}

int normalized_rotation(int degrees)
{
    // The same reduction MuPDF applies when it shows the page.
    int r = degrees % 360;
    if (r < 0)
        r += 360;
    r = 90 * ((r + 45) / 90);
    return r >= 360 ? 0 : r;
}

QByteArray native_path(const QString& path)
{
#ifdef _WIN32
    return path.toUtf8();  // MuPDF converts UTF-8 to wide characters itself
#else
    return QFile::encodeName(path);
#endif
}

// A PDF may carry some bytes before its header; readers accept up to 1024.
bool has_pdf_header(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    return file.read(1024).contains("%PDF-");
}

QImage to_qimage(const fz_pixmap* pix)
{
    const int w = pix->w;
    const int h = pix->h;
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull())
        throw PdfError(QStringLiteral("内存不足，无法生成 %1×%2 的页面图像").arg(w).arg(h).toStdString());
    const size_t row_bytes = size_t(w) * 3;
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), pix->samples + ptrdiff_t(y) * pix->stride, row_bytes);
    return image;
}

void output_write(fz_context* ctx, void* state, const void* data, size_t n)
{
    auto* file = static_cast<QSaveFile*>(state);
    if (file->write(static_cast<const char*>(data), qint64(n)) != qint64(n))
        fz_throw(ctx, FZ_ERROR_GENERIC, "write failed");
}

void output_seek(fz_context* ctx, void* state, int64_t offset, int whence)
{
    auto* file = static_cast<QSaveFile*>(state);
    qint64 target = offset;
    if (whence == SEEK_CUR)
        target += file->pos();
    else if (whence == SEEK_END)
        target += file->size();
    if (!file->seek(target))
        fz_throw(ctx, FZ_ERROR_GENERIC, "seek failed");
}

int64_t output_tell(fz_context*, void* state)
{
    return static_cast<QSaveFile*>(state)->pos();
}

// Watches one call of a document for as long as it is in scope.
class ArmedCall {
public:
    ArmedCall(Budget* budget, int ms) : armed_(ms > 0)
    {
        budget->timed_out.store(false);
        budget->cookie = fz_cookie{};
        budget->refused = 0;
        if (armed_)
            ticket_ = Watchdog::instance().arm(budget, ms);
    }
    ~ArmedCall()
    {
        if (armed_)
            Watchdog::instance().disarm(ticket_);
    }
    ArmedCall(const ArmedCall&) = delete;
    ArmedCall& operator=(const ArmedCall&) = delete;

private:
    bool armed_;
    Watchdog::Ticket ticket_{};
};

}  // namespace

PdfLimits default_pdf_limits()
{
    return {DEFAULT_TIME_MS, DEFAULT_MEMORY_BYTES};
}

PdfLimits pdf_limits()
{
    {
        std::lock_guard lock(limits_mutex);
        if (limits_set)
            return limits_in_force;
    }
    PdfLimits limits = default_pdf_limits();
    limits.time_ms = env_number("VELMORA_PDF_TIME_LIMIT_MS", limits.time_ms);
    const int mb = env_number("VELMORA_PDF_MEMORY_LIMIT_MB", -1);
    if (mb >= 0)
        limits.memory_bytes = std::size_t(mb) << 20;
    return limits;
}

void set_pdf_limits(const PdfLimits& limits)
{
    std::lock_guard lock(limits_mutex);
    limits_in_force = limits;
    limits_set = true;
}

struct PdfDocument::Impl {
    std::unique_ptr<Budget> budget = std::make_unique<Budget>();
    int time_ms = 0;
    // bound_total_time: what is left of the calls' time together, and the bound as set.
    mutable std::optional<Clock::duration> total_left;
    int total_ms = 0;
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    QString name;  // for messages
    std::FILE* file = nullptr;  // Windows: the source, opened by us (open_shared_file)

    Impl()
    {
        const PdfLimits limits = pdf_limits();
        time_ms = std::max(0, limits.time_ms);
        budget->cap = limits.memory_bytes;
        const fz_alloc_context alloc{budget.get(), budget_malloc, budget_realloc, budget_free};
        // The store of decoded objects gets a quarter of the cap, so that what a page needs
        // is refused only when dropping the whole store would not make room for it.
        const std::size_t store
            = budget->cap ? std::min<std::size_t>(FZ_STORE_DEFAULT, budget->cap / 4) : std::size_t(FZ_STORE_DEFAULT);
        ctx = fz_new_context(&alloc, nullptr, store);
        if (!ctx)
            throw PdfError("无法创建 MuPDF 上下文");
        fz_set_warning_callback(ctx, log_mupdf, nullptr);
        fz_set_error_callback(ctx, log_mupdf, nullptr);
    }
    ~Impl()
    {
        if (doc)
            pdf_drop_document(ctx, doc);
        fz_drop_context(ctx);
        if (file)
            std::fclose(file);
    }

    fz_cookie* cookie() const { return &budget->cookie; }

    // Opens the document from its file `name` (on Windows shared for a replace, kept in `file`).
    void open_source();

    // Runs `body` within the document's time and memory; a call stopped by either throws
    // TimedOut or TooLarge, also when MuPDF gave up quietly and returned what it had.
    template <class Body>
    void run(const QString& what, Body&& body) const
    {
        const Clock::time_point start = Clock::now();
        const int ms = call_ms();
        // The bound of the calls together already reached: this call is not begun.
        if (total_left && total_left->count() <= 0)
            budget->timed_out.store(true);
        else {
            try {
                ArmedCall armed(budget.get(), ms);
                guarded(ctx, what, std::forward<Body>(body));
            } catch (const PdfError&) {
                spend(Clock::now() - start);
                check_limits(what, ms);
                throw;
            }
            spend(Clock::now() - start);
        }
        check_limits(what, ms);
    }

    // This call's time: the call's own bound, or what is left of the calls' together when less.
    int call_ms() const
    {
        if (!total_left)
            return time_ms;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*total_left).count();
        const int total = int(std::clamp<long long>(left, 0, INT_MAX));
        return time_ms > 0 ? std::min(time_ms, total) : total;
    }

    void spend(Clock::duration spent) const
    {
        if (total_left)
            *total_left -= spent;
    }

    void check_limits(const QString& what, int ms) const
    {
        // The message names the bound that stopped the call.
        const int bound = total_left && (time_ms <= 0 || ms < time_ms) ? total_ms : time_ms;
        if (budget->timed_out.load())
            throw PdfError(QStringLiteral("%1: 处理超时（超过 %2 秒）").arg(what).arg(bound / 1000.0).toStdString(),
                PdfError::Kind::TimedOut);
        if (budget->refused)
            throw PdfError(
                QStringLiteral("%1: 文件过大（需要的内存超过 %2 MB）").arg(what).arg(budget->cap >> 20).toStdString(),
                PdfError::Kind::TooLarge);
    }

    int count() const
    {
        int n = 0;
        run(QStringLiteral("无法读取页数"), [&] { n = pdf_count_pages(ctx, doc); });
        return n;
    }

    void check_page(int page) const
    {
        const int n = count();
        if (page < 0 || page >= n)
            throw PdfError(QStringLiteral("页码 %1 超出范围（共 %2 页）").arg(page + 1).arg(n).toStdString());
    }

    pdf_obj* page_obj(int page) const
    {
        check_page(page);
        pdf_obj* obj = nullptr;
        run(QStringLiteral("无法读取第 %1 页").arg(page + 1), [&] { obj = pdf_lookup_page_obj(ctx, doc, page); });
        return obj;
    }

    // The text of a loaded page with `flags` (fz_new_stext_page_from_page, with the cookie).
    void read_text(int page, const HeldPage& loaded, int flags, HeldStext& held) const
    {
        HeldDevice dev(ctx);
        run(QStringLiteral("无法读取第 %1 页的文字").arg(page + 1), [&] {
            fz_stext_options options{};
            options.flags = flags;
            held.p = fz_new_stext_page(ctx, fz_bound_page(ctx, loaded.p));
            dev.p = fz_new_stext_device(ctx, held.p, &options);
            fz_run_page_contents(ctx, loaded.p, dev.p, fz_identity, cookie());
            fz_close_device(ctx, dev.p);
        });
    }

    // Loads a page into `held`; the page is dropped by the caller's frame.
    void load(int page, HeldPage& held) const
    {
        check_page(page);
        run(QStringLiteral("无法读取第 %1 页").arg(page + 1), [&] { held.p = fz_load_page(ctx, &doc->super, page); });
    }
};

PdfDocument::PdfDocument() : d(std::make_unique<Impl>()) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

PdfDocument::Impl& PdfDocument::live() const
{
    if (!d)
        throw PdfError("PDF文档已关闭");
    return *d;
}

#ifdef _WIN32
// The document reads its file for as long as it lives. MuPDF's own open shares it with
// readers and writers but not with a rename or delete, so that a save over the file (ours
// too) failed while it was open; with this one Windows behaves as Linux does.
std::FILE* open_shared_file(const QString& path)
{
    // Past 260 characters Windows opens a path only in its long form (deep archive folders).
    const std::wstring native = native_long_path(path).toStdWString();
    HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file)
        _close(fd);
    return file;
}
#endif

void PdfDocument::Impl::open_source()
{
    const QByteArray native = native_path(name);
    HeldStream stream(ctx);
    run(QStringLiteral("无法打开PDF文件 %1").arg(name), [&] {
#ifdef _WIN32
        file = open_shared_file(name);
        if (!file)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open file '%s'", native.constData());
        stream.p = fz_open_file_ptr_no_close(ctx, file);
#else
        stream.p = fz_open_file(ctx, native.constData());
#endif
        doc = pdf_open_document_with_stream(ctx, stream.p);
    });
}

PdfDocument PdfDocument::open(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw PdfError(QStringLiteral("文件不存在: %1").arg(path).toStdString(), PdfError::Kind::Missing);
    if (!info.isFile())
        throw PdfError(QStringLiteral("不是文件: %1").arg(path).toStdString());
    QString read_error;
    if (!has_pdf_header(path, &read_error)) {
        if (!read_error.isEmpty())
            throw PdfError(QStringLiteral("无法读取文件 %1: %2").arg(path, read_error).toStdString());
        throw PdfError(QStringLiteral("不是有效的PDF文件: %1").arg(path).toStdString(), PdfError::Kind::Damaged);
    }

    PdfDocument result;
    Impl& m = *result.d;
    m.name = path;
    fz_context* ctx = m.ctx;
    try {
        m.open_source();
    } catch (const PdfError& e) {
        // The header was read: what MuPDF cannot open beyond it is a damaged file.
        throw PdfError(e.what(), e.over_limit() ? e.kind() : PdfError::Kind::Damaged);
    }
    int needs_password = 0;
    m.run(QStringLiteral("无法打开PDF文件 %1").arg(path), [&] { needs_password = pdf_needs_password(ctx, m.doc); });
    if (needs_password)
        throw PdfError(
            QStringLiteral("PDF文件已加密，需要密码才能打开: %1").arg(path).toStdString(), PdfError::Kind::Encrypted);
    // A damaged page tree shows here rather than at the first page access.
    bool has_tree = false;
    try {
        m.run(QStringLiteral("PDF文件已损坏 %1").arg(path), [&] {
            has_tree = pdf_is_dict(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, m.doc), "Root/Pages"));
            pdf_count_pages(ctx, m.doc);
        });
    } catch (const PdfError& e) {
        throw PdfError(e.what(), e.over_limit() ? e.kind() : PdfError::Kind::Damaged);
    }
    if (!has_tree)
        throw PdfError(
            QStringLiteral("PDF文件已损坏（没有页面目录）: %1").arg(path).toStdString(), PdfError::Kind::Damaged);
    return result;
}

PdfDocument PdfDocument::create()
{
    PdfDocument result;
    Impl& m = *result.d;
    m.run(QStringLiteral("无法创建PDF文档"), [&] { m.doc = pdf_create_document(m.ctx); });
    return result;
}

int PdfDocument::page_count() const
{
    return live().count();
}

int PdfDocument::page_rotation(int page) const
{
    const Impl& m = live();
    pdf_obj* obj = m.page_obj(page);
    int degrees = 0;
    m.run(QStringLiteral("无法读取第 %1 页的旋转").arg(page + 1),
        [&] { degrees = pdf_to_int(m.ctx, pdf_dict_get_inheritable(m.ctx, obj, PDF_NAME(Rotate))); });
    return normalized_rotation(degrees);
}

void PdfDocument::bound_total_time(int ms)
{
    d->total_ms = std::max(0, ms);
    if (d->total_ms > 0)
        d->total_left = std::chrono::milliseconds(d->total_ms);
    else
        d->total_left.reset();
}

void PdfDocument::set_page_rotation(int page, int degrees)
{
    if (degrees % 90 != 0)
        throw PdfError(QStringLiteral("旋转角度必须是90的倍数: %1").arg(degrees).toStdString());
    const Impl& m = live();
    pdf_obj* obj = m.page_obj(page);
    const int value = normalized_rotation(degrees);
    m.run(QStringLiteral("无法设置第 %1 页的旋转").arg(page + 1),
        [&] { pdf_dict_put_int(m.ctx, obj, PDF_NAME(Rotate), value); });
}

QSizeF PdfDocument::page_size(int page) const
{
    const Impl& m = live();
    HeldPage p(m.ctx);
    m.load(page, p);
    fz_rect r{};
    m.run(QStringLiteral("无法读取第 %1 页的尺寸").arg(page + 1), [&] { r = fz_bound_page(m.ctx, p.p); });
    return QSizeF(r.x1 - r.x0, r.y1 - r.y0);
}

QSize PdfDocument::render_size(int page, double scale) const
{
    const Impl& m = live();
    HeldPage p(m.ctx);
    m.load(page, p);
    fz_irect box{};
    m.run(QStringLiteral("无法读取第 %1 页的尺寸").arg(page + 1), [&] {
        // As fz_new_pixmap_from_page bounds its pixmap.
        box = fz_round_rect(fz_transform_rect(fz_bound_page(m.ctx, p.p), fz_scale(float(scale), float(scale))));
    });
    return QSize(box.x1 - box.x0, box.y1 - box.y0);
}

QImage PdfDocument::render_page(int page, double scale) const
{
    const Impl& m = live();
    HeldPage p(m.ctx);
    m.load(page, p);
    HeldPixmap pix(m.ctx);
    HeldDevice dev(m.ctx);
    const fz_matrix ctm = fz_scale(float(scale), float(scale));
    m.run(QStringLiteral("无法渲染第 %1 页").arg(page + 1), [&] {
        // fz_new_pixmap_from_page, with the call's cookie.
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(m.ctx, p.p), ctm));
        pix.p = fz_new_pixmap_with_bbox(m.ctx, fz_device_rgb(m.ctx), box, nullptr, 0);
        fz_clear_pixmap_with_value(m.ctx, pix.p, 0xff);
        dev.p = fz_new_draw_device(m.ctx, ctm, pix.p);
        fz_run_page(m.ctx, p.p, dev.p, fz_identity, m.cookie());
        fz_close_device(m.ctx, dev.p);
    });
    return to_qimage(pix.p);
}

QImage PdfDocument::render_rect(int page, const QRectF& rect, double zoom) const
{
    const Impl& m = live();
    HeldPage p(m.ctx);
    m.load(page, p);
    const QRectF r = rect.normalized();
    const fz_matrix ctm = fz_scale(float(zoom), float(zoom));
    const fz_irect box = fz_round_rect(
        fz_transform_rect(fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom())), ctm));
    if (fz_is_empty_irect(box))
        return QImage();
    HeldPixmap pix(m.ctx);
    HeldDevice dev(m.ctx);
    m.run(QStringLiteral("无法渲染第 %1 页的区域").arg(page + 1), [&] {
        pix.p = fz_new_pixmap_with_bbox(m.ctx, fz_device_rgb(m.ctx), box, nullptr, 0);
        fz_clear_pixmap_with_value(m.ctx, pix.p, 0xff);
        dev.p = fz_new_draw_device(m.ctx, fz_identity, pix.p);
        fz_run_page(m.ctx, p.p, dev.p, ctm, m.cookie());
        fz_close_device(m.ctx, dev.p);
    });
    return to_qimage(pix.p);
}

namespace {

// Records, for the images drawn over one rectangle, the resolution of the one that
// covers most of it.
struct ImageProbe {
    fz_device base;
    fz_rect area;
    float best_cover;
    double dpi;
};

void probe_image(fz_context*, ImageProbe* dev, const fz_image* image, fz_matrix ctm)
{
    // The image's unit square lands on the page by `ctm`; its sides' lengths in points
    // against its pixels give the resolution (the smaller of the two directions).
    const fz_rect placed = fz_transform_rect(fz_unit_rect, ctm);
    const fz_rect inter = fz_intersect_rect(placed, dev->area);
    if (fz_is_empty_rect(inter))
        return;
    const float cover = (inter.x1 - inter.x0) * (inter.y1 - inter.y0);
    const double across = std::hypot(ctm.a, ctm.b), down = std::hypot(ctm.c, ctm.d);
    if (across <= 0 || down <= 0 || cover <= dev->best_cover)
        return;
    dev->best_cover = cover;
    dev->dpi = std::min(image->w * 72.0 / across, image->h * 72.0 / down);
}

void probe_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params)
{
    probe_image(ctx, reinterpret_cast<ImageProbe*>(dev), image, ctm);
}

void probe_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*,
    const float*, float, fz_color_params)
{
    probe_image(ctx, reinterpret_cast<ImageProbe*>(dev), image, ctm);
}

}  // namespace

double PdfDocument::image_resolution(int page, const QRectF& rect) const
{
    const Impl& m = live();
    HeldPage p(m.ctx);
    m.load(page, p);
    const QRectF r = rect.normalized();
    HeldDevice dev(m.ctx);
    double dpi = 0;
    m.run(QStringLiteral("无法读取第 %1 页的图像").arg(page + 1), [&] {
        auto* probe = static_cast<ImageProbe*>(static_cast<void*>(fz_new_device_of_size(m.ctx, sizeof(ImageProbe))));
        dev.p = &probe->base;
        probe->area = fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
        probe->best_cover = 0;
        probe->dpi = 0;
        probe->base.fill_image = probe_fill_image;
        probe->base.fill_image_mask = probe_fill_image_mask;
        fz_run_page(m.ctx, p.p, dev.p, fz_identity, m.cookie());
        fz_close_device(m.ctx, dev.p);
        dpi = probe->dpi;
    });
    return dpi;
}

QString PdfDocument::text_in_rect(int page, const QRectF& rect) const
{
    return ::text_in_rect(page_chars(page), rect);
}

namespace {

// A glyph whose map gives several characters ("ﬁ" to f, i) comes from MuPDF as its first
// character with the glyph's box and the others without width where the glyph's advance
// ends (at its origin when the glyph has no width either); the next glyph starts there too.
// A glyph that merely has a box without width (some writers' ideographs) moves the next one
// on by its advance. A Latin ligature mapped to its one code point (U+FB01) is spelt out
// here. Either way every character of the glyph gets the glyph's place and box and its
// number within the glyph, so that they are read in order where the glyph is, and go to
// the region that holds the glyph's centre. `next` is the character after `c`, if any.
void append_glyph_chars(QList<PageChar>& chars, PageChar c, const PageChar* next)
{
    const double em = c.size > 0 ? c.size : 1.0;
    const double near = 1e-2 * em;
    if (!chars.isEmpty() && c.end - c.start <= 1e-3 * em) {
        const qsizetype first = chars.size() - 1 - chars.last().part;
        const PageChar& glyph = chars[first];
        const QPointF up(glyph.dir.y(), -glyph.dir.x());
        const double along = c.origin.x() * glyph.dir.x() + c.origin.y() * glyph.dir.y();
        const double glyph_along = glyph.origin.x() * glyph.dir.x() + glyph.origin.y() * glyph.dir.y();
        const QPointF moved = c.origin - glyph.origin;
        const bool on_baseline = std::abs(moved.x() * up.x() + moved.y() * up.y()) < near;
        const bool has_width = glyph.end - glyph.start > 1e-3 * em;
        // Past a glyph with width: at its end. Without width: at its origin, unless it is the
        // same glyph drawn again over itself.
        const bool follows = has_width ? std::abs(along - glyph.end) < near
                                       : std::abs(along - glyph_along) < near && glyph.code != c.code;
        bool advances = false;
        if (next) {
            const QPointF after = next->origin - c.origin;
            const double on = after.x() * glyph.dir.x() + after.y() * glyph.dir.y();
            advances = std::abs(after.x() * up.x() + after.y() * up.y()) < near && on > 0.5 * em;
        }
        if (on_baseline && follows && !advances && std::abs(c.size - glyph.size) < near) {
            PageChar part = glyph;
            part.code = c.code;
            part.part = chars.last().part + 1;
            chars.append(part);
            for (qsizetype k = first; k < chars.size(); ++k)
                chars[k].parts = part.part + 1;
            return;
        }
    }
    if (c.code >= 0xfb00 && c.code <= 0xfb06) {
        const QList<uint> letters = QChar(char16_t(c.code)).decomposition().toUcs4();
        for (qsizetype k = 0; k < letters.size(); ++k) {
            PageChar part = c;
            part.code = char32_t(letters[k]);
            part.part = int(k);
            part.parts = int(letters.size());
            chars.append(part);
        }
        return;
    }
    chars.append(c);
}

}  // namespace

QList<PageChar> PdfDocument::page_chars(int page) const
{
    const Impl& m = live();
    HeldPage p(m.ctx);
    m.load(page, p);
    HeldStext text_page(m.ctx);
    // Spaces come from the page's own blanks and the measured gaps, not from
    // MuPDF's guesses: it takes a glyph whose box has no width for a gap.
    m.read_text(page, p,
        FZ_STEXT_MEDIABOX_CLIP | FZ_STEXT_INHIBIT_SPACES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_PRESERVE_LIGATURES,
        text_page);
    // Plain reads of the finished page: nothing here can throw inside MuPDF.
    QList<PageChar> raw;
    std::vector<std::pair<fz_font*, int>> fonts;  // each raw character's font and code
    for (fz_stext_block* block = text_page.p->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            QPointF dir(line->dir.x, line->dir.y);
            const double length = std::hypot(dir.x(), dir.y());
            dir = length > 0 ? dir / length : QPointF(1, 0);
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (raw.size() >= PAGE_CHARS_LIMIT)
                    throw PdfError(QStringLiteral("无法读取第 %1 页的文字: 文件过大（这一页的文字超过 %2 个）")
                                       .arg(page + 1)
                                       .arg(PAGE_CHARS_LIMIT)
                                       .toStdString(),
                        PdfError::Kind::TooLarge);
                PageChar c;
                c.code = char32_t(std::max(ch->c, 0));
                c.origin = QPointF(ch->origin.x, ch->origin.y);
                c.dir = dir;
                c.size = ch->size;
                const fz_point corners[4] = {ch->quad.ul, ch->quad.ur, ch->quad.ll, ch->quad.lr};
                c.start = c.end = corners[0].x * dir.x() + corners[0].y * dir.y();
                for (const fz_point& q : corners) {
                    const double along = q.x * dir.x() + q.y * dir.y();
                    c.start = std::min(c.start, along);
                    c.end = std::max(c.end, along);
                }
                raw.append(c);
                fonts.emplace_back(ch->font, ch->c);
            }
        }
    }
    // MuPDF's box spans the advance of the embedded font's own glyph, but the page places
    // the next glyph by the advance its font dictionary gives (/Widths), kerning and
    // spacing added. Where the two differ the box ends too early or too late, and a gap is
    // measured inside a word or lost between words: the box is made to end where the page's
    // advance ends. Only when the font's own advance for the character's glyph is the box's
    // length, so that the glyph is surely that one.
    std::vector<double> advances(raw.size(), -1.0);
    try {
        m.run(QStringLiteral("无法读取第 %1 页的文字").arg(page + 1), [&] {
            for (size_t i = 0; i < fonts.size(); ++i) {
                fz_font* font = fonts[i].first;
                if (!font || !font->width_table || fonts[i].second <= 0)
                    continue;
                const int gid = fz_encode_character(m.ctx, font, fonts[i].second);
                if (gid <= 0 || gid >= font->width_count)
                    continue;
                const double own = fz_advance_glyph(m.ctx, font, gid, 0);
                const double size = raw[qsizetype(i)].size;
                if (own > 0 && std::abs(raw[qsizetype(i)].end - raw[qsizetype(i)].start - own * size) <= 0.02 * size)
                    advances[i] = font->width_table[gid] / 1000.0;
            }
        });
    } catch (const PdfError&) {
        // The boxes as MuPDF gave them, for what was not looked up.
    }
    for (qsizetype i = 0; i < raw.size(); ++i) {
        PageChar& c = raw[i];
        const double page_advance = advances[size_t(i)];
        if (page_advance > 0 && std::abs(page_advance * c.size - (c.end - c.start)) < 0.5 * c.size)
            c.end = c.start + page_advance * c.size;
    }
    QList<PageChar> chars;
    for (qsizetype i = 0; i < raw.size(); ++i)
        append_glyph_chars(chars, raw[i], i + 1 < raw.size() ? &raw[i + 1] : nullptr);
    return chars;
}

QString PdfDocument::page_text(int page) const
{
    const Impl& m = live();
    HeldPage p(m.ctx);
    m.load(page, p);
    HeldStext text_page(m.ctx);
    m.read_text(page, p, FZ_STEXT_MEDIABOX_CLIP, text_page);
    HeldBuffer buffer(m.ctx);
    unsigned char* data = nullptr;
    size_t length = 0;
    m.run(QStringLiteral("无法读取第 %1 页的文字").arg(page + 1), [&] {
        buffer.p = fz_new_buffer_from_stext_page(m.ctx, text_page.p);
        length = fz_buffer_storage(m.ctx, buffer.p, &data);
    });
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(length)).trimmed();
}

double PdfDocument::white_share(int page, double scale, int threshold) const
{
    const Impl& m = live();
    HeldPage p(m.ctx);
    m.load(page, p);
    const QString what = QStringLiteral("无法渲染第 %1 页").arg(page + 1);
    const fz_matrix ctm = fz_scale(float(scale), float(scale));
    HeldList list(m.ctx);
    HeldDevice recorder(m.ctx);
    fz_irect box{};
    m.run(what, [&] {
        const fz_rect bounds = fz_bound_page(m.ctx, p.p);
        box = fz_round_rect(fz_transform_rect(bounds, ctm));
        // fz_new_display_list_from_page, with the call's cookie.
        list.p = fz_new_display_list(m.ctx, bounds);
        recorder.p = fz_new_list_device(m.ctx, list.p);
        fz_run_page(m.ctx, p.p, recorder.p, fz_identity, m.cookie());
        fz_close_device(m.ctx, recorder.p);
    });
    const qint64 width = std::max(0, box.x1 - box.x0);
    const qint64 height = std::max(0, box.y1 - box.y0);
    if (width == 0 || height == 0)
        return 1.0;  // nothing on it can be dark

    // About 16 MB of samples per band.
    const int band_rows = int(std::clamp<qint64>((qint64(16) << 20) / (width * 3), 1, height));
    const int sum_limit = 3 * std::clamp(threshold, -1, 255);  // mean > t  <=>  r+g+b > 3t
    qint64 white = 0;
    for (int top = box.y0; top < box.y1; top += band_rows) {
        const fz_irect band{box.x0, top, box.x1, std::min(box.y1, top + band_rows)};
        HeldPixmap pix(m.ctx);
        HeldDevice dev(m.ctx);
        m.run(what, [&] {
            pix.p = fz_new_pixmap_with_bbox(m.ctx, fz_device_rgb(m.ctx), band, nullptr, 0);
            fz_clear_pixmap_with_value(m.ctx, pix.p, 0xff);
            dev.p = fz_new_draw_device(m.ctx, fz_identity, pix.p);
            fz_run_display_list(m.ctx, list.p, dev.p, ctm, fz_rect_from_irect(band), m.cookie());
            fz_close_device(m.ctx, dev.p);
        });
        for (int y = 0; y < pix.p->h; ++y) {
            const unsigned char* s = pix.p->samples + ptrdiff_t(y) * pix.p->stride;
            for (int x = 0; x < pix.p->w; ++x, s += 3)
                white += int(s[0]) + s[1] + s[2] > sum_limit;
        }
    }
    return double(white) / double(width * height);
}

void PdfDocument::insert_page(const PdfDocument& src, int page)
{
    Impl& m = live();
    const Impl& s = src.live();
    if (&m == &s)
        throw PdfError("不能把文档的页面插入它自己");
    s.check_page(page);
    m.run(QStringLiteral("无法插入第 %1 页").arg(page + 1), [&] { pdf_graft_page(m.ctx, m.doc, -1, s.doc, page); });
}

void PdfDocument::insert_all_pages(const PdfDocument& src)
{
    Impl& m = live();
    const Impl& s = src.live();
    if (&m == &s)
        throw PdfError("不能把文档的页面插入它自己");
    const int count = s.count();
    const int before = m.count();
    try {
        HeldGraftMap map(m.ctx);
        m.run(QStringLiteral("无法插入 %1 的页面").arg(s.name), [&] {
            map.p = pdf_new_graft_map(m.ctx, m.doc);
            for (int i = 0; i < count; ++i)
                pdf_graft_mapped_page(m.ctx, map.p, -1, s.doc, i);
        });
    } catch (const PdfError&) {
        // All or nothing: a merge must not keep half of a failed source.
        try {
            m.run(QString(), [&] { pdf_delete_page_range(m.ctx, m.doc, before, -1); });
        } catch (const PdfError&) {
        }
        throw;
    }
}

void PdfDocument::insert_image_page(const QImage& image)
{
    Impl& m = live();
    if (image.isNull())
        throw PdfError("图片为空，无法插入PDF");
    QImage source = image;
    if (source.hasAlphaChannel()) {
        QImage flat(source.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, source);
        source = flat;
    }
    const bool grey = source.isGrayscale();
    const QImage pixels = source.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (pixels.isNull())
        throw PdfError("内存不足，无法转换图片");
    const int w = pixels.width();
    const int h = pixels.height();
    const size_t row_bytes = size_t(w) * (grey ? 1 : 3);

    HeldPixmap pix(m.ctx);
    HeldImage picture(m.ctx);
    HeldObj image_ref(m.ctx);
    HeldObj resources(m.ctx);
    HeldBuffer contents(m.ctx);
    HeldObj page(m.ctx);
    m.run(QStringLiteral("无法把图片插入PDF"), [&] {
        fz_colorspace* cs = grey ? fz_device_gray(m.ctx) : fz_device_rgb(m.ctx);
        pix.p = fz_new_pixmap(m.ctx, cs, w, h, nullptr, 0);
        for (int y = 0; y < h; ++y)
            std::memcpy(pix.p->samples + ptrdiff_t(y) * pix.p->stride, pixels.constScanLine(y), row_bytes);
        picture.p = fz_new_image_from_pixmap(m.ctx, pix.p, nullptr);
        image_ref.p = pdf_add_image(m.ctx, m.doc, picture.p);
        resources.p = pdf_new_dict(m.ctx, m.doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(m.ctx, resources.p, PDF_NAME(XObject), 1);
        pdf_dict_puts(m.ctx, xobjects, "Im0", image_ref.p);
        contents.p = fz_new_buffer(m.ctx, 64);
        fz_append_printf(m.ctx, contents.p, "q %d 0 0 %d 0 0 cm /Im0 Do Q\n", w, h);
        page.p = pdf_add_page(m.ctx, m.doc, fz_make_rect(0, 0, float(w), float(h)), 0, resources.p, contents.p);
        pdf_insert_page(m.ctx, m.doc, -1, page.p);
    });
}

#ifdef _WIN32
// Whether `path` is the file that the document reads.
bool is_own_file(const QString& path, const QString& source)
{
    const QString a = QFileInfo(path).canonicalFilePath();
    return !a.isEmpty() && a.compare(QFileInfo(source).canonicalFilePath(), Qt::CaseInsensitive) == 0;
}
#endif

void PdfDocument::save(const QString& path) const
{
    const Impl& m = live();
#ifdef _WIN32
    // Windows does not replace a file that is open, even one shared for deleting: the
    // document lets go of its own file for the replace and reads the new one afterwards.
    const bool own_file = m.file && is_own_file(path, m.name);
#endif
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PdfError(QStringLiteral("无法写入文件 %1: %2").arg(path, file.errorString()).toStdString());
    pdf_write_options options = pdf_default_write_options;
    options.do_incremental = 0;
    options.do_compress = 1;
    options.do_compress_images = 1;
    options.do_compress_fonts = 1;
    {
        HeldOutput out(m.ctx);
        m.run(QStringLiteral("无法保存PDF文件 %1").arg(path), [&] {
            out.p = fz_new_output(m.ctx, 64 * 1024, &file, output_write, nullptr, nullptr);
            out.p->seek = output_seek;
            out.p->tell = output_tell;
            pdf_write_document(m.ctx, m.doc, out.p, &options);
            fz_close_output(m.ctx, out.p);
        });
    }
#ifdef _WIN32
    if (own_file) {
        Impl& w = const_cast<Impl&>(m);
        pdf_drop_document(w.ctx, w.doc);
        w.doc = nullptr;
        std::fclose(w.file);
        w.file = nullptr;
        const bool committed = file.commit();
        // The written file, or the old one when the replace failed.
        w.open_source();
        if (!committed)
            throw PdfError(QStringLiteral("无法保存PDF文件 %1: %2").arg(path, file.errorString()).toStdString());
        return;
    }
#endif
    if (!file.commit())
        throw PdfError(QStringLiteral("无法保存PDF文件 %1: %2").arg(path, file.errorString()).toStdString());
}
