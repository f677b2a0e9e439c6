#pragma once
// velmora-cli watch: renames the files of a folder as they arrive, until SIGINT or SIGTERM.
#include "base/app_paths.h"
#include "cli/cli_args.h"
#include "document/selection_region.h"
#include "naming/naming.h"
#include "ocr/ocr_service.h"

#include <QList>
#include <cstdio>

namespace cli {

// Runs until stopped; the report goes to `out` file by file, a line saying what is watched to
// `err`. Throws UsageError for a folder that is missing or an --out / --failed that cannot be
// used. `ocr` is set up when a file first needs it.
int run_watch(const CliArgs& args, const AppPaths& paths, OcrService& ocr, const QList<SelectionRegion>& regions,
    const NamingOptions& options, std::FILE* out, std::FILE* err);

}  // namespace cli
