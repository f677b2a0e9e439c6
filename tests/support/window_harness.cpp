#include "support/window_harness.h"

#include "base/app_paths.h"
#include "update/update_check.h"

#include "controllers/batch_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

bool wait_for_batch(MainWindow& w, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (w.batch()->isRunning()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool wait_for_list_tools(MainWindow& w, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (w.workspace()->splitActive() || w.workspace()->listWriteActive()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool settle_page(MainWindow& w, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    // The reading starts once the page is shown, so both are asked until both are idle.
    while (w.documents()->renderer()->isBusy() || w.preview()->isReading()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
    return true;
}

bool run_batch(MainWindow& w, int timeout_ms)
{
    w.renames()->start();
    return wait_for_batch(w, timeout_ms);
}

WindowHarness::WindowHarness(const QByteArray& config_json, std::shared_ptr<OcrService> ocr)
{
    // A portable copy in a folder of its own: nothing reaches the user's folders.
    QFile(QDir(dir.path()).filePath(QString::fromLatin1(PORTABLE_MARKER))).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkpath(QStringLiteral("docs"));
    if (!config_json.isEmpty()) {
        QFile f(app_paths_for(dir.path()).config_file);
        if (f.open(QIODevice::WriteOnly))
            f.write(config_json);
    }
    // No update sources: the window's start-up check never reaches the network; tests that
    // want one point the context at their own local server.
    context = window_context(app_paths_for(dir.path()), std::move(ocr));
    window = std::make_unique<MainWindow>(context);
}

WindowHarness::~WindowHarness()
{
    window.reset();
}

QString WindowHarness::docs(const QString& relative) const
{
    const QString base = dir.filePath(QStringLiteral("docs"));
    return relative.isEmpty() ? base : QDir(base).filePath(relative);
}
