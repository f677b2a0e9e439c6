/*
 * Picks the files in a folder that have stopped changing between repeated looks. look_at_folder
 * takes a snapshot, and SettledFiles::look compares it with two tables kept between calls:
 * pending_ for files still being timed, offered_ for files already handed out or put aside by
 * keep. A path sits in at most one of them and moves to offered_ once its size and time have held
 * for settle_ms_.
 */
#include "rename/settled_files.h"

#include "document/supported_files.h"
#include "pdftools/natural_sort.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace watch {

QList<SeenFile> look_at_folder(const QString& dir)
{
    QList<SeenFile> files;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        if (!is_supported_file(info.fileName()))
            continue;
        files.append({info.absoluteFilePath(), info.size(),
            info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()});
    }
    return files;
}

QStringList SettledFiles::look(const QList<SeenFile>& files, qint64 now_ms)
{
    QStringList settled;
    QSet<QString> present;
    for (const SeenFile& f : files) {
        present.insert(f.path);
        // State's == leaves out since_ms, so the new time here does not make an unchanged file
        // look different.
        const State seen{f.size, f.mtime_ms, now_ms};
        if (const auto done = offered_.constFind(f.path); done != offered_.constEnd()) {
            if (*done == seen)
                continue;
            offered_.remove(f.path);  // written again: a new file
        }
        const auto it = pending_.find(f.path);
        if (it == pending_.end() || !(*it == seen)) {
            pending_.insert(f.path, seen);
            continue;
        }
        // since_ms is the look that first saw this state. With a settle time of 2000, a file first
        // seen at 1000 is held back at 2500 and taken at 3000.
        if (now_ms - it->since_ms >= settle_ms_) {
            offered_.insert(f.path, *it);
            pending_.erase(it);
            settled.append(f.path);
        }
    }
    // Gone files are forgotten: one of the same name later is a new file.
    for (auto it = pending_.begin(); it != pending_.end();)
        it = present.contains(it.key()) ? std::next(it) : pending_.erase(it);
    for (auto it = offered_.begin(); it != offered_.end();)
        it = present.contains(it.key()) ? std::next(it) : offered_.erase(it);
    std::stable_sort(settled.begin(), settled.end(), [](const QString& a, const QString& b) {
        return natural_less(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    return settled;
}

void SettledFiles::keep(const QString& path, qint64 size, qint64 mtime_ms)
{
    pending_.remove(path);
    // The path must be spelled as look_at_folder spells it, or look() will not match it.
    offered_.insert(path, State{size, mtime_ms, 0});
}

void SettledFiles::keep(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile())
        keep(
            info.absoluteFilePath(), info.size(), info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch());
}

}  // namespace watch
