/*
 * Passes rotation commands to the rotation controller and shows what it reports back.
 * connectRotation needs the controller to exist and should run once, since a second call would
 * double each reload and message.
 */
#include "controllers/rotation_controller.h"
#include "main_window.h"

#include <QMessageBox>

void MainWindow::rotateLeft()
{
    rotation->turn(-90);
}

void MainWindow::rotateRight()
{
    rotation->turn(90);
}

void MainWindow::saveRotated()
{
    rotation->save();
}

void MainWindow::connectRotation()
{
    // The page is read from the workspace when the signal arrives, so the page current at that
    // time is reloaded.
    connect(rotation, &RotationController::pageChanged, this, [this] { loadPage(workspace->page()); });
    connect(rotation, &RotationController::notice, this,
            [this](const QString& text, bool success) { showFloatingTip(text, success); });
    // A locked file gets a warning of its own, apart from the general save error below.
    connect(rotation, &RotationController::fileLocked, this,
            [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("文件被占用"), text); });
    connect(rotation, &RotationController::saveFailed, this, [this](const QString& message) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("保存失败: %1").arg(message));
    });
}
