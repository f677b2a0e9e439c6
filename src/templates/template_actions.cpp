#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::save_template() {}
void MainWindow::load_template_dialog() {}
void MainWindow::load_template_file(const QString&) {}
