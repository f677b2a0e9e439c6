#include "base/app_context.h"
#include "base/app_paths.h"
#include "base/console.h"
#include "update/update_check.h"
#include "controllers/file_list_controller.h"
#include "main_window.h"
#include "base/qt_translations.h"
#include "ocr/ocr_service.h"
#include "document/image_io.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef Q_OS_WIN
#include <shobjidl.h>
#include <windows.h>
#endif

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("velmora %s\n", APP_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("用法: velmora [-on] [文件或文件夹...]\n"
                   "  文件或文件夹   启动后加入文件列表（文件夹取其中直接包含的受支持文件）\n"
                   "                 已有窗口打开时，交给该窗口并立即退出\n"
                   "  -on            显示调试控制台输出\n"
                   "  --version      显示版本\n"
                   "  --help, -h     显示本帮助\n"
                   "不打开窗口的批量改名见 velmora-cli --help。\n",
                   stdout);
        return 0;
    }
    bool debug = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-on") == 0)
            debug = true;
#ifdef Q_OS_WIN
    if (debug && AllocConsole()) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
        SetConsoleOutputCP(CP_UTF8);
    }
#endif
    ConsoleSink console(stdout, debug);
    const InstalledConsole installed(console);
    if (debug) {
        const QString rule(60, QLatin1Char('='));
        console_line(rule);
        console_line(QStringLiteral("[调试模式] 控制台已启用"));
        console_line(rule);
    }

    // The arguments are read from Qt, which takes out its own options and on Windows reads
    // the wide command line: names outside the ANSI code page arrive intact.
    QApplication app(argc, argv);
    const AppPaths paths = app_paths_for(executable_dir());
    // The launcher's "open with": files and folders after the options, made absolute here
    // because an open window has another working folder.
    QStringList start_paths;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments.at(i).isEmpty() && !arguments.at(i).startsWith(u'-'))
            start_paths.append(QFileInfo(arguments.at(i)).absoluteFilePath());
    // A window is open already: it takes the files, in the order given, and this start ends
    // before the OCR set-up.
    SingleInstance instance(SingleInstance::serverName(paths.app_dir));
    if (instance.handOver(start_paths))
        return 0;
    image_io::init();
    auto ocr = std::make_shared<OcrService>();
    ocr->set_up(paths.app_dir);
    install_qt_translations(paths.app_dir);

    AppContext context = window_context(paths, ocr);
    context.update_urls = default_update_urls();
    MainWindow window(context);
    window.show();
    if (!start_paths.isEmpty())
        window.fileList()->addStartPaths(start_paths);
    QObject::connect(&instance, &SingleInstance::pathsReceived, &window, [&window](const QStringList& paths) {
        if (!paths.isEmpty())
            window.fileList()->addStartPaths(paths);
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.raise();
        window.activateWindow();
    });
    instance.listen();
#ifdef Q_OS_WIN
    const QString id = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<PCWSTR>((id.isEmpty() ? QStringLiteral("Velmora") : id).utf16()));
#endif
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return app.exec();
}
