#include "ocr/parallel_extraction.h"

#include "ocr/region_text.h"

#include <algorithm>
#include <deque>

namespace extraction {

OcrEngine* EngineSource::engine_for_thread(std::unique_ptr<OcrEngine>& owned)
{
    std::lock_guard lock(mutex_);
    if (!set_up_ && mode_ == Mode::SetUpAndLend) {
        // The set-up the window runs at its start: model choice, engine, self-test. Its
        // engine serves the first thread; the others get their own with the same models.
        ocr_.set_up(app_dir_);
        set_up_ = true;
    }
    if (!ocr_.available())
        return nullptr;
    if (mode_ == Mode::SetUpAndLend && !shared_taken_ && ocr_.engine()) {
        shared_taken_ = true;
        return ocr_.engine();
    }
    try {
        owned = ocr_.make_engine();
    } catch (...) {
        owned.reset();  // this thread reads without OCR, as the window does without an engine
    }
    return owned.get();
}

OcrEngine* ThreadEngine::get()
{
    if (!asked_) {
        asked_ = true;
        engine_ = source_.engine_for_thread(owned_);
    }
    return engine_;
}

RotationSnapshot rotation_snapshot(const QMap<QPair<QString, int>, int>& rotations)
{
    RotationSnapshot out;
    for (auto it = rotations.cbegin(); it != rotations.cend(); ++it)
        out[it.key().first].insert(it.key().second, it.value());
    return out;
}

RegionReading read_file_regions(const QString& path, const QList<SelectionRegion>& regions, int page,
    const QMap<int, int>& rotations, ThreadEngine& engine, bool keep_crops, bool orient)
{
    PageRotationLookup rotation;
    if (!rotations.isEmpty())
        rotation = [&rotations](int p) { return rotations.value(p, 0); };
    // The engine is asked only about regions without embedded text: when there is none
    // such, the texts are final without one.
    return read_regions_asking_engine(
        path, regions, page, rotation, [&engine] { return engine.get(); }, keep_crops, orient);
}

namespace {

rename_core::FailureKind failure_kind(ReadFailure failure)
{
    using rename_core::FailureKind;
    switch (failure) {
    case ReadFailure::None:
        return FailureKind::None;
    case ReadFailure::Unreadable:
        return FailureKind::Unreadable;
    case ReadFailure::Missing:
        return FailureKind::Missing;
    case ReadFailure::Damaged:
        return FailureKind::Damaged;
    case ReadFailure::Encrypted:
        return FailureKind::Encrypted;
    case ReadFailure::NoPage:
        return FailureKind::NoPage;
    case ReadFailure::TimedOut:
        return FailureKind::TimedOut;
    case ReadFailure::TooLarge:
        return FailureKind::TooLarge;
    case ReadFailure::Open:  // PDF解析失败 names PDFs; a picture is told by its message
    case ReadFailure::Read:
        break;
    }
    return FailureKind::Other;
}

ExtractedFile extracted(const QString& path, RegionReading reading, const QList<SelectionRegion>& regions)
{
    ExtractedFile out;
    out.path = path;
    out.pages = reading.pages;
    out.turned = reading.turned;
    for (const double score : reading.scores)
        out.lowest_score = std::min(out.lowest_score, score);
    QStringList patterns;
    for (const SelectionRegion& r : regions)
        patterns.append(r.pattern);
    CheckedRegions checked = check_regions(reading.texts, reading.sources, reading.scores, patterns);
    out.texts = checked.texts();
    out.regions = std::move(checked.regions);
    out.flags = std::move(checked.flags);
    out.crops = std::move(reading.crops);
    out.failure = failure_kind(reading.failure);
    out.error = std::move(reading.message);
    return out;
}

// Reading threads are kept for the life of the program instead of ending with each read:
// MinGW frees a thread's thread_local storage before the destructors of its objects run,
// and a Windows thread that ended after reading (Qt keeps a regular-expression stack per
// thread) crashed now and then. A task never waits for another: a thread is added when
// none is idle.
class ReadingThreads {
public:
    static ReadingThreads& instance()
    {
        // Never destroyed: its threads are still waiting when the program ends.
        static ReadingThreads* threads = new ReadingThreads;
        return *threads;
    }

    void run(std::function<void()> task)
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size()) {
            ++idle_;
            std::thread([this] { serve(); }).detach();
        }
        wake_.notify_one();
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            --idle_;
            lock.unlock();
            task();
            task = nullptr;  // what it holds goes before the thread waits again
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    size_t idle_ = 0;  // threads not running a task
};

}  // namespace

// Counts the reading tasks still running; shared with them, so that the last one can
// still signal while the extraction that waits for it goes. The last one also tells the
// consumer, under the lock, before the extraction may go.
struct OrderedExtraction::Running {
    std::mutex mutex;
    std::condition_variable ended;
    qsizetype count = 0;
};

ExtractedFile extract_file(const QString& path, const QList<SelectionRegion>& regions, int page,
    const QMap<int, int>& rotations, ThreadEngine& engine, bool keep_crops, bool orient)
{
    return extracted(path, read_file_regions(path, regions, page, rotations, engine, keep_crops, orient), regions);
}

int default_reading_threads()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, 4);
}

OrderedExtraction::OrderedExtraction(
    QStringList files, QList<SelectionRegion> regions, int page, ExtractionOptions options, EngineSource& engines)
    : files_(std::move(files)),
      regions_(std::move(regions)),
      page_(page),
      window_(std::max(2, options.jobs) * 4),
      rotations_(std::move(options.rotations)),
      keep_crops_(options.keep_crops),
      orient_(options.orient),
      on_ready_(std::move(options.on_ready)),
      engines_(engines)
{
    const qsizetype threads = std::min<qsizetype>(std::max(1, options.jobs), std::max<qsizetype>(1, files_.size()));
    // Engines built from here on: each worker's share of the cores when several share
    // them, else the runtime's own choice.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    engines_.set_engine_threads(threads > 1 ? std::max(1, cores / int(threads)) : 0);
    if (threads <= 1 && options.read_on_caller) {
        inline_engine_ = std::make_unique<ThreadEngine>(engines_);
        return;
    }
    tasks_ = std::make_shared<Running>();
    tasks_->count = threads;
    for (qsizetype i = 0; i < threads; ++i) {
        ReadingThreads::instance().run([this, tasks = tasks_] {
            work();
            std::lock_guard lock(tasks->mutex);
            if (--tasks->count == 0) {
                if (on_ready_)
                    on_ready_();
                tasks->ended.notify_all();
            }
        });
    }
}

OrderedExtraction::~OrderedExtraction()
{
    stop();
    if (tasks_) {
        std::unique_lock lock(tasks_->mutex);
        tasks_->ended.wait(lock, [this] { return tasks_->count == 0; });
    }
}

void OrderedExtraction::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    ready_.notify_all();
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
            room_.wait(lock, [&] { return stopping_ || claimed_ >= n || claimed_ < consumed_ + window_; });
            if (stopping_ || claimed_ >= n)
                break;
            index = claimed_++;
        }
        const QString& path = files_[index];
        ExtractedFile file = extract_file(path, regions_, page_, rotations_.value(path), engine, keep_crops_, orient_);
        file.index = index;
        bool next_ready;
        {
            std::lock_guard lock(mutex_);
            ++read_;
            if (stopping_)
                continue;  // nobody takes it any more
            done_.emplace(index, std::move(file));
            next_ready = done_.count(consumed_) != 0;
        }
        ready_.notify_all();
        if (next_ready && on_ready_)
            on_ready_();
    }
}

bool OrderedExtraction::take_ready(ExtractedFile* out)
{
    auto it = done_.find(consumed_);
    if (it == done_.end())
        return false;
    *out = std::move(it->second);
    done_.erase(it);
    ++consumed_;
    return true;
}

void OrderedExtraction::read_inline(ExtractedFile* out)
{
    // Only the consumer moves consumed_ here, so it is read without the lock.
    const qsizetype index = consumed_;
    {
        std::lock_guard lock(mutex_);
        ++claimed_;
    }
    const QString& path = files_[index];
    *out = extract_file(path, regions_, page_, rotations_.value(path), *inline_engine_, keep_crops_, orient_);
    out->index = index;
    std::lock_guard lock(mutex_);
    ++read_;
    ++consumed_;
}

rename_core::FileStep step_of(const ExtractedFile& file)
{
    return {file.path, file.texts, file.flags, file.failure, file.error};
}

QList<rename_core::RenameResult> planned_moves(const QList<ExtractedFile>& files, const NamingOptions& options)
{
    rename_core::PlannedFolder ahead;
    QList<rename_core::RenameResult> planned;
    for (const ExtractedFile& f : files) {
        const rename_core::FileOutcome o = rename_core::rename_file_outcome(f.path, f.texts, options, &ahead);
        if (o.ok)
            planned.append(o.result);
    }
    return planned;
}

bool OrderedExtraction::next(ExtractedFile* out)
{
    return take(out, true);
}

bool OrderedExtraction::try_next(ExtractedFile* out)
{
    return take(out, false);
}

bool OrderedExtraction::take(ExtractedFile* out, bool wait)
{
    std::unique_lock lock(mutex_);
    if (stopping_ || consumed_ >= files_.size())
        return false;
    if (inline_engine_) {
        lock.unlock();
        read_inline(out);
        return true;
    }
    if (wait)
        ready_.wait(lock, [&] { return stopping_ || done_.count(consumed_) != 0; });
    if (stopping_ || !take_ready(out))
        return false;
    lock.unlock();
    room_.notify_all();
    return true;
}

bool OrderedExtraction::at_end() const
{
    std::lock_guard lock(mutex_);
    return stopping_ || consumed_ >= files_.size();
}

ExtractionProgress OrderedExtraction::progress() const
{
    std::lock_guard lock(mutex_);
    return {files_.size(), claimed_, read_, consumed_};
}

}  // namespace extraction
