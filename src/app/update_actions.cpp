#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::check_for_updates() {}
void MainWindow::_show_update_label() {}
void MainWindow::on_update_clicked() {}
