// The update notice in the toolbar: shown when the start-up check finds a newer version.
#include "controllers/update_controller.h"
#include "main_window.h"

#include <QPushButton>

void MainWindow::checkForUpdates()
{
    updates->startCheck();
}

void MainWindow::connectUpdates()
{
    connect(updates, &UpdateController::updateFound, this, [this] {
        updateNotice->setText(QStringLiteral("新版本可用..."));
        updateNotice->setFixedSize(updateNotice->sizeHint());
        updateNotice->show();
    });
}

void MainWindow::onUpdateClicked()
{
    updates->openDownloadPage();
}
