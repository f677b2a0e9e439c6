#include "document/rotation_save.h"

#include "document/supported_files.h"
#include "document/image_io.h"
#include "document/output_names.h"
#include "document/pdf_document.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

std::filesystem::path fs_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(native_long_path(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

void replace_through_temp(const QString& target, const std::function<void(const QString& temp_path)>& write)
{
    const QFileInfo link(target);
    // Replace what a link points to, not the link itself.
    const QFileInfo info(link.isSymLink() && link.exists() ? link.canonicalFilePath() : link.absoluteFilePath());
    if (!info.exists())
        fail(QStringLiteral("文件不存在: %1").arg(target));

    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString temp;
    {
        QTemporaryFile reserve(
            info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX") + suffix);
        reserve.setAutoRemove(false);
        if (!reserve.open())
            fail(QStringLiteral("无法创建临时文件: %1").arg(reserve.errorString()));
        temp = reserve.fileName();
    }  // gone before the writer replaces it: Windows replaces no file that is still open

    try {
        write(temp);
        QFile::setPermissions(temp, info.permissions());
        std::error_code ec;
        // One rename within the folder: atomic on the same file system, replaces the target.
        std::filesystem::rename(fs_path(temp), fs_path(info.absoluteFilePath()), ec);
#ifdef Q_OS_WIN
        // Windows replaces no file that is open, and the file is often open for a moment:
        // the window still drawing the page, a virus scanner or indexer looking at it.
        for (int waited_ms = 0; ec && waited_ms < 5000; waited_ms += 50) {
            QThread::msleep(50);
            ec.clear();
            std::filesystem::rename(fs_path(temp), fs_path(info.absoluteFilePath()), ec);
        }
#endif
        if (ec)
            fail(QStringLiteral("无法替换原文件 %1: %2").arg(target, QString::fromLocal8Bit(ec.message())));
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

void save_pdf_rotations(const QString& path, const QMap<int, int>& stored_rotations)
{
    replace_through_temp(path, [&](const QString& temp) {
        PdfDocument doc = PdfDocument::open(path);
        for (auto it = stored_rotations.cbegin(); it != stored_rotations.cend(); ++it)
            doc.set_page_rotation(it.key(), it.value());
        doc.save(temp);
    });  // the document is closed before the rename
}

void save_image_rotation(const QString& path, int frame, int degrees)
{
    const QString ext = lower_extension(path);
    replace_through_temp(path, [&](const QString& temp) {
        QList<QImage> frames;
        {
            const image_io::ImageFile file(path);
            const int shown = file.frame_count() > 1 ? frame : 0;
            if (shown < 0 || shown >= file.frame_count())
                fail(QStringLiteral("帧 %1 超出范围（共 %2 帧）").arg(frame + 1).arg(file.frame_count()));
            for (int i = 0; i < file.frame_count(); ++i) {
                const QImage image = file.frame(i);
                frames.append(i == shown ? image_io::rotate_clockwise(image, degrees) : image);
            }
        }
        image_io::write_frames(temp, ext, frames);
    });
}

bool is_file_locked(const QString& path)
{
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return true;
    file.close();
    return false;
#else
    // No sharing locks here; a file its owner made read-only is refused as Windows refuses it
    // (the mode bits, because access() lets root write anything).
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner));
#endif
}
