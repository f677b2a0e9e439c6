/*
 * Keeps one shared engine and the configuration it was built from, out of which make_engine builds
 * more; a changed thread count reaches only engines built afterwards.
 */
#include "ocr/ocr_service.h"

#include "ocr/ocr_setup.h"

#include <algorithm>

void OcrService::set_up(const QString& app_dir)
{
    OcrSetupOutcome out = build_ocr(app_dir, threads());
    engine_ = std::move(out.engine);
    available_ = out.available;
    engine_name_ = out.engine_name;
    config_ = out.config;
}

void OcrService::install(std::unique_ptr<OcrEngine> engine)
{
    engine_ = std::move(engine);
    available_ = engine_ != nullptr;
}

void OcrService::set_threads(int threads)
{
    threads_ = std::max(0, threads);
}

std::unique_ptr<OcrEngine> OcrService::make_engine() const
{
    if (!available_)
        return nullptr;
    // Work on a copy: the stored configuration still holds set_up's thread count.
    OcrEngineConfig config = config_;
    config.threads = threads();
    return std::make_unique<OcrEngine>(config);
}
