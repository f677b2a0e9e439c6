/*
 * Starts the background check with the sources and log file from the context, keeps the address it
 * reports, and opens that address on request.
 */
#include "controllers/update_controller.h"

#include "base/app_context.h"
#include "base/console.h"
#include "update/update_check.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

UpdateController::UpdateController(const AppContext& context, QObject* parent) : QObject(parent), m_context(context) {}

void UpdateController::startCheck()
{
    UpdateCheckSettings settings;
    settings.urls = m_context.update_urls;
    settings.log_path = QDir(m_context.paths.log_dir).filePath(QStringLiteral("update_check.log"));
    start_update_check(this, settings, [this](const QString& url) { offer(url); });
}

void UpdateController::offer(const QString& url)
{
    // Stored before the signal goes out, so a slot can already use downloadUrl or
    // openDownloadPage.
    m_url = url;
    emit updateFound(url);
}

bool UpdateController::openDownloadPage() const
{
    if (m_url.isEmpty())
        return false;
    // The address came from outside the program, so it is tested before the desktop gets it; a
    // refused one goes to the console.
    if (!is_openable_update_url(m_url)) {
        console_line(QStringLiteral("[更新] 拒绝打开非 http/https 地址: ") + m_url);
        return false;
    }
    QDesktopServices::openUrl(QUrl(m_url));
    return true;
}
