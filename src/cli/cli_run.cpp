#include "cli/cli_run.h"

#include "base/app_paths.h"
#include "base/settings.h"
#include "cli/cli_args.h"
#include "cli/cli_inputs.h"
#include "cli/cli_report.h"
#include "ocr/parallel_extraction.h"
#include "naming/naming.h"
#include "naming/naming_settings.h"
#include "rename/rename_core.h"

#include <QByteArray>

#include <thread>

namespace cli {

namespace {

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usage_error(std::FILE* err, const QString& message)
{
    print(err, QStringLiteral("velmora-cli: %1\n%2").arg(message, usage_text()));
    return EXIT_USAGE;
}

int default_jobs()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int(cores);
}

// The rename status of one outcome, as the report names it.
QString rename_status(const rename_core::FileOutcome& outcome, bool dry_run)
{
    if (!outcome.ok)
        return QStringLiteral("failed");
    if (!outcome.result.renamed())
        return QStringLiteral("unchanged");
    return dry_run ? QStringLiteral("planned") : QStringLiteral("renamed");
}

}  // namespace

int run(const QStringList& args, std::FILE* out, std::FILE* err)
{
    CliArgs a;
    QList<SelectionRegion> regions;
    NamingOptions options;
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
        if (!a.template_file.isEmpty()) {
            regions = regions_from_template(a.template_file);
        } else {
            for (qsizetype i = 0; i < a.region_specs.size(); ++i)
                regions.append(region_from_spec(a.region_specs[i], int(i)));
        }
        if (a.command == Command::Rename) {
            const QString settings_path = a.settings_file.isEmpty() ? CONFIG_FILE : a.settings_file;
            options = naming_options_from_settings(settings::load(settings_path));
            // The window refuses to start its run on an empty rule row; so does the command.
            if (options.feature_on && has_empty_rule(options.rules))
                throw UsageError(empty_rule_message());
        }
    } catch (const UsageError& e) {
        return usage_error(err, e.message());
    }

    const QStringList files = collect_files(a.paths);
    const bool rename = a.command == Command::Rename;
    const int jobs = a.jobs > 0 ? a.jobs : default_jobs();

    EngineSource engines;
    ExtractionOptions reading;
    reading.jobs = jobs;
    reading.read_on_caller = true;
    OrderedExtraction extraction(files, regions, rename ? 0 : a.page, std::move(reading), engines);
    ReportWriter report(out, a.json, rename, a.dry_run);
    ProgressLine progress(err, files.size());
    Summary summary;
    rename_core::PlannedFolder plan;

    report.begin();
    ExtractedFile file;
    while (extraction.next(&file)) {
        FileReport r;
        r.path = file.path;
        r.texts = file.texts;
        if (rename) {
            // Renames one by one in list order, as the window's run does: names and
            // numbering do not depend on how many threads read the texts.
            const rename_core::FileOutcome outcome =
                rename_core::rename_file_outcome(file.path, file.texts, options, a.dry_run ? &plan : nullptr);
            r.status = rename_status(outcome, a.dry_run);
            r.reason = outcome.reason;
            r.new_path = outcome.ok ? outcome.result.new_path : file.path;
        } else if (file.texts.size() < regions.size()) {
            r.status = QStringLiteral("failed");
            r.reason = rename_core::failed_outcome(file.failure, file.error).reason;
        } else {
            r.status = QStringLiteral("ok");
        }
        summary.count(r.status);
        report.file(r);
        progress.update(file.index + 1, file.path);
    }
    progress.finish();
    report.end(summary);
    return summary.failed > 0 ? EXIT_SOME_FAILED : EXIT_ALL_DONE;
}

}  // namespace cli
