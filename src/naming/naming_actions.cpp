/*
 * The text methods hand their input back unchanged and the change handlers do nothing, so calling
 * these leaves texts and window state as they were.
 */
#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
QString MainWindow::cleanup_text(const QString& text) const { return text; }
QString MainWindow::extract_drawing_number(const QString& text) const { return text; }
QStringList MainWindow::_apply_feature_rules(const QStringList& raw_texts) const { return raw_texts; }
void MainWindow::on_separator_changed() {}
void MainWindow::on_cleanup_changed() {}
void MainWindow::on_postprocess_changed() {}
void MainWindow::on_show_per_line_changed() {}
