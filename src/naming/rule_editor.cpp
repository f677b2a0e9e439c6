#include "app/mainwindow.h"

// Not built yet: empty until this subsystem's work lands.
void MainWindow::_create_feature_rule(int) {}
void MainWindow::on_add_rule() {}
void MainWindow::on_remove_rule(int) {}
void MainWindow::_update_add_rule_button() {}
void MainWindow::on_feature_loc_changed() {}
void MainWindow::on_feature_rule_changed() {}
void MainWindow::on_feature_rule_suffix_changed() {}
void MainWindow::_load_feature_rules_config() {}
void MainWindow::_save_feature_rules_config() {}
