/*
 * Sorts paths by file name alone: the extension is cut off, lower-cased and looked up in one fixed
 * list, and the picture and PDF tests build on that lookup. File contents are never read, so a
 * misnamed file is classed by its name.
 */
#include "document/supported_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

const QStringList& supported_extensions()
{
    static const QStringList exts = {QStringLiteral(".pdf"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                     QStringLiteral(".png"), QStringLiteral(".bmp"), QStringLiteral(".tiff"),
                                     QStringLiteral(".tif"), QStringLiteral(".gif")};
    return exts;
}

QString lower_extension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Taken from the last dot: "a.b.PDF" gives ".pdf", while "scan." gives ".", which the list
    // does not hold.
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool is_supported_file(const QString& path)
{
    return supported_extensions().contains(lower_extension(path));
}

bool is_image_path(const QString& path)
{
    const QString ext = lower_extension(path);
    return ext != QLatin1String(".pdf") && supported_extensions().contains(ext);
}

QString normalized_path(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

QStringList supported_entries_of_folder(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        // A folder named "old.pdf" passes the name test, so directories are dropped separately.
        if (is_supported_file(it.fileName()) && !it.fileInfo().isDir())
            paths.append(QDir(folder).filePath(it.fileName()));
    }
    return paths;
}

DocumentKind document_kind(const QString& path)
{
    return is_image_path(path) ? DocumentKind::Picture : DocumentKind::Pdf;
}

bool is_pdf_file(const QString& path)
{
    // document_kind alone calls "notes.txt" a Pdf, hence the extension check first.
    return is_supported_file(path) && document_kind(path) == DocumentKind::Pdf;
}
