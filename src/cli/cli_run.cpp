/*
 * Turns a command line into one command's run and an exit status. run() first parses it and checks
 * output files, regions and naming options, so that what these checks refuse ends it before any
 * input document is read. Undo, apply, watch and split then go to their own functions, while
 * renaming and plain text reading share one loop that takes the files from an OrderedExtraction.
 * Whatever the thread count, that loop reports each file by filling a FileReport, counting its
 * status in the Summary and passing it to the ReportWriter, between begin() and end(). The exit
 * status is worked out from the Summary at the end.
 */
#include "cli/cli_run.h"

#include "base/app_paths.h"
#include "base/settings.h"
#include "cli/cli_args.h"
#include "cli/cli_inputs.h"
#include "cli/cli_report.h"
#include "cli/cli_split.h"
#include "cli/cli_watch.h"
#include "document/output_names.h"
#include "naming/naming.h"
#include "naming/naming_settings.h"
#include "ocr/parallel_extraction.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"
#include "rename/rename_plan.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <memory>

namespace cli {

namespace {

void print(std::FILE* stream, const QString& text)
{
    // The byte count is taken after the conversion: one Chinese character is several bytes in
    // UTF-8, so the length of the text would cut the output short.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Returns the status as well, so that a caller can end with `return usage_error(...)`.
int usage_error(std::FILE* err, const QString& message)
{
    print(err, QStringLiteral("velmora-cli: %1\n%2").arg(message, usage_text()));
    return EXIT_USAGE;
}

// How many files, read within how long, share one journal sync.
constexpr qsizetype JOURNAL_BATCH_FILES = 64;
constexpr qint64 JOURNAL_BATCH_MS = 50;

// The rename status of one outcome, as the report names it.
QString rename_status(const rename_core::FileOutcome& outcome, bool dry_run)
{
    // Held has to be asked first: a held outcome is not ok either, as plan_row_of() also takes it,
    // and would otherwise be reported as failed.
    if (outcome.held())
        return QStringLiteral("skipped");
    if (!outcome.ok)
        return QStringLiteral("failed");
    if (!outcome.result.renamed())
        return QStringLiteral("unchanged");
    return dry_run ? QStringLiteral("planned") : QStringLiteral("renamed");
}

// A file named on the command line for output (`what`: 改名日志, 计划文件) is new, in an
// existing folder: found out before the first move rather than by every file failing.
// Throws UsageError.
void check_new_output(const QString& path, const QString& what)
{
    // An empty path means that the option was not given.
    if (path.isEmpty())
        return;
    if (path_taken(path))
        throw UsageError(QStringLiteral("%1已存在: %2").arg(what, path));
    // The folder is taken from the absolute path, so a bare file name is checked against the
    // current folder: with /work as current folder, "out/plan" needs /work/out to exist.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        throw UsageError(QStringLiteral("%1的文件夹不存在: %2").arg(what, path));
}

void check_new_journal(const QString& path)
{
    check_new_output(path, QStringLiteral("改名日志"));
}

// The journal to undo: the one named, else the newest of the log folder. Throws UsageError.
QString journal_to_undo(const CliArgs& a, const AppPaths& paths)
{
    if (!a.paths.isEmpty()) {
        if (!QFileInfo(a.paths.first()).isFile())
            throw UsageError(QStringLiteral("找不到改名日志: %1").arg(a.paths.first()));
        // Made absolute because this path is also stored as the undone journal, in the new journal
        // and in the summary, where a relative one would depend on the current folder.
        return QFileInfo(a.paths.first()).absoluteFilePath();
    }
    const QString latest = rename_core::latest_journal(paths.log_dir);
    if (latest.isEmpty())
        throw UsageError(QStringLiteral("日志文件夹中没有改名日志: %1").arg(paths.log_dir));
    return latest;
}

// Reads the old journal completely before it makes the new one and starts the report, so an
// unreadable journal ends with a message and EXIT_USAGE and no half-written report. Each move
// taken back then comes in through the callback, which turns it into one report record.
int run_undo(const CliArgs& a, const AppPaths& paths, const QString& journal_path, std::FILE* out, std::FILE* err)
{
    rename_core::JournalContents contents;
    try {
        contents = rename_core::read_journal(journal_path);
    } catch (const rename_core::JournalError& e) {
        print(err, QStringLiteral("velmora-cli: %1\n").arg(e.message()));
        return EXIT_USAGE;
    }
    // The undo keeps a journal of its own, marked "undo" and given the path of the journal it
    // takes back.
    rename_core::Journal journal(paths.log_dir, a.journal_file, QStringLiteral("undo"), journal_path);
    ReportWriter report(out, a.json, Command::Undo, false);
    Summary summary;
    summary.undone = journal_path;
    report.begin();
    rename_core::undo_moves(contents, &journal, [&](const rename_core::UndoOutcome& o) {
        FileReport r;
        r.path = o.path;
        r.status = rename_core::undo_status_name(o.status);
        r.reason = o.reason;
        // An undo moves a file back, so where it ends up is the name it had before the rename.
        r.new_path = o.old_path;
        summary.count(r.status);
        report.file(r);
    });
    summary.journal = journal.path();
    report.end(summary);
    return exit_status(summary);
}

void check_new_plan(const QString& path)
{
    check_new_output(path, QStringLiteral("计划文件"));
}

// Follows the order of run_undo(): the plan is read first, and a PlanError ends the command before
// a journal is made or a report begun. It expects a.paths to hold the plan file as its first
// entry.
int run_apply(const CliArgs& a, const AppPaths& paths, std::FILE* out, std::FILE* err)
{
    rename_plan::Plan plan;
    try {
        plan = rename_plan::read_plan(a.paths.first());
    } catch (const rename_plan::PlanError& e) {
        print(err, QStringLiteral("velmora-cli: %1\n").arg(e.message()));
        return EXIT_USAGE;
    }
    rename_core::Journal journal(paths.log_dir, a.journal_file);
    ReportWriter report(out, a.json, Command::Apply, false);
    Summary summary;
    report.begin();
    rename_plan::apply_plan(plan, &journal, [&](const rename_plan::ApplyOutcome& o) {
        FileReport r;
        r.path = o.old_path;
        r.status = rename_plan::apply_status_name(o.status);
        r.reason = o.reason;
        r.new_path = o.new_path;
        // Numbering is reported as a flag beside the status, since the status itself comes from
        // apply_status_name().
        if (o.numbered)
            r.flags = with_numbered_flag({});
        summary.count(r.status);
        report.file(r);
    });
    summary.journal = journal.path();
    report.end(summary);
    return exit_status(summary);
}

// The plan row of a dry run's file.
rename_plan::PlanRow plan_row_of(const extraction::ExtractedFile& file, const rename_core::FileOutcome& outcome)
{
    rename_plan::PlanRow row;
    row.old_path = file.path;
    row.texts = file.texts;
    // The flags of the rename step win; those of the reading are used only when the step gave
    // none.
    row.flags = outcome.flags.isEmpty() ? file.flags : outcome.flags;
    if (outcome.ok) {
        row.new_name = QFileInfo(outcome.result.new_path).fileName();
        // The order of the tests matters: a file that keeps its name is "unchanged" even if it
        // carries the "numbered" flag, and only a real rename is told apart as "numbered" or
        // "rename".
        row.status = !outcome.result.renamed()                   ? QStringLiteral("unchanged")
            : outcome.flags.contains(QStringLiteral("numbered")) ? QStringLiteral("numbered")
                                                                 : QStringLiteral("rename");
    } else {
        row.status = outcome.held() ? QStringLiteral("held") : QStringLiteral("failed");
        row.reason = outcome.reason;
    }
    rename_plan::record_file_state(row);
    return row;
}

// extract --page names one page: a file without it fails, where the window and rename read
// the first page instead. The reason, or "" when the page is there or the file did not open
// (its reading has failed and said why already).
QString missing_page_reason(const extraction::ExtractedFile& file, int page)
{
    // `page` counts from 0 and the message from 1: page 4 of a file with 3 pages gives "第 5 页（共 3
    // 页）", while page 2 is its last and passes. Page 0 or below is never reported missing.
    if (page <= 0 || file.pages == 0 || page < file.pages)
        return {};
    return QStringLiteral("没有第 %1 页（共 %2 页）").arg(page + 1).arg(file.pages);
}

}  // namespace

int run(const QStringList& args, const AppContext& context, std::FILE* out, std::FILE* err)
{
    const AppPaths& paths = context.paths;
    CliArgs a;
    QString undo_path;
    QList<SelectionRegion> regions;
    NamingOptions options;
    // Everything in this block reports bad input by throwing UsageError, so one handler turns it
    // into the message and EXIT_USAGE. Help and version return before the checks and work whatever
    // the other options say.
    try {
        a = parse_args(args);
        if (a.help) {
            print(out, usage_text());
            return EXIT_ALL_DONE;
        }
        if (a.version) {
            print(out, QStringLiteral("velmora-cli %1\n").arg(QString::fromLatin1(APP_VERSION)));
            return EXIT_ALL_DONE;
        }
        check_new_journal(a.journal_file);
        check_new_plan(a.plan_out);
        if (a.command == Command::Undo)
            undo_path = journal_to_undo(a, paths);
        // A template file takes the place of the region specs, which are read only without one.
        // The index of each spec goes along with it to region_from_spec().
        if (!a.template_file.isEmpty()) {
            regions = regions_from_template(a.template_file);
        } else {
            for (qsizetype i = 0; i < a.region_specs.size(); ++i)
                regions.append(region_from_spec(a.region_specs[i], int(i)));
        }
        // Only these three commands give names from rules; the others keep the default options and
        // never load the settings, so a bad rule cannot stop them.
        if (a.command == Command::Rename || a.command == Command::Watch || a.command == Command::Split) {
            const QString settings_path = a.settings_file.isEmpty() ? paths.config_file : a.settings_file;
            options = naming_options_from_settings(settings::load(settings_path));
            // The window refuses to start its run on an empty rule row; so does the command.
            if (options.feature_on && has_empty_rule(options.rules))
                throw UsageError(empty_rule_message());
        }
    } catch (const UsageError& e) {
        return usage_error(err, e.message());
    }
    if (a.command == Command::Undo)
        return run_undo(a, paths, undo_path, out, err);
    if (a.command == Command::Apply)
        return run_apply(a, paths, out, err);
    // Watching checks its folders only when it starts, outside the block above, and therefore
    // needs its own handler for UsageError.
    if (a.command == Command::Watch) {
        try {
            return run_watch(a, paths, *context.ocr, regions, options, out, err);
        } catch (const UsageError& e) {
            return usage_error(err, e.message());
        }
    }
    if (a.command == Command::Split)
        return run_split(a, paths, *context.ocr, regions, options, out, err);

    const QStringList files = collect_files(a.paths);
    const bool rename = a.command == Command::Rename;
    const int jobs = a.jobs > 0 ? a.jobs : extraction::default_reading_threads();

    // Declared before `ordered`, and so destroyed after it: the engine source stays alive for as
    // long as the extraction that was given it.
    extraction::EngineSource engines(extraction::EngineSource::Mode::SetUpAndLend, *context.ocr, paths.app_dir);
    extraction::ExtractionOptions reading;
    reading.jobs = jobs;
    reading.read_on_caller = true;
    reading.orient = a.orient;
    // Rename reads the first page, index 0, whatever a.page says.
    extraction::OrderedExtraction ordered(files, regions, rename ? 0 : a.page, std::move(reading), engines);
    ReportWriter report(out, a.json, a.command, a.dry_run);
    report.set_orient(a.orient);
    ProgressLine progress(err, files.size());
    Summary summary;
    // Takes the journal's place in a dry run. One object serves all files, so what one step
    // records in it is there for the next.
    rename_core::PlannedFolder plan;
    // A dry run writes no journal.
    std::unique_ptr<rename_core::Journal> journal;
    if (rename && !a.dry_run)
        journal = std::make_unique<rename_core::Journal>(paths.log_dir, a.journal_file);

    rename_plan::Plan plan_out;
    for (const SelectionRegion& region : std::as_const(regions))
        plan_out.region_names.append(region.name);
    report.begin();
    QList<extraction::ExtractedFile> batch;
    bool more = true;
    while (more) {
        // With a journal, the files read within a few milliseconds go together: their moves
        // are planned, journaled and put on disk with one sync, then made one by one.
        batch.clear();
        // Started anew for each batch, so the time limit covers one batch and not the whole run.
        QElapsedTimer gathering;
        gathering.start();
        extraction::ExtractedFile next;
        // `more` is set by the same call that fills `next`. When it turns false the files gathered
        // so far are still handled below, and then the outer loop ends.
        while ((more = ordered.next(&next))) {
            batch.append(std::move(next));
            // Without a journal there is no sync to share, so each file is handled as soon as it
            // is read. The limits are looked at only after a file has arrived: one that takes 2
            // seconds to read closes its batch at once, and nothing interrupts the wait for it.
            if (!journal || batch.size() >= JOURNAL_BATCH_FILES || gathering.elapsed() >= JOURNAL_BATCH_MS)
                break;
        }
        // A batch of one has no sync to share and goes straight to its step.
        if (journal && batch.size() > 1)
            journal->announce(extraction::planned_moves(batch, options));
        for (const extraction::ExtractedFile& file : std::as_const(batch)) {
            FileReport r = report_of(file);
            if (rename) {
                // Renames one by one in list order, as the window's run does: names and
                // numbering do not depend on how many threads read the texts.
                const rename_core::FileOutcome outcome = rename_core::run_step(
                    extraction::step_of(file), options, a.hold_flagged, a.dry_run ? &plan : nullptr, journal.get());
                r.status = rename_status(outcome, a.dry_run);
                r.reason = outcome.reason;
                // A file that was not renamed is still where it was, so its own path is reported.
                r.new_path = outcome.ok ? outcome.result.new_path : file.path;
                // After a failed reading the flags set by report_of() are kept.
                if (!file.read_failed())
                    r.flags = outcome.flags;
                if (!a.plan_out.isEmpty()) {
                    plan_out.rows.append(plan_row_of(file, outcome));
                    // The row is already appended when its line is worked out, so the first row
                    // gets 1 + 1 = 2 and the third 4.
                    plan_out.rows.last().line = int(plan_out.rows.size()) + 1;
                }
            } else if (file.read_failed()) {
                r.status = QStringLiteral("failed");
                // The reason is built by the rename core, so that a failed reading is explained by
                // the same code as elsewhere.
                r.reason = rename_core::failed_outcome(file.failure, file.error).reason;
            } else if (const QString missing = missing_page_reason(file, a.page); !missing.isEmpty()) {
                r.status = QStringLiteral("failed");
                r.reason = missing;
                r.texts.clear();  // another page's texts
            } else {
                r.status = QStringLiteral("ok");
            }
            // The status must be final by here, since the count and the record both use it.
            summary.count(r.status);
            report.file(r);
            progress.update(file.index + 1, file.path);
        }
    }
    // The progress line shares `err` with the message below, so it is ended first.
    progress.finish();
    if (!a.plan_out.isEmpty()) {
        try {
            rename_plan::write_plan(a.plan_out, plan_out);
        } catch (const rename_plan::PlanError& e) {
            print(err, QStringLiteral("velmora-cli: %1\n").arg(e.message()));
            // Counted as a failure, and before report.end(), so that a lost plan shows in the
            // totals even when every file went well.
            ++summary.failed;
        }
    }
    if (journal)
        summary.journal = journal->path();
    report.end(summary);
    return exit_status(summary);
}

}  // namespace cli
