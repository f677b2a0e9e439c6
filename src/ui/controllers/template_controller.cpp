/*
 * Moves regions and separator between the workspace and template files. Saving takes the regions
 * of the page shown, asks for a usable name, writes the file and makes the template current;
 * loading reads a file, makes it current and lays its regions on every page. Both work from the
 * folder that folder() picks, and both change the workspace only after the file was written or
 * read. The settings store is used without a null check, so it must be supplied.
 */
#include "controllers/template_controller.h"

#include "base/settings_store.h"
#include "controllers/document_controller.h"
#include "dialogs/template_manager.h"
#include "panels/naming_panel.h"
#include "panels/template_bar.h"
#include "templates/template_file.h"
#include "workspace.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <exception>

TemplateController::TemplateController(Workspace* workspace, Parts parts, QWidget* window)
    : QObject(window), m_workspace(workspace), m_parts(parts), m_window(window)
{
    connect(parts.bar, &TemplateBar::saveRequested, this, &TemplateController::save);
    connect(parts.bar, &TemplateBar::loadRequested, this, &TemplateController::chooseAndLoad);
    connect(parts.bar, &TemplateBar::folderRequested, this, &TemplateController::chooseFolder);
}

QString TemplateController::folder() const
{
    const QString custom = settings::custom_templates_dir(m_parts.settings->values());
    // Tested on each call, so if the chosen folder disappears the program's own is used while the
    // setting stays, and takes effect again when the folder is back.
    if (!custom.isEmpty() && QFileInfo(custom).isDir())
        return custom;
    return m_parts.ownFolder;
}

bool TemplateController::chooseFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(m_window, QStringLiteral("选择模板保存目录"), folder());
    if (chosen.isEmpty())
        return false;
    settings::store_custom_templates_dir(m_parts.settings->values(), chosen);
    m_parts.settings->save();
    QDir().mkpath(chosen);
    QMessageBox::information(m_window, QStringLiteral("设置成功"), QStringLiteral("模板将保存到:\n%1").arg(chosen));
    return true;
}

void TemplateController::save()
{
    // Needed before regionsOf, which reads the workspace and not the page view.
    m_parts.documents->keepShownRegions();
    const QList<SelectionRegion> regions = m_workspace->regionsOf(m_workspace->page());
    if (regions.isEmpty()) {
        QMessageBox::warning(m_window, QStringLiteral("警告"), QStringLiteral("请先框选至少一个区域"));
        return;
    }

    QString name;
    QString path;
    // Asks until there is a path to write to. A free name or a confirmed overwrite leaves the
    // loop, a refused name or "No" asks again, and an empty name, a cancelled input or "Cancel"
    // gives up without writing.
    for (;;) {
        bool ok = false;
        name = QInputDialog::getText(
            m_window, QStringLiteral("保存模板"), QStringLiteral("请输入模板名称:"), QLineEdit::Normal, QString(), &ok);
        if (!ok || name.isEmpty())
            return;
        // The name becomes a file name: it must not lead out of the templates folder.
        if (const QString problem = template_name_problem(name); !problem.isEmpty()) {
            QMessageBox::warning(m_window, QStringLiteral("警告"), problem);
            continue;
        }
        const QString dir = folder();
        // The folder may not exist yet, and the write further down needs it.
        QDir().mkpath(dir);
        path = template_file_path(dir, name);
        if (!QFileInfo::exists(path))
            break;
        const auto answer = QMessageBox::question(m_window, QStringLiteral("模板已存在"),
            QStringLiteral("模板 \"%1\" 已存在，是否覆盖？").arg(name),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes)
            break;
        if (answer != QMessageBox::No)
            return;
    }

    Template t;
    t.name = name;
    for (const SelectionRegion& region : regions)
        t.regions.append(region.to_save_format());
    t.separator = m_parts.naming->separator();
    t.created_time = template_time_now();
    try {
        write_template_file(path, t);
    } catch (const std::exception& e) {
        QMessageBox::critical(
            m_window, QStringLiteral("错误"), QStringLiteral("保存模板失败: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // The regions as the file keeps them (its lines round the fractions).
    m_workspace->setTemplate(t, template_regions(t));
    QMessageBox::information(
        m_window, QStringLiteral("成功"), QStringLiteral("模板已保存: %1").arg(QFileInfo(path).fileName()));
}

void TemplateController::chooseAndLoad()
{
    TemplateManagerDialog dialog(folder(), settings::last_template(m_parts.settings->values()), m_window);
    // Accepting the dialog with nothing selected loads nothing.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedTemplate().isEmpty())
        load(dialog.selectedTemplate());
}

void TemplateController::load(const QString& path)
{
    Template t;
    QList<SelectionRegion> regions;
    QString regionProblem;
    try {
        t = read_template_file(path);
    } catch (const std::exception& e) {
        QMessageBox::critical(
            m_window, QStringLiteral("错误"), QStringLiteral("加载模板失败: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // Read apart from the file itself, so that bad region lines do not discard the name and
    // separator already in `t`.
    try {
        regions = template_regions(t);
    } catch (const std::exception& e) {
        regionProblem = QString::fromUtf8(e.what());
    }
    // A template whose region lines do not read still becomes current with its name and
    // separator, as it always did; documents opened later start without its regions.
    m_workspace->setTemplate(t, regions);
    if (!t.separator.isEmpty())
        m_parts.naming->setSeparator(t.separator);  // stored, and the preview is drawn again
    // Reported only after the template has become current. Returning here leaves the regions on
    // the open document's pages and the remembered last template as they were.
    if (!regionProblem.isEmpty()) {
        QMessageBox::critical(m_window, QStringLiteral("错误"), QStringLiteral("加载模板失败: %1").arg(regionProblem));
        return;
    }

    m_workspace->setRegionsOnAllPages(m_workspace->pageCount(), regions);

    // Remembered only after a complete load, and offered to the template manager when it next
    // opens.
    settings::store_last_template(m_parts.settings->values(), path);
    m_parts.settings->save();
}
