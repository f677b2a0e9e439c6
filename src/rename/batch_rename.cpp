#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::batch_rename() {}
