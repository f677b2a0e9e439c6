#include "support/window_harness.h"

#include "base/app_paths.h"
#include "update/update_check.h"

#include <QDir>
#include <QFile>

WindowHarness::WindowHarness(const QByteArray& config_json)
{
    init_app_paths(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("docs"));
    if (!config_json.isEmpty()) {
        QFile f(CONFIG_FILE);
        if (f.open(QIODevice::WriteOnly))
            f.write(config_json);
    }
    // The window's start-up check must never reach the network; tests that want one
    // point the sources at their own local server.
    UPDATE_CHECK_URLS.clear();
    window = std::make_unique<MainWindow>();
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
