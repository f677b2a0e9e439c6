/*
 * Splits a PDF where the text in its first region changes, in two steps. plan_text_split reads the
 * pages, has runs_of_page_texts turn the texts into page runs, and gives each run a free file name
 * without writing anything. write_text_split opens the source anew, writes the parts and counts
 * their pages. The plan is all that passes between the two, so its page numbers hold only while
 * the source is unchanged. Both steps return a std::exception as error text in their result.
 */
#include "pdftools/text_split.h"

#include "document/output_names.h"
#include "document/document.h"
#include "naming/feature_rules.h"
#include "naming/region_check.h"
#include "ocr/region_text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QString split_key(const QString& text)
{
    // "  A-101 \n rev  B" becomes "A-101 rev B". Letter case is kept, so "a-101" and "A-101" are
    // different keys.
    return text.simplified();
}

QList<PageRun> runs_of_page_texts(const QStringList& first_texts)
{
    // The runs join without gaps and, if there are any, cover all pages. Texts "", "A", "", "A ",
    // "B" give pages 1–4 with text "A" and text_page 2, then page 5 with "B".
    QList<PageRun> runs;
    for (int i = 0; i < first_texts.size(); ++i) {
        const int page = i + 1;
        const QString key = split_key(first_texts[i]);
        if (key.isEmpty()) {
            if (!runs.isEmpty())
                runs.last().last_page = page;
            continue;
        }
        // Only the latest run is compared, so "A", "B", "A" makes three runs: a text that comes
        // back later starts a new part.
        if (!runs.isEmpty() && split_key(runs.last().text) == key) {
            runs.last().last_page = page;
            continue;
        }
        // Pages before the first text have no part before them: they open the first one.
        const int first = runs.isEmpty() ? 1 : page;
        runs.append(PageRun{first, page, page, first_texts[i]});
    }
    return runs;
}

namespace {

// The texts of `regions` on one page, each through its pattern.
QStringList checked_texts(Document& doc, int page, const QList<SelectionRegion>& regions, const EngineGetter& engine,
    bool orient, int* turned = nullptr)
{
    // The first pass goes without an engine. One region left empty is enough to ask for OCR, and
    // engine() is not called otherwise.
    RegionReading reading;
    read_document_page(doc, page, regions, 0, nullptr, false, reading, orient);
    const bool needs_ocr
        = std::any_of(reading.texts.cbegin(), reading.texts.cend(), [](const QString& t) { return t.isEmpty(); });
    if (OcrEngine* ocr = needs_ocr && engine ? engine() : nullptr) {
        // The second pass reads all the regions again, not just the empty ones, so it starts from
        // an empty reading and nothing of the first pass is mixed in.
        reading = {};
        read_document_page(doc, page, regions, 0, ocr, false, reading, orient);
    }
    if (turned)
        *turned = reading.turned;
    // Matched to the texts by position, so the order of `regions` must be kept.
    QStringList patterns;
    for (const SelectionRegion& r : regions)
        patterns.append(r.pattern);
    return check_regions(reading.texts, reading.sources, reading.scores, patterns).texts();
}

}  // namespace

TextSplitPlan plan_text_split(const QString& path, const QList<SelectionRegion>& regions, const NamingOptions& options,
    const EngineGetter& engine, QSet<QString>* planned, const std::function<void(int, int)>& progress, bool orient)
{
    TextSplitPlan plan;
    const QFileInfo info(path);
    plan.source = info.absoluteFilePath();
    if (regions.isEmpty()) {
        plan.error = QStringLiteral("没有选区");
        return plan;
    }
    // Stands in when the caller keeps no set, so that the parts of this one plan still avoid each
    // other's names.
    QSet<QString> none;
    QSet<QString>& taken = planned ? *planned : none;
    try {
        PdfPages doc(PdfDocument::open(path));
        plan.page_count = doc.page_count();
        if (plan.page_count == 0) {
            plan.error = QStringLiteral("PDF没有页面");
            return plan;
        }
        // Only the first region decides where parts begin; the others can wait until the runs are
        // known.
        const QList<SelectionRegion> first = regions.mid(0, 1);
        QStringList first_texts;
        for (int page = 0; page < plan.page_count; ++page) {
            int turned = 0;
            // value(0) gives an empty string for an empty list, which then counts as a page
            // without text.
            first_texts.append(checked_texts(doc, page, first, engine, orient, &turned).value(0));
            if (orient)
                plan.turns.append(turned);
            if (progress)
                progress(page + 1, plan.page_count);
        }
        const QList<PageRun> runs = runs_of_page_texts(first_texts);
        if (runs.isEmpty()) {
            plan.error = QStringLiteral("没有一页的第一个选区读到文字");
            return plan;
        }
        const QString dir = info.absolutePath();
        const QString base = info.completeBaseName();
        for (int n = 0; n < runs.size(); ++n) {
            const PageRun& run = runs[n];
            TextSplitPart part;
            part.first_page = run.first_page;
            part.last_page = run.last_page;
            part.text = run.text;
            // The other regions are read only where they name a part.
            part.texts = regions.size() > 1 ? checked_texts(doc, run.text_page - 1, regions, engine, orient)
                                            : QStringList{run.text};
            // Reading all regions together may turn to OCR because of another region and so read
            // the first one differently. The name must use the text that made the split.
            if (!part.texts.isEmpty())
                part.texts[0] = run.text;
            QString stem;
            // A naming failure does not end the plan: the third part of "set.pdf" falls back to
            // "set_3" and keeps the reason. Other exceptions go to the outer catch.
            try {
                stem = compose_name(part.texts, options);
            } catch (const NamingError& e) {
                part.naming_error = e.message();
                stem = base + u'_' + QString::number(n + 1);
            }
            // The extension is added again below; without this "A-101.PDF" would become
            // "A-101.PDF.pdf".
            if (stem.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                stem.chop(4);
            part.path = first_free_name(dir, stem, QStringLiteral(".pdf"), taken);
            // Nothing is on disk yet, so the set alone keeps two parts named "A-101" apart: the
            // second gets "A-101_1.pdf".
            taken.insert(part.path);
            plan.parts.append(part);
        }
    } catch (const std::exception& e) {
        plan.error = QString::fromUtf8(e.what());
        // A failed plan carries no partial list of parts.
        plan.parts.clear();
    }
    return plan;
}

TextSplitOutcome write_text_split(const TextSplitPlan& plan, const std::function<void(const QString&)>& trash)
{
    TextSplitOutcome out;
    // A default-made plan has no error and so is ok(), yet has no parts; hence both tests.
    if (!plan.ok() || plan.parts.isEmpty()) {
        out.error = plan.error.isEmpty() ? QStringLiteral("没有可写的部分") : plan.error;
        return out;
    }
    try {
        const PdfDocument src = PdfDocument::open(plan.source);
        // The page ranges were made for the earlier count; with fewer pages they could point past
        // the end.
        if (src.page_count() != plan.page_count) {
            out.error = QStringLiteral("读取后文件已改变: 现有 %1 页，读取时 %2 页")
                            .arg(src.page_count())
                            .arg(plan.page_count);
            return out;
        }
        for (const TextSplitPart& part : plan.parts) {
            const QFileInfo planned(part.path);
            // Taken since the plan was made: the next free name, never the file that is there.
            const QString path = path_taken(part.path)
                ? first_free_name(planned.absolutePath(), planned.completeBaseName(), QStringLiteral(".pdf"))
                : part.path;
            PdfDocument doc = PdfDocument::create();
            for (int page = part.first_page; page <= part.last_page; ++page)
                doc.insert_page(src, page - 1);
            doc.save(path);
            // Listed before the check, so a part with a wrong page count is still named among the
            // files on disk.
            out.written.append(path);
            const int pages = PdfDocument::open(path).page_count();
            if (pages != part.page_count()) {
                out.error = QStringLiteral("%1: 应有 %2 页，写入后只有 %3 页")
                                .arg(QFileInfo(path).fileName())
                                .arg(part.page_count())
                                .arg(pages);
                return out;
            }
        }
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
        return out;
    }
    // Each failure above has returned, so all parts are written and counted here, and `src` has
    // been destroyed with its block. An empty `trash` keeps the source.
    if (trash) {
        try {
            trash(plan.source);
            out.trashed = true;
        } catch (const std::exception& e) {
            // Kept apart from `error`: the parts are complete, only the source is still there.
            // ok() is false all the same.
            out.trash_error = QStringLiteral("删除原文件失败: %1 - %2")
                                  .arg(QFileInfo(plan.source).fileName(), QString::fromUtf8(e.what()));
        }
    }
    return out;
}

QString part_line(const TextSplitPart& part)
{
    // A part from page 3 to page 3 shows the single number, not a range.
    const QString pages = part.first_page == part.last_page
        ? QStringLiteral("第 %1 页").arg(part.first_page)
        : QStringLiteral("第 %1–%2 页").arg(part.first_page).arg(part.last_page);
    return QFileInfo(part.path).fileName() + QStringLiteral("  ") + pages;
}
