#include "controllers/rotation_controller.h"
#include "main_window.h"

#include <QMessageBox>

void MainWindow::rotate_left()
{
    rotation->turn(-90);
}

void MainWindow::rotate_right()
{
    rotation->turn(90);
}

void MainWindow::save_rotated()
{
    rotation->save();
}

void MainWindow::connect_rotation()
{
    connect(rotation, &RotationController::pageChanged, this, [this] { load_page(workspace->page()); });
    connect(rotation, &RotationController::notice, this,
            [this](const QString& text, bool success) { _show_floating_tip(text, success); });
    connect(rotation, &RotationController::fileLocked, this,
            [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("文件被占用"), text); });
    connect(rotation, &RotationController::saveFailed, this, [this](const QString& message) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("保存失败: %1").arg(message));
    });
}
