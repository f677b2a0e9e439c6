/*
 * Keeps turns in the workspace, by document path and page, until save writes them to the file.
 * Saving looks for something to save, then for a lock, and only then writes, by way of savePdf or
 * saveImage. The workspace is changed after the write has succeeded, so a failed save leaves the
 * turns pending for another try.
 */
#include "controllers/rotation_controller.h"

#include "document/rotation_save.h"
#include "workspace.h"

#include <QMap>

RotationController::RotationController(Workspace* workspace, QObject* parent) : QObject(parent), m_workspace(workspace)
{
}

void RotationController::turn(int delta)
{
    if (!m_workspace->hasDocument())
        return;
    m_workspace->turnPage(PageKey(m_workspace->documentPath(), m_workspace->page()), delta);
}

void RotationController::save()
{
    if (!m_workspace->hasDocument())
        return;
    const QString path = m_workspace->documentPath();
    try {
        if (m_workspace->isImage()) {
            // An image is judged by the page shown alone, a PDF by the turns of all its pages.
            const int rotation = m_workspace->pendingRotation(PageKey(path, m_workspace->page()));
            if (rotation == 0) {
                emit notice(QStringLiteral("当前页面未旋转，无需保存"), false);
                return;
            }
            if (is_file_locked(path)) {
                emit fileLocked(QStringLiteral(
                    "无法保存文件！\n\n文件可能被其他程序打开。\n请先关闭这些程序后再试。\n\n文件路径：\n%1")
                                    .arg(path));
                return;
            }
            saveImage(rotation);
            return;
        }
        if (m_workspace->pendingRotationsOf(path).isEmpty()) {
            emit notice(QStringLiteral("当前PDF文件没有需要保存的旋转"), false);
            return;
        }
        if (is_file_locked(path)) {
            emit fileLocked(QStringLiteral("无法保存文件！\n\n文件可能被其他程序打开（如PDF阅读器、Word等）。\n"
                                           "请先关闭这些程序后再试。\n\n文件路径：\n%1")
                                .arg(path));
            return;
        }
        // Both writers throw on failure, and the catch below turns that into saveFailed.
        savePdf();
    } catch (const std::exception& e) {
        emit saveFailed(QString::fromUtf8(e.what()));
    }
}

void RotationController::savePdf()
{
    const QString path = m_workspace->documentPath();
    const QMap<int, int> turned = m_workspace->pendingRotationsOf(path);
    QMap<int, int> stored;
    // The file gets the full angle, not the turn: a page stored at 270 and turned by 180 is
    // written as 450 % 360 = 90.
    for (auto it = turned.cbegin(); it != turned.cend(); ++it)
        stored.insert(it.key(), (m_workspace->originalRotation(PageKey(path, it.key())) + it.value()) % 360);
    save_pdf_rotations(path, stored);  // throws; nothing below runs then

    m_workspace->clearPreview();
    // The workspace is given the same full angle that was written, as the page's new starting
    // point for later turns.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        m_workspace->markRotationSaved(PageKey(path, it.key()), it.value());
    const qsizetype n = stored.size();
    emit notice(n > 1 ? QStringLiteral("已保存 %1 个页面的旋转").arg(n) : QStringLiteral("已保存旋转后的页面"), true);
}

void RotationController::saveImage(int rotation)
{
    const QString path = m_workspace->documentPath();
    // Here the turn itself is passed on, with no original angle added, since it is applied to the
    // pixels.
    save_image_rotation(path, m_workspace->page(), rotation);  // throws; nothing below runs then

    // Dropping the turn draws the page again, from the file's new pixels (a rewritten file
    // is rendered anew).
    m_workspace->clearPreview();
    m_workspace->dropPendingRotation(PageKey(path, m_workspace->page()));
    emit notice(QStringLiteral("已保存旋转后的图片"), true);
}
