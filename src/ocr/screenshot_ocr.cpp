#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::start_screenshot() {}
void MainWindow::_on_screenshot_closed() {}
void MainWindow::_do_screenshot_ocr() {}
void MainWindow::_load_screenshot_to_viewer(const QString&) {}
void MainWindow::_on_preview_text_changed() {}
