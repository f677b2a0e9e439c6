/*
 * Joins PDFs and pictures into one in-memory document, saves it, and moves a finished temporary
 * result to its final name. merge_pdf_files runs merge_to_memory first and touches the output path
 * only when that gave a document. A std::exception raised while reading or saving becomes a
 * console line and, where the caller passed one, an error text. finish_merge_result works on a
 * file already saved and returns the path where the result really is, so callers go on with that
 * path and not with the one they asked for.
 */
#include "pdftools/pdf_merge.h"

#include "base/console.h"
#include "document/output_names.h"
#include "document/document.h"
#include "rename/rename_core.h"
#include "document/image_io.h"
#include "document/pdf_document.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// All frames of the picture, or none: a frame that fails to read takes back the ones before.
void insert_picture(PdfDocument& out, const QString& path)
{
    const image_io::ImageFile image(path);
    // Reading each frame before the first insert keeps `out` untouched when, say, frame 3 of 5
    // throws; all decoded frames are in memory together for that.
    QList<QImage> frames;
    for (int i = 0; i < image.frame_count(); ++i)
        frames.append(image.frame(i));
    for (const QImage& frame : frames)
        out.insert_image_page(frame);
}

}  // namespace

std::optional<PdfDocument> merge_to_memory(const QStringList& files, QStringList* contributed, QString* error)
{
    // Gives back std::nullopt itself, so `return refuse(...)` reports and leaves in one step.
    const auto refuse = [error](const QString& message) {
        console_line(message);
        if (error)
            *error = message;
        return std::nullopt;
    };
    // Kept apart from `contributed` until the merge has succeeded: a refusal leaves the caller's
    // list as it was.
    QStringList taken;
    try {
        PdfDocument out = PdfDocument::create();
        for (const QString& path : files) {
            const QString name = QFileInfo(path).fileName();
            if (!QFileInfo::exists(path))
                return refuse(QStringLiteral("%1 不存在").arg(name));
            // A source counts as contributing only if the total grew: 4 pages before and 4 after
            // keeps it out of `taken`.
            const int before = out.page_count();
            // The inner try lets the message name the file; the outer one takes failures that
            // belong to no single file.
            try {
                if (document_kind(path) == DocumentKind::Picture)
                    insert_picture(out, path);
                else
                    out.insert_all_pages(PdfDocument::open(path));
            } catch (const std::exception& e) {
                return refuse(QStringLiteral("%1 无法读取: %2").arg(name, what(e)));
            }
            if (out.page_count() > before)
                taken.append(path);
        }
        if (out.page_count() == 0)
            return refuse(QStringLiteral("没有可合并的页面"));
        if (contributed)
            contributed->append(taken);
        return out;
    } catch (const std::exception& e) {
        return refuse(QStringLiteral("合并PDF到内存失败: %1").arg(what(e)));
    }
}

bool merge_pdf_files(const QStringList& files, const QString& output_path, QStringList* contributed, QString* error)
{
    QStringList taken;
    // A list of its own again, because `contributed` may be filled only once the save has worked
    // too.
    std::optional<PdfDocument> merged = merge_to_memory(files, &taken, error);
    if (!merged)
        return false;
    try {
        merged->save(output_path);
    } catch (const std::exception& e) {
        console_line(QStringLiteral("保存PDF失败: %1 - %2").arg(output_path, what(e)));
        if (error)
            *error = QStringLiteral("保存失败: %1").arg(what(e));
        return false;
    }
    console_line(QStringLiteral("合并成功: %1").arg(output_path));
    if (contributed)
        contributed->append(taken);
    return true;
}

QString merge_timestamp(const QDateTime& when)
{
    // Letter case matters to Qt here: MM is the month, mm the minutes, HH the 24-hour clock.
    return when.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString merge_temp_path(const QString& dir, const QString& base, const QString& timestamp)
{
    return first_free_name(dir, base + u'_' + timestamp, QStringLiteral(".pdf"));
}

QString finish_merge_result(const QString& temp_path, const QString& output_path, const QStringList& sources,
                            bool delete_sources, QStringList& listed,
                            const std::function<void(const QString&)>& recycle)
{
    if (delete_sources) {
        // Sources go first, since one of them may hold the output name. A failed one stays in
        // `listed` and the loop goes on.
        for (const QString& source : sources) {
            if (!QFileInfo::exists(source))
                continue;
            try {
                recycle(source);
                listed.removeAll(source);
            } catch (const std::exception& e) {
                console_line(QStringLiteral("移动文件到回收站失败: %1 - %2").arg(source, what(e)));
            }
        }
        // Still taken means a file outside `sources`, or a source that could not be recycled,
        // which gets a second try here.
        if (path_taken(output_path)) {
            try {
                recycle(output_path);
                listed.removeAll(output_path);
            } catch (const std::exception& e) {
                console_line(QStringLiteral("移动同名文件到回收站失败: %1 - %2").arg(output_path, what(e)));
            }
        }
    }
    // A name still taken keeps the temporary name: the result never replaces a file.
    const rename_core::MoveResult moved = rename_core::move_no_replace(temp_path, output_path);
    if (moved.status == rename_core::MoveStatus::Done)
        return output_path;
    const QString error = moved.status == rename_core::MoveStatus::TargetTaken
                              ? QStringLiteral("目标文件已存在: %1").arg(output_path)
                              : moved.error;
    console_line(QStringLiteral("重命名失败: %1").arg(error));
    return temp_path;
}
