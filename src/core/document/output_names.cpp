#include "document/output_names.h"

#include <QDir>
#include <QFileInfo>

bool path_taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString first_free_name(const QString& dir, const QString& base, const QString& ext)
{
    const QDir folder(dir);
    QString candidate = folder.absoluteFilePath(base + ext);
    for (qint64 k = 1; path_taken(candidate); ++k)
        candidate = folder.absoluteFilePath(base + u'_' + QString::number(k) + ext);
    return candidate;
}

QString free_numbered_name(const QString& dir, const QString& base, int n)
{
    return first_free_name(dir, base + u'_' + QString::number(n), QStringLiteral(".pdf"));
}
