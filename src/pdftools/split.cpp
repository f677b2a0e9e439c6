#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::split_pdfs() {}
void MainWindow::_open_blank_split_help() {}
