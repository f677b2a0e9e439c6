/*
 * Turns the argument list into one CliArgs record or throws UsageError; no file is opened. After a
 * leading help or version request, the first argument is looked up in COMMANDS. Later arguments
 * are paths or options, and the table inside option_info says which commands take an option,
 * whether it needs a value and whether it may repeat. How the options and paths fit together is
 * checked only after the loop, because they may come in any order.
 */
#include "cli/cli_args.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace cli {

// Stored as UTF-8, which toStdString writes and message() reads back with fromUtf8, so Chinese
// text comes through what() unchanged.
UsageError::UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}

// Fixed text, not built from COMMANDS or the option table: a new command or option has to be
// written here too. Defaults quoted here must follow CliArgs, such as the 3 seconds of --settle,
// which is settle_ms = 3000 there.
QString usage_text()
{
    return QStringLiteral(
        "用法:\n"
        "  velmora-cli extract [--template FILE | --region X1,Y1,X2,Y2 ...] [--page N] [--no-orient] [--json] [--jobs N] "
        "PATH...\n"
        "  velmora-cli rename  [--template FILE | --region X1,Y1,X2,Y2 ...] [--settings FILE] [--dry-run [--plan-out FILE]] "
        "[--hold-flagged] [--no-orient] [--json] [--jobs N] [--journal FILE] PATH...\n"
        "  velmora-cli undo    [--json] [--journal FILE] [JOURNAL]\n"
        "  velmora-cli apply   [--json] [--journal FILE] PLAN\n"
        "  velmora-cli watch   [--template FILE | --region X1,Y1,X2,Y2 ...] [--out DIR] [--failed DIR] [--settings FILE] "
        "[--settle SECONDS] [--hold-flagged] [--no-orient] [--json] [--journal FILE] IN\n"
        "  velmora-cli split   [--template FILE | --region X1,Y1,X2,Y2 ...] [--settings FILE] [--dry-run] [--trash] "
        "[--no-orient] [--json] PATH...\n"
        "  velmora-cli --version\n"
        "\n"
        "  PATH               文件或文件夹（文件夹取其中直接包含的受支持文件）\n"
        "  --template FILE    模板文件中的选区\n"
        "  --region X1,Y1,X2,Y2  选区的四个比例值，可重复，按给出的顺序\n"
        "  --page N           extract 读取的页（从 0 起，默认 0；没有此页的文件算失败）\n"
        "  --settings FILE    命名设置文件（默认为程序的设置文件）\n"
        "  --dry-run          只报告将要使用的文件名，不改动任何文件\n"
        "  --hold-flagged     需核对的文件（识别把握低、不符合模式、修正过形近字、有选区为空、重名）不改名，报告为 skipped\n"
        "  --json             以一个 JSON 对象输出报告\n"
        "  --jobs N           并行读取文字的线程数（默认为 CPU 核数，至多 4）\n"
        "  --journal FILE     改名日志写入此文件（默认在程序的日志文件夹中新建）\n"
        "  JOURNAL            undo 撤销的改名日志（默认为最新的一份）\n"
        "  --plan-out FILE    rename --dry-run 把计划写入 FILE（.csv 或 .json），可在表格程序中核对修改后用 apply 执行\n"
        "  PLAN               apply 执行的计划文件：只改有新文件名的行，文件的大小或修改时间与计划不符的跳过\n"
        "  IN                 watch 监视的文件夹：先处理已有的文件，再处理新到且不再变化的文件，Ctrl-C 停止\n"
        "  --out DIR          watch 把改名后的文件移到 DIR（默认留在原文件夹）\n"
        "  --failed DIR       watch 把失败的文件移到 DIR，原因记入改名日志\n"
        "  --settle SECONDS   watch 新文件大小和修改时间保持不变多久后才处理（默认 3 秒）\n"
        "  split              在第一个选区的文字变化处把PDF拆成多个文件，按文字命名（读不到文字的页归前一部分）\n"
        "  --trash            split: 全部部分写好并核对页数后，把原文件移到回收站\n"
        "  --no-orient        不自动转正页面（默认: 选区读不出或把握低的扫描页先判断是否横放或倒置，转正后再读）\n"
        "\n"
        "退出状态: 0 全部成功, 1 有文件失败（rename --hold-flagged 与 undo: 或被跳过）, 2 用法错误\n");
}

namespace {

// Decides whether parse_args may take the next argument as the option's value.
enum class Takes { Nothing, Value };

// One row, used in both directions: command_named goes from the word to the command, command_name
// goes back.
struct CommandName {
    Command command;
    const char* name;
};

// Every command with the word that asks for it, in the order the usage lists them.
constexpr CommandName COMMANDS[] = {
    {Command::Extract, "extract"},
    {Command::Rename, "rename"},
    {Command::Undo, "undo"},
    {Command::Apply, "apply"},
    {Command::Watch, "watch"},
    {Command::Split, "split"},
};

QString command_name(Command command)
{
    for (const CommandName& c : COMMANDS)
        if (c.command == command)
            return QLatin1String(c.name);
    // Reached only for a command without a row in COMMANDS; the empty name would leave a gap in
    // the messages that list commands.
    return {};
}

// The command named `word`, or none.
std::optional<Command> command_named(const QString& word)
{
    // The match is exact and case-sensitive, so "Rename" gives none and parse_args reports an
    // unknown command.
    for (const CommandName& c : COMMANDS)
        if (word == QLatin1String(c.name))
            return c.command;
    return std::nullopt;
}

// "extract、rename、... 或 split".
QString command_list()
{
    QStringList names;
    for (const CommandName& c : COMMANDS)
        names.append(QLatin1String(c.name));
    // The last name comes off the list to stand after 或, and the rest are joined with 、. takeLast
    // needs a non-empty list, which the fixed table guarantees.
    const QString last = names.takeLast();
    return names.join(u'、') + QStringLiteral(" 或 ") + last;
}

// The rules for one option, applied by parse_args before it stores a value. A row that leaves out
// `repeatable` describes an option that may be given once.
struct OptionInfo {
    Takes takes;
    QList<Command> commands;  // the commands that take it
    bool repeatable = false;

    bool allowed(Command command) const { return commands.contains(command); }
    // For the error about an option given to the wrong command: --hold-flagged yields "rename 或
    // watch".
    QString command_names() const
    {
        QStringList names;
        for (Command c : commands)
            names.append(command_name(c));
        return names.join(QStringLiteral(" 或 "));
    }
};

// Finds an option by its name with the dashes but without any "=value"; null means unknown. The
// pointer stays valid after the call because the table is static and never changed. A new option
// needs a row here and a branch in parse_args: with the row alone it would be accepted and have no
// effect.
const OptionInfo* option_info(const QString& name)
{
    using C = Command;
    static const QHash<QString, OptionInfo> options = {
        {QStringLiteral("--template"), {Takes::Value, {C::Extract, C::Rename, C::Watch, C::Split}}},
        {QStringLiteral("--region"), {Takes::Value, {C::Extract, C::Rename, C::Watch, C::Split}, true}},
        {QStringLiteral("--page"), {Takes::Value, {C::Extract}}},
        {QStringLiteral("--settings"), {Takes::Value, {C::Rename, C::Watch, C::Split}}},
        {QStringLiteral("--dry-run"), {Takes::Nothing, {C::Rename, C::Split}}},
        {QStringLiteral("--hold-flagged"), {Takes::Nothing, {C::Rename, C::Watch}}},
        {QStringLiteral("--json"), {Takes::Nothing, {C::Extract, C::Rename, C::Undo, C::Apply, C::Watch, C::Split}}},
        {QStringLiteral("--jobs"), {Takes::Value, {C::Extract, C::Rename}}},
        {QStringLiteral("--journal"), {Takes::Value, {C::Rename, C::Undo, C::Apply, C::Watch}}},
        {QStringLiteral("--plan-out"), {Takes::Value, {C::Rename}}},
        {QStringLiteral("--out"), {Takes::Value, {C::Watch}}},
        {QStringLiteral("--failed"), {Takes::Value, {C::Watch}}},
        {QStringLiteral("--settle"), {Takes::Value, {C::Watch}}},
        {QStringLiteral("--trash"), {Takes::Nothing, {C::Split}}},
        {QStringLiteral("--no-orient"), {Takes::Nothing, {C::Extract, C::Rename, C::Watch, C::Split}}},
    };
    auto it = options.constFind(name);
    return it == options.constEnd() ? nullptr : &it.value();
}

// Reads a decimal integer of at least `minimum`, with blanks around it allowed. toInt clears `ok`
// for empty text, trailing letters and numbers too large for an int, so "", "3x" and "99999999999"
// end in the same error. `wanted` is the phrase that error shows.
int whole_number(const QString& option, const QString& value, int minimum, const QString& wanted)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (!ok || n < minimum)
        throw UsageError(QStringLiteral("%1 需要%2: %3").arg(option, wanted, value));
    return n;
}

}  // namespace

CliArgs parse_args(const QStringList& args)
{
    CliArgs out;
    if (args.isEmpty())
        throw UsageError(QStringLiteral("缺少命令 (%1)").arg(command_list()));
    const QString& command = args.first();
    // Help or version in first place ends the parsing at once, and whatever follows is not
    // checked. Version works only here: "rename --version" is an unknown option.
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        out.help = true;
        return out;
    }
    if (command == QLatin1String("--version")) {
        out.version = true;
        return out;
    }
    const std::optional<Command> named = command_named(command);
    if (!named)
        throw UsageError(QStringLiteral("未知命令: %1").arg(command));
    out.command = *named;

    // Holds option names without their values, so "--jobs=2 --jobs 4" is noticed as a repeat.
    QSet<QString> seen;
    bool options_ended = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" counts as a path, and so does everything after "--", which is how a file
        // named "-a.pdf" can be given.
        if (options_ended || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            out.paths.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            options_ended = true;
            continue;
        }
        // Help after the command does not stop the loop, so a wrong option behind it is still an
        // error. The checks after the loop are skipped, though, and "rename --help" needs no
        // regions or paths.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            out.help = true;
            continue;
        }
        // Only the first '=' separates, so later ones stay in the value: "--out=a=b" gives the
        // name "--out" and the value "a=b".
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        const OptionInfo* info = option_info(name);
        if (!info)
            throw UsageError(QStringLiteral("未知选项: %1").arg(name));
        if (!info->allowed(out.command))
            throw UsageError(QStringLiteral("选项 %1 只能用于 %2").arg(name, info->command_names()));
        if (!info->repeatable && seen.contains(name))
            throw UsageError(QStringLiteral("选项 %1 不能重复").arg(name));
        seen.insert(name);

        QString value;
        if (info->takes == Takes::Value) {
            if (eq >= 0) {
                value = arg.mid(eq + 1);
            } else {
                if (i + 1 >= args.size())
                    throw UsageError(QStringLiteral("选项 %1 需要一个值").arg(name));
                // The next argument is taken whatever it looks like, even with a leading '-'.
                // Moving the index past it keeps it from being read again as a path or an option.
                value = args[++i];
            }
        } else if (eq >= 0) {
            // A switch refuses the '=' itself, so "--json=" fails although nothing follows the
            // sign.
            throw UsageError(QStringLiteral("选项 %1 不接受值").arg(name));
        }

        if (name == QLatin1String("--template")) {
            // An empty template_file means "not given" in the checks after the loop, so
            // "--template=" has to be refused here, where the two can still be told apart.
            if (value.isEmpty())
                throw UsageError(QStringLiteral("选项 --template 需要一个文件"));
            out.template_file = value;
        } else if (name == QLatin1String("--region")) {
            // Kept as typed, in order; region_from_spec is what reads the four numbers.
            out.region_specs.append(value);
        } else if (name == QLatin1String("--page")) {
            out.page = whole_number(name, value, 0, QStringLiteral("从 0 起的页码"));
        } else if (name == QLatin1String("--settings")) {
            if (value.isEmpty())
                throw UsageError(QStringLiteral("选项 --settings 需要一个文件"));
            out.settings_file = value;
        } else if (name == QLatin1String("--dry-run")) {
            out.dry_run = true;
        } else if (name == QLatin1String("--hold-flagged")) {
            out.hold_flagged = true;
        } else if (name == QLatin1String("--json")) {
            out.json = true;
        } else if (name == QLatin1String("--jobs")) {
            // The smallest accepted value is 1 because 0 in the record means that no number was
            // given.
            out.jobs = whole_number(name, value, 1, QStringLiteral("正整数"));
        } else if (name == QLatin1String("--trash")) {
            out.trash = true;
        } else if (name == QLatin1String("--no-orient")) {
            out.orient = false;
        } else if (name == QLatin1String("--journal")) {
            if (value.isEmpty())
                throw UsageError(QStringLiteral("选项 --journal 需要一个文件"));
            out.journal_file = value;
        } else if (name == QLatin1String("--plan-out") || name == QLatin1String("--out")
            || name == QLatin1String("--failed")) {
            // Empty stands for "not given" in these three fields as well, so an empty value would
            // otherwise be dropped without a message.
            if (value.isEmpty())
                throw UsageError(QStringLiteral("选项 %1 需要一个路径").arg(name));
            if (name == QLatin1String("--plan-out"))
                out.plan_out = value;
            else if (name == QLatin1String("--out"))
                out.out_dir = value;
            else
                out.failed_dir = value;
        } else if (name == QLatin1String("--settle")) {
            bool ok = false;
            const double seconds = value.trimmed().toDouble(&ok);
            if (!ok || seconds < 0 || seconds > 3600)
                throw UsageError(QStringLiteral("--settle 需要 0 到 3600 之间的秒数: %1").arg(value));
            out.settle_ms = int(seconds * 1000);
        }
    }
    if (out.help)
        return out;
    // Undo and apply return before the region checks, since neither takes --template or --region.
    // Undo may come without a path; apply needs exactly one.
    if (out.command == Command::Undo) {
        if (out.paths.size() > 1)
            throw UsageError(QStringLiteral("undo 只接受一个改名日志"));
        return out;
    }
    if (out.command == Command::Apply) {
        if (out.paths.size() != 1)
            throw UsageError(QStringLiteral("apply 需要一个计划文件"));
        return out;
    }
    // Only rename can get here with plan_out set, because the option table allows it for no other
    // command.
    if (!out.plan_out.isEmpty() && !out.dry_run)
        throw UsageError(QStringLiteral("--plan-out 需要与 --dry-run 一起使用"));
    // Several folders are refused here; none at all falls through to the missing PATH error below.
    if (out.command == Command::Watch && out.paths.size() > 1)
        throw UsageError(QStringLiteral("watch 只监视一个文件夹"));
    // This check and the next leave exactly one source of regions: a template file, or one or more
    // --region values.
    if (!out.template_file.isEmpty() && !out.region_specs.isEmpty())
        throw UsageError(QStringLiteral("--template 与 --region 不能同时使用"));
    if (out.template_file.isEmpty() && out.region_specs.isEmpty())
        throw UsageError(QStringLiteral("需要 --template FILE 或至少一个 --region X1,Y1,X2,Y2"));
    if (out.paths.isEmpty())
        throw UsageError(QStringLiteral("缺少 PATH"));
    return out;
}

}  // namespace cli
