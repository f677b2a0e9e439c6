#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::extract_and_preview() {}
QStringList MainWindow::extract_texts_from_pdf(const QString&, const QList<SelectionRegion>&, int) { return {}; }
QStringList MainWindow::_extract_texts_from_image(const QString&, const QList<SelectionRegion>&, int) { return {}; }
