#include "base/app_context.h"

AppContext window_context(const QString& app_dir)
{
    AppContext context;
    context.paths = app_paths_for(app_dir);
    context.settings = std::make_unique<settings::Store>(context.paths.config_file);
    return context;
}
