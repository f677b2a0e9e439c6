// What the rename journal costs per renamed file: N small files renamed with place_file
// without a journal, with one (a line written and put on disk before each move), with one
// whose lines come 64 at a time ahead of the moves (velmora-cli's way), then undone from the
// journal; beside it, the shell loop a user would write instead ("mv -n old new" per file).
// Medians of R rounds, in one run, on the disk of DIR.
//
//   velmora_bench_journal [--files N] [--rounds R] [--dir DIR]
//
// N defaults to 2000, R to 5, DIR to the current folder (a temporary folder in it is
// removed at the end). Run it on the disk the files live on: on a RAM disk the sync is free.
#include "base/app_paths.h"
#include "bench_stats.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString name(const char* stem, int i)
{
    return QStringLiteral("%1-%2.pdf").arg(QLatin1String(stem)).arg(i, 5, 10, QLatin1Char('0'));
}

// Milliseconds per file of `step` over `n` files.
double per_file_ms(int n, const std::function<void()>& step)
{
    QElapsedTimer clock;
    clock.start();
    step();
    return double(clock.nsecsElapsed()) / 1e6 / n;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int files = 2000;
    int rounds = 5;
    QString where = QDir::currentPath();
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--dir"))
            where = args[i + 1];
    }
    QTemporaryDir root(QDir(where).filePath(QStringLiteral("bench-journal-XXXXXX")));
    if (!root.isValid() || files < 1 || rounds < 1) {
        out(QStringLiteral("usage: velmora_bench_journal [--files N] [--rounds R] [--dir DIR]"));
        return 2;
    }
    // The journals go to the log folder of a program living in `root`.
    const QString logs = app_paths_for(root.path()).log_dir;
    const QDir dir(root.filePath(QStringLiteral("files")));
    QDir().mkpath(dir.path());
    const QByteArray content(4096, 'x');
    for (int i = 0; i < files; ++i) {
        QFile f(dir.filePath(name("a", i)));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return 1;
    }
    const QStorageInfo disk(dir.path());
    out(QStringLiteral("%1 files of %2 bytes, %3 rounds, on %4 (%5, %6)")
            .arg(files)
            .arg(content.size())
            .arg(rounds)
            .arg(dir.path(), QString::fromUtf8(disk.fileSystemType()), QString::fromUtf8(disk.device())));

    // The shell loop: one "mv -n" per file.
    QString script;
    for (int i = 0; i < files; ++i)
        script += QStringLiteral("mv -n %1 %2\n").arg(name("a", i), name("m", i));
    for (int i = 0; i < files; ++i)
        script += QStringLiteral("mv -n %1 %2\n").arg(name("m", i), name("a", i));
    QFile script_file(root.filePath(QStringLiteral("mv.sh")));
    if (!script_file.open(QIODevice::WriteOnly) || script_file.write(script.toUtf8()) < 0)
        return 1;
    script_file.close();

    QList<double> plain, journaled, grouped, undone, shell;
    qint64 journal_bytes = 0;
    for (int r = 0; r < rounds; ++r) {
        plain.append(per_file_ms(files, [&] {
            for (int i = 0; i < files; ++i)
                rename_core::place_file(dir.filePath(name("a", i)), name("b", i));
        }));
        QString journal_path;
        journaled.append(per_file_ms(files, [&] {
            rename_core::Journal journal(logs, QString());
            for (int i = 0; i < files; ++i)
                rename_core::place_file(dir.filePath(name("b", i)), name("c", i), nullptr, &journal);
            journal_path = journal.path();
        }));
        journal_bytes = QFileInfo(journal_path).size();
        // velmora-cli's way: the moves of up to 64 files are announced with one sync.
        grouped.append(per_file_ms(files, [&] {
            rename_core::Journal journal(logs, QString());
            for (int start = 0; start < files; start += 64) {
                const int end = std::min(files, start + 64);
                QList<rename_core::RenameResult> planned;
                for (int i = start; i < end; ++i)
                    planned.append({dir.filePath(name("c", i)), dir.filePath(name("d", i))});
                journal.announce(planned);
                for (int i = start; i < end; ++i)
                    rename_core::place_file(dir.filePath(name("c", i)), name("d", i), nullptr, &journal);
            }
        }));
        for (int i = 0; i < files; ++i)
            rename_core::place_file(dir.filePath(name("d", i)), name("c", i));
        int restored = 0;
        undone.append(per_file_ms(files, [&] {
            rename_core::Journal journal(logs, QString(), QStringLiteral("undo"), journal_path);
            for (const rename_core::UndoOutcome& o : rename_core::undo_journal(journal_path, &journal))
                restored += o.status == rename_core::UndoStatus::Restored;
        }));
        if (restored != files) {
            out(QStringLiteral("undo restored %1 of %2 files").arg(restored).arg(files));
            return 1;
        }
        // Back to "a-*" for the next round.
        for (int i = 0; i < files; ++i)
            rename_core::place_file(dir.filePath(name("b", i)), name("a", i));
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        QElapsedTimer clock;
        clock.start();
        sh.start(QStringLiteral("sh"), {script_file.fileName()});
        if (!sh.waitForFinished(-1) || sh.exitCode() != 0)
            return 1;
        shell.append(double(clock.nsecsElapsed()) / 1e6 / (2.0 * files));
    }

    const double p = median(plain), j = median(journaled);
    out(QStringLiteral("rename without journal   %1 ms/file").arg(p, 0, 'f', 4));
    out(QStringLiteral("rename with journal      %1 ms/file  (journal +%2 ms/file, %3 bytes/line)")
            .arg(j, 0, 'f', 4)
            .arg(j - p, 0, 'f', 4)
            .arg(double(journal_bytes) / files, 0, 'f', 0));
    out(QStringLiteral("with journal, 64 a sync  %1 ms/file  (journal +%2 ms/file)")
            .arg(median(grouped), 0, 'f', 4)
            .arg(median(grouped) - p, 0, 'f', 4));
    out(QStringLiteral("undo with its journal    %1 ms/file").arg(median(undone), 0, 'f', 4));
    out(QStringLiteral("shell loop, mv -n        %1 ms/file").arg(median(shell), 0, 'f', 4));
    return 0;
}
