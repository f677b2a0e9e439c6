#pragma once
#include <QString>

extern const char* const APP_VERSION;
// Folder of the running executable, the settings file and the default templates folder.
// A portable copy keeps them beside the executable; an installed one keeps them in the
// user's configuration and data folders.
struct AppPaths {
    QString app_dir;
    QString config_file;
    QString templates_dir;
    QString log_dir;  // update log, rename journals (portable: "_internal"); may not exist yet

    // "_internal" inside the application directory: icon, engine models.
    QString internal_dir() const;
};

// Where the files live for `app_dir`; `portable` when that folder can be written.
// The user folders are only named here, not created.
AppPaths resolve_app_paths(const QString& app_dir, bool portable);

// The file that makes the copy in its folder portable (a build folder has one; a package
// does not install it).
inline constexpr const char* PORTABLE_MARKER = "velmora.portable";

// A copy is portable when its folder holds PORTABLE_MARKER, or the settings file of an
// earlier portable use, and can be written. Whether the folder can be written alone does
// not decide it: root can write beside an installed program in /usr/bin.
bool is_portable_copy(const QString& app_dir);

// The paths for `app_dir` (the executable's folder at start; tests use a temporary one).
AppPaths app_paths_for(const QString& app_dir);
// Folder of the running executable, found without an application object.
QString executable_dir();
// Whether a file can be created in `dir` (tried, not guessed from permission bits:
// read-only mounts and foreign owners say no only when asked).
bool folder_is_writable(const QString& dir);
