#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::rotate_left() {}
void MainWindow::rotate_right() {}
void MainWindow::save_rotated() {}
void MainWindow::_save_rotated_pdf_all(const QMap<int, int>&) {}
void MainWindow::_save_rotated_image(int) {}
bool MainWindow::_is_file_locked(const QString&) const { return false; }
