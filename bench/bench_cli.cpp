// Files per second of velmora-cli against the shell pipeline a user would write without
// it (pdftotext per region, pdftoppm + tesseract where the text is empty), on a corpus of
// single-page drawings: N with an embedded text layer and M scanned (image only).
//
//   velmora_bench_cli [--files N] [--scanned-files M] [--producer-files K] [--keep DIR]
//                     [--skip-pipeline] [--generate-only]
//
// N defaults to 200, M to N. --keep DIR keeps (and reuses) the corpus in DIR.
// --producer-files K adds text PDFs of four producers (QPdfWriter; reportlab with an
// embedded subset TrueType CJK font; cairo with Identity-H CID fonts; reportlab on a
// page stored with /Rotate 90), K sheets per producer and title-block layout (three
// layouts, 1-3 regions each, tests/fixtures/make_text_pdfs.py): files/s and exact
// region texts per producer, velmora-cli and pdftotext per region side by side.
// Each variant reads two title-block regions of every file: velmora-cli as
// "rename --dry-run --json" with --jobs 1 and --jobs 2, the pipeline through
// region_pipeline.sh. Peak memory comes from /usr/bin/time when it is there; the
// memory line compares a run over a tenth of the corpus with the full run.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include "bench_corpus.h"
#include "support/producer_pdfs.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;
using namespace bench;
using bench::run_pipeline;  // overloaded below for a corpus

// One process takes the whole list of files, so its start-up cost is spread over them. The clock
// covers only that process: the report is parsed after run_timed returns, and check counts the
// texts of each file into the same Timing. A report that can't be opened leaves ok as run_timed
// set it.
Timing run_ours(const QString& cli, const QStringList& files, const QList<QRectF>& regions, QSizeF page, int jobs,
                const QString& work, const Check& check)
{
    const QString settings = QDir(work).filePath(QStringLiteral("settings.json"));  // missing: defaults
    const QString report = QDir(work).filePath(QStringLiteral("report.json"));
    QStringList args = {"rename", "--dry-run", "--json", "--jobs", QString::number(jobs), "--settings", settings};
    // Checks pick texts by index, so the order of the regions here decides which text is texts[0].
    for (const QRectF& r : regions)
        args += {QStringLiteral("--region"), region_spec(r, page)};
    args += files;
    Timing t = run_timed(cli, args, report, work);
    t.files = int(files.size());
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    const QByteArray bytes = f.readAll();
    // The last argument turns exceptions off: broken or empty output gives a discarded value,
    // which fails the is_object() test below instead of ending the bench.
    const Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    // t.files already holds the number of files asked for. A report with fewer entries would make
    // the rate look better than the work done, so it counts as a failed run.
    if (!j.is_object() || !j["files"].is_array() || j["files"].size() != size_t(files.size())) {
        t.ok = false;
        return t;
    }
    for (const Json& file : j["files"]) {
        QStringList texts;
        for (const Json& text : file["texts"])
            texts.append(QString::fromStdString(text.get<std::string>()));
        check(QString::fromStdString(file["path"].get<std::string>()), texts, t);
    }
    return t;
}

// The number cell goes first, so texts[0] is the drawing number; the name is read as part of the
// work but not compared. The path in the report has to match the path passed in, because it is the
// key into c.numbers.
Timing run_ours(const QString& cli, const Corpus& c, const QStringList& files, int jobs, const QString& work)
{
    return run_ours(cli, files, {kNumberCell, kNameCell}, kPage, jobs, work,
                    [&](const QString& path, const QStringList& texts, Timing& t) {
                        if (!texts.empty() && squeezed(texts[0]) == c.numbers.value(path))
                            ++t.correct;
                    });
}

// Uses the same cells in the same order and the same comparison as run_ours, so the two counts of
// correct files can be set side by side.
Timing run_pipeline(const QString& script, const Corpus& c, const QString& work)
{
    return run_pipeline(script, c.files, {kNumberCell, kNameCell}, work,
                        [&](const QString& path, const QStringList& texts, Timing& t) {
                            if (!texts.empty() && squeezed(texts[0]) == c.numbers.value(path))
                                ++t.correct;
                        });
}

// A negative value means that memory was not measured and prints as "-"; 2048 kB prints as "2.0".
QString mb(qint64 kb)
{
    return kb < 0 ? QStringLiteral("-") : QString::number(double(kb) / 1024.0, 'f', 1);
}

// The fixed widths keep the rows of different runs in columns. An unmeasured CPU time is negative
// and shows as "-", and a failed run keeps its figures but is marked at the end of the row.
QString row(const QString& label, const Timing& t)
{
    return QStringLiteral("  %1 %2 files/s  %3 s  cpu %4 s  peak %5 MB  number read %6/%7%8")
        .arg(label.leftJustified(34))
        .arg(t.rate(), 8, 'f', 2)
        .arg(t.seconds, 7, 'f', 1)
        .arg(t.cpu_seconds < 0 ? QStringLiteral("-") : QString::number(t.cpu_seconds, 'f', 1), 6)
        .arg(mb(t.peak_kb), 6)
        .arg(t.correct)
        .arg(t.files)
        .arg(t.ok ? QString() : QStringLiteral("  (run failed)"));
}

// Runs the same files through --jobs 1, --jobs 2 and, unless skipped, the shell pipeline, one
// after the other so that they don't compete for the machine. An empty corpus prints nothing.
void bench_corpus(const QString& cli, const QString& script, const Corpus& c, const QString& work, bool pipeline)
{
    if (c.files.isEmpty())
        return;
    // Without this the first variant would pay for reading the files from disk and the later ones
    // would not.
    warm_cache(c.files);
    out(QStringLiteral("%1: %2 files (load average %3)").arg(c.name).arg(c.files.size()).arg(load_average()));
    const Timing one = run_ours(cli, c, c.files, 1, work);
    out(row(QStringLiteral("velmora-cli rename --dry-run --jobs 1"), one));
    const Timing two = run_ours(cli, c, c.files, 2, work);
    out(row(QStringLiteral("velmora-cli rename --dry-run --jobs 2"), two));
    if (pipeline) {
        const Timing shell = run_pipeline(script, c, work);
        out(row(QStringLiteral("pdftotext / pdftoppm + tesseract"), shell));
        // The rate is 0 when the script could not be started, and dividing by it would be
        // meaningless. With 200 files, 4 s against 40 s is 50 against 5 files/s, printed as 10.0x.
        if (shell.rate() > 0) {
            out(QStringLiteral("  ratio ours / pipeline: --jobs 1 %1x, --jobs 2 %2x")
                    .arg(one.rate() / shell.rate(), 0, 'f', 1)
                    .arg(two.rate() / shell.rate(), 0, 'f', 1));
        }
    }
    // 200 files give a tenth of 20, and 7 files give 0, raised to 1. With a single file the tenth
    // is the whole corpus and the comparison is left out. A peak that grows clearly from the small
    // run to the full one points to memory held per file.
    const qsizetype tenth = std::max<qsizetype>(1, c.files.size() / 10);
    if (tenth < c.files.size()) {
        const Timing small = run_ours(cli, c, c.files.mid(0, tenth), 2, work);
        out(QStringLiteral("  memory (--jobs 2): peak %1 MB over %2 files, %3 MB over %4 files")
                .arg(mb(small.peak_kb))
                .arg(tenth)
                .arg(mb(two.peak_kb))
                .arg(c.files.size()));
    }
}

// ---- text PDFs of several producers ----

struct ProducerSet {
    // The key used in the layout, such as "cairo"; describe() turns it into the text for the
    // report.
    QString producer;
    // Files that share one title-block layout. A run passes a single list of regions and one page
    // size for all its files, so every group needs a run of its own.
    struct Group {
        QList<QRectF> regions;
        QSizeF page;
        QStringList files;
    };
    QList<Group> groups;
    QHash<QString, QStringList> expected;  // file -> region texts as drawn
    int files() const
    {
        int n = 0;
        for (const Group& g : groups)
            n += int(g.files.size());
        return n;
    }
};

// A producer missing from the table is described by its own key.
QString describe(const QString& producer)
{
    static const QHash<QString, QString> what = {
        {"qt", "QPdfWriter, DejaVu Sans + Noto Sans CJK SC"},
        {"reportlab", "reportlab, embedded subset TrueType (WenQuanYi Zen Hei)"},
        {"cairo", "cairo, Identity-H CID fonts (Noto Sans CJK SC)"},
        {"rotated", "reportlab on a page stored with /Rotate 90"},
    };
    return what.value(producer, producer);
}

// The sheets of tests/fixtures/make_text_pdfs.py; the QPdfWriter set draws the same
// items as the reportlab one.
QList<ProducerSet> make_producer_sets(const QString& dir, int per_layout)
{
    // layout.json marks the folder as generated. While it exists the script is not run again, so
    // per_layout has no effect on a folder that already holds a corpus.
    const QString done = QDir(dir).filePath(QStringLiteral("layout.json"));
    if (!QFileInfo::exists(done))
        fixtures::run_text_pdf_script({dir, QStringLiteral("--corpus"), QString::number(per_layout)});
    const Json layout = fixtures::read_layout(dir);
    // operator[] creates a set the first time a producer turns up, so groups of one producer may
    // be spread over the layout in any order.
    QMap<QString, ProducerSet> sets;
    auto rects = [](const Json& list) {
        QList<QRectF> out;
        for (const Json& r : list)
            out.append(fixtures::layout_rect(r));
        return out;
    };
    for (const Json& g : layout["groups"]) {
        const QString producer = QString::fromStdString(g["producer"].get<std::string>());
        const QSizeF page(g["page"][0].get<double>(), g["page"][1].get<double>());
        ProducerSet::Group group{rects(g["regions"]), page, {}};
        // Copied while the file list is still empty: the Qt twin shares regions and page with this
        // group but gets its own files.
        ProducerSet::Group qt_group = group;
        for (const Json& f : g["files"]) {
            const QString file = QString::fromStdString(f["file"].get<std::string>());
            QStringList texts;
            for (const Json& t : f["texts"])
                texts.append(QString::fromStdString(t.get<std::string>()));
            group.files.append(file);
            sets[producer].expected.insert(file, texts);
            // Only the reportlab sheets are redrawn with QPdfWriter. The items are the same, so
            // the expected texts are too, and a difference in results between the two sets comes
            // from how the PDF was written.
            if (producer == QStringLiteral("reportlab")) {
                // The prefix keeps the twin apart from its source: sheet.pdf becomes qt_sheet.pdf
                // in dir. A twin that already exists is reused.
                const QString qt = QDir(dir).filePath(QStringLiteral("qt_") + QFileInfo(file).fileName());
                if (!QFileInfo::exists(qt))
                    fixtures::draw_items_pdf(qt, page, f["items"]);
                qt_group.files.append(qt);
                sets[QStringLiteral("qt")].expected.insert(qt, texts);
            }
        }
        sets[producer].producer = producer;
        sets[producer].groups.append(group);
        // Done once the inner loop has filled qt_group; each reportlab group adds one group to the
        // "qt" set.
        if (producer == QStringLiteral("reportlab")) {
            sets[QStringLiteral("qt")].producer = QStringLiteral("qt");
            sets[QStringLiteral("qt")].groups.append(qt_group);
        }
    }
    // Fixes the order of the report, where the map would sort by name. A producer that isn't in
    // this list is left out of the result.
    QList<ProducerSet> out;
    for (const QString& name : QStringList{"qt", "reportlab", "cairo", "rotated"})
        if (sets.contains(name))
            out.append(sets[name]);
    return out;
}

// `flattened`: the pipeline gives a region's lines joined by spaces.
Check region_check(const ProducerSet& set, bool flattened)
{
    // The set is captured by reference and must outlive the returned Check. In bench_producers it
    // does, as each Check is used up within the run_ours or run_pipeline call it is passed to.
    return [&set, flattened](const QString& path, const QStringList& texts, Timing& t) {
        const QStringList expected = set.expected.value(path);
        // A file without expected texts starts as false and is never counted as correct.
        bool all = !expected.isEmpty();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QString want = expected[i];
            // A region missing from the output is compared as an empty string, so it counts as a
            // miss instead of dropping out of the total.
            QString got = i < texts.size() ? texts[i] : QString();
            // Two lines "A" and "B" are expected as "A B" here. Blanks around the pipeline's text
            // are dropped too, while velmora-cli's text is compared as it came.
            if (flattened) {
                want.replace(QLatin1Char('\n'), QLatin1Char(' '));
                got = got.trimmed();
            }
            ++t.regions;
            if (got == want)
                ++t.regions_exact;
            else {
                all = false;
                // Three examples are enough to see the kind of difference; line breaks are shown
                // as \n so that each miss stays on one line.
                if (t.misses.size() < 3)
                    t.misses.append(QStringLiteral("%1 region %2: \"%3\" for \"%4\"")
                                        .arg(QFileInfo(path).fileName())
                                        .arg(i + 1)
                                        .arg(QString(got).replace(QLatin1Char('\n'), QStringLiteral("\\n")),
                                             QString(want).replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
            }
            // Counted for exact matches as well, so regions_loose is at least regions_exact. "A B"
            // read as "AB" counts here but not above.
            if (squeezed(got) == squeezed(want))
                ++t.regions_loose;
        }
        if (all)
            ++t.correct;
    };
}

// Joins the runs of one variant over several groups. They run one after another, so times and
// counts add up while the peak is the largest single one.
void add(Timing& sum, const Timing& t)
{
    sum.seconds += t.seconds;
    // Negative means not measured. The first call lifts the sum from -1 to 0, and an unmeasured
    // run adds 0: -1 followed by a run of 2.5 s gives 2.5.
    sum.cpu_seconds = (sum.cpu_seconds < 0 ? 0 : sum.cpu_seconds) + std::max(0.0, t.cpu_seconds);
    sum.peak_kb = std::max(sum.peak_kb, t.peak_kb);
    sum.files += t.files;
    sum.correct += t.correct;
    sum.regions += t.regions;
    sum.regions_exact += t.regions_exact;
    sum.regions_loose += t.regions_loose;
    for (const QString& m : t.misses)
        if (sum.misses.size() < 3)
            sum.misses.append(m);
    // One failed run marks the whole sum as failed. The sum has to start with ok set to true,
    // since a new Timing has it false.
    sum.ok = sum.ok && t.ok;
}

// %5, the number of regions checked, is the denominator of both counts. CPU time and memory are
// summed by add() but not shown here.
QString region_row(const QString& label, const Timing& t)
{
    return QStringLiteral("  %1 %2 files/s  %3 s  regions exact %4/%5, ignoring blanks %6/%5%7")
        .arg(label.leftJustified(34))
        .arg(t.rate(), 8, 'f', 2)
        .arg(t.seconds, 7, 'f', 2)
        .arg(t.regions_exact)
        .arg(t.regions)
        .arg(t.regions_loose)
        .arg(t.ok ? QString() : QStringLiteral("  (run failed)"));
}

// Start-up cost is paid once per layout for each variant, not once per producer, so small groups
// weigh it more heavily than bench_corpus does.
void bench_producers(const QString& cli, const QString& script, const QList<ProducerSet>& sets, const QString& work,
                     bool pipeline)
{
    out(QStringLiteral("text PDFs by producer: velmora-cli reads every region; the pipeline runs pdftotext "
                       "-x -y -W -H per region (tesseract only where that is empty)"));
    for (const ProducerSet& set : sets) {
        QStringList all;
        for (const auto& g : set.groups)
            all += g.files;
        warm_cache(all);
        out(QStringLiteral("%1 (%2): %3 files, %4 layouts (load average %5)")
                .arg(set.producer, describe(set.producer))
                .arg(set.files())
                .arg(set.groups.size())
                .arg(load_average()));
        Timing ours[2], shell;
        // add() can only clear ok, so the sums must begin as true.
        ours[0].ok = ours[1].ok = shell.ok = true;
        // The results for --jobs 1 go to ours[0] and those for --jobs 2 to ours[1].
        for (int jobs : {1, 2})
            for (const auto& g : set.groups)
                add(ours[jobs - 1], run_ours(cli, g.files, g.regions, g.page, jobs, work, region_check(set, false)));
        out(region_row(QStringLiteral("velmora-cli rename --dry-run --jobs 1"), ours[0]));
        out(region_row(QStringLiteral("velmora-cli rename --dry-run --jobs 2"), ours[1]));
        // Only the misses of the --jobs 1 run are listed; the row for --jobs 2 still shows its own
        // counts.
        for (const QString& m : ours[0].misses)
            out(QStringLiteral("    velmora-cli: %1").arg(m));
        if (pipeline) {
            // true because the script returns the lines of a region joined by spaces.
            for (const auto& g : set.groups)
                add(shell, run_pipeline(script, g.files, g.regions, work, region_check(set, true)));
            out(region_row(QStringLiteral("pdftotext per region"), shell));
            for (const QString& m : shell.misses)
                out(QStringLiteral("    pdftotext: %1").arg(m));
            if (shell.rate() > 0)
                out(QStringLiteral("  ratio ours / pipeline: --jobs 1 %1x, --jobs 2 %2x")
                        .arg(ours[0].rate() / shell.rate(), 0, 'f', 1)
                        .arg(ours[1].rate() / shell.rate(), 0, 'f', 1));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Lets the fonts work on a machine without a display. It must be set before QGuiApplication is
    // built, which picks its platform plugin then; a value set by the user wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the corpus
    const QStringList args = app.arguments();
    // Gives the argument after the first occurrence of name, or the fallback when the option is
    // absent or comes last.
    auto value = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    // Text that isn't a number turns into 0, which gives an empty corpus that bench_corpus skips.
    const int n_text = value(QStringLiteral("--files"), QStringLiteral("200")).toInt();
    const int n_scanned = value(QStringLiteral("--scanned-files"), QString::number(n_text)).toInt();
    const bool pipeline = !args.contains(QStringLiteral("--skip-pipeline"));
    const bool generate_only = args.contains(QStringLiteral("--generate-only"));
    const int n_producer = value(QStringLiteral("--producer-files"), QStringLiteral("0")).toInt();

    // Lives until main returns and then deletes its folder, so a corpus made in it lasts only for
    // this run. With --keep it stays unused.
    QTemporaryDir temp;
    QString root = value(QStringLiteral("--keep"), QString());
    if (root.isEmpty())
        root = temp.path();
    const QString cli = QStringLiteral(VELMORA_CLI_PATH);
    const QString script = QDir(QStringLiteral(VELMORA_BENCH_DIR)).filePath(QStringLiteral("region_pipeline.sh"));
    const QString work = QDir(root).filePath(QStringLiteral("work"));
    // The list, report and memory files of each run are written here, so the folder has to exist
    // before the first one.
    QDir().mkpath(work);

    out(QStringLiteral("velmora-cli against the shell pipeline; %1 cores; two regions per file")
            .arg(std::thread::hardware_concurrency()));
    QElapsedTimer clock;
    clock.start();
    // All sheets are made before the first measurement, so drawing them is never part of a timing.
    // Text sheets and scans get separate folders because their file names are the same.
    const Corpus text = make_corpus(QDir(root).filePath(QStringLiteral("text")), QStringLiteral("text PDFs"), n_text, false);
    const Corpus scanned =
        make_corpus(QDir(root).filePath(QStringLiteral("scanned")), QStringLiteral("scanned PDFs"), n_scanned, true);
    QList<ProducerSet> producer_sets;
    if (n_producer > 0)
        producer_sets = make_producer_sets(QDir(root).filePath(QStringLiteral("producers")), n_producer);
    out(QStringLiteral("corpus ready in %1 s (%2)").arg(double(clock.elapsed()) / 1000, 0, 'f', 1).arg(root));
    // Together with --keep this prepares a corpus that a later run can reuse.
    if (generate_only)
        return 0;
    if (!have_time_command())
        out(QStringLiteral("/usr/bin/time not found: no memory figures"));

    bench_corpus(cli, script, text, work, pipeline);
    bench_corpus(cli, script, scanned, work, pipeline);
    if (!producer_sets.isEmpty())
        bench_producers(cli, script, producer_sets, work, pipeline);
    // To be compared with the averages printed before each corpus: a clear rise means that other
    // work may have slowed the later runs.
    out(QStringLiteral("load average at the end: %1").arg(load_average()));
    return 0;
}
