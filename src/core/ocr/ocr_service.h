#pragma once
// A program's OCR engine and its state: the engine set up once (build_ocr), shared by the
// window's readers, and the model choice for the further engines of reading threads.
// main() makes one and hands it down through its AppContext; tests make their own.
#include "ocr/ocr_engine.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class OcrService {
public:
    OcrService() = default;
    OcrService(const OcrService&) = delete;
    OcrService& operator=(const OcrService&) = delete;

    // build_ocr for `app_dir` with the thread count in force, and its outcome published.
    void set_up(const QString& app_dir);
    // `engine` as the shared engine (a stand-in of a test), available when not null. The
    // model choice stays as it was.
    void install(std::unique_ptr<OcrEngine> engine);

    bool available() const { return available_; }
    const QString& engine_name() const { return engine_name_; }
    // The shared engine, null while OCR is unavailable. Read it holding mutex(): the window
    // reads with it on more than one thread.
    OcrEngine* engine() const { return available_ ? engine_.get() : nullptr; }
    std::mutex& mutex() const { return mutex_; }

    // Inference threads of every engine built from now on (0: the runtime's choice, all
    // cores). Callers that run several engines at once set 1.
    void set_threads(int threads);
    int threads() const { return threads_.load(); }

    // A further engine with the model choice of set_up, for a worker thread; null while
    // OCR is unavailable. Throws OcrError.
    std::unique_ptr<OcrEngine> make_engine() const;

private:
    std::unique_ptr<OcrEngine> engine_;  // null when not built
    mutable std::mutex mutex_;
    bool available_ = false;
    QString engine_name_ = QStringLiteral("未初始化");
    OcrEngineConfig config_;
    std::atomic<int> threads_{0};
};
