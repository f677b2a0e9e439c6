/*
 * Builds the context in order: the paths are copied first because the settings are then read from
 * their config_file.
 */
#include "base/app_context.h"

#include "ocr/ocr_service.h"

AppContext window_context(const AppPaths& paths, std::shared_ptr<OcrService> ocr)
{
    AppContext context;
    context.paths = paths;
    context.settings = std::make_unique<settings::Store>(context.paths.config_file);
    context.ocr = ocr ? std::move(ocr) : std::make_shared<OcrService>();
    return context;
}
