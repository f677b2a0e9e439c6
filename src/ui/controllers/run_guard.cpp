/*
 * Tests the workspace's busy states one after another, a split's reading, a split's or merge's
 * writing, then a batch run, and warns about the first that holds, so the user sees a single
 * message.
 */
#include "controllers/run_guard.h"

#include "workspace.h"

#include <QMessageBox>

bool refuseWhileRunning(const Workspace& workspace, QWidget* window)
{
    if (workspace.splitActive()) {
        QMessageBox::warning(
            window, QStringLiteral("提示"), QStringLiteral("正在读取要拆分的文件，请等待完成后再修改文件列表"));
        return true;
    }
    if (workspace.listWriteActive()) {
        QMessageBox::warning(
            window, QStringLiteral("提示"), QStringLiteral("正在拆分或合并文件，请等待完成后再修改文件列表"));
        return true;
    }
    if (!workspace.runActive())
        return false;
    QMessageBox::warning(window, QStringLiteral("提示"), QStringLiteral("批量重命名进行中，请先停止后再修改文件列表"));
    return true;
}
