/*
 * Reads the region texts of many files on several threads and hands them out in list order. Each
 * worker claims the next index, reads that file with its own ThreadEngine and stores the texts in
 * done_, from which next() takes index consumed_ when it is there. The workers and next() share
 * claimed_, consumed_, done_ and stopping_ under one mutex; room_ wakes workers, ready_ wakes the
 * consumer. For one thread or none there are no workers, and next() reads the file itself.
 */
#include "cli/parallel_extraction.h"

#include "app/app_paths.h"
#include "ocr/ocr_setup.h"
#include "ocr/region_text.h"
#include "pdftools/supported_files.h"
#include "view/image_io.h"
#include "view/pdf_document.h"

#include <algorithm>

namespace cli {

// The caller does not own the result: it points to the shared engine or into `owned`, or is null
// when there is no OCR. The lock is held throughout, so threads that ask during the set-up wait
// for it to end.
OcrEngine* EngineSource::engine_for_thread(std::unique_ptr<OcrEngine>& owned)
{
    std::lock_guard lock(mutex_);
    if (!set_up_) {
        // The window's set-up: model choice, engine, self-test. Its engine serves the
        // first thread; the others get their own with the same models.
        setup_ocr(APP_DIR);
        set_up_ = true;
    }
    if (!OCR_AVAILABLE)
        return nullptr;
    if (!shared_taken_ && ocr_engine) {
        shared_taken_ = true;
        return ocr_engine.get();
    }
    try {
        owned = make_ocr_engine();
    } catch (...) {
        owned.reset();  // this thread reads without OCR, as the window does without an engine
    }
    return owned.get();
}

OcrEngine* ThreadEngine::get()
{
    // A flag and not a null test, because null is a valid answer that should not be asked for
    // again.
    if (!asked_) {
        asked_ = true;
        engine_ = source_.engine_for_thread(owned_);
    }
    return engine_;
}

QStringList read_region_texts(const QString& path, const QList<SelectionRegion>& regions, int page,
                              ThreadEngine& engine)
{
    if (!is_image_path(path)) {
        // The engine is asked only about regions without embedded text: when there is
        // none such, the texts are final without one.
        QStringList texts = extract_region_texts(path, regions, page, {}, nullptr);
        // One empty text is enough: for "A", "", "B" the engine is fetched and all three regions
        // are read again with it. No regions means no OCR.
        const bool needs_ocr = std::any_of(texts.cbegin(), texts.cend(), [](const QString& t) { return t.isEmpty(); });
        if (!needs_ocr)
            return texts;
        OcrEngine* ocr = engine.get();
        if (!ocr)
            return texts;
        return extract_region_texts(path, regions, page, {}, ocr);
    }
    return extract_region_texts(path, regions, page, {}, engine.get());
}

// Finds the reason by opening the file again and loading one page, whose content is dropped. A
// page out of range falls back to the first, so only a file that cannot be read gives a message.
// The result is empty when nothing fails or the exception is of an unknown type.
QString extraction_failure_message(const QString& path, int page)
{
    try {
        if (is_image_path(path)) {
            const image_io::ImageFile file(path);
            const int n = file.frame_count();
            (void)file.frame(n > 1 && page >= 0 && page < n ? page : 0);
        } else {
            const PdfDocument doc = PdfDocument::open(path);
            const int n = doc.page_count();
            (void)doc.page_size(page >= 0 && page < n ? page : 0);
        }
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

OrderedExtraction::OrderedExtraction(QStringList files, QList<SelectionRegion> regions, int page, int jobs,
                                     EngineSource& engines)
    : files_(std::move(files)),
      regions_(std::move(regions)),
      page_(page),
      window_(std::max(2, jobs) * 4),
      engines_(engines)
{
    // Never more threads than files: 8 jobs for 3 files start 3 threads, and an empty list gives
    // 0, which takes the inline way below.
    const qsizetype threads = std::min<qsizetype>(std::max(1, jobs), files_.size());
    // Engines built from here on: one inference thread each when several workers
    // share the cores, else the runtime's own choice.
    set_engine_threads(threads > 1 ? 1 : 0);
    if (threads <= 1) {
        inline_engine_ = std::make_unique<ThreadEngine>(engines_);
        return;
    }
    // Workers start last, when the fields and the engine thread count they depend on are set.
    workers_.reserve(size_t(threads));
    for (qsizetype i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

// The flag is set under the lock so that no worker can miss it between its test and its wait. A
// worker in the middle of a file finishes it first, and join() waits for that.
OrderedExtraction::~OrderedExtraction()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void OrderedExtraction::work()
{
    // Engines are not shared between threads: this one lives and dies here.
    ThreadEngine engine(engines_);
    const qsizetype n = files_.size();
    for (;;) {
        qsizetype index;
        {
            std::unique_lock lock(mutex_);
            // Keeps unread results bounded: with a window of 8 and nothing consumed, indexes 0 to
            // 7 can be claimed, and 8 waits until next() has handed out one file.
            room_.wait(lock, [&] { return stopping_ || claimed_ >= n || claimed_ < consumed_ + window_; });
            if (stopping_ || claimed_ >= n)
                return;
            index = claimed_++;
        }
        // Read without the lock, or the workers would take turns instead of running side by side.
        QStringList texts = read_region_texts(files_[index], regions_, page_, engine);
        {
            std::lock_guard lock(mutex_);
            done_.emplace(index, std::move(texts));
        }
        ready_.notify_all();
    }
}

bool OrderedExtraction::next(ExtractedFile* out)
{
    if (inline_engine_) {
        if (consumed_ >= files_.size())
            return false;
        out->index = consumed_;
        out->path = files_[consumed_];
        out->texts = read_region_texts(out->path, regions_, page_, *inline_engine_);
        ++consumed_;
        return true;
    }
    std::unique_lock lock(mutex_);
    if (consumed_ >= files_.size())
        return false;
    // Waits for this very index, even if later files are ready, which is what keeps the list
    // order.
    ready_.wait(lock, [&] { return done_.count(consumed_) != 0; });
    auto it = done_.find(consumed_);
    out->index = consumed_;
    out->path = files_[consumed_];
    out->texts = std::move(it->second);
    done_.erase(it);
    ++consumed_;
    // Released before the notify, so that woken workers do not run into a held lock; the higher
    // consumed_ has just made room for one more claim.
    lock.unlock();
    room_.notify_all();
    return true;
}

}  // namespace cli
