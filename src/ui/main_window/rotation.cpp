#include "main_window.h"
#include "document/supported_files.h"
#include "document/rotation_save.h"

#include <QLabel>
#include <QMessageBox>

namespace {

void turn_shown_page(MainWindow& w, int delta)
{
    if (w.workspace->documentPath().isEmpty())
        return;
    const PageKey key(w.workspace->documentPath(), w.workspace->page());
    w.workspace->turnPage(key, delta);
    w.workspace->clearTextCache();
    w.load_page(w.workspace->page());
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
    if (workspace->documentPath().isEmpty())
        return;
    const QString path = workspace->documentPath();
    try {
        if (lower_extension(path) != QLatin1String(".pdf")) {
            const int rotation = workspace->pendingRotation(PageKey(path, workspace->page()));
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
    const QString path = workspace->documentPath();
    QMap<int, int> stored;
    for (auto it = rotated_pages.cbegin(); it != rotated_pages.cend(); ++it)
        stored.insert(it.key(), (workspace->originalRotation(PageKey(path, it.key())) + it.value()) % 360);
    save_pdf_rotations(path, stored);  // throws; nothing below runs then

    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        workspace->markRotationSaved(PageKey(path, it.key()), it.value());
    workspace->clearPreview();
    workspace->clearTextCache();
    load_page(workspace->page());
    const qsizetype n = stored.size();
    _show_floating_tip(n > 1 ? QStringLiteral("已保存 %1 个页面的旋转").arg(n) : QStringLiteral("已保存旋转后的页面"), true);
}

void MainWindow::_save_rotated_image(int rotation)
{
    const QString path = workspace->documentPath();
    save_image_rotation(path, workspace->page(), rotation);  // throws; nothing below runs then

    workspace->dropPendingRotation(PageKey(path, workspace->page()));
    workspace->clearPreview();
    workspace->clearTextCache();
    workspace->reloadImage(image_io::ImageFile(path));
    load_page(workspace->page());
    _show_floating_tip(QStringLiteral("已保存旋转后的图片"), true);
}

bool MainWindow::_is_file_locked(const QString& path) const
{
    return is_file_locked(path);
}
