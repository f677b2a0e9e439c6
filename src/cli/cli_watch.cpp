#include "cli/cli_watch.h"

#include "cli/cli_report.h"
#include "cli/cli_run.h"
#include "ocr/parallel_extraction.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"
#include "rename/settled_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>

namespace cli {

namespace {

volatile std::sig_atomic_t stop_asked = 0;

extern "C" void on_stop_signal(int number)
{
    stop_asked = 1;
    // A second Ctrl-C ends the program at once.
    std::signal(number, SIG_DFL);
}

// How often a folder is listed while nothing tells of a change: network folders send no
// notifications.
constexpr int RESCAN_MS = 5000;

// A folder for --out or --failed: made when missing. On another file system files are
// copied under a hidden name and renamed into place (move_no_replace), so no half file is
// ever seen there. Throws UsageError.
QString usable_folder(const QString& option, const QString& path, const QString& watched)
{
    if (path.isEmpty())
        return {};
    const QString dir = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw UsageError(QStringLiteral("%1 的文件夹无法创建: %2").arg(option, path));
#ifdef Q_OS_WIN
    // Only a rename is whole at once here: a copy to another volume could be left half done.
    if (QStorageInfo(dir).device() != QStorageInfo(watched).device())
        throw UsageError(QStringLiteral("%1 须与监视的文件夹在同一卷上: %2").arg(option, path));
#else
    Q_UNUSED(watched);
#endif
    return dir;
}

class Watcher {
public:
    Watcher(const CliArgs& a, const AppPaths& paths, OcrService& ocr, const QList<SelectionRegion>& regions,
        const NamingOptions& options, std::FILE* out)
        : args_(a),
          regions_(regions),
          options_(options),
          settled_(a.settle_ms),
          report_(out, a.json, Command::Watch, false),
          journal_(paths.log_dir, a.journal_file),
          engines_(extraction::EngineSource::Mode::SetUpAndLend, ocr, paths.app_dir)
    {
        in_ = QDir::cleanPath(QFileInfo(a.paths.first()).absoluteFilePath());
        if (!QFileInfo(in_).isDir())
            throw UsageError(QStringLiteral("监视的文件夹不存在: %1").arg(a.paths.first()));
        out_ = usable_folder(QStringLiteral("--out"), a.out_dir, in_);
        failed_ = usable_folder(QStringLiteral("--failed"), a.failed_dir, in_);
        report_.set_orient(a.orient);
        clock_.start();
    }

    int run()
    {
        std::signal(SIGINT, on_stop_signal);
        std::signal(SIGTERM, on_stop_signal);
        report_.begin();
        QFileSystemWatcher notifications({in_});
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] { look(timer); });
        // A change: look soon, once for a burst of them.
        QObject::connect(&notifications, &QFileSystemWatcher::directoryChanged, [&] {
            if (!timer.isActive() || timer.remainingTime() > 50)
                timer.start(50);
        });
        QTimer stop_check;
        QObject::connect(&stop_check, &QTimer::timeout, [] {
            if (stop_asked)
                QCoreApplication::exit(0);
        });
        stop_check.start(100);
        timer.start(0);
        if (!stop_asked)
            QCoreApplication::exec();
        summary_.journal = journal_.path();
        report_.end(summary_);
        return exit_status(summary_);
    }

private:
    void look(QTimer& timer)
    {
        const QStringList ready = settled_.look(watch::look_at_folder(in_), clock_.elapsed());
        for (const QString& path : ready) {
            if (stop_asked)
                break;
            take(path);
        }
        if (stop_asked) {
            QCoreApplication::exit(0);
            return;
        }
        // While a file settles it is looked at a few times within the settle time.
        timer.start(settled_.waiting() ? std::clamp(args_.settle_ms / 4, 100, 1000) : RESCAN_MS);
    }

    // One file, to its end: renamed, or failed (or held) and moved aside. The step is the
    // rename command's, into --out when given.
    void take(const QString& path)
    {
        const extraction::ExtractedFile file
            = extraction::extract_file(path, regions_, 0, {}, engine_, false, args_.orient);
        FileReport r = report_of(file);
        r.new_path = path;
        const rename_core::FileOutcome outcome
            = rename_core::run_step(extraction::step_of(file), options_, args_.hold_flagged, nullptr, &journal_,
                out_.isEmpty() ? in_ : out_);
        if (!file.read_failed())
            r.flags = outcome.flags;
        if (outcome.ok) {
            r.status = outcome.result.renamed() ? QStringLiteral("renamed") : QStringLiteral("unchanged");
            r.new_path = outcome.result.new_path;
            settled_.keep(outcome.result.new_path);
        } else {
            r.status = outcome.held() ? QStringLiteral("skipped") : QStringLiteral("failed");
            r.reason = outcome.reason;
            r.new_path = move_aside(path, outcome.reason, &r.reason);
        }
        summary_.count(r.status);
        report_.file(r);
    }

    // A failed file goes to --failed under its own name, its reason in the journal; without
    // --failed, or when that move fails, it stays and is not taken again while unchanged.
    QString move_aside(const QString& path, const QString& reason, QString* report_reason)
    {
        if (!failed_.isEmpty()) {
            try {
                return rename_core::place_file_in(path, failed_, QFileInfo(path).fileName(), &journal_, reason)
                    .new_path;
            } catch (const rename_core::RenameError& e) {
                *report_reason += QStringLiteral("（无法移到失败文件夹: %1）").arg(e.message());
            }
        }
        settled_.keep(path);
        return path;
    }

    const CliArgs& args_;
    const QList<SelectionRegion> regions_;
    const NamingOptions options_;
    QString in_;
    QString out_;
    QString failed_;
    watch::SettledFiles settled_;
    ReportWriter report_;
    Summary summary_;
    rename_core::Journal journal_;
    extraction::EngineSource engines_;
    // One engine for the watcher's life: its models are loaded once, for the first file
    // that needs OCR, and not again for every later one.
    extraction::ThreadEngine engine_{engines_};
    QElapsedTimer clock_;
};

}  // namespace

int run_watch(const CliArgs& args, const AppPaths& paths, OcrService& ocr, const QList<SelectionRegion>& regions,
    const NamingOptions& options, std::FILE* out, std::FILE* err)
{
    if (args.paths.isEmpty())
        throw UsageError(QStringLiteral("缺少监视的文件夹"));
    Watcher watcher(args, paths, ocr, regions, options, out);
    const QByteArray line = QStringLiteral("velmora-cli: 正在监视 %1（新文件保持 %2 秒不变后处理），Ctrl-C 停止\n")
                                .arg(QDir::toNativeSeparators(QFileInfo(args.paths.first()).absoluteFilePath()))
                                .arg(args.settle_ms / 1000.0)
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), err);
    std::fflush(err);
    return watcher.run();
}

}  // namespace cli
