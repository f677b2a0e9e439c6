#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::merge_pdfs() {}
void MainWindow::_on_merge_type_changed(int) {}
