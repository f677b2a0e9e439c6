// velmora-cli: the batch rename from a script, without a window.
#include "base/app_context.h"
#include "base/app_paths.h"
#include "base/console.h"
#include "cli/cli_run.h"
#include "document/image_io.h"
#include "ocr/ocr_service.h"
#include "rename/rename_core.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // Standard output carries only the report; secondary failures are in it already.
    ConsoleSink console(nullptr);
    const InstalledConsole installed(console);
    QCoreApplication app(argc, argv);
    image_io::init();
    // For the tests that cut a run short: a pause between each move's journal line and the move.
    if (const int pause_ms = qEnvironmentVariableIntValue("VELMORA_TEST_MOVE_PAUSE_MS"); pause_ms > 0)
        rename_core::testing::set_before_move_hook([pause_ms](const QString&) { QThread::msleep(pause_ms); });
    // The settings file is the one the command is given; the engine is set up when a file
    // first needs it.
    AppContext context;
    context.paths = app_paths_for(executable_dir());
    context.ocr = std::make_shared<OcrService>();
    return cli::run(QCoreApplication::arguments().mid(1), context, stdout, stderr);
}
