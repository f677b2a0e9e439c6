#pragma once
// The command line of velmora-cli, read into one record; nothing is opened here.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace cli {

// A command line that cannot run: exit status 2, the message and the usage.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

enum class Command { Extract, Rename, Undo, Apply, Watch, Split };

struct CliArgs {
    Command command = Command::Extract;
    QString template_file;  // --template
    QStringList region_specs;  // --region values in order, as typed
    int page = 0;  // --page (extract)
    QString settings_file;  // --settings (rename); empty: the application's file
    bool dry_run = false;  // --dry-run (rename)
    bool hold_flagged = false;  // --hold-flagged (rename): flagged files are skipped
    QString journal_file;  // --journal (rename, undo); empty: a new journal in the log folder
    bool json = false;
    int jobs = 0;  // --jobs; 0: extraction::default_reading_threads()
    bool help = false;  // -h / --help: the usage on standard output
    bool version = false;  // --version: the program's version on standard output
    QStringList paths;  // undo: the journal to undo, or none for the latest; apply: the plan; watch: the folder
    QString plan_out;  // --plan-out (rename --dry-run): the plan file to write
    QString out_dir;  // --out (watch): where renamed files go; empty: their own folder
    QString failed_dir;  // --failed (watch): where files that fail go; empty: they stay
    int settle_ms = 3000;  // --settle (watch): how long a new file must stay unchanged
    bool trash = false;  // --trash (split): the split sources go to the trash
    bool orient = true;  // off with --no-orient: pages are read as stored, never turned
};

// The usage block printed with every usage error and by --help.
QString usage_text();

// `args` without the program name. Options may stand anywhere among the paths, as
// "--name value" or "--name=value"; "--" ends the options. Throws UsageError.
CliArgs parse_args(const QStringList& args);

}  // namespace cli
