#pragma once
// Region texts of many files read on worker threads and handed out in list order.
// Each worker has its own OCR engine (built when it first meets a region without
// embedded text) and opens every file itself; at most a few files are read ahead
// of the consumer, so memory does not grow with the number of files.
#include "document/selection_region.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ocr/ocr_engine.h"

namespace cli {

// Hands out one engine per thread from the application's OCR set-up, which runs once,
// when the first engine is asked for. Thread-safe.
class EngineSource {
public:
    // An engine for the calling thread only, or null when OCR is not available.
    // `owned` receives the engine when the caller owns it.
    OcrEngine* engine_for_thread(std::unique_ptr<OcrEngine>& owned);

private:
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

// The texts the batch run reads for `path` (extract_region_texts with the thread's engine),
// without building an engine for files whose regions all hold embedded text.
QStringList read_region_texts(const QString& path, const QList<SelectionRegion>& regions, int page,
                              ThreadEngine& engine);

// Why a file gave fewer texts than regions: the message of opening it again ("" if it opens).
QString extraction_failure_message(const QString& path, int page);

struct ExtractedFile {
    qsizetype index = -1;
    QString path;
    QStringList texts;
};

class OrderedExtraction {
public:
    // `jobs` 1 reads on the caller's thread inside next(); more start that many workers.
    OrderedExtraction(QStringList files, QList<SelectionRegion> regions, int page, int jobs, EngineSource& engines);
    ~OrderedExtraction();
    OrderedExtraction(const OrderedExtraction&) = delete;
    OrderedExtraction& operator=(const OrderedExtraction&) = delete;

    // The next file in list order, waiting for it when needed; false after the last.
    bool next(ExtractedFile* out);

private:
    void work();

    const QStringList files_;
    const QList<SelectionRegion> regions_;
    const int page_;
    const qsizetype window_;  // how far workers may run ahead of the consumer
    EngineSource& engines_;
    std::unique_ptr<ThreadEngine> inline_engine_;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    qsizetype claimed_ = 0;
    qsizetype consumed_ = 0;
    bool stopping_ = false;
    std::map<qsizetype, QStringList> done_;
    std::vector<std::thread> workers_;
};

}  // namespace cli
