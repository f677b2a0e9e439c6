// A walk through the window for looking at it: makes a small folder of drawings, opens
// it, draws two regions on the title block, reads them, runs the batch rename, and saves
// a screenshot after each step. Usage: ui_tour OUT_DIR (run under a real or virtual X server).
#include "base/app_paths.h"
#include "ocr/ocr_service.h"
#include "support/fixtures.h"
#include "document/image_io.h"
#include "widgets/pdf_viewer.h"
#include "support/window_harness.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

namespace {
void settle(int ms = 300)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void shot(QWidget& w, const QString& dir, const QString& name)
{
    settle();
    w.grab().save(QDir(dir).filePath(name + ".png"));
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    QTemporaryDir app_dir;
    const AppContext context = window_context(app_paths_for(app_dir.path()));
    image_io::init();
    context.ocr->set_up(context.paths.app_dir);

    const QString docs = QDir(app_dir.path()).filePath("drawings");
    QDir().mkpath(docs);
    const char* numbers[] = {"GS-102-A", "GS-103-B", "JG-201", "5.2-5.3"};
    for (int i = 0; i < 4; ++i)
        fixtures::make_text_pdf(QDir(docs).filePath(QStringLiteral("scan%1.pdf").arg(i + 1)),
                                {{QStringLiteral("某某设计院 施工图"), QStringLiteral("图号: %1").arg(numbers[i]),
                                  QStringLiteral("比例 1:100")}});

    MainWindow w(context);
    w.show();
    // As a folder given on the command line: listed in order, the first one opened.
    w.fileList()->addStartPaths({docs});
    shot(w, out, "1-opened");

    w.viewer()->addSelectionFromRegion(SelectionRegion{"图号", 0, 0, 0, 0, 0.10, 0.10, 0.60, 0.16, {}});
    w.documents()->storeRegions();
    shot(w, out, "2-region");

    w.renames()->start();
    wait_for_batch(w);
    shot(w, out, "3-renamed");
    return 0;
}
