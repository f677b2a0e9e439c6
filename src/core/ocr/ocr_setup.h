#pragma once
// The process-wide OCR engine: model choice, building, self-test, published state.
#include "ocr/ocr_engine.h"

#include <QString>
#include <memory>
#include <mutex>

// Written only by setup_ocr.
extern std::unique_ptr<OcrEngine> ocr_engine;  // null when not built
// Held while `ocr_engine` reads: the window reads with it on more than one thread.
std::mutex& ocr_engine_mutex();
extern bool OCR_AVAILABLE;
extern QString ENGINE_NAME;  // "未初始化" until set up

// The engine's own folder inside "_internal".
extern const char* const ENGINE_FOLDER;

// "_internal/<engine folder>/models" when that path exists, else own_models_dir.
QString choose_models_dir(const QString& app_dir);
// "models" in the application directory; when that is missing and the program is
// installed, "share/velmora/models" beside its bin/ folder.
QString own_models_dir(const QString& app_dir);

// The model file of a stage ("det", "rec", "cls") in `models_dir`, or a null string.
QString find_model(const QString& models_dir, const QString& prefix);

// Engine configuration for the found model files; a stage without one (null) keeps
// the engine's own model in `default_models_dir` ("models" beside the executable).
OcrEngineConfig engine_config_for_models(const QString& det, const QString& rec, const QString& cls,
                                         const QString& default_models_dir);

// Inference threads of every engine built from now on (0: the runtime's choice,
// all cores). Callers that run several engines at once set 1.
void set_engine_threads(int threads);

struct OcrSetupOutcome {
    std::unique_ptr<OcrEngine> engine;
    bool available = false;
    QString engine_name = QStringLiteral("未初始化");
    OcrEngineConfig config;
};

// All set-up steps for `app_dir`, without touching the globals.
OcrSetupOutcome build_ocr(const QString& app_dir);

// Runs once before the window: build_ocr and publication of its outcome.
void setup_ocr(const QString& app_dir);

// A further engine with the model choice of setup_ocr, for a worker thread;
// null while OCR is unavailable. Throws OcrError.
std::unique_ptr<OcrEngine> make_ocr_engine();
