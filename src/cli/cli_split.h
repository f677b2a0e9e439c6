#pragma once
// velmora-cli split: each PDF cut where the text of its first region changes.
#include "base/app_paths.h"
#include "cli/cli_args.h"
#include "document/selection_region.h"
#include "naming/naming.h"
#include "ocr/ocr_service.h"

#include <QList>

#include <cstdio>

namespace cli {

// Reads, plans and (unless a dry run) writes the parts of every PDF among `a.paths`, one
// report record per file; `ocr` is set up when a file first needs it. Exit status as run():
// 1 when a file failed.
int run_split(const CliArgs& a, const AppPaths& paths, OcrService& ocr, const QList<SelectionRegion>& regions,
    const NamingOptions& options, std::FILE* out, std::FILE* err);

}  // namespace cli
