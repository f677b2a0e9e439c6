#pragma once
// What the program's start fixes once and hands to the parts that need it: where its files
// are, its settings, where the update check asks. Nothing in the
// program looks these up on its own; tests make a context of their own.
#include "base/app_paths.h"
#include "base/settings_store.h"

#include <QStringList>
#include <memory>

struct AppContext {
    AppPaths paths;
    // The window's settings, read once from paths.config_file (null for the command, which
    // reads the file it is given).
    std::unique_ptr<settings::Store> settings;
    QStringList update_urls;  // empty: the update check asks nobody
};

// The context of a program whose files are at `paths`, with its settings read; no update
// addresses.
AppContext window_context(const AppPaths& paths);
