// The window's batch run, measured: a real MainWindow (offscreen) renames fresh copies of a
// corpus of scanned and text drawing sheets with one and with two reading threads, beside
// velmora-cli rename --dry-run and the shell pipeline (pdftotext / pdftoppm + tesseract)
// on the same files, in one run.
//
//   velmora_bench_window [--files N] [--scanned-files M] [--keep DIR] [--skip-pipeline] [--text-rounds R]
//                        [--skip-stops] [--paging-only]
//
// N text PDFs (QPdfWriter) and M scanned PDFs (200 dpi grey with specks, skewed by up to
// 0.6 degrees, stored through JPEG of quality 35-75); both default to 200. --keep DIR keeps
// and reuses the corpus in DIR. For each run of the window: files/s from the button click
// to the summary, and how long the UI thread went without its events: a 5 ms timer on the
// UI thread records the longest gap between its ticks and the gaps over 100 ms. The names
// the window gives with 1 and 2 threads must equal each other and velmora-cli's, which is
// given the regions as the window's run took them from its viewer (whole pixels of the page
// shown, not quite the fractions stored; both are printed). The text
// corpus is run R times (default 5): the median round by files/s is shown. Each run also
// reports how often the UI thread woke to take read files; at the end, 停止 is clicked at
// several points of a scanned run and 开始 right after it (files renamed after the click,
// the time the new start holds the UI thread).
#include "bench_corpus.h"

#include "base/app_paths.h"
#include "controllers/batch_controller.h"
#include "document/selection_region.h"
#include "main_window.h"
#include "ocr/ocr_service.h"
#include "panels/file_list_panel.h"
#include "panels/region_panel.h"
#include "templates/template.h"
#include "support/window_harness.h"
#include "workspace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMetaEnum>
#include <QPushButton>
#include <QTextEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <ctime>
#include <thread>

using namespace bench;

namespace {

using Json = nlohmann::ordered_json;

// Times every event the UI thread delivers (the outermost ones): which calls held it longest.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Held {
        qint64 ns = 0;
        qint64 at_ns = 0;  // when it began, on `clock`
        QString what;  // event type and receiver class
    };
    void record(const QElapsedTimer* clock)
    {
        m_clock = clock;
        m_longest.clear();
        m_over_30ms = 0;
        m_over_100ms = 0;
    }
    void stop() { m_clock = nullptr; }
    const QList<Held>& longest() const { return m_longest; }
    int over_30ms() const { return m_over_30ms; }
    int over_100ms() const { return m_over_100ms; }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_clock || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Both are read before the delivery, which may delete the receiver.
        const QEvent::Type type = event->type();
        const char* receiver_class = receiver->metaObject()->className();
        ++m_depth;
        const qint64 start = m_clock->nsecsElapsed();
        const bool done = QApplication::notify(receiver, event);
        const qint64 held = m_clock->nsecsElapsed() - start;
        --m_depth;
        if (held > 30'000'000)
            ++m_over_30ms;
        if (held > 100'000'000)
            ++m_over_100ms;
        if (m_longest.size() < 3 || held > m_longest.last().ns) {
            const char* type_name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
            Held h{held, start,
                QStringLiteral("%1 to %2")
                    .arg(QLatin1String(type_name ? type_name : "?"), QLatin1String(receiver_class))};
            auto at = std::find_if(m_longest.begin(), m_longest.end(), [&](const Held& x) { return x.ns < held; });
            m_longest.insert(at, h);
            if (m_longest.size() > 3)
                m_longest.removeLast();
        }
        return done;
    }

private:
    const QElapsedTimer* m_clock = nullptr;
    int m_depth = 0;
    QList<Held> m_longest;
    int m_over_30ms = 0;
    int m_over_100ms = 0;
};

TimedApplication* timed_app()
{
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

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
    double cpu_seconds = -1;  // of the whole process (all threads) during the run
    int files = 0;
    qint64 longest_gap_ns = 0;
    qint64 longest_gap_at_ns = 0;  // when it began, from the click
    int done_before_longest = 0;  // files renamed when it began
    int done_after_longest = 0;  // and when it ended
    int gaps_over_100ms = 0;
    qint64 click_ns = 0;  // inside the button's click (the start of the run)
    qint64 finished_ns = 0;  // the last file's progress to the end of the summary
    QList<TimedApplication::Held> held;  // the UI thread's longest single events
    int events_over_30ms = 0;
    qint64 wake_ups = 0;  // the controller taking read files, during the run
    Names names;
    QList<SelectionRegion> read_regions;  // as the run took them from the window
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
WindowRun run_window(const QStringList& files, const QString& dir, int jobs, const QString& settings_copy,
    const std::shared_ptr<OcrService>& ocr)
{
    fresh_copy(files, dir);
    warm_cache(QDir(dir).entryList(QDir::Files));
    WindowRun run;
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    w.show();
    w.fileList()->addStartPaths({dir});
    w.workspace()->setRegions(w.workspace()->page(), window_regions());
    w.batch()->setJobs(jobs);
    w.settings()->save();
    QFile::remove(settings_copy);
    QFile::copy(h.context.paths.config_file, settings_copy);
    const QStringList before = w.workspace()->files();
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
    QObject::connect(w.batch(), &BatchController::progressChanged, [&](int d, int, const QString&, qint64) {
        done = d;
        last_progress_ns = clock.nsecsElapsed();
    });
    QEventLoop loop;
    // Connected after the window's own slot: runs once the window has shown the summary.
    QObject::connect(w.batch(), &BatchController::finished, &loop, [&] {
        run.finished_ns = clock.nsecsElapsed() - last_progress_ns;
        loop.quit();
    });
    QTimer::singleShot(3'600'000, &loop, &QEventLoop::quit);

    const std::clock_t cpu_start = std::clock();
    ticks.start();
    clock.start();
    timed_app()->record(&clock);
    const qint64 wake_ups_before = w.batch()->wakeUps();
    w.batchPanel()->startButton()->click();
    run.click_ns = clock.nsecsElapsed();
    if (w.batch()->isRunning())
        loop.exec();
    const qint64 end = clock.nsecsElapsed();
    note_gap(end);  // the summary's own time counts as well
    ticks.stop();
    timed_app()->stop();
    run.held = timed_app()->longest();
    run.events_over_30ms = timed_app()->over_30ms();
    run.seconds = double(end) / 1e9;
    run.cpu_seconds = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    run.ok = !w.batch()->isRunning();
    run.wake_ups = w.batch()->wakeUps() - wake_ups_before;
    run.summary = w.statusLabel()->text();
    run.read_regions = w.batch()->snapshot().regions;

    const QStringList after = w.workspace()->files();
    for (qsizetype k = 0; k < before.size() && k < after.size(); ++k)
        run.names.insert(QFileInfo(before[k]).fileName(), QFileInfo(after[k]).fileName());
    return run;
}

// The region texts the window reads, through its review button (nothing is renamed).
QHash<QString, QStringList> window_texts(
    const QStringList& files, const QString& dir, int jobs, const std::shared_ptr<OcrService>& ocr)
{
    fresh_copy(files, dir);
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    w.fileList()->addStartPaths({dir});
    w.workspace()->setRegions(w.workspace()->page(), window_regions());
    w.batch()->setJobs(jobs);
    QHash<QString, QStringList> texts;
    QEventLoop loop;
    QObject::connect(
        w.batch(), &BatchController::readingFinished, &loop, [&](const QList<review::FileReading>& readings, bool) {
            for (const review::FileReading& r : readings)
                texts.insert(QFileInfo(r.path).fileName(), r.texts);
            loop.quit();
        });
    QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
    w.batchPanel()->reviewButton()->click();
    if (w.batch()->isRunning())
        loop.exec();
    return texts;
}

struct CliRun {
    Timing timing;
    Names names;
    QHash<QString, QStringList> texts;  // file name -> region texts
};

// The regions as velmora-cli's --region, exact to the last bit of each fraction.
QStringList region_specs(const QList<SelectionRegion>& regions)
{
    QStringList specs;
    for (const SelectionRegion& r : regions)
        specs.append(QStringLiteral("%1,%2,%3,%4")
                         .arg(QString::number(r.x_ratio, 'g', 17), QString::number(r.y_ratio, 'g', 17),
                             QString::number(r.x2_ratio, 'g', 17), QString::number(r.y2_ratio, 'g', 17)));
    return specs;
}

// `journal` empty: a dry run; else the files are renamed, their moves written to it.
CliRun run_cli(const QString& cli, const QStringList& files, int jobs, const QString& settings, const QString& work,
    const QStringList& regions, const QString& journal = {})
{
    CliRun r;
    const QString report = QDir(work).filePath(QStringLiteral("report.json"));
    QStringList args = {"rename", "--json", "--jobs", QString::number(jobs), "--settings", settings};
    if (journal.isEmpty()) {
        args.append(QStringLiteral("--dry-run"));
    } else {
        QFile::remove(journal);
        args += {QStringLiteral("--journal"), journal};
    }
    for (const QString& region : regions)
        args += {QStringLiteral("--region"), region};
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
        const QString to
            = file.contains("new_path") ? QString::fromStdString(file["new_path"].get<std::string>()) : path;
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
    std::array<WindowRun, 2> window;
    std::array<CliRun, 2> cli;
    std::array<CliRun, 2> cli_real;  // renaming copies, journaled as the window does
    Timing shell;
    bool shell_run = false;
    QStringList diff_window;  // 1 thread against 2
    QStringList diff_cli;  // the window (2 threads) against velmora-cli --jobs 1
    QStringList diff_cli_jobs;
    QStringList diff_cli_real;  // velmora-cli --dry-run --jobs 1 against its renaming run, --jobs 2
    std::array<int, 2> window_correct{};
    std::array<int, 2> cli_correct{};
    std::array<int, 2> cli_real_correct{};
    std::array<qint64, 2> worst_gap_ns{};  // over all rounds
    std::array<int, 2> gaps_over_100ms{};
    int rounds = 1;
    bool rounds_differ = false;
};

template <class Run, class Rate>
Run median(QList<Run> runs, Rate rate)
{
    std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return rate(a) < rate(b); });
    return runs.value(runs.size() / 2);
}

// 停止 clicked once `stop_at` files are done: how many files are renamed after the click
// (on disk, two seconds later), and a start clicked then: how long that click holds the UI thread and
// how soon the new run reports its first file. The new run is stopped at its first file.
struct StopRun {
    int stop_at = 0;
    int renamed_at_click = 0;
    int renamed_at_end = 0;
    qint64 restart_click_ns = 0;
    qint64 restart_first_file_ns = -1;
};

int renamed_in(const QString& dir, const QStringList& originals)
{
    int n = 0;
    for (const QString& f : QDir(dir).entryList(QDir::Files))
        n += originals.contains(f) ? 0 : 1;
    return n;
}

StopRun stop_and_restart(
    const QStringList& files, const QString& dir, int stop_at, const std::shared_ptr<OcrService>& ocr)
{
    fresh_copy(files, dir);
    QStringList originals;
    for (const QString& f : files)
        originals.append(QFileInfo(f).fileName());
    StopRun r;
    r.stop_at = stop_at;
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    w.show();
    w.fileList()->addStartPaths({dir});
    w.workspace()->setRegions(w.workspace()->page(), window_regions());
    QPushButton* button = w.batchPanel()->startButton();
    QEventLoop loop;
    QElapsedTimer clock;
    int phase = 0;  // 0 first run, 1 second run started, 2 second run stopped
    QObject::connect(w.batch(), &BatchController::progressChanged, &loop, [&](int done, int, const QString&, qint64) {
        if (phase == 0 && done >= stop_at) {
            phase = -1;  // the click comes as a later event, as a user's would
            QTimer::singleShot(0, &loop, [&] {
                r.renamed_at_click = renamed_in(dir, originals);
                button->click();  // 停止
                // Two seconds for anything the stopped run still had in hand.
                QTimer::singleShot(2000, &loop, [&] {
                    r.renamed_at_end = renamed_in(dir, originals);
                    clock.start();
                    button->click();  // 开始 again
                    r.restart_click_ns = clock.nsecsElapsed();
                    phase = 1;
                });
            });
        } else if (phase == 1 && done >= 1) {
            r.restart_first_file_ns = clock.nsecsElapsed();
            phase = 2;
            QTimer::singleShot(0, &loop, [&] { button->click(); });
        }
    });
    QObject::connect(w.batch(), &BatchController::finished, &loop, [&] {
        if (phase == 2 || phase == 0)  // the second run stopped, or the first ended before `stop_at`
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
    button->click();
    loop.exec();
    return r;
}

void report_stops(const Corpus& c, const QString& work, const std::shared_ptr<OcrService>& ocr)
{
    out(QStringLiteral("%1: 停止 during a run, then 开始 at once").arg(c.name));
    out(QStringLiteral(
        "| 停止 after file | files renamed at the click | two seconds later | 开始 click held the UI (ms) "
        "| first file of the new run (ms) |"));
    out(QStringLiteral("|---:|---:|---:|---:|---:|"));
    const QString dir = QDir(work).filePath(QStringLiteral("window_stop"));
    for (int at : {1, 3, 8, 15}) {
        const StopRun r = stop_and_restart(c.files, dir, at, ocr);
        out(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                .arg(r.stop_at)
                .arg(r.renamed_at_click)
                .arg(r.renamed_at_end)
                .arg(ms(r.restart_click_ns),
                    r.restart_first_file_ns < 0 ? QStringLiteral("-") : ms(r.restart_first_file_ns)));
    }
}

// Paging through the files with a template's regions, one file every 250 ms as a user holding
// the arrow key might: the longest event on the UI thread (page render and preview reading
// included), and how many held it over 100 ms.
void report_paging(const Corpus& c, int files, const std::shared_ptr<OcrService>& ocr)
{
    WindowHarness h({}, ocr);
    MainWindow& w = h.w();
    w.show();
    const QStringList listed = c.files.mid(0, files);
    w.fileList()->addStartPaths(listed);
    QStringList lines;
    for (const SelectionRegion& r : window_regions())
        lines.append(r.to_save_format());
    Template t;
    t.name = QStringLiteral("bench");
    t.regions = lines;
    w.workspace()->setTemplate(t, window_regions());
    auto* list = w.fileListPanel()->findChild<QListWidget*>();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    int row = 0;
    QTimer step;
    step.setInterval(250);
    QObject::connect(&step, &QTimer::timeout, &loop, [&] {
        if (++row >= list->count()) {
            step.stop();
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);  // the last reads settle
            return;
        }
        list->setCurrentRow(row);
        emit list->itemClicked(list->currentItem());  // as a click on the row
    });
    timed_app()->record(&clock);
    list->setCurrentRow(0);
    emit list->itemClicked(list->currentItem());
    step.start();
    loop.exec();
    timed_app()->stop();
    const QList<TimedApplication::Held> held = timed_app()->longest();
    QStringList longest;
    for (const TimedApplication::Held& e : held)
        longest.append(QStringLiteral("%1 ms %2").arg(ms(e.ns), e.what));
    out(QStringLiteral("%1: paging through %2 files with a template's two regions, a file every 250 ms: "
                       "events over 30 ms: %3, over 100 ms: %6; longest: %4; preview at the end: %5")
            .arg(c.name)
            .arg(list->count())
            .arg(timed_app()->over_30ms())
            .arg(longest.join(QStringLiteral(", ")), w.regionPanel()->preview()->toPlainText().simplified())
            .arg(timed_app()->over_100ms()));
}

CorpusResult bench_corpus(const QString& cli, const QString& script, const Corpus& c, const QString& work,
    bool pipeline, int rounds, const std::shared_ptr<OcrService>& ocr)
{
    CorpusResult r;
    r.name = c.name;
    r.files = int(c.files.size());
    warm_cache(c.files);
    out(QStringLiteral("%1: %2 files (load average %3)").arg(c.name).arg(c.files.size()).arg(load_average()));
    const QString settings = QDir(work).filePath(QStringLiteral("window_settings.json"));
    const QString tag = QFileInfo(QFileInfo(c.files.value(0)).absolutePath()).fileName();
    // Each round runs everything once, one thread and two in turn, so that both see the
    // same load; the table takes the median round by files/s and the worst UI block of all.
    QList<WindowRun> window_runs[2];
    QList<CliRun> cli_runs[2], real_runs[2];
    for (int round = 1; round <= rounds; ++round) {
        for (int jobs : {1, 2}) {
            const QString dir = QDir(work).filePath(QStringLiteral("window_%1_%2").arg(tag).arg(jobs));
            const WindowRun w = run_window(c.files, dir, jobs, settings, ocr);
            window_runs[jobs - 1].append(w);
            out(QStringLiteral("  window, %1 thread(s): %2 files/s, %3 s, cpu %12 s; UI thread blocked at most %4 ms "
                               "(from %5 ms after the click, files done %6 -> %7), gaps > 100 ms: %8; "
                               "click %9 ms, summary %10 ms (load %11)")
                    .arg(jobs)
                    .arg(w.rate(), 0, 'f', 2)
                    .arg(w.seconds, 0, 'f', 1)
                    .arg(ms(w.longest_gap_ns), ms(w.longest_gap_at_ns))
                    .arg(w.done_before_longest)
                    .arg(w.done_after_longest)
                    .arg(w.gaps_over_100ms)
                    .arg(ms(w.click_ns), ms(w.finished_ns), load_average())
                    .arg(w.cpu_seconds, 0, 'f', 1));
            out(QStringLiteral("    %1").arg(w.summary));
            out(QStringLiteral("    the UI thread woke %1 times to take read files (%2 per second)")
                    .arg(w.wake_ups)
                    .arg(w.seconds > 0 ? double(w.wake_ups) / w.seconds : 0, 0, 'f', 1));
            QStringList held;
            for (const TimedApplication::Held& e : w.held)
                held.append(QStringLiteral("%1 ms %2 (at %3 ms)").arg(ms(e.ns), e.what, ms(e.at_ns)));
            out(QStringLiteral("    longest single events on the UI thread: %1; events over 30 ms: %2")
                    .arg(held.join(QStringLiteral(", ")))
                    .arg(w.events_over_30ms));
        }
        // velmora-cli reads the regions the window's run read (the run's snapshot; they must
        // be the fractions stored, which the line below shows side by side).
        const QStringList regions = region_specs(window_runs[0].first().read_regions);
        if (round == 1) {
            QStringList given, read;
            for (const SelectionRegion& g : window_regions())
                given.append(g.to_save_format());
            for (const SelectionRegion& x : window_runs[0].first().read_regions)
                read.append(x.to_save_format());
            out(QStringLiteral("  regions stored in the window: %1; read by its run: %2")
                    .arg(given.join(QStringLiteral("  ")), read.join(QStringLiteral("  "))));
        }
        for (int jobs : {1, 2}) {
            const CliRun dry = run_cli(cli, c.files, jobs, settings, work, regions);
            cli_runs[jobs - 1].append(dry);
            out(QStringLiteral("  velmora-cli rename --dry-run --jobs %1: %2 files/s, %3 s (load %4)")
                    .arg(jobs)
                    .arg(dry.timing.rate(), 0, 'f', 2)
                    .arg(dry.timing.seconds, 0, 'f', 1)
                    .arg(load_average()));
        }
        for (int jobs : {1, 2}) {
            // The window renames and journals; so does this run, on copies of its own.
            const QString dir = QDir(work).filePath(QStringLiteral("cli_%1_%2").arg(tag).arg(jobs));
            fresh_copy(c.files, dir);
            QStringList copies;
            for (const QString& f : c.files)
                copies.append(QDir(dir).filePath(QFileInfo(f).fileName()));
            warm_cache(copies);
            const CliRun real = run_cli(
                cli, copies, jobs, settings, work, regions, QDir(work).filePath(QStringLiteral("cli_journal.jsonl")));
            real_runs[jobs - 1].append(real);
            out(QStringLiteral("  velmora-cli rename --jobs %1 (renaming copies): %2 files/s, %3 s (load %4)")
                    .arg(jobs)
                    .arg(real.timing.rate(), 0, 'f', 2)
                    .arg(real.timing.seconds, 0, 'f', 1)
                    .arg(load_average()));
        }
    }
    for (int k = 0; k < 2; ++k) {
        r.window[k] = median(window_runs[k], [](const WindowRun& w) { return w.rate(); });
        r.cli[k] = median(cli_runs[k], [](const CliRun& x) { return x.timing.rate(); });
        r.cli_real[k] = median(real_runs[k], [](const CliRun& x) { return x.timing.rate(); });
        for (const WindowRun& w : window_runs[k]) {
            r.worst_gap_ns[k] = std::max(r.worst_gap_ns[k], w.longest_gap_ns);
            r.gaps_over_100ms[k] += w.gaps_over_100ms;
            // Every round must name the files alike.
            if (w.names != r.window[k].names || w.read_regions != window_runs[0].first().read_regions)
                r.rounds_differ = true;
        }
    }
    r.rounds = rounds;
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
        r.cli_real_correct[k] = correct_numbers(c, r.cli_real[k].names);
    }
    r.diff_window = differences(r.window[0].names, r.window[1].names);
    r.diff_cli = differences(r.window[1].names, r.cli[0].names);
    r.diff_cli_jobs = differences(r.cli[0].names, r.cli[1].names);
    r.diff_cli_real = differences(r.cli[0].names, r.cli_real[1].names);
    auto report = [](const QString& what, const QStringList& diff) {
        out(QStringLiteral("  %1: %2")
                .arg(
                    what, diff.isEmpty() ? QStringLiteral("identical") : QStringLiteral("%1 differ").arg(diff.size())));
        for (const QString& d : diff.mid(0, 5))
            out(QStringLiteral("    %1").arg(d));
    };
    report(QStringLiteral("names, window 1 thread vs 2 threads"), r.diff_window);
    report(QStringLiteral("names, window vs velmora-cli --dry-run"), r.diff_cli);
    report(QStringLiteral("names, velmora-cli --jobs 1 vs --jobs 2"), r.diff_cli_jobs);
    report(QStringLiteral("names, velmora-cli --dry-run vs renaming"), r.diff_cli_real);
    if (r.rounds_differ)
        out(QStringLiteral("  the window's runs did not all read the same regions or give the same names"));
    if (!r.diff_cli.isEmpty()) {
        // Texts or naming: what each read in the files named differently.
        QStringList odd;
        for (const QString& d : r.diff_cli.mid(0, 5))
            odd.append(QDir(QFileInfo(c.files.value(0)).absolutePath()).filePath(d.section(QLatin1Char(':'), 0, 0)));
        const QHash<QString, QStringList> seen
            = window_texts(odd, QDir(work).filePath(QStringLiteral("window_texts")), 2, ocr);
        for (const QString& f : odd) {
            const QString name = QFileInfo(f).fileName();
            out(QStringLiteral("    %1 read by the window: [%2], by velmora-cli: [%3]")
                    .arg(name, seen.value(name).join(QStringLiteral("|")),
                        r.cli[0].texts.value(name).join(QStringLiteral("|"))));
        }
    }
    return r;
}

// `cpu`: seconds of CPU (user + system) of the run; the share of the cores it got is cpu / wall.
QString row(const QString& corpus, const QString& run, double rate, double seconds, double cpu, int correct, int files,
    const QString& blocked, const QString& gaps, double shell_rate)
{
    return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6/%7 | %8 | %9 | %10 |")
        .arg(corpus, run)
        .arg(rate, 0, 'f', 2)
        .arg(seconds, 0, 'f', 1)
        .arg(cpu < 0
                ? QStringLiteral("-")
                : QStringLiteral("%1 (%2 cores)").arg(cpu, 0, 'f', 1).arg(seconds > 0 ? cpu / seconds : 0, 0, 'f', 2))
        .arg(correct)
        .arg(files)
        .arg(blocked, gaps,
            shell_rate > 0 ? QStringLiteral("%1x").arg(rate / shell_rate, 0, 'f', 2) : QStringLiteral("-"));
}

void table(const QList<CorpusResult>& results)
{
    out(QString());
    out(QStringLiteral("Median round by files/s; the UI block is the worst of all rounds."));
    out(QStringLiteral("| corpus | run | files/s | s | CPU s (cores used) | drawing number in the name | "
                       "UI thread blocked, longest (ms) | gaps > 100 ms | against the pipeline |"));
    out(QStringLiteral("|---|---|---:|---:|---:|---:|---:|---:|---:|"));
    for (const CorpusResult& r : results) {
        const QString corpus
            = QStringLiteral("%1 (%2, %3 round%4)").arg(r.name).arg(r.files).arg(r.rounds).arg(r.rounds > 1 ? "s" : "");
        const double shell = r.shell_run ? r.shell.rate() : 0;
        for (int k = 0; k < 2; ++k) {
            const WindowRun& w = r.window[k];
            out(row(corpus, QStringLiteral("window, %1 thread%2").arg(k + 1).arg(k == 0 ? "" : "s"), w.rate(),
                w.seconds, w.cpu_seconds, r.window_correct[k], r.files, ms(r.worst_gap_ns[k]),
                QString::number(r.gaps_over_100ms[k]), shell));
        }
        for (int k = 0; k < 2; ++k) {
            const Timing& t = r.cli[k].timing;
            out(row(corpus, QStringLiteral("velmora-cli rename --dry-run --jobs %1").arg(k + 1), t.rate(), t.seconds,
                t.cpu_seconds, r.cli_correct[k], r.files, QStringLiteral("-"), QStringLiteral("-"), shell));
        }
        for (int k = 0; k < 2; ++k) {
            const Timing& t = r.cli_real[k].timing;
            out(row(corpus, QStringLiteral("velmora-cli rename --jobs %1 (renames, journal)").arg(k + 1), t.rate(),
                t.seconds, t.cpu_seconds, r.cli_real_correct[k], r.files, QStringLiteral("-"), QStringLiteral("-"),
                shell));
        }
        if (r.shell_run)
            out(row(corpus, QStringLiteral("pdftotext / pdftoppm + tesseract"), r.shell.rate(), r.shell.seconds,
                r.shell.cpu_seconds, r.shell.correct, r.files, QStringLiteral("-"), QStringLiteral("-"), shell));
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
    TimedApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const int n_text = value(QStringLiteral("--files"), QStringLiteral("200")).toInt();
    const int n_scanned = value(QStringLiteral("--scanned-files"), QStringLiteral("200")).toInt();
    const bool pipeline = !args.contains(QStringLiteral("--skip-pipeline"));
    // A text run takes well under a second: rounds make its figures steadier.
    const int text_rounds = std::max(1, value(QStringLiteral("--text-rounds"), QStringLiteral("5")).toInt());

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
    const auto ocr = std::make_shared<OcrService>();
    ocr->set_up(QCoreApplication::applicationDirPath());
    if (!ocr->available()) {
        out(QStringLiteral("no OCR engine (%1): the scanned files cannot be read").arg(ocr->engine_name()));
        return 1;
    }
    out(QStringLiteral("the window's batch run; %1 cores; two regions per file")
            .arg(std::thread::hardware_concurrency()));
    QElapsedTimer clock;
    clock.start();
    const Corpus scanned = make_corpus(
        QDir(root).filePath(QStringLiteral("scanned_flawed")), QStringLiteral("scanned PDFs"), n_scanned, true, true);
    const Corpus text
        = make_corpus(QDir(root).filePath(QStringLiteral("text")), QStringLiteral("text PDFs"), n_text, false);
    out(QStringLiteral("corpus ready in %1 s (%2)").arg(double(clock.elapsed()) / 1000, 0, 'f', 1).arg(root));

    if (args.contains(QStringLiteral("--paging-only"))) {
        report_paging(scanned, 50, ocr);
        return 0;
    }
    QList<CorpusResult> results;
    for (const Corpus* c : {&scanned, &text})
        if (!c->files.isEmpty())
            results.append(bench_corpus(cli, script, *c, work, pipeline, c == &text ? text_rounds : 1, ocr));
    table(results);
    if (!scanned.files.isEmpty() && !args.contains(QStringLiteral("--skip-stops")))
        report_stops(scanned, work, ocr);
    out(QStringLiteral("load average at the end: %1").arg(load_average()));
    return 0;
}
