/*
 * Saves the current page's regions and the separator as a named template file, and applies such a
 * file to the open document. Saving writes the file before the workspace and the template bar take
 * the template over, so a failed write changes neither. Loading sets the template and separator
 * first and then puts the parsed regions on all pages.
 */
#include "widgets/common_ui.h"
#include "main_window.h"
#include "templates/template_file.h"
#include "dialogs/template_manager.h"
#include "panels/naming_panel.h"
#include "panels/template_bar.h"
#include "widgets/pdf_viewer.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

void MainWindow::saveTemplate()
{
    // What the viewer shows is stored first, because the regions are read back from the workspace
    // on the next line.
    saveCurrentPageSelections();
    const QList<SelectionRegion> regions = workspace->regionsOf(workspace->page());
    if (regions.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("请先框选至少一个区域"));
        return;
    }

    QString name;
    QString path;
    // Leaves the loop with a usable path, or returns when the user cancels or enters nothing. A
    // refused name starts another round with an empty input.
    for (;;) {
        bool ok = false;
        name = QInputDialog::getText(this, QStringLiteral("保存模板"), QStringLiteral("请输入模板名称:"),
                                     QLineEdit::Normal, QString(), &ok);
        if (!ok || name.isEmpty())
            return;
        // The name becomes a file name: it must not lead out of the templates folder.
        if (const QString problem = template_name_problem(name); !problem.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("警告"), problem);
            continue;
        }
        const QString dir = templatesDir();
        QDir().mkpath(dir);
        path = template_file_path(dir, name);
        if (!QFileInfo::exists(path))
            break;
        // Yes overwrites, No goes round again for another name, and Cancel gives up the save.
        const auto answer = QMessageBox::question(
            this, QStringLiteral("模板已存在"), QStringLiteral("模板 \"%1\" 已存在，是否覆盖？").arg(name),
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
    t.separator = m_namingPanel->separator();
    t.created_time = template_time_now();
    try {
        write_template_file(path, t);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("保存模板失败: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    workspace->setTemplate(t);
    m_templateBar->showTemplateName(t.name);
    QMessageBox::information(this, QStringLiteral("成功"), QStringLiteral("模板已保存: %1").arg(QFileInfo(path).fileName()));
}

void MainWindow::loadTemplateDialog()
{
    TemplateManagerDialog dialog(templatesDir(), settings::get_string(config, "last_template"), this);
    // The dialog can be accepted with nothing selected, so the path is checked as well.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedTemplate.isEmpty())
        loadTemplateFile(dialog.selectedTemplate);
}

void MainWindow::loadTemplateFile(const QString& path)
{
    Template t;
    try {
        t = read_template_file(path);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("加载模板失败: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    workspace->setTemplate(t);
    m_templateBar->showTemplateName(t.name);
    // A template without a separator leaves the user's current one in place.
    if (!t.separator.isEmpty())
        m_namingPanel->setSeparator(t.separator);  // stored, and the preview is drawn again

    // The regions are gathered completely before being applied, so a line that throws can't leave
    // the pages with half a set. A line that yields no region is skipped.
    QList<SelectionRegion> regions;
    try {
        for (const QString& line : t.regions)
            if (auto region = SelectionRegion::from_save_format(line))
                regions.append(*region);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("加载模板失败: %1").arg(QString::fromUtf8(e.what())));
        return;
    }

    workspace->setRegionsOnAllPages(workspace->pageCount(), regions);

    // Remembered just after a full load, so that the template dialog can be given this path next
    // time.
    config["last_template"] = path.toStdString();
    saveConfig();
}
