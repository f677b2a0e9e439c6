/*
 * Prints the outcome of a run, as JSON or as a table, and draws a progress bar on a terminal.
 * ReportWriter needs begin() first, then file() for each record, then end(): the outer JSON object
 * is put together by hand across these calls, and written_ tells them where commas and line breaks
 * go. Summary is filled separately through count() and passed to end(); exit_status reads the same
 * numbers.
 */
#include "cli/cli_report.h"

#include "cli/cli_run.h"

#include <QFileInfo>
#include <cmath>
#include <nlohmann/json.hpp>

#ifdef Q_OS_WIN
#include <io.h>
// The Windows C runtime spells these two functions with a leading underscore; the macros let
// ProgressLine use one name on each platform.
#define velmora_isatty _isatty
#define velmora_fileno _fileno
#else
#include <unistd.h>
#define velmora_isatty isatty
#define velmora_fileno fileno
#endif

namespace cli {

namespace {

using OJson = nlohmann::ordered_json;

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Quotes and escapes as JSON does, so a line break turns into \n and the text stays on one table
// line. The replace handler substitutes invalid UTF-8, where the default handler would throw.
QString json_string(const QString& s)
{
    return QString::fromStdString(OJson(utf8(s)).dump(-1, ' ', false, OJson::error_handler_t::replace));
}

}  // namespace

// Matches exact words. A status that is not listed is counted nowhere, so a new one needs a field,
// a branch here and a place in end().
void Summary::count(const QString& status)
{
    if (status == QLatin1String("renamed"))
        ++renamed;
    else if (status == QLatin1String("unchanged"))
        ++unchanged;
    else if (status == QLatin1String("skipped"))
        ++skipped;
    else if (status == QLatin1String("failed"))
        ++failed;
    else if (status == QLatin1String("planned"))
        ++planned;
    else if (status == QLatin1String("ok"))
        ++ok;
    else if (status == QLatin1String("restored"))
        ++restored;
}

int exit_status(const Summary& summary)
{
    return summary.failed > 0 || summary.skipped > 0 ? EXIT_SOME_FAILED : EXIT_ALL_DONE;
}

QString quoted_texts(const QStringList& texts)
{
    QStringList quoted;
    for (const QString& t : texts)
        quoted.append(json_string(t));
    return quoted.join(QLatin1Char(' '));
}

// Leaves status, reason and new_path unset; the caller fills them in once the outcome is known.
FileReport report_of(const extraction::ExtractedFile& file)
{
    FileReport r;
    r.path = file.path;
    r.texts = file.texts;
    r.flags = file.flags;
    r.regions = file.regions;
    r.turned = file.turned;
    return r;
}

// `out` is borrowed: the class writes to it and flushes it but does not close it.
ReportWriter::ReportWriter(std::FILE* out, bool json, Command command, bool dry_run)
    : out_(out), json_(json), command_(command), dry_run_(dry_run)
{
}

void ReportWriter::write(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out_);
}

// The text is valid JSON only once end() has closed the array and the object.
void ReportWriter::begin()
{
    if (json_)
        write("{\"files\": [");
}

void ReportWriter::file(const FileReport& r)
{
    if (json_) {
        OJson o = OJson::object();
        o["path"] = utf8(r.path);
        o["status"] = utf8(r.status);
        o["reason"] = utf8(r.reason);
        // Commands whose records carry the text that was read. For the others the keys texts,
        // flags and regions are missing, not empty.
        const bool reads = command_ == Command::Extract || command_ == Command::Rename || command_ == Command::Watch;
        if (reads) {
            OJson texts = OJson::array();
            for (const QString& t : r.texts)
                texts.push_back(utf8(t));
            o["texts"] = std::move(texts);
        }
        // Without a new path the key is left out, so a reader of the JSON must test for it.
        if (r.new_path)
            o["new_path"] = utf8(*r.new_path);
        if (reads) {
            OJson flags = OJson::array();
            for (const QString& f : r.flags)
                flags.push_back(utf8(f));
            o["flags"] = std::move(flags);
            OJson regions = OJson::array();
            for (const RegionResult& region : r.regions) {
                OJson one = OJson::object();
                one["text"] = utf8(region.text);
                one["source"] = utf8(text_source_name(region.source));
                // Three decimals: enough to compare with a threshold, stable across runs.
                one["confidence"] = std::round(region.confidence * 1000) / 1000;
                one["pattern"] = utf8(pattern_outcome_name(region.pattern));
                regions.push_back(std::move(one));
            }
            o["regions"] = std::move(regions);
            // With orientation on, the key is written even for a turn of 0; the table shows only
            // turns other than 0.
            if (orient_)
                o["turned"] = r.turned;
        }
        // One file per line: the object is whole even if the run is cut short.
        write(QByteArray(written_ ? ",\n  " : "\n  ")
              + QByteArray::fromStdString(o.dump(-1, ' ', false, OJson::error_handler_t::replace)));
    } else {
        // The longest status, "unchanged", has 9 letters, so a width of 10 leaves a blank before
        // the path.
        QString line = r.status.leftJustified(10) + r.path;
        if (r.new_path && *r.new_path != r.path)
            line += QStringLiteral(" -> ") + QFileInfo(*r.new_path).fileName();
        if (!r.reason.isEmpty())
            line += QStringLiteral("  [%1]").arg(r.reason);
        if (r.turned != 0)
            line += QStringLiteral("  [转正 %1°]").arg(r.turned);
        // Texts are the result of extract and are shown for each of its files that has them; other
        // commands show them only for a failed file.
        if ((command_ == Command::Extract || r.status == QLatin1String("failed")) && !r.texts.isEmpty())
            line += QStringLiteral("  ") + quoted_texts(r.texts);
        // A held file says so in its reason already.
        if (!r.flags.isEmpty() && r.status != QLatin1String("skipped"))
            line += QStringLiteral("  [需核对: %1]").arg(flags_in_words(r.flags));
        write(line.toUtf8() + '\n');
    }
    // Any value above 0 makes the next record start with a comma and end() close the array on a
    // line of its own.
    ++written_;
    // Passes the record on at once, so a program reading through a pipe can follow the run.
    std::fflush(out_);
}

void ReportWriter::end(const Summary& s)
{
    // A default-constructed OJson is null, so a run without a journal reports null and not an
    // empty string.
    const auto path_or_null = [](const QString& path) { return path.isEmpty() ? OJson() : OJson(utf8(path)); };
    if (json_) {
        OJson summary = OJson::object();
        if (command_ == Command::Undo) {
            summary["restored"] = s.restored;
            summary["unchanged"] = s.unchanged;
            summary["skipped"] = s.skipped;
            summary["failed"] = s.failed;
            summary["undone"] = utf8(s.undone);
            summary["journal"] = path_or_null(s.journal);
        } else {
            summary["renamed"] = s.renamed;
            summary["unchanged"] = s.unchanged;
            summary["skipped"] = s.skipped;
            summary["failed"] = s.failed;
            summary["planned"] = s.planned;
            if (command_ == Command::Extract)
                summary["ok"] = s.ok;
            else
                summary["journal"] = path_or_null(s.journal);
        }
        // Closes what begin() opened. With no records the whole output is {"files": [], "summary":
        // {...}} on one line.
        write(QByteArray(written_ ? "\n], " : "], ") + "\"summary\": "
              + QByteArray::fromStdString(summary.dump(-1, ' ', false, OJson::error_handler_t::replace)) + "}\n");
    } else {
        QString line;
        if (command_ == Command::Rename || command_ == Command::Apply || command_ == Command::Watch) {
            // A dry run moves nothing, so its total takes the planned count in place of the
            // renamed one.
            line = dry_run_ ? QStringLiteral("合计: 计划改名 %1, 不变 %2, 跳过 %3, 失败 %4")
                                  .arg(s.planned).arg(s.unchanged).arg(s.skipped).arg(s.failed)
                            : QStringLiteral("合计: 已改名 %1, 不变 %2, 跳过 %3, 失败 %4")
                                  .arg(s.renamed).arg(s.unchanged).arg(s.skipped).arg(s.failed);
        } else if (command_ == Command::Undo) {
            line = QStringLiteral("合计: 已恢复 %1, 不变 %2, 跳过 %3, 失败 %4")
                       .arg(s.restored).arg(s.unchanged).arg(s.skipped).arg(s.failed);
            line += QStringLiteral("\n撤销的改名日志: %1").arg(s.undone);
        } else {
            line = QStringLiteral("合计: 成功 %1, 失败 %2").arg(s.ok).arg(s.failed);
        }
        if (command_ != Command::Extract && !s.journal.isEmpty())
            line += QStringLiteral("\n改名日志: %1").arg(s.journal);
        write(line.toUtf8() + '\n');
    }
    std::fflush(out_);
}

// Active only on a terminal, so no control codes end up in a redirected file. The null test comes
// first because fileno needs a real stream.
ProgressLine::ProgressLine(std::FILE* stream, qsizetype total)
    : stream_(stream), active_(stream && velmora_isatty(velmora_fileno(stream))), total_(total)
{
    clock_.start();
}

void ProgressLine::update(qsizetype done, const QString& current_file)
{
    if (!active_)
        return;
    // The first call and the one that reaches the total are drawn at any time; calls between them
    // are skipped within 100 ms of the last drawing.
    const qint64 now = clock_.elapsed();
    // A terminal redrawn thousands of times a second slows the run down.
    if (done < total_ && last_draw_ms_ >= 0 && now - last_draw_ms_ < 100)
        return;
    last_draw_ms_ = now;
    constexpr int width = 30;
    // 12 of 100 gives 12 * 30 / 100 = 3 marks and 27 dots. A total of 0 shows a full bar and
    // avoids a division by zero.
    const int filled = total_ > 0 ? int(done * width / total_) : width;
    const double rate = now > 0 ? double(done) * 1000.0 / double(now) : 0.0;
    QString name = QFileInfo(current_file).fileName();
    // A long name keeps its start and its end with the extension: 18 + 1 + 21 = 40 characters.
    if (name.size() > 40)
        name = name.left(18) + QStringLiteral("…") + name.right(21);
    // \r returns to the start of the line and \x1b[K erases it, so a shorter line leaves no
    // remains of a longer one. The name is filled in last because a "%1" inside it would be
    // replaced by a later arg().
    const QString line = QStringLiteral("\r\x1b[K[%1%2] %3/%4 %5 个/秒 %6")
                             .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                             .arg(done)
                             .arg(total_)
                             .arg(rate, 0, 'f', 1)
                             .arg(name);
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream_);
    std::fflush(stream_);
}

void ProgressLine::finish()
{
    // Ends the line only if a bar was drawn; otherwise there would be a stray blank line.
    if (!active_ || last_draw_ms_ < 0)
        return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

}  // namespace cli
