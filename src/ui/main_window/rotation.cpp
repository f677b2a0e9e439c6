#include "main_window.h"
#include "document/supported_files.h"
#include "document/rotation_save.h"

#include <QLabel>
#include <QMessageBox>

namespace {

void turn_shown_page(MainWindow& w, int delta)
{
    if (w.current_pdf_path.isEmpty())
        return;
    const PageKey key(w.current_pdf_path, w.current_page);
    w.current_rotation = w.workspace->turnPage(key, delta);
    w.workspace->clearTextCache();
    w.load_page(w.current_page);
}

}  // namespace

void MainWindow::rotate_left()
{
    turn_shown_page(*this, -90);
}

void MainWindow::rotate_right()
{
    turn_shown_page(*this, 90);
}

void MainWindow::save_rotated()
{
    if (current_pdf_path.isEmpty())
        return;
    const QString path = current_pdf_path;
    try {
        if (lower_extension(path) != QLatin1String(".pdf")) {
            const int rotation = workspace->pendingRotation(PageKey(path, current_page));
            if (rotation == 0) {
                _show_floating_tip(QStringLiteral("当前页面未旋转，无需保存"));
                return;
            }
            if (_is_file_locked(path)) {
                QMessageBox::warning(this, QStringLiteral("文件被占用"),
                                     QStringLiteral("无法保存文件！\n\n文件可能被其他程序打开。\n请先关闭这些程序后再试。\n\n文件路径：\n%1").arg(path));
                return;
            }
            _save_rotated_image(rotation);
            return;
        }

        const QMap<int, int> rotated_pages = workspace->pendingRotationsOf(path);
        if (rotated_pages.isEmpty()) {
            _show_floating_tip(QStringLiteral("当前PDF文件没有需要保存的旋转"));
            return;
        }
        if (_is_file_locked(path)) {
            QMessageBox::warning(this, QStringLiteral("文件被占用"),
                                 QStringLiteral("无法保存文件！\n\n文件可能被其他程序打开（如PDF阅读器、Word等）。\n请先关闭这些程序后再试。\n\n文件路径：\n%1").arg(path));
            return;
        }
        _save_rotated_pdf_all(rotated_pages);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("保存失败: %1").arg(QString::fromUtf8(e.what())));
    }
}

void MainWindow::_save_rotated_pdf_all(const QMap<int, int>& rotated_pages)
{
    const QString path = current_pdf_path;
    QMap<int, int> stored;
    for (auto it = rotated_pages.cbegin(); it != rotated_pages.cend(); ++it)
        stored.insert(it.key(), (workspace->originalRotation(PageKey(path, it.key())) + it.value()) % 360);
    save_pdf_rotations(path, stored);  // throws; nothing below runs then

    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        workspace->markRotationSaved(PageKey(path, it.key()), it.value());
    current_rotation = workspace->pendingRotation(PageKey(path, current_page));
    cached_texts.clear();
    cache_valid = false;
    workspace->clearTextCache();
    load_page(current_page);
    const qsizetype n = stored.size();
    _show_floating_tip(n > 1 ? QStringLiteral("已保存 %1 个页面的旋转").arg(n) : QStringLiteral("已保存旋转后的页面"), true);
}

void MainWindow::_save_rotated_image(int rotation)
{
    const QString path = current_pdf_path;
    save_image_rotation(path, current_page, rotation);  // throws; nothing below runs then

    workspace->dropPendingRotation(PageKey(path, current_page));
    current_rotation = 0;
    cached_texts.clear();
    cache_valid = false;
    workspace->clearTextCache();
    current_image = image_io::ImageFile();
    current_image = image_io::ImageFile(path);
    current_pdf_page_count = current_image.frame_count();
    load_page(current_page);
    _show_floating_tip(QStringLiteral("已保存旋转后的图片"), true);
}

bool MainWindow::_is_file_locked(const QString& path) const
{
    return is_file_locked(path);
}
