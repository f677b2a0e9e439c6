// The start-up check for a newer version and its notice in the toolbar.
#include "base/app_paths.h"
#include "base/console.h"
#include "main_window.h"
#include "update/update_check.h"

#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QUrl>

void MainWindow::check_for_updates()
{
    UpdateCheckSettings settings;
    settings.log_path = QDir(log_dir()).filePath(QStringLiteral("update_check.log"));
    start_update_check(this, settings, [this](const QString& url) {
        update_url = url;
        update_label->setText(QStringLiteral("新版本可用..."));
        _show_update_label();
    });
}

void MainWindow::_show_update_label()
{
    update_label->setFixedSize(update_label->sizeHint());
    update_label->show();
}

void MainWindow::on_update_clicked()
{
    if (update_url.isEmpty())
        return;
    // The address comes from a file on the internet: only web pages go to the browser.
    if (!is_openable_update_url(update_url)) {
        console_line(QStringLiteral("[更新] 拒绝打开非 http/https 地址: ") + update_url);
        return;
    }
    QDesktopServices::openUrl(QUrl(update_url));
}
