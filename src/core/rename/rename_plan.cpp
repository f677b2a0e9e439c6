/*
 * Turns planned renames into a CSV or JSON file and back, checks them and carries them out.
 * plan_from_review fills the rows from the review table, with the size and modification time of
 * the files it finds, and write_plan saves them; read_plan picks the parser by content and makes
 * the old paths absolute. A plan is then used through check_rows, which gives one verdict per row
 * in row order: apply_plan moves the files with place_file and the journal, while
 * import_into_review hands the names to the table. The recorded size and time tie a row to the
 * file as it was, so a row without them is never moved or taken.
 */
#include "rename/rename_plan.h"

#include "naming/region_check.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace rename_plan {

namespace {

using OJson = nlohmann::ordered_json;

// Value of the "plan" key; parse_json refuses a file that holds anything else there.
const char* const PLAN_MARK = "velmora";
constexpr int PLAN_VERSION = 1;

// The CSV header of each field and its JSON key.
struct Column {
    const char* key;
    const char* header;
};
// The order here is the column order of a written CSV. to_csv lists the cells of a row by hand in
// the same order, so both must change together; parse_csv finds columns by header and takes them
// in any order.
constexpr Column kColumns[] = {
    {"old_path", "原文件"},
    {"new_name", "新文件名"},
    {"status", "状态"},
    {"reason", "原因"},
    {"flags", "需核对"},
    {"size", "大小"},
    {"mtime", "修改时间"},
};
constexpr const char* kTextsKey = "texts";
const QString kTextHeader = QStringLiteral("文字");

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// A value of another type, null included, reads as empty text, so parse_json treats a wrongly
// typed optional field like a missing one.
QString qstr(const OJson& j)
{
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

QString time_text(qint64 ms)
{
    // The offset is the one in force at that moment, summer time included. Milliseconds are kept
    // so that parse_time gives back the same number.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    // With its offset, so that the text names one moment wherever it is read.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// ISO 8601 (local time without an offset) or whole milliseconds since the epoch.
bool parse_time(const QString& text, qint64* ms)
{
    const QString t = text.trimmed();
    // Plain digits are tried first, so 1714557600000 is taken as milliseconds and never as a date.
    // On failure *ms stays untouched; an empty cell fails both readings.
    bool number = false;
    const qint64 n = t.toLongLong(&number);
    if (number) {
        *ms = n;
        return true;
    }
    const QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid())
        return false;
    *ms = d.toMSecsSinceEpoch();
    return true;
}

bool parse_size(const QString& text, qint64* size)
{
    // Digits with group separators, such as "1,234", do not parse, and a negative size is refused.
    // On failure *size may have been overwritten, so callers must look at the result first.
    bool ok = false;
    *size = text.trimmed().toLongLong(&ok);
    return ok && *size >= 0;
}

// A spreadsheet takes a cell starting with one of these as a formula; the columns only meant
// to be read get an apostrophe in front, which spreadsheets show as text.
QString inert(const QString& text)
{
    if (!text.isEmpty() && QStringLiteral("=+-@").contains(text.at(0)))
        return u'\'' + text;
    return text;
}

QString csv_field(const QString& text)
{
    // Semicolon and tab are quoted too, since a reader may split at them instead of the comma.
    // Text with blanks at its ends is quoted because csv_records trims unquoted fields. For
    // example, a"b becomes "a""b", while an empty text stays bare.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')
        && !text.contains(u';') && !text.contains(u'\t') && text.trimmed() == text)
        return text;
    return u'"' + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

// Records of a CSV text: fields split by `sep`, quotes as in RFC 4180 (a quoted field may hold
// separators, quotes doubled and line breaks). Returns each record with the number of its
// first line.
QList<QStringList> csv_records(const QString& text, QChar sep)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    // Remembers that the current field had quotes after they have closed: end_field then keeps its
    // blanks, and the end of the text can tell a last field of "" from no field at all.
    bool was_quoted = false;
    const qsizetype n = text.size();
    auto end_field = [&] {
        record.append(was_quoted ? field : field.trimmed());
        field.clear();
        was_quoted = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one quote and the field goes on; a single one closes
                // it. The five characters "a""b" between the outer quotes thus come out as a"b
                // once both are read.
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens a field only when nothing but blanks came before it, and those blanks are
        // dropped: in x, "y" the second field is y. Later in a bare field it is an ordinary
        // character, as in 5" disk.
        if (c == u'"' && field.trimmed().isEmpty()) {
            field.clear();
            quoted = true;
            was_quoted = true;
        } else if (c == sep) {
            end_field();
        } else if (c == u'\r' || c == u'\n') {
            // Takes CR LF as one line end; otherwise the LF would add an empty record and shift
            // the row numbers after it.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            end_field();
            records.append(record);
            record.clear();
        } else {
            field += c;
        }
    }
    // An unclosed quote has swallowed the rest of the text into one field, so the rows after it
    // are lost and nothing of the file is used.
    if (quoted)
        throw PlanError(QStringLiteral("计划文件的引号没有配对（文件不完整？）"));
    // Adds a last line that has no line break. After a closing line break all three are empty, so
    // no extra record appears.
    if (!field.isEmpty() || !record.isEmpty() || was_quoted) {
        end_field();
        records.append(record);
    }
    return records;
}

// The separator of the header line: the one of ",", ";" and tab it holds most of.
QChar guess_separator(const QString& text)
{
    const QString first = text.section(u'\n', 0, 0);
    // The comma wins ties, since another separator must occur strictly more often. A header with
    // six semicolons and no comma gives the semicolon; one with a single column gives the comma.
    QChar best = u',';
    qsizetype most = first.count(u',');
    for (const QChar c : {QChar(u';'), QChar(u'\t')}) {
        if (first.count(c) > most) {
            best = c;
            most = first.count(c);
        }
    }
    return best;
}

QString decode(const QByteArray& bytes)
{
    // Spreadsheet programs save "Unicode text" as UTF-16 with its byte order mark.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
            QStringDecoder::Flag::Stateless);
        return d.decode(bytes.mid(2));
    }
    // Stateless makes a character cut off at the end of the data an error instead of a state kept
    // for a next call, so a file truncated inside a character is refused.
    QStringDecoder d(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the decoding; hasError means nothing before that.
    QString text = d.decode(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (d.hasError())
        throw PlanError(QStringLiteral("计划文件不是 UTF-8 编码：在表格程序中请另存为“CSV UTF-8”"));
    return text;
}

QString status_key(const review::ReviewRow& row)
{
    // There is no default branch, so the compiler can warn when a new status has no key here.
    switch (row.status) {
    case review::PlanStatus::Rename:
        return QStringLiteral("rename");
    case review::PlanStatus::Unchanged:
        return QStringLiteral("unchanged");
    case review::PlanStatus::Numbered:
        return QStringLiteral("numbered");
    case review::PlanStatus::Failed:
        return QStringLiteral("failed");
    case review::PlanStatus::Unticked:
        break;
    }
    return QStringLiteral("unticked");
}

QString row_label(const PlanRow& row)
{
    return QStringLiteral("第 %1 行 %2").arg(row.line).arg(QFileInfo(row.old_path).fileName());
}

}  // namespace

PlanError::PlanError(const QString& message) : std::runtime_error(message.toStdString()) {}

Format format_for_path(const QString& path)
{
    // Only used for writing. read_plan goes by the content, so a renamed plan file can still be
    // read.
    return path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ? Format::Json : Format::Csv;
}

QString status_words(const QString& status)
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("rename"), QStringLiteral("改名")},
        {QStringLiteral("numbered"), QStringLiteral("编号")},
        {QStringLiteral("unchanged"), QStringLiteral("不变")},
        {QStringLiteral("failed"), QStringLiteral("失败")},
        {QStringLiteral("unticked"), QStringLiteral("未勾选")},
        {QStringLiteral("held"), QStringLiteral("需核对")},
    };
    // Unknown text passes through unchanged. A status read from a CSV is already in words, so
    // writing that plan again keeps it.
    return words.value(status, status);
}

// ---- writing ----

QByteArray to_csv(const Plan& plan)
{
    // The widest of the region names and the rows sets the number of text columns; shorter rows
    // are padded with empty cells, so all records have the same length.
    int texts = int(plan.region_names.size());
    for (const PlanRow& r : plan.rows)
        texts = std::max(texts, int(r.texts.size()));
    QStringList header;
    for (const Column& c : kColumns)
        header.append(QString::fromUtf8(c.header));
    // With the names "A" and "" and a row of three texts, the headers are 文字:A, 文字2 and 文字3.
    // parse_csv gets the name back from the part after the colon.
    for (int i = 0; i < texts; ++i) {
        const QString name = i < plan.region_names.size() ? plan.region_names[i].trimmed() : QString();
        header.append(csv_field(name.isEmpty() ? kTextHeader + QString::number(i + 1) : kTextHeader + u':' + name));
    }
    // CRLF and a byte order mark: what spreadsheet programs on every desktop read as UTF-8.
    QString out = header.join(u',') + QStringLiteral("\r\n");
    for (const PlanRow& r : plan.rows) {
        QStringList f;
        // The path and the new name go without inert(): parse_csv strips no apostrophe, so one put
        // in front would become part of the name. Without a recorded state the size and time cells
        // stay empty, which reads back as no state.
        f << csv_field(r.old_path) << csv_field(r.new_name) << csv_field(status_words(r.status))
          << csv_field(inert(r.reason)) << csv_field(flags_in_words(r.flags))
          << (r.has_state ? QString::number(r.size) : QString())
          << (r.has_state ? csv_field(time_text(r.mtime_ms)) : QString());
        for (int i = 0; i < texts; ++i)
            f << csv_field(inert(i < r.texts.size() ? r.texts[i] : QString()));
        out += f.join(u',') + QStringLiteral("\r\n");
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
}

QByteArray to_json(const Plan& plan)
{
    OJson root = OJson::object();
    root["plan"] = PLAN_MARK;
    root["version"] = PLAN_VERSION;
    OJson regions = OJson::array();
    for (const QString& name : plan.region_names)
        regions.push_back(utf8(name));
    root["regions"] = std::move(regions);
    OJson rows = OJson::array();
    for (const PlanRow& r : plan.rows) {
        OJson o = OJson::object();
        o["old_path"] = utf8(r.old_path);
        o["new_name"] = utf8(r.new_name);
        o["status"] = utf8(r.status);
        o["reason"] = utf8(r.reason);
        OJson flags = OJson::array();
        for (const QString& flag : r.flags)
            flags.push_back(utf8(flag));
        o["flags"] = std::move(flags);
        // Null stands for "no state recorded". parse_json accepts neither null as a size nor as a
        // time, so the row comes back without one.
        o["size"] = r.has_state ? OJson(r.size) : OJson();
        o["mtime"] = r.has_state ? OJson(utf8(time_text(r.mtime_ms))) : OJson();
        OJson texts = OJson::array();
        for (const QString& t : r.texts)
            texts.push_back(utf8(t));
        o["texts"] = std::move(texts);
        rows.push_back(std::move(o));
    }
    root["rows"] = std::move(rows);
    // The replace handler puts a substitute character for invalid UTF-8 where dump would otherwise
    // throw. Text outside ASCII is written as it is, not as escapes.
    return QByteArray::fromStdString(root.dump(2, ' ', false, OJson::error_handler_t::replace)) + '\n';
}

void write_plan(const QString& path, const Plan& plan)
{
    // The data goes to a temporary file that takes the place of `path` only in commit(), so an
    // earlier plan stays whole if writing fails. A failed write() also makes commit() fail, which
    // is why its result is not looked at.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlanError(QStringLiteral("无法写入计划文件 %1: %2").arg(path, file.errorString()));
    file.write(format_for_path(path) == Format::Json ? to_json(plan) : to_csv(plan));
    if (!file.commit())
        throw PlanError(QStringLiteral("无法写入计划文件 %1: %2").arg(path, file.errorString()));
}

// ---- reading ----

Plan parse_csv(const QByteArray& bytes)
{
    const QString text = decode(bytes);
    const QList<QStringList> records = csv_records(text, guess_separator(text));
    if (records.isEmpty())
        throw PlanError(QStringLiteral("计划文件是空的"));
    // Columns by their header: the Chinese one or the JSON key.
    QHash<QString, int> column;
    QList<int> text_columns;
    Plan plan;
    const QStringList& header = records.first();
    for (int i = 0; i < header.size(); ++i) {
        const QString h = header[i].trimmed();
        bool known = false;
        for (const Column& c : kColumns) {
            // When a header occurs twice, the later column replaces the earlier one.
            if (h == QString::fromUtf8(c.header) || h.compare(QLatin1String(c.key), Qt::CaseInsensitive) == 0) {
                column.insert(QString::fromLatin1(c.key), i);
                known = true;
            }
        }
        // text_columns and region_names grow together, so the n-th name belongs to the n-th text
        // of every row. A numbered header such as 文字2 adds an empty name to keep them in step.
        if (!known && (h.startsWith(kTextHeader) || h.startsWith(QLatin1String(kTextsKey), Qt::CaseInsensitive))) {
            text_columns.append(i);
            plan.region_names.append(h.startsWith(kTextHeader + u':') ? h.mid(kTextHeader.size() + 1) : QString());
        }
    }
    for (const char* required : {"old_path", "new_name"}) {
        if (!column.contains(QString::fromLatin1(required))) {
            // Finds the Chinese header for the message. Both required keys are in kColumns, so the
            // search cannot run off its end; a new required key must be added there too.
            const auto* c = std::find_if(std::begin(kColumns), std::end(kColumns),
                [&](const Column& k) { return qstrcmp(k.key, required) == 0; });
            throw PlanError(QStringLiteral("计划文件缺少“%1”列").arg(QString::fromUtf8(c->header)));
        }
    }
    // Headers that are all numbered mean the plan had no region names, so the list of empty ones
    // is dropped.
    bool any_name = false;
    for (const QString& n : std::as_const(plan.region_names))
        any_name = any_name || !n.isEmpty();
    if (!any_name)
        plan.region_names.clear();
    // A column the file lacks and a record too short to reach it both give empty text.
    auto cell = [&](const QStringList& record, const char* key) {
        const int i = column.value(QString::fromLatin1(key), -1);
        return i >= 0 && i < record.size() ? record[i] : QString();
    };
    for (qsizetype k = 1; k < records.size(); ++k) {
        const QStringList& record = records[k];
        // Rows emptied in the spreadsheet come back as separators only.
        if (std::all_of(record.cbegin(), record.cend(), [](const QString& f) { return f.trimmed().isEmpty(); }))
            continue;
        PlanRow r;
        // Counts records, with the header as row 1, so the first data row is 2 as in a
        // spreadsheet. Skipped empty rows count as well, and a line break inside quotes does not.
        r.line = int(k + 1);
        r.old_path = cell(record, "old_path");
        r.new_name = cell(record, "new_name");
        r.status = cell(record, "status");
        r.reason = cell(record, "reason");
        qint64 size = -1;
        qint64 ms = 0;
        // State is taken only when both values can be read; one alone leaves the row without any.
        if (parse_size(cell(record, "size"), &size) && parse_time(cell(record, "mtime"), &ms)) {
            r.has_state = true;
            r.size = size;
            r.mtime_ms = ms;
        }
        for (int i : std::as_const(text_columns))
            r.texts.append(i < record.size() ? record[i] : QString());
        plan.rows.append(r);
    }
    return plan;
}

Plan parse_json(const QByteArray& bytes)
{
    const QByteArray data = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // The last argument turns exceptions off: broken JSON gives a discarded value, which is no
    // object and is refused by the next check. That check must test is_object() first, as value()
    // throws on other types.
    const OJson root = OJson::parse(data.constData(), data.constData() + data.size(), nullptr, false);
    if (!root.is_object() || root.value("plan", OJson()) != PLAN_MARK || !root.value("rows", OJson()).is_array())
        throw PlanError(QStringLiteral("不是改名计划文件"));
    Plan plan;
    for (const OJson& n : root.value("regions", OJson::array()))
        plan.region_names.append(qstr(n));
    int line = 0;
    for (const OJson& o : root["rows"]) {
        ++line;
        // Only a row without a textual old path stops the reading. An empty path gets through here
        // and is refused later by check_rows.
        if (!o.is_object() || !o.value("old_path", OJson()).is_string())
            throw PlanError(QStringLiteral("计划文件第 %1 行无法读取").arg(line));
        PlanRow r;
        // Numbered from 1 by position in "rows", as JSON has no header row.
        r.line = line;
        r.old_path = qstr(o["old_path"]);
        r.new_name = qstr(o.value("new_name", OJson()));
        r.status = qstr(o.value("status", OJson()));
        r.reason = qstr(o.value("reason", OJson()));
        for (const OJson& f : o.value("flags", OJson::array()))
            r.flags.append(qstr(f));
        for (const OJson& t : o.value("texts", OJson::array()))
            r.texts.append(qstr(t));
        const OJson& size = o.value("size", OJson());
        const OJson& mtime = o.value("mtime", OJson());
        qint64 ms = 0;
        // A whole number is taken as milliseconds since the epoch, a string goes through
        // parse_time, and any other type leaves the row without state.
        const bool time_ok = mtime.is_number_integer() ? (ms = mtime.get<qint64>(), true)
                                                       : mtime.is_string() && parse_time(qstr(mtime), &ms);
        if (size.is_number_integer() && size.get<qint64>() >= 0 && time_ok) {
            r.has_state = true;
            r.size = size.get<qint64>();
            r.mtime_ms = ms;
        }
        plan.rows.append(r);
    }
    return plan;
}

Plan read_plan(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlanError(QStringLiteral("无法读取计划文件 %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Looks past a byte order mark and leading white space for the brace of a JSON object. A
    // UTF-16 file starts with its own mark and so goes to parse_csv, whose decode handles it.
    const QByteArray start = (bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3, 64) : bytes.left(64)).trimmed();
    Plan plan = start.startsWith('{') ? parse_json(bytes) : parse_csv(bytes);
    // Relative paths count from the plan's folder, not the working directory: "../a.jpg" in a plan
    // in /photos/plans becomes /photos/a.jpg. Absolute paths are only cleaned, and blank ones stay
    // blank for check_rows to refuse.
    const QDir folder = QFileInfo(path).absoluteDir();
    for (PlanRow& r : plan.rows) {
        if (!r.old_path.trimmed().isEmpty())
            r.old_path = QDir::cleanPath(folder.absoluteFilePath(r.old_path.trimmed()));
    }
    return plan;
}

// ---- making plans ----

void record_file_state(PlanRow& row)
{
    const QFileInfo info(row.old_path);
    // A missing path or a folder gives no state, with -1 and 0 as fillers, and apply_plan then
    // skips the row.
    row.has_state = info.isFile();
    row.size = row.has_state ? info.size() : -1;
    row.mtime_ms = row.has_state ? info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() : 0;
}

Plan plan_from_review(const review::ReviewTable& table, const QStringList& region_names)
{
    Plan plan;
    plan.region_names = region_names;
    for (const review::ReviewRow& row : table.rows()) {
        PlanRow r;
        r.old_path = row.reading.path;
        const bool named = row.status == review::PlanStatus::Rename || row.status == review::PlanStatus::Numbered
            || row.status == review::PlanStatus::Unchanged;
        // Failed and unticked rows get an empty name, which check_rows reads as "leave this file
        // alone".
        r.new_name = named ? row.new_name() : QString();
        r.status = status_key(row);
        r.reason = row.reason;
        r.flags = row.flags();
        r.texts = row.reading.texts;
        record_file_state(r);
        // Row 1 is the header in a CSV, so the first row gets 2, the same number parse_csv would
        // give it.
        r.line = int(plan.rows.size()) + 2;
        plan.rows.append(r);
    }
    return plan;
}

// ---- checking and applying ----

QList<RowCheck> check_rows(const Plan& plan, bool check_state)
{
    // Gets exactly one entry per row, in order, whichever branch is taken; apply_plan and
    // import_into_review use the same index for both lists.
    QList<RowCheck> checks;
    checks.reserve(plan.rows.size());
    QHash<QString, int> files;  // path key -> line
    QHash<QString, int> names;  // lower-case folder/name -> line
    for (const PlanRow& r : plan.rows) {
        RowCheck c;
        const auto refuse = [&](const QString& reason) {
            c.kind = RowCheck::Kind::Refuse;
            c.reason = reason;
        };
        if (r.old_path.trimmed().isEmpty()) {
            refuse(QStringLiteral("缺少原文件"));
            checks.append(c);
            continue;
        }
        const QString key = rename_core::path_key(r.old_path);
        // value() gives 0 for a key not seen yet, which works because line numbers start at 1.
        if (const int earlier = files.value(key); earlier > 0) {
            refuse(QStringLiteral("与第 %1 行是同一个文件").arg(earlier));
            checks.append(c);
            continue;
        }
        // Recorded before the name is looked at, so a second row for the same file is refused even
        // when the first one is left alone or has a bad name.
        files.insert(key, r.line);
        if (r.new_name.trimmed().isEmpty()) {
            c.kind = RowCheck::Kind::Leave;
            c.reason = QStringLiteral("没有新文件名");
            checks.append(c);
            continue;
        }
        const review::NameCheck name = review::check_file_name(r.new_name, r.old_path);
        if (!name.ok) {
            refuse(name.message);
            checks.append(c);
            continue;
        }
        if (name.file_name.startsWith(u'.')) {
            // "" or a bare extension: a hidden file without a name.
            refuse(QStringLiteral("文件名不能以“.”开头"));
            checks.append(c);
            continue;
        }
        // Folder and name are compared in lower case, so "A.jpg" and "a.jpg" clash within one
        // folder while the same name in two folders does not.
        const QString target = QFileInfo(r.old_path).absolutePath().toLower() + u'/' + name.file_name.toLower();
        if (const int earlier = names.value(target); earlier > 0) {
            refuse(QStringLiteral("与第 %1 行的新文件名“%2”重复").arg(earlier).arg(name.file_name));
            checks.append(c);
            continue;
        }
        // The name is claimed before the state check, so a row skipped below still blocks later
        // rows that want the same name.
        names.insert(target, r.line);
        if (check_state) {
            if (!r.has_state) {
                c.kind = RowCheck::Kind::Skip;
                c.reason = QStringLiteral("计划中没有记录文件的大小和修改时间");
                checks.append(c);
                continue;
            }
            if (const QString changed = review::changed_since(r.old_path, r.size, r.mtime_ms); !changed.isEmpty()) {
                c.kind = RowCheck::Kind::Skip;
                c.reason = changed;
                checks.append(c);
                continue;
            }
        }
        c.kind = RowCheck::Kind::Take;
        c.file_name = name.file_name;
        checks.append(c);
    }
    return checks;
}

QString apply_status_name(ApplyStatus status)
{
    switch (status) {
    case ApplyStatus::Renamed:
        return QStringLiteral("renamed");
    case ApplyStatus::Unchanged:
        return QStringLiteral("unchanged");
    case ApplyStatus::Skipped:
        return QStringLiteral("skipped");
    case ApplyStatus::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QList<ApplyOutcome> apply_plan(const Plan& plan, rename_core::Journal* journal,
    const std::function<void(const ApplyOutcome&)>& each, const std::function<bool()>& stop)
{
    // Names and duplicates first; each file's state right before it moves.
    const QList<RowCheck> checks = check_rows(plan, false);
    QList<ApplyOutcome> outcomes;
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        // Asked before each row, so a move under way is finished. The returned list then ends
        // early and holds only the rows dealt with.
        if (stop && stop())
            break;
        const PlanRow& r = plan.rows[i];
        const RowCheck& c = checks[i];
        ApplyOutcome o;
        o.line = r.line;
        o.old_path = r.old_path;
        // Stays the old path unless place_file returns, so an outcome that moved nothing names the
        // place where the file still is.
        o.new_path = r.old_path;
        switch (c.kind) {
        case RowCheck::Kind::Leave:
            o.status = ApplyStatus::Unchanged;
            o.reason = c.reason;
            break;
        case RowCheck::Kind::Refuse:
        // Skip is only given when check_rows looks at the state, which is not asked for here;
        // changed files are found in the Take branch instead.
        case RowCheck::Kind::Skip:
            o.status = ApplyStatus::Failed;
            o.reason = c.reason;
            break;
        case RowCheck::Kind::Take: {
            const QString changed = r.has_state ? review::changed_since(r.old_path, r.size, r.mtime_ms)
                                                : QStringLiteral("计划中没有记录文件的大小和修改时间");
            if (!changed.isEmpty()) {
                o.status = ApplyStatus::Skipped;
                o.reason = changed;
                break;
            }
            try {
                o.new_path = rename_core::place_file(r.old_path, c.file_name, nullptr, journal).new_path;
                o.status = o.new_path == o.old_path ? ApplyStatus::Unchanged : ApplyStatus::Renamed;
                // True when the file did move but landed under a name other than the one asked
                // for.
                o.numbered = o.status == ApplyStatus::Renamed && QFileInfo(o.new_path).fileName() != c.file_name;
            } catch (const rename_core::RenameError& e) {
                // One failed move does not end the run; the loop goes on with the next row.
                // Exceptions of other types do leave the function.
                o.status = ApplyStatus::Failed;
                o.reason = rename_core::failed_outcome(e).reason;
            }
            break;
        }
        }
        outcomes.append(o);
        if (each)
            each(o);
    }
    return outcomes;
}

ImportReport import_into_review(review::ReviewTable& table, const Plan& plan)
{
    ImportReport report;
    QHash<QString, qsizetype> rows;
    for (qsizetype i = 0; i < table.size(); ++i)
        rows.insert(rename_core::path_key(table.row(i).reading.path), i);
    const QList<RowCheck> checks = check_rows(plan, true);
    QList<review::ReviewTable::TakenName> taken;
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        const PlanRow& r = plan.rows[i];
        const RowCheck& c = checks[i];
        const qsizetype row = r.old_path.trimmed().isEmpty() ? -1 : rows.value(rename_core::path_key(r.old_path), -1);
        // Rows without a new name are neither problems nor counted as absent; their table rows end
        // up in the unticked count.
        if (c.kind == RowCheck::Kind::Leave)
            continue;
        // Comes before the verdict is looked at, so a refused row for a file outside the table is
        // counted here and not listed as a problem.
        if (row < 0) {
            ++report.not_in_table;
            continue;
        }
        if (c.kind != RowCheck::Kind::Take) {
            report.problems.append(QStringLiteral("%1: %2").arg(row_label(r), c.reason));
            continue;
        }
        // check_rows lets a path key through only once, so no table row is added twice and the
        // subtraction for `unticked` cannot go below zero.
        taken.append({row, c.file_name, r.size, r.mtime_ms});
    }
    table.take_names(taken);
    report.taken = int(taken.size());
    report.unticked = int(table.size() - taken.size());
    return report;
}

}  // namespace rename_plan
