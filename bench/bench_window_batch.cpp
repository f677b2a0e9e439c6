// The window's batch run, measured: a real MainWindow (offscreen) renames fresh copies of a
// corpus of scanned and text drawing sheets with one and with two reading threads, beside
// velmora-cli rename --dry-run and the shell pipeline (pdftotext / pdftoppm + tesseract)
// on the same files, in one run.
//
//   velmora_bench_window [--files N] [--scanned-files M] [--keep DIR] [--skip-pipeline]
//
// N text PDFs (QPdfWriter) and M scanned PDFs (200 dpi grey with specks, skewed by up to
// 0.6 degrees, stored through JPEG of quality 35-75); both default to 200. --keep DIR keeps
// and reuses the corpus in DIR. For each run of the window: files/s from the button click
// to the summary, and how long the UI thread went without its events: a 5 ms timer on the
// UI thread records the longest gap between its ticks and the gaps over 100 ms. The names
// the window gives with 1 and 2 threads must equal each other and velmora-cli's.
#include "bench_corpus.h"

#include "base/app_paths.h"
#include "controllers/batch_controller.h"
#include "document/selection_region.h"
#include "main_window.h"
#include "ocr/ocr_setup.h"
#include "support/window_harness.h"
#include "workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <thread>

using namespace bench;

namespace {

using Json = nlohmann::ordered_json;

// What velmora-cli reads: --region takes fractions with 7 decimals; the window gets the same.
const QList<QRectF> kCells = {kNumberCell, kNameCell};

QList<SelectionRegion> window_regions()
{
    QList<SelectionRegion> regions;
    for (qsizetype k = 0; k < kCells.size(); ++k) {
        const QStringList v = region_spec(kCells[k], kPage).split(QLatin1Char(','));
        SelectionRegion r;
        r.name = QStringLiteral("#%1").arg(k + 1);
        r.x_ratio = v[0].toDouble();
        r.y_ratio = v[1].toDouble();
        r.x2_ratio = v[2].toDouble();
        r.y2_ratio = v[3].toDouble();
        // The pixels of the page as the viewer would show it at 100 %.
        r.px_x = int(kCells[k].x());
        r.px_y = int(kCells[k].y());
        r.px_w = int(kCells[k].width());
        r.px_h = int(kCells[k].height());
        regions.append(r);
    }
    return regions;
}

using Names = QHash<QString, QString>;  // file name before the run -> after it

struct WindowRun {
    double seconds = 0;
    int files = 0;
    qint64 longest_gap_ns = 0;
    qint64 longest_gap_at_ns = 0;   // when it began, from the click
    int done_before_longest = 0;    // files renamed when it began
    int done_after_longest = 0;     // and when it ended
    int gaps_over_100ms = 0;
    qint64 click_ns = 0;            // inside the button's click (the start of the run)
    qint64 finished_ns = 0;         // the last file's progress to the end of the summary
    Names names;
    QString summary;
    bool ok = false;
    double rate() const { return seconds > 0 ? files / seconds : 0; }
};

void fresh_copy(const QStringList& files, const QString& dir)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    for (const QString& f : files)
        QFile::copy(f, QDir(dir).filePath(QFileInfo(f).fileName()));
}

// Renames copies of `files` in `dir` through the window with `jobs` reading threads.
// `settings_copy`: where the window's settings file is copied for velmora-cli.
WindowRun run_window(const QStringList& files, const QString& dir, int jobs, const QString& settings_copy)
{
    fresh_copy(files, dir);
    warm_cache(QDir(dir).entryList(QDir::Files));
    WindowRun run;
    WindowHarness h;
    MainWindow& w = h.w();
    w.show();
    w.add_start_paths({dir});
    w.workspace->setRegions(w.workspace->page(), window_regions());
    w.batch->setJobs(jobs);
    w.save_config();
    QFile::remove(settings_copy);
    QFile::copy(CONFIG_FILE, settings_copy);
    const QStringList before = w.workspace->files();
    run.files = int(before.size());
    // The first page's preview and anything else queued by the adding settle first.
    {
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }

    QElapsedTimer clock;
    qint64 last_tick = 0;
    int done = 0;
    int done_at_last_tick = 0;
    qint64 last_progress_ns = 0;
    auto note_gap = [&](qint64 now) {
        const qint64 gap = now - last_tick;
        if (gap > run.longest_gap_ns) {
            run.longest_gap_ns = gap;
            run.longest_gap_at_ns = last_tick;
            run.done_before_longest = done_at_last_tick;
            run.done_after_longest = done;
        }
        if (gap > 100'000'000)
            ++run.gaps_over_100ms;
        last_tick = now;
        done_at_last_tick = done;
    };
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] { note_gap(clock.nsecsElapsed()); });
    QObject::connect(w.batch, &BatchController::progressChanged, [&](int d, int, const QString&, qint64) {
        done = d;
        last_progress_ns = clock.nsecsElapsed();
    });
    QEventLoop loop;
    // Connected after the window's own slot: runs once the window has shown the summary.
    QObject::connect(w.batch, &BatchController::finished, &loop, [&] {
        run.finished_ns = clock.nsecsElapsed() - last_progress_ns;
        loop.quit();
    });
    QTimer::singleShot(3'600'000, &loop, &QEventLoop::quit);

    ticks.start();
    clock.start();
    w.btn_batch_rename->click();
    run.click_ns = clock.nsecsElapsed();
    if (w.batch->isRunning())
        loop.exec();
    const qint64 end = clock.nsecsElapsed();
    note_gap(end);  // the summary's own time counts as well
    ticks.stop();
    run.seconds = double(end) / 1e9;
    run.ok = !w.batch->isRunning();
    run.summary = w._status_label->text();

    const QStringList after = w.workspace->files();
    for (qsizetype k = 0; k < before.size() && k < after.size(); ++k)
        run.names.insert(QFileInfo(before[k]).fileName(), QFileInfo(after[k]).fileName());
    return run;
}

// The region texts the window reads, through its review button (nothing is renamed).
QHash<QString, QStringList> window_texts(const QStringList& files, const QString& dir, int jobs)
{
    fresh_copy(files, dir);
    WindowHarness h;
    MainWindow& w = h.w();
    w.add_start_paths({dir});
    w.workspace->setRegions(w.workspace->page(), window_regions());
    w.batch->setJobs(jobs);
    QHash<QString, QStringList> texts;
    QEventLoop loop;
    QObject::connect(w.batch, &BatchController::readingFinished, &loop,
                     [&](const QList<BatchReading>& readings, bool) {
                         for (const BatchReading& r : readings)
                             texts.insert(QFileInfo(r.path).fileName(), r.texts);
                         loop.quit();
                     });
    QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
    w.btn_review->click();
    if (w.batch->isRunning())
        loop.exec();
    return texts;
}

struct CliRun {
    Timing timing;
    Names names;
    QHash<QString, QStringList> texts;  // file name -> region texts
};

CliRun run_cli(const QString& cli, const QStringList& files, int jobs, const QString& settings, const QString& work)
{
    CliRun r;
    const QString report = QDir(work).filePath(QStringLiteral("report.json"));
    QStringList args = {"rename", "--dry-run", "--json", "--jobs", QString::number(jobs), "--settings", settings};
    for (const QRectF& cell : kCells)
        args += {QStringLiteral("--region"), region_spec(cell, kPage)};
    args += files;
    r.timing = run_timed(cli, args, report, work);
    r.timing.files = int(files.size());
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray bytes = f.readAll();
    const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!j.is_object() || !j["files"].is_array()) {
        r.timing.ok = false;
        return r;
    }
    for (const Json& file : j["files"]) {
        const QString path = QString::fromStdString(file["path"].get<std::string>());
        // A file that gets no name keeps its own, as in the window.
        const QString to = file.contains("new_path") ? QString::fromStdString(file["new_path"].get<std::string>()) : path;
        r.names.insert(QFileInfo(path).fileName(), QFileInfo(to).fileName());
        QStringList texts;
        for (const Json& t : file["texts"])
            texts.append(QString::fromStdString(t.get<std::string>()));
        r.texts.insert(QFileInfo(path).fileName(), texts);
    }
    return r;
}

Timing run_shell(const QString& script, const Corpus& c, const QString& work)
{
    return run_pipeline(script, c.files, kCells, work, [&](const QString& path, const QStringList& texts, Timing& t) {
        if (!texts.empty() && squeezed(texts[0]) == c.numbers.value(path))
            ++t.correct;
    });
}

int correct_numbers(const Corpus& c, const Names& names)
{
    int n = 0;
    for (const QString& path : c.files)
        if (squeezed(names.value(QFileInfo(path).fileName())).startsWith(c.numbers.value(path)))
            ++n;
    return n;
}

// The first few files whose names differ; empty when all agree.
QStringList differences(const Names& a, const Names& b)
{
    QStringList diff;
    QStringList keys = a.keys();
    for (const QString& k : b.keys())
        if (!a.contains(k))
            keys.append(k);
    keys.sort();
    for (const QString& k : keys)
        if (a.value(k) != b.value(k))
            diff.append(QStringLiteral("%1: \"%2\" / \"%3\"").arg(k, a.value(k), b.value(k)));
    return diff;
}

QString ms(qint64 ns)
{
    return QString::number(double(ns) / 1e6, 'f', 1);
}

struct CorpusResult {
    QString name;
    int files = 0;
    WindowRun window[2];
    CliRun cli[2];
    Timing shell;
    bool shell_run = false;
    QStringList diff_window;  // 1 thread against 2
    QStringList diff_cli;     // the window (2 threads) against velmora-cli --jobs 1
    QStringList diff_cli_jobs;
    int window_correct[2] = {0, 0};
    int cli_correct[2] = {0, 0};
};

CorpusResult bench_corpus(const QString& cli, const QString& script, const Corpus& c, const QString& work,
                          bool pipeline)
{
    CorpusResult r;
    r.name = c.name;
    r.files = int(c.files.size());
    warm_cache(c.files);
    out(QStringLiteral("%1: %2 files (load average %3)").arg(c.name).arg(c.files.size()).arg(load_average()));
    const QString settings = QDir(work).filePath(QStringLiteral("window_settings.json"));
    const QString tag = QFileInfo(QFileInfo(c.files.value(0)).absolutePath()).fileName();
    for (int jobs : {1, 2}) {
        const QString dir = QDir(work).filePath(QStringLiteral("window_%1_%2").arg(tag).arg(jobs));
        WindowRun& w = r.window[jobs - 1];
        w = run_window(c.files, dir, jobs, settings);
        out(QStringLiteral("  window, %1 thread(s): %2 files/s, %3 s; UI thread blocked at most %4 ms "
                           "(from %5 ms after the click, files done %6 -> %7), gaps > 100 ms: %8; "
                           "click %9 ms, summary %10 ms (load %11)")
                .arg(jobs)
                .arg(w.rate(), 0, 'f', 2)
                .arg(w.seconds, 0, 'f', 1)
                .arg(ms(w.longest_gap_ns), ms(w.longest_gap_at_ns))
                .arg(w.done_before_longest)
                .arg(w.done_after_longest)
                .arg(w.gaps_over_100ms)
                .arg(ms(w.click_ns), ms(w.finished_ns), load_average()));
        out(QStringLiteral("    %1").arg(w.summary));
    }
    for (int jobs : {1, 2}) {
        r.cli[jobs - 1] = run_cli(cli, c.files, jobs, settings, work);
        out(QStringLiteral("  velmora-cli rename --dry-run --jobs %1: %2 files/s, %3 s (load %4)")
                .arg(jobs)
                .arg(r.cli[jobs - 1].timing.rate(), 0, 'f', 2)
                .arg(r.cli[jobs - 1].timing.seconds, 0, 'f', 1)
                .arg(load_average()));
    }
    if (pipeline) {
        r.shell = run_shell(script, c, work);
        r.shell_run = true;
        out(QStringLiteral("  pdftotext / pdftoppm + tesseract: %1 files/s, %2 s, number read %3/%4 (load %5)")
                .arg(r.shell.rate(), 0, 'f', 2)
                .arg(r.shell.seconds, 0, 'f', 1)
                .arg(r.shell.correct)
                .arg(r.shell.files)
                .arg(load_average()));
    }
    for (int k = 0; k < 2; ++k) {
        r.window_correct[k] = correct_numbers(c, r.window[k].names);
        r.cli_correct[k] = correct_numbers(c, r.cli[k].names);
    }
    r.diff_window = differences(r.window[0].names, r.window[1].names);
    r.diff_cli = differences(r.window[1].names, r.cli[0].names);
    r.diff_cli_jobs = differences(r.cli[0].names, r.cli[1].names);
    auto report = [](const QString& what, const QStringList& diff) {
        out(QStringLiteral("  %1: %2").arg(what, diff.isEmpty() ? QStringLiteral("identical")
                                                                 : QStringLiteral("%1 differ").arg(diff.size())));
        for (const QString& d : diff.mid(0, 5))
            out(QStringLiteral("    %1").arg(d));
    };
    report(QStringLiteral("names, window 1 thread vs 2 threads"), r.diff_window);
    report(QStringLiteral("names, window vs velmora-cli --dry-run"), r.diff_cli);
    report(QStringLiteral("names, velmora-cli --jobs 1 vs --jobs 2"), r.diff_cli_jobs);
    if (!r.diff_cli.isEmpty()) {
        // Texts or naming: what each read in the files named differently.
        QStringList odd;
        for (const QString& d : r.diff_cli.mid(0, 5))
            odd.append(QDir(QFileInfo(c.files.value(0)).absolutePath()).filePath(d.section(QLatin1Char(':'), 0, 0)));
        const QHash<QString, QStringList> seen =
            window_texts(odd, QDir(work).filePath(QStringLiteral("window_texts")), 2);
        for (const QString& f : odd) {
            const QString name = QFileInfo(f).fileName();
            out(QStringLiteral("    %1 read by the window: [%2], by velmora-cli: [%3]")
                    .arg(name, seen.value(name).join(QStringLiteral("|")), r.cli[0].texts.value(name).join(QStringLiteral("|"))));
        }
    }
    return r;
}

QString row(const QString& corpus, const QString& run, double rate, double seconds, int correct, int files,
            const QString& blocked, const QString& gaps, double shell_rate)
{
    return QStringLiteral("| %1 | %2 | %3 | %4 | %5/%6 | %7 | %8 | %9 |")
        .arg(corpus, run)
        .arg(rate, 0, 'f', 2)
        .arg(seconds, 0, 'f', 1)
        .arg(correct)
        .arg(files)
        .arg(blocked, gaps, shell_rate > 0 ? QStringLiteral("%1x").arg(rate / shell_rate, 0, 'f', 2) : QStringLiteral("-"));
}

void table(const QList<CorpusResult>& results)
{
    out(QString());
    out(QStringLiteral("| corpus | run | files/s | s | drawing number in the name | UI thread blocked, longest (ms) | "
                       "gaps > 100 ms | against the pipeline |"));
    out(QStringLiteral("|---|---|---:|---:|---:|---:|---:|---:|"));
    for (const CorpusResult& r : results) {
        const QString corpus = QStringLiteral("%1 (%2)").arg(r.name).arg(r.files);
        const double shell = r.shell_run ? r.shell.rate() : 0;
        for (int k = 0; k < 2; ++k) {
            const WindowRun& w = r.window[k];
            out(row(corpus, QStringLiteral("window, %1 thread%2").arg(k + 1).arg(k == 0 ? "" : "s"), w.rate(),
                    w.seconds, r.window_correct[k], r.files, ms(w.longest_gap_ns), QString::number(w.gaps_over_100ms),
                    shell));
        }
        for (int k = 0; k < 2; ++k) {
            const Timing& t = r.cli[k].timing;
            out(row(corpus, QStringLiteral("velmora-cli rename --dry-run --jobs %1").arg(k + 1), t.rate(), t.seconds,
                    r.cli_correct[k], r.files, QStringLiteral("-"), QStringLiteral("-"), shell));
        }
        if (r.shell_run)
            out(row(corpus, QStringLiteral("pdftotext / pdftoppm + tesseract"), r.shell.rate(), r.shell.seconds,
                    r.shell.correct, r.files, QStringLiteral("-"), QStringLiteral("-"), shell));
    }
    out(QString());
    for (const CorpusResult& r : results) {
        const double one = r.window[0].rate();
        out(QStringLiteral("%1: window 2 threads / 1 thread %2x; velmora-cli --jobs 2 / --jobs 1 %3x; "
                           "names: window 1 = 2 threads %4, window = velmora-cli %5")
                .arg(r.name)
                .arg(one > 0 ? r.window[1].rate() / one : 0, 0, 'f', 2)
                .arg(r.cli[0].timing.rate() > 0 ? r.cli[1].timing.rate() / r.cli[0].timing.rate() : 0, 0, 'f', 2)
                .arg(r.diff_window.isEmpty() ? "yes" : "NO", r.diff_cli.isEmpty() ? "yes" : "NO"));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const int n_text = value(QStringLiteral("--files"), QStringLiteral("200")).toInt();
    const int n_scanned = value(QStringLiteral("--scanned-files"), QStringLiteral("200")).toInt();
    const bool pipeline = !args.contains(QStringLiteral("--skip-pipeline"));

    QTemporaryDir temp;
    QString root = value(QStringLiteral("--keep"), QString());
    if (root.isEmpty())
        root = temp.path();
    root = QDir(root).absolutePath();
    const QString cli = QStringLiteral(VELMORA_CLI_PATH);
    const QString script = QDir(QStringLiteral(VELMORA_BENCH_DIR)).filePath(QStringLiteral("region_pipeline.sh"));
    const QString work = QDir(root).filePath(QStringLiteral("work"));
    QDir().mkpath(work);

    // As the program does at its start, with the models beside this program (and velmora-cli).
    setup_ocr(QCoreApplication::applicationDirPath());
    if (!OCR_AVAILABLE) {
        out(QStringLiteral("no OCR engine (%1): the scanned files cannot be read").arg(ENGINE_NAME));
        return 1;
    }
    out(QStringLiteral("the window's batch run; %1 cores; two regions per file").arg(std::thread::hardware_concurrency()));
    QElapsedTimer clock;
    clock.start();
    const Corpus scanned = make_corpus(QDir(root).filePath(QStringLiteral("scanned_flawed")),
                                       QStringLiteral("scanned PDFs"), n_scanned, true, true);
    const Corpus text = make_corpus(QDir(root).filePath(QStringLiteral("text")), QStringLiteral("text PDFs"), n_text, false);
    out(QStringLiteral("corpus ready in %1 s (%2)").arg(double(clock.elapsed()) / 1000, 0, 'f', 1).arg(root));

    QList<CorpusResult> results;
    for (const Corpus* c : {&scanned, &text})
        if (!c->files.isEmpty())
            results.append(bench_corpus(cli, script, *c, work, pipeline));
    table(results);
    out(QStringLiteral("load average at the end: %1").arg(load_average()));
    return 0;
}
