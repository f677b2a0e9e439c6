// velmora-cli: the batch rename from a script, without a window.
#include "base/app_paths.h"
#include "base/console.h"
#include "cli/cli_run.h"
#include "document/image_io.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Standard output carries only the report; secondary failures are in it already.
    set_console_stream(nullptr);
    init_app_paths(executable_dir());
    image_io::init();
    return cli::run(QCoreApplication::arguments().mid(1), stdout, stderr);
}
