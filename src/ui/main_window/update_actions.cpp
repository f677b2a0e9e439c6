// The update notice in the toolbar: shown when the start-up check finds a newer version.
#include "controllers/update_controller.h"
#include "main_window.h"

#include <QPushButton>

void MainWindow::check_for_updates()
{
    updates->startCheck();
}

void MainWindow::connect_updates()
{
    connect(updates, &UpdateController::updateFound, this, [this] {
        update_label->setText(QStringLiteral("新版本可用..."));
        update_label->setFixedSize(update_label->sizeHint());
        update_label->show();
    });
}

void MainWindow::on_update_clicked()
{
    updates->openDownloadPage();
}
