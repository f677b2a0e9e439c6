#pragma once
// Files arriving in a watched folder are taken once they have stopped changing: the same size
// and modification time seen in looks at the folder that span the settle time. A copy that
// keeps the source's old modification time is still seen growing by its size.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace watch {

struct SeenFile {
    QString path;
    qint64 size = 0;
    qint64 mtime_ms = 0;
};

// The supported files directly in `dir` (no folders, no hidden files), with their state.
QList<SeenFile> look_at_folder(const QString& dir);

class SettledFiles {
public:
    explicit SettledFiles(qint64 settle_ms) : settle_ms_(settle_ms) {}

    // One look at the folder at `now_ms` (a steady clock): every file there. Returns the files
    // that have settled with this look, in natural order of their names; each is offered once
    // (and again only after it changes or leaves and comes back).
    QStringList look(const QList<SeenFile>& files, qint64 now_ms);
    // A file that stays in the folder after it was dealt with (renamed in place, or failed
    // where it is): not offered again while it keeps this size and time.
    void keep(const QString& path, qint64 size, qint64 mtime_ms);
    void keep(const QString& path);  // with its present state
    // Some file is seen but has not settled yet: look again soon.
    bool waiting() const { return !pending_.isEmpty(); }

private:
    struct State {
        qint64 size = 0;
        qint64 mtime_ms = 0;
        qint64 since_ms = 0;  // first seen in this state
        bool operator==(const State& o) const { return size == o.size && mtime_ms == o.mtime_ms; }
    };
    qint64 settle_ms_;
    QHash<QString, State> pending_;
    QHash<QString, State> offered_;
};

}  // namespace watch
