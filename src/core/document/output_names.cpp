/*
 * Finds names for new files by probing the folder: first_free_name steps through candidates until
 * one is neither unusable nor reserved, and free_numbered_name hands it a base that already
 * carries the number.
 */
#include "document/output_names.h"

#include <QDir>
#include <QFileInfo>

bool path_taken(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when the target is gone, so the link itself is tested
    // too.
    return info.exists() || info.isSymLink();
}

bool is_device_name(const QString& file_name)
{
    // Only the part before the first dot counts: "con.tar.gz" gives "CON".
    const QString stem = file_name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed
        = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (fixed.contains(stem))
        return true;
    // The length test comes first because at(3) needs four characters; it also lets "COM10"
    // through.
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= u'1' && stem.at(3) <= u'9';
}

QString native_long_path(const QString& path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // 248: the limit for a folder, which leaves room for a file name of 12 characters.
    if (native.size() < 248 || native.startsWith(QLatin1String("\\\\")))
        return native;
    // This prefix turns off Windows' own path clean-up, so the path must already be absolute,
    // cleaned and backslashed.
    return QStringLiteral("\\\\?\\") + native;
#else
    return path;
#endif
}

namespace {

// A name that cannot be given to a new file here: taken, or (Windows) a device's.
bool unusable(const QString& path)
{
#ifdef Q_OS_WIN
    if (is_device_name(QFileInfo(path).fileName()))
        return true;
#endif
    return path_taken(path);
}

}  // namespace

QString first_free_name(const QString& dir, const QString& base, const QString& ext, const QSet<QString>& reserved)
{
    const QDir folder(dir);
    QString candidate = folder.absoluteFilePath(base + ext);
    // `reserved` is matched by exact string, so its entries must be spelt as absoluteFilePath()
    // spells them.
    for (qint64 k = 1; unusable(candidate) || reserved.contains(candidate); ++k)
        candidate = folder.absoluteFilePath(base + u'_' + QString::number(k) + ext);
    return candidate;
}

QString free_numbered_name(const QString& dir, const QString& base, int n)
{
    return first_free_name(dir, base + u'_' + QString::number(n), QStringLiteral(".pdf"));
}
