#include "base/app_context.h"

AppContext window_context(const AppPaths& paths)
{
    AppContext context;
    context.paths = paths;
    context.settings = std::make_unique<settings::Store>(context.paths.config_file);
    return context;
}
