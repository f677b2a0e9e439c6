/*
 * Passes the window's recycle bin, reveal and open folder requests straight on to the platform
 * functions.
 */
#include "main_window.h"
#include "platform/shell_ops.h"

void MainWindow::_send_to_recycle_bin(const QString& file_path)
{
    send_to_recycle_bin(file_path);
}

void MainWindow::_reveal_in_explorer(const QString& path)
{
    reveal_in_file_manager(path);
}

void MainWindow::_open_folder_in_explorer(const QString& folder)
{
    open_folder(folder);
}
