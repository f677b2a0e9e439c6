/*
 * Cuts name parts out of region texts with prefix and suffix rules. apply_feature_rules filters
 * and trims the rules first; with none left it only cleans the texts, otherwise it hands each
 * region to cut_region, which tries the lines in order through cut_line until one yields text.
 * Matching works on code points, so a wildcard covers a character outside the BMP as one unit.
 * Nothing is kept between calls, and failures leave as NamingError.
 */
#include "naming/feature_rules.h"

#include "naming/code_points.h"
#include "naming/text_cleanup.h"

// toStdString encodes as UTF-8 and message() decodes with fromUtf8, so Chinese text survives the
// trip through what().
NamingError::NamingError(Kind kind, const QString& message, int region_count, int rule_count)
    : std::runtime_error(message.toStdString()), kind_(kind), region_count_(region_count), rule_count_(rule_count)
{
}

QString empty_rule_message()
{
    return QStringLiteral("新增规则为空，如不填写请删除");
}

QString rule_count_message(int region_count, int rule_count)
{
    return QStringLiteral("有%1个选区但只有%2条规则，请添加规则").arg(region_count).arg(rule_count);
}

QString no_match_message()
{
    return QStringLiteral("有选区未匹配到有效内容");
}

FeatureRule trimmed_rule(const FeatureRule& rule)
{
    return FeatureRule{rule.prefix.trimmed(), rule.suffix.trimmed(), rule.include};
}

bool is_active_rule(const FeatureRule& rule)
{
    return !rule.prefix.trimmed().isEmpty() || !rule.suffix.trimmed().isEmpty();
}

QList<FeatureRule> active_rules(const QList<FeatureRule>& rules)
{
    QList<FeatureRule> out;
    for (const FeatureRule& rule : rules)
        if (is_active_rule(rule))
            out.append(trimmed_rule(rule));
    return out;
}

bool has_empty_rule(const QList<FeatureRule>& rules)
{
    // A single blank row is accepted, since that is what a default NamingOptions holds and it
    // simply means no rule.
    if (rules.size() < 2)
        return false;
    for (const FeatureRule& rule : rules)
        if (!is_active_rule(rule))
            return true;
    return false;
}

qsizetype find_pattern(std::u32string_view line, std::u32string_view pattern, qsizetype from)
{
    const auto n = static_cast<qsizetype>(line.size());
    const auto m = static_cast<qsizetype>(pattern.size());
    if (from < 0)
        from = 0;
    // A pattern longer than the rest of the line never enters the loop. An empty pattern matches
    // at once at from, so cut_line tests for empty affixes before calling.
    for (qsizetype start = from; start + m <= n; ++start) {
        qsizetype k = 0;
        while (k < m && (pattern[k] == U'*' || pattern[k] == line[start + k]))
            ++k;
        if (k == m)
            return start;
    }
    return -1;
}

namespace {

QString literal_affix(const QString& affix)
{
    // A wildcard stands for an unknown character and cannot be written into a name: "No.*"
    // contributes "No.".
    QString out = affix;
    out.remove(QLatin1Char('*'));
    return out;
}

// What an empty or unmatched region gives: the literal affixes when include is on.
QString affixes_only(const FeatureRule& rule)
{
    return rule.include ? literal_affix(rule.prefix) + literal_affix(rule.suffix) : QString();
}

// The cut of one line, empty when the line does not decide.
QString cut_line(const std::u32string& line, const std::u32string& prefix, const std::u32string& suffix)
{
    const auto n = static_cast<qsizetype>(line.size());
    qsizetype begin = 0;
    if (!prefix.empty()) {
        const qsizetype at = find_pattern(line, prefix);
        if (at < 0)
            return {};
        begin = at + static_cast<qsizetype>(prefix.size());
    }
    qsizetype end = n;
    // The first prefix and the last suffix give the widest cut: "No:A-1-B" with prefix "No:" and
    // suffix "-" has begin 3 and end 6, so "A-1". An empty suffix must skip this loop, because
    // from would never advance.
    if (!suffix.empty()) {
        qsizetype last = -1;
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = find_pattern(line, suffix, from);
            if (at < 0)
                break;
            last = at;
            // Steps over the whole match, so occurrences do not overlap: suffix "--" in "a---" is
            // found at 1 only, and the cut is "a".
            from = at + static_cast<qsizetype>(suffix.size());
        }
        if (last < 0)
            return {};
        end = last;
    }
    // The suffix search starts at 0, so its last hit may lie before or inside the prefix; such a
    // line is passed over, as is one with nothing between the two.
    if (begin >= end)
        return {};
    return from_code_points(std::u32string_view(line).substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

QString cut_region(const QString& text, const FeatureRule& rule)
{
    if (text.trimmed().isEmpty())
        return affixes_only(rule);

    const std::u32string prefix = to_code_points(rule.prefix);
    const std::u32string suffix = to_code_points(rule.suffix);
    QString normalized = text;
    // "\r\n" turns into two newlines; the blank line this creates is skipped below.
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& raw : normalized.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QString middle = cut_line(to_code_points(line), prefix, suffix);
        if (middle.isEmpty())
            continue;
        // The middle is used as found: a leading space stays until the name is trimmed.
        return rule.include ? literal_affix(rule.prefix) + middle + literal_affix(rule.suffix) : middle;
    }
    return affixes_only(rule);
}

}  // namespace

QStringList apply_feature_rules(const QStringList& texts, const QList<FeatureRule>& rules, int cleanup_mode)
{
    const QList<FeatureRule> active = active_rules(rules);
    // This path keeps one entry per text, even an empty one, unlike the rule path, which drops
    // empty parts.
    if (active.isEmpty()) {
        QStringList cleaned;
        cleaned.reserve(texts.size());
        for (const QString& text : texts)
            cleaned.append(cleanup_text(text, cleanup_mode));
        return cleaned;
    }

    const auto region_count = static_cast<int>(texts.size());
    const auto rule_count = static_cast<int>(active.size());
    // One active rule serves any number of regions, but from two on each region needs its own: 3
    // regions with 2 rules throw, 3 with 1 do not.
    if (rule_count >= 2 && region_count > rule_count)
        throw NamingError(NamingError::Kind::RuleCount, rule_count_message(region_count, rule_count), region_count,
                          rule_count);

    QStringList parts;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // After the check above, the fallback to the first rule is reached only when there is a
        // single active rule.
        const FeatureRule& rule = i < active.size() ? active.at(i) : active.first();
        const QString part = cut_region(texts.at(i), rule);
        if (!part.isEmpty())
            parts.append(part);
    }
    // With include on, an unmatched region can still contribute its literal affixes, so that alone
    // may be enough to avoid NoMatch.
    if (parts.isEmpty())
        throw NamingError(NamingError::Kind::NoMatch, no_match_message());
    return parts;
}
