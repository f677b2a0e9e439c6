#pragma once
// The OCR set-up: model choice, building, self-test (OcrService publishes the outcome).
#include "ocr/ocr_engine.h"

#include <QString>
#include <memory>

// The engine's own folder inside "_internal".
extern const char* const ENGINE_FOLDER;

// "_internal/<engine folder>/models" when that path exists, else own_models_dir.
QString choose_models_dir(const QString& app_dir);
// "models" in the application directory; when that is missing and the program is
// installed, "share/velmora/models" beside its bin/ folder, or on Windows the engine's
// folder in "_internal", where the package puts them.
QString own_models_dir(const QString& app_dir);

// The model file of a stage ("det", "rec", "cls") in `models_dir`, or a null string.
QString find_model(const QString& models_dir, const QString& prefix);

// Engine configuration for the found model files; a stage without one (null) keeps
// the engine's own model in `default_models_dir` ("models" beside the executable).
// `threads`: the engine's inference threads (0: the runtime's choice).
OcrEngineConfig engine_config_for_models(
    const QString& det, const QString& rec, const QString& cls, const QString& default_models_dir, int threads = 0);

struct OcrSetupOutcome {
    std::unique_ptr<OcrEngine> engine;
    bool available = false;
    QString engine_name = QStringLiteral("未初始化");
    OcrEngineConfig config;
};

// All set-up steps for `app_dir`; the engine infers on `threads` (0: the runtime's choice).
OcrSetupOutcome build_ocr(const QString& app_dir, int threads = 0);
