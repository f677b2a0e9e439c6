/*
 * Finds PDFs with several pages, writes chosen pages out as numbered files, and checks afterwards
 * that the expected files exist. Both kinds of split end in write_page_groups: the plain one hands
 * it one group per page, the other the groups made from the verdicts of detect_blank_pages. Page
 * numbers count from 1 in verdicts, groups and reports, and drop to 0-based only in calls on
 * PdfDocument. Only find_split_candidates catches exceptions; from the other functions they reach
 * the caller.
 */
#include "pdftools/pdf_split.h"

#include "base/console.h"
#include "pdftools/blank_pages.h"
#include "document/output_names.h"
#include "document/document.h"
#include "document/pdf_document.h"

#include <QDir>
#include <QFileInfo>

QList<SplitCandidate> find_split_candidates(const QStringList& files)
{
    QList<SplitCandidate> candidates;
    for (const QString& path : files) {
        if (!is_pdf_file(path))
            continue;
        // Inside the loop, so one unreadable file costs its own entry and not the rest of the
        // search.
        try {
            const int pages = PdfDocument::open(path).page_count();
            if (pages > 1)
                candidates.append({path, pages});
        } catch (const std::exception& e) {
            console_line(QStringLiteral("检查PDF页数失败: %1, 错误: %2").arg(path, QString::fromUtf8(e.what())));
        }
    }
    return candidates;
}

namespace {

QString page_list_text(const QList<int>& pages)
{
    QStringList parts;
    for (int page : pages)
        parts.append(QString::number(page));
    return parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral(", "));
}

void print_report(const QList<PageVerdict>& verdicts)
{
    debug_line(QStringLiteral("空白页检测: 共 %1 页").arg(verdicts.size()));
    QList<int> blank;
    QList<int> kept;
    for (const PageVerdict& v : verdicts) {
        QString reason;
        // The last percent sign is literal: a share of 0.987 prints as "98.7%". value_or covers a
        // verdict whose share was not measured.
        if (v.text_length > 0)
            reason = QStringLiteral("文本 %1 字").arg(v.text_length);
        else
            reason = QStringLiteral("无文本, 白色 %1%").arg(v.white_share.value_or(0.0) * 100.0, 0, 'f', 1);
        debug_line(QStringLiteral("  第 %1 页: %2 -> %3").arg(v.page).arg(reason, v.blank ? QStringLiteral("空白") : QStringLiteral("非空白")));
        (v.blank ? blank : kept).append(v.page);
    }
    debug_line(QStringLiteral("  空白页: %1").arg(page_list_text(blank)));
    debug_line(QStringLiteral("  非空白页: %1").arg(page_list_text(kept)));
}

}  // namespace

QList<PageVerdict> detect_blank_pages(const PdfDocument& doc)
{
    const int count = doc.page_count();
    QList<PageVerdict> verdicts;
    verdicts.reserve(count);
    // Text first: a page with any embedded text is never rendered.
    for (int i = 0; i < count; ++i) {
        PageVerdict v;
        v.page = i + 1;
        v.text_length = int(doc.page_text(i).size());
        verdicts.append(v);
    }
    // `blank` starts false and is set only here, so a page with text keeps false and an empty
    // `white_share`.
    for (int i = 0; i < count; ++i) {
        PageVerdict& v = verdicts[i];
        if (v.text_length > 0)
            continue;
        v.white_share = doc.white_share(i, BLANK_RENDER_SCALE, BLANK_WHITE_THRESHOLD);
        v.blank = is_blank_page(v.text_length, *v.white_share);
    }
    print_report(verdicts);
    return verdicts;
}

QStringList write_page_groups(const PdfDocument& src, const QList<QList<int>>& groups, const QString& dir,
                              const QString& base)
{
    QStringList written;
    for (int g = 0; g < groups.size(); ++g) {
        // Each group gets a fresh document, and `src` is only read, so groups may be written in
        // turn from the same source.
        PdfDocument out = PdfDocument::create();
        for (int page : groups[g])
            out.insert_page(src, page - 1);
        // The number counts groups, not pages: groups {1, 2} and {4} become numbers 1 and 2.
        const QString name = free_numbered_name(dir, base, g + 1);
        out.save(name);
        written.append(name);
    }
    return written;
}

QStringList split_into_pages(const PdfDocument& src, const QString& dir, const QString& base)
{
    QList<QList<int>> groups;
    for (int page = 1; page <= src.page_count(); ++page)
        groups.append(QList<int>{page});
    return write_page_groups(src, groups, dir, base);
}

QStringList split_at_blank_pages(const PdfDocument& src, const QString& dir, const QString& base)
{
    // Position i stands for page i + 1. This holds because detect_blank_pages gives one verdict
    // per page, in page order.
    QList<bool> blank;
    for (const PageVerdict& v : detect_blank_pages(src))
        blank.append(v.blank);
    // With page 3 of 5 blank the groups are (1, 2) and (4, 5). They must hold 1-based numbers, as
    // write_page_groups subtracts 1 from each.
    const QList<QList<int>> groups = group_non_blank_pages(blank);
    QStringList parts;
    for (const QList<int>& group : groups)
        parts.append(QLatin1Char('(') + page_list_text(group) + QLatin1Char(')'));
    debug_line(QStringLiteral("  分组: %1").arg(parts.isEmpty() ? QStringLiteral("无") : parts.join(QLatin1Char(' '))));
    return write_page_groups(src, groups, dir, base);
}

std::optional<QString> check_split_outputs(const QString& dir, const QString& base, int page_count, bool blank_split)
{
    const QDir folder(dir);
    const auto output_exists = [&](int n) {
        return QFileInfo::exists(folder.absoluteFilePath(QStringLiteral("%1_%2.pdf").arg(base).arg(n)));
    };
    int count = 0;
    // How many groups there were is not known here, so names are counted up to the first gap: with
    // _1, _2 and _4 present the count is 2, and 1 is already enough.
    if (blank_split) {
        while (output_exists(count + 1))
            ++count;
        if (count < 1)
            return QStringLiteral("%1: 预期生成至少 1 个文件，实际 %2 个").arg(base).arg(count);
    } else {
        // Here the number is known, so the count runs across gaps: _1, _2 and _4 of 4 pages give
        // 3, which is reported.
        for (int n = 1; n <= page_count; ++n)
            count += output_exists(n) ? 1 : 0;
        if (count != page_count)
            return QStringLiteral("%1: 预期生成 %2 个文件，实际 %3 个").arg(base).arg(page_count).arg(count);
    }
    return std::nullopt;
}

QString split_summary_text(const QStringList& errors)
{
    // mid stops at the end of a shorter list; of 12 problems the last two are not shown.
    return QStringLiteral("以下文件拆分可能不完整:\n\n") + errors.mid(0, 10).join(QLatin1Char('\n'));
}
