/*
 * Loads and saves the window's settings, and picks the folder for templates. A chosen folder is
 * kept in the settings and used as long as it exists; otherwise the default applies.
 */
#include "base/app_paths.h"
#include "base/console.h"
#include "main_window.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

Json MainWindow::loadConfig()
{
    return settings::load(CONFIG_FILE);
}

void MainWindow::saveConfig()
{
    QString error;
    if (!settings::save(CONFIG_FILE, config, &error))
        console_line(QStringLiteral("保存配置失败: %1").arg(error));
}

QString MainWindow::templatesDir() const
{
    const QString custom = settings::get_string(config, "custom_templates_dir");
    // A stored folder that was since deleted or unplugged falls back to the default.
    if (!custom.isEmpty() && QFileInfo(custom).isDir())
        return custom;
    return TEMPLATES_DIR;
}

bool MainWindow::selectTemplatesDir()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择模板保存目录"), templatesDir());
    // Cancelling the dialog gives an empty path and changes nothing.
    if (folder.isEmpty())
        return false;
    config["custom_templates_dir"] = folder.toStdString();
    saveConfig();
    QDir().mkpath(folder);
    QMessageBox::information(this, QStringLiteral("设置成功"), QStringLiteral("模板将保存到:\n%1").arg(folder));
    return true;
}
