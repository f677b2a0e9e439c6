#pragma once
// velmora-cli: the batch rename (or only its text reading) without a window.
#include "base/app_context.h"

#include <QStringList>

#include <cstdio>

namespace cli {

// Exit statuses.
constexpr int EXIT_ALL_DONE = 0;
constexpr int EXIT_SOME_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Runs the command line `args` (without the program name); the report goes to `out`,
// usage errors and the progress line to `err`. The context's paths must be set and its OCR
// service made; it is set up when a file first needs it.
int run(const QStringList& args, const AppContext& context, std::FILE* out, std::FILE* err);

}  // namespace cli
