/*
 * Builds a file's name from its region texts, for real use in compose_name and for display in
 * preview_text. Both obtain parts from the active naming mode and pass them to finish_name, which
 * joins and cleans them. They part ways on failure: compose_name lets NamingError reach its
 * caller, while preview_text turns the expected failures into text in parentheses.
 */
#include "naming/naming.h"

#include "naming/drawing_number.h"
#include "naming/text_cleanup.h"

QString no_text_placeholder()
{
    return QStringLiteral("(未提取到文字)");
}

QString no_match_placeholder()
{
    return QStringLiteral("(未匹配到特征行)");
}

QString effective_separator(const QString& separator)
{
    // Only a truly empty separator is replaced; a single space counts as typed and is kept.
    return separator.isEmpty() ? QStringLiteral("_") : separator;
}

namespace {

// A part that holds nothing is left out, so a name never starts or ends with the separator,
// nor doubles it, because one region read nothing.
QString finish_name(const QStringList& parts, const NamingOptions& options)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            kept.append(part);
    // Parts are joined untrimmed, and the separator passes through both cleaning calls along with
    // them. "A", " " and "B" with "_" reach clean_filename as "A_B".
    return cleanup_text(clean_filename(kept.join(effective_separator(options.separator))), options.cleanup_mode);
}

QString rule_count_preview(int region_count, int rule_count)
{
    return QStringLiteral("(错误: %1)\n提示: 仅当规则数量大于1时，选区数不能超过规则数")
        .arg(rule_count_message(region_count, rule_count));
}

}  // namespace

QString compose_name(const QStringList& texts, const NamingOptions& options)
{
    QStringList parts;
    // The rule switch takes precedence over postprocess when both are set.
    if (options.feature_on) {
        parts = apply_feature_rules(texts, options.rules, options.cleanup_mode);
    } else if (options.postprocess) {
        for (const QString& text : texts)
            parts.append(extract_drawing_number(text));
    } else {
        parts = texts;
    }
    const QString name = finish_name(parts, options);
    // Reached when every part was blank or when cleaning left nothing of the joined name.
    if (name.isEmpty())
        throw NamingError(NamingError::Kind::EmptyName, QStringLiteral("未提取到有效内容"));
    return name;
}

QString per_line_text(const QStringList& texts, int cleanup_mode)
{
    QStringList sections;
    for (const QString& text : texts)
        if (!text.trimmed().isEmpty())
            sections.append(clean_chinese_spaces_keep_newlines(text));
    const QString whole = sections.isEmpty() ? no_text_placeholder() : sections.join(QStringLiteral("\n\n"));
    return cleanup_text(whole, cleanup_mode);
}

QString preview_text(const QStringList& cached_texts, const NamingOptions& options)
{
    // Tested first, so the per-line display hides rule errors too.
    if (options.per_line)
        return per_line_text(cached_texts, options.cleanup_mode);

    if (options.feature_on) {
        // Must run on the raw rows: active_rules drops blank ones, so a filled row plus a blank
        // row would look like one good rule.
        if (has_empty_rule(options.rules))
            return QStringLiteral("(错误: %1)").arg(empty_rule_message());
        const QList<FeatureRule> active = active_rules(options.rules);
        // A single blank row passes the check above and ends here, showing the texts instead of an
        // error.
        if (active.isEmpty())
            return per_line_text(cached_texts, options.cleanup_mode);
        const auto region_count = static_cast<int>(cached_texts.size());
        const auto rule_count = static_cast<int>(active.size());
        // Repeats the test in apply_feature_rules so that the preview can show the longer message
        // with its hint; the exception would carry only the short one.
        if (rule_count >= 2 && region_count > rule_count)
            return rule_count_preview(region_count, rule_count);
        // Declared outside the try so that it stays an empty list after NoMatch and finish_name
        // can still run.
        QStringList parts;
        try {
            parts = apply_feature_rules(cached_texts, options.rules, options.cleanup_mode);
        } catch (const NamingError& e) {
            // Nothing cut from any region: the preview shows its placeholder instead.
            if (e.kind() != NamingError::Kind::NoMatch)
                throw;
        }
        const QString name = finish_name(parts, options);
        return name.isEmpty() ? no_match_placeholder() : name;
    }

    QStringList parts;
    for (const QString& text : cached_texts)
        parts.append(options.postprocess ? extract_drawing_number(text) : cleanup_text(text, options.cleanup_mode));
    const QString name = finish_name(parts, options);
    return name.isEmpty() ? no_text_placeholder() : name;
}

QString final_file_name(const QString& name, const QString& ext_lower)
{
    // The comparison ignores the case of the name only, so ext_lower must be lower-case already.
    // "Plan.PDF" with ".pdf" stays as it is, "Plan" becomes "Plan.pdf", and an empty extension
    // always matches.
    if (name.toLower().endsWith(ext_lower))
        return name;
    return name + ext_lower;
}

int cleanup_mode_from_stored(long long stored)
{
    // The range is tested before narrowing to int; otherwise 4294967297 could wrap to 1 and select
    // a real mode.
    if (stored >= 0 && stored <= 2)
        return static_cast<int>(stored);
    // Older settings files stored 移除空格换行 as 3, before 移除汉字 existed; 4 is the
    // same entry picked in this version.
    if (stored == 3 || stored == 4)
        return CLEANUP_REMOVE_SPACES;
    return CLEANUP_NONE;
}
