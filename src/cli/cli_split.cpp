/*
 * Cuts PDF files into parts by the text of their regions and reports on each file. run_split()
 * takes the files one after another on the calling thread: plan_text_split() works out the parts,
 * write_text_split() writes them unless it is a dry run, and the result is gathered in a
 * SplitReport. json_of() or table_of() turns that record into output, which is written before the
 * next file starts. The JSON report is a single object put together from these pieces, so its
 * opening, records and closing must be written in that order. One engine and one set of planned
 * names serve all files.
 */
#include "cli/cli_split.h"

#include "base/trash.h"
#include "cli/cli_inputs.h"
#include "cli/cli_report.h"
#include "document/document.h"
#include "ocr/parallel_extraction.h"
#include "pdftools/text_split.h"

#include <QFileInfo>
#include <QSet>
#include <nlohmann/json.hpp>

namespace cli {

namespace {

using OJson = nlohmann::ordered_json;

// Flushed every time, so that a reader of the report can follow it file by file.
void write(std::FILE* out, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    std::fflush(out);
}

// What is known of one file, filled in as far as its handling gets: a skipped file has only path,
// status and reason, and keeps the defaults for the rest.
struct SplitReport {
    QString path;
    QString status;  // split / planned / skipped / failed
    QString reason;
    int pages = 0;
    QList<TextSplitPart> parts;
    QStringList written;  // split: where the parts went (parallel to parts, may be shorter)
    bool trashed = false;
    QList<int> turns;  // with orientation: per page
    bool orient = false;
};

// An ordered_json keeps the keys in the order they are added here, so moving a line moves its key
// in the output.
OJson json_of(const SplitReport& r)
{
    OJson o = OJson::object();
    o["path"] = r.path.toStdString();
    o["status"] = r.status.toStdString();
    o["reason"] = r.reason.toStdString();
    o["pages"] = r.pages;
    OJson parts = OJson::array();
    for (qsizetype i = 0; i < r.parts.size(); ++i) {
        const TextSplitPart& p = r.parts[i];
        OJson one = OJson::object();
        // A part that was written shows its real path, the others the planned one. With three
        // parts and two written, the third has its planned path and "written": false.
        one["path"] = (i < r.written.size() ? r.written[i] : p.path).toStdString();
        one["first_page"] = p.first_page;
        one["last_page"] = p.last_page;
        one["text"] = p.text.toStdString();
        OJson texts = OJson::array();
        for (const QString& t : p.texts)
            texts.push_back(t.toStdString());
        one["texts"] = std::move(texts);
        one["written"] = i < r.written.size();
        // This key is present only when naming by text failed; readers must allow for its absence.
        if (!p.naming_error.isEmpty())
            one["naming_error"] = p.naming_error.toStdString();
        parts.push_back(std::move(one));
    }
    o["parts"] = std::move(parts);
    o["trashed"] = r.trashed;
    // The key depends on the option and not on the result: with orientation asked for, it is there
    // even when the list is empty.
    if (r.orient) {
        OJson turns = OJson::array();
        for (int t : r.turns)
            turns.push_back(t);
        o["turned"] = std::move(turns);
    }
    return o;
}

QString table_of(const SplitReport& r)
{
    // Pads the status to ten columns, so the paths line up; a longer status would not be cut.
    QString text = r.status.leftJustified(10) + r.path;
    if (!r.reason.isEmpty())
        text += QStringLiteral("  [%1]").arg(r.reason);
    if (r.trashed)
        text += QStringLiteral("  [原文件已移到回收站]");
    QStringList turned;
    // Pages count from 0 in the list and from 1 in the text, and unturned ones are left out: turns
    // of 0, 90, 0 give "第 2 页 90°".
    for (qsizetype p = 0; p < r.turns.size(); ++p)
        if (r.turns[p] != 0)
            turned.append(QStringLiteral("第 %1 页 %2°").arg(p + 1).arg(r.turns[p]));
    if (!turned.isEmpty())
        text += QStringLiteral("  [转正: %1]").arg(turned.join(QStringLiteral(", ")));
    text += u'\n';
    for (qsizetype i = 0; i < r.parts.size(); ++i) {
        // A copy, because the path is replaced for part_line() while the record stays as it is.
        TextSplitPart p = r.parts[i];
        if (i < r.written.size())
            p.path = r.written[i];
        text += QStringLiteral("          -> ") + part_line(p);
        if (!p.naming_error.isEmpty())
            text += QStringLiteral("  [未能按文字命名: %1]").arg(p.naming_error);
        text += u'\n';
    }
    return text;
}

}  // namespace

int run_split(const CliArgs& a, const AppPaths& paths, OcrService& ocr, const QList<SelectionRegion>& regions,
    const NamingOptions& options, std::FILE* out, std::FILE* err)
{
    const QStringList files = collect_files(a.paths);
    extraction::EngineSource engines(extraction::EngineSource::Mode::SetUpAndLend, ocr, paths.app_dir);
    extraction::ThreadEngine engine(engines);
    // Passed as a function, so the engine is asked for only if the planning calls it.
    const EngineGetter engine_getter = [&engine] { return engine.get(); };
    ProgressLine progress(err, files.size());
    // Goes to every plan_text_split() call, so the names one file adds are known when the next is
    // planned.
    QSet<QString> planned;
    int done = 0, planned_count = 0, skipped = 0, failed = 0;
    if (a.json)
        write(out, "{\"files\": [");
    for (qsizetype i = 0; i < files.size(); ++i) {
        SplitReport r;
        r.path = files[i];
        if (!is_pdf_file(r.path)) {
            r.status = QStringLiteral("skipped");
            r.reason = QStringLiteral("不是PDF文件");
        } else {
            const TextSplitPlan plan = plan_text_split(r.path, regions, options, engine_getter, &planned, {}, a.orient);
            // Copied before the plan is judged, so a failed plan still reports the pages, turns
            // and parts it has.
            r.orient = a.orient;
            r.turns = plan.turns;
            r.pages = plan.page_count;
            r.parts = plan.parts;
            if (!plan.ok()) {
                r.status = QStringLiteral("failed");
                r.reason = plan.error;
            } else if (a.dry_run) {
                r.status = QStringLiteral("planned");
            } else {
                const TextSplitOutcome outcome = write_text_split(plan, a.trash ? move_to_trash : nullptr);
                // Taken over even if the writing failed part way: the parts that did get written
                // are then listed with their paths.
                r.written = outcome.written;
                r.trashed = outcome.trashed;
                r.status = outcome.ok() ? QStringLiteral("split") : QStringLiteral("failed");
                // The writing error comes first; a trash error is given only when there is none.
                // The note added below makes sense only if the original was to be trashed.
                r.reason = outcome.error.isEmpty() ? outcome.trash_error : outcome.error;
                if (!outcome.error.isEmpty() && a.trash)
                    r.reason += QStringLiteral("（原文件保留）");
            }
        }
        if (r.status == QLatin1String("split"))
            ++done;
        else if (r.status == QLatin1String("planned"))
            ++planned_count;
        else if (r.status == QLatin1String("skipped"))
            ++skipped;
        else
            ++failed;
        // The separator goes before each record, with a comma from the second on, so no comma is
        // left after the last. Bytes that are not valid UTF-8 are replaced, where the default
        // dump() would throw and leave the report unfinished.
        if (a.json)
            write(out,
                QByteArray(i ? ",\n  " : "\n  ")
                    + QByteArray::fromStdString(json_of(r).dump(-1, ' ', false, OJson::error_handler_t::replace)));
        else
            write(out, table_of(r).toUtf8());
        progress.update(i + 1, r.path);
    }
    progress.finish();
    if (a.json) {
        OJson summary = OJson::object();
        summary["split"] = done;
        summary["planned"] = planned_count;
        summary["skipped"] = skipped;
        summary["failed"] = failed;
        // With no files the bracket closes on the same line, giving {"files": [], "summary": ...}.
        write(out,
            QByteArray(files.isEmpty() ? "], " : "\n], ") + "\"summary\": " + QByteArray::fromStdString(summary.dump())
                + "}\n");
    } else {
        // The first number is filled in inside the choice, as it differs with a dry run; the two
        // later arg() calls then fill %2 and %3.
        write(out,
            (a.dry_run ? QStringLiteral("合计: 计划拆分 %1, 跳过 %2, 失败 %3\n").arg(planned_count)
                       : QStringLiteral("合计: 已拆分 %1, 跳过 %2, 失败 %3\n").arg(done))
                .arg(skipped)
                .arg(failed)
                .toUtf8());
    }
    // Skipped files do not count against the run.
    return failed > 0 ? 1 : 0;
}

}  // namespace cli
