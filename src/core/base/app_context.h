#pragma once
// What the program's start fixes once and hands to the parts that need it: where its files
// are, its settings, where the update check asks, its OCR engine. Nothing in the
// program looks these up on its own; tests make a context of their own.
#include "base/app_paths.h"
#include "base/settings_store.h"

#include <QStringList>
#include <memory>

class OcrService;

struct AppContext {
    AppPaths paths;
    // The window's settings, read once from paths.config_file (null for the command, which
    // reads the file it is given).
    std::unique_ptr<settings::Store> settings;
    QStringList update_urls;  // empty: the update check asks nobody
    // The OCR engine and its state (ocr/ocr_service.h), never null once made: the window
    // sets it up before it opens, the command when its first file needs it. Shared, so that
    // tests can hand one engine, built once, to several windows.
    std::shared_ptr<OcrService> ocr;
};

// The context of a program whose files are at `paths`, with its settings read; no update
// addresses; `ocr`, or an OCR service not yet set up when null.
AppContext window_context(const AppPaths& paths, std::shared_ptr<OcrService> ocr = {});
