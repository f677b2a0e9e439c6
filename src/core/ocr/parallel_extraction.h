#pragma once
// Region texts of many files read on worker threads and handed out in list order.
// Each worker has its own OCR engine (built when it first meets a region without
// embedded text) and opens every file itself; at most a few files are read ahead
// of the consumer, so memory does not grow with the number of files.
#include "document/selection_region.h"
#include "ocr/ocr_engine.h"
#include "ocr/ocr_service.h"
#include "ocr/region_text.h"
#include "rename/rename_core.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace extraction {

// Hands out one engine per thread from a program's OCR service. Thread-safe.
class EngineSource {
public:
    enum class Mode {
        // The command: the service is set up when the first engine is asked for, and its
        // engine serves the first thread.
        SetUpAndLend,
        // The window: the service is set up already and its engine stays with the window's
        // thread; every worker builds its own.
        OwnEngines,
    };
    // `app_dir`: where SetUpAndLend finds the models.
    EngineSource(Mode mode, OcrService& ocr, QString app_dir = {})
        : mode_(mode), ocr_(ocr), app_dir_(std::move(app_dir))
    {
    }

    // An engine for the calling thread only, or null when OCR is not available.
    // `owned` receives the engine when the caller owns it.
    OcrEngine* engine_for_thread(std::unique_ptr<OcrEngine>& owned);
    // Inference threads of the engines built from now on (OcrService::set_threads).
    void set_engine_threads(int threads) { ocr_.set_threads(threads); }

private:
    const Mode mode_;
    OcrService& ocr_;
    const QString app_dir_;
    std::mutex mutex_;
    bool set_up_ = false;
    bool shared_taken_ = false;
};

// The engine of one thread, built on first use.
class ThreadEngine {
public:
    explicit ThreadEngine(EngineSource& source) : source_(source) {}
    OcrEngine* get();

private:
    EngineSource& source_;
    std::unique_ptr<OcrEngine> owned_;
    OcrEngine* engine_ = nullptr;
    bool asked_ = false;
};

// The user's pending extra clockwise rotations: path -> page index -> 0/90/180/270.
using RotationSnapshot = QHash<QString, QMap<int, int>>;

// The snapshot of rotations kept by (path, page).
RotationSnapshot rotation_snapshot(const QMap<QPair<QString, int>, int>& rotations);

// A file's regions as the batch run reads them: read_regions with the file's rotations and
// the thread's engine, without building an engine for files whose regions all hold
// embedded text.
RegionReading read_file_regions(const QString& path, const QList<SelectionRegion>& regions, int page,
    const QMap<int, int>& rotations, ThreadEngine& engine, bool keep_crops = false, bool orient = false);

struct ExtractedFile {
    qsizetype index = -1;
    QString path;
    QStringList texts;  // one per region after its pattern; fewer when reading failed
    // Each region as read and checked, and the file's flags (check_regions).
    QList<RegionResult> regions;
    QStringList flags;
    QList<QImage> crops;  // with keep_crops: one small picture per region
    // Why not every region was read (None when all were): the kind of a PDF that does not
    // open (Missing, Damaged, Encrypted, Unreadable) or has no page, Other with the message
    // for anything else.
    rename_core::FailureKind failure = rename_core::FailureKind::None;
    QString error;  // the failure's message
    // The lowest line score of the regions read by OCR; 1.0 when none needed OCR, 0 when
    // a region that needed it gave no line.
    double lowest_score = 1.0;
    int pages = 0;  // pages or frames of the file; 0 when it did not open
    int turned = 0;  // the clockwise turn the page was read at (orientation), 0 when none
    bool read_failed() const { return failure != rename_core::FailureKind::None; }
};

// One file read on the calling thread with its engine and its regions checked: what a
// reading thread does with each file, for a caller that keeps one engine across files.
ExtractedFile extract_file(const QString& path, const QList<SelectionRegion>& regions, int page,
    const QMap<int, int>& rotations, ThreadEngine& engine, bool keep_crops = false, bool orient = false);

// Reading threads when the user names none: one per core, at most four, each engine
// inferring on its share of the cores, unpinned. Two one-core engines read scans
// faster than one engine on both (bench/ocr_measurements.md).
int default_reading_threads();

struct ExtractionOptions {
    int jobs = 1;  // reading threads (at most one per file); their engines share the cores
    // With one thread: read inside next() on the caller's thread instead of a worker.
    bool read_on_caller = false;
    RotationSnapshot rotations;  // by path; files without an entry are read as stored
    bool keep_crops = false;     // a small picture of every region, for the review
    bool orient = false;  // a doubtful page is looked at for a quarter turn (read_regions)
    // Called on a worker thread whenever the next file in list order has become available
    // and when the last worker ends (every file read, or stopped). It must not block; a
    // window posts itself a queued call. Never called when reading on the caller's thread.
    std::function<void()> on_ready;
};

struct ExtractionProgress {
    qsizetype total = 0;
    qsizetype claimed = 0;     // reading started
    qsizetype read = 0;        // reading finished
    qsizetype handed_out = 0;  // returned by next() or try_next()
};

// What a run's rename step knows of the file (rename_core::run_step).
rename_core::FileStep step_of(const ExtractedFile& file);

// The moves the files would make, renamed one after another in this order (a dry run):
// what a journal announces before a group of renames.
QList<rename_core::RenameResult> planned_moves(const QList<ExtractedFile>& files, const NamingOptions& options);

class OrderedExtraction {
public:
    // Reads the regions on page `page` of every file (a page past a file's end reads its first).
    OrderedExtraction(QStringList files, QList<SelectionRegion> regions, int page, ExtractionOptions options,
                      EngineSource& engines);
    // Stops and waits for the files being read.
    ~OrderedExtraction();
    OrderedExtraction(const OrderedExtraction&) = delete;
    OrderedExtraction& operator=(const OrderedExtraction&) = delete;

    // The next file in list order, waiting for it when needed; false after the last or a stop.
    bool next(ExtractedFile* out);
    // The next file in list order when it has been read; never waits on worker threads.
    // False when it is not ready yet, after the last, or after a stop (see at_end()).
    // Reading on the caller's thread, it reads the file like next().
    bool try_next(ExtractedFile* out);
    // Every file handed out, or stopped: try_next() will not give another.
    bool at_end() const;
    // Thread-safe. No further file is claimed; those being read are finished and dropped.
    void stop();
    ExtractionProgress progress() const;

private:
    void work();
    // next() and try_next(): `wait` for the next file in list order or not.
    bool take(ExtractedFile* out, bool wait);
    bool take_ready(ExtractedFile* out);  // with mutex_ held
    void read_inline(ExtractedFile* out);

    const QStringList files_;
    const QList<SelectionRegion> regions_;
    const int page_;
    const qsizetype window_;  // how far workers may run ahead of the consumer
    const RotationSnapshot rotations_;
    const bool keep_crops_;
    const bool orient_;
    const std::function<void()> on_ready_;
    EngineSource& engines_;
    std::unique_ptr<ThreadEngine> inline_engine_;

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    qsizetype claimed_ = 0;
    qsizetype read_ = 0;
    qsizetype consumed_ = 0;
    bool stopping_ = false;
    std::map<qsizetype, ExtractedFile> done_;
    struct Running;
    std::shared_ptr<Running> tasks_;  // the reading tasks on the program's reading threads
};

}  // namespace extraction
