#pragma once
#include <QString>

extern const char* const APP_VERSION;
// Folder of the running executable, the settings file in it and the default templates folder.
extern QString APP_DIR;
extern QString CONFIG_FILE;
extern QString TEMPLATES_DIR;

// Fixes the three paths for `app_dir` (the executable's folder at start; tests use a temporary one).
void init_app_paths(const QString& app_dir);
// "_internal" inside the application directory: icon, update log, engine models.
QString internal_dir();
// Folder of the running executable, found without an application object.
QString executable_dir();
