#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::_on_fail_link_clicked(const QString&) {}
void MainWindow::_do_rename_failed_files(QDialog*) {}
void MainWindow::_on_copy_link_clicked(const QString&) {}
