#pragma once
// Prefix/suffix rules that cut the wanted text out of a region's lines.
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string_view>

// One rule row as typed; the matcher trims prefix and suffix itself.
struct FeatureRule {
    QString prefix;
    QString suffix;
    bool include = false;  // keep the (literal) prefix and suffix around the cut text

    bool operator==(const FeatureRule&) const = default;
};

// A naming failure; what() holds the user-facing message (UTF-8).
class NamingError : public std::runtime_error {
public:
    enum class Kind {
        RuleCount,  // more regions than active rules, with two or more active rules
        NoMatch,    // no region gave a name part
        EmptyName,  // the composed name is empty
    };

    NamingError(Kind kind, const QString& message, int region_count = 0, int rule_count = 0);

    Kind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }
    int region_count() const { return region_count_; }
    int rule_count() const { return rule_count_; }

private:
    Kind kind_;
    int region_count_;
    int rule_count_;
};

QString empty_rule_message();                                  // 新增规则为空，如不填写请删除
QString rule_count_message(int region_count, int rule_count);  // 有{n}个选区但只有{m}条规则，请添加规则
QString no_match_message();                                    // 有选区未匹配到有效内容

// The rule with prefix and suffix trimmed.
FeatureRule trimmed_rule(const FeatureRule& rule);
// Prefix or suffix is non-empty after trimming.
bool is_active_rule(const FeatureRule& rule);
// The active rules, trimmed, in row order.
QList<FeatureRule> active_rules(const QList<FeatureRule>& rules);
// Two or more rule rows and one of them has both prefix and suffix empty after trimming.
// Checked by callers before any matching (the batch run once, the preview on every draw).
bool has_empty_rule(const QList<FeatureRule>& rules);

// Position (in code points) of the first occurrence of `pattern` at or after `from`,
// "*" matching exactly one code point; -1 when there is none.
qsizetype find_pattern(std::u32string_view line, std::u32string_view pattern, qsizetype from = 0);

// The rule matching shared by the preview, the batch run and the headless command.
// With no active rule every text goes through cleanup_text(text, cleanup_mode) and the
// list is returned. Otherwise each region is cut by its rule (region i uses active rule i,
// or the first one past the last rule); regions giving nothing leave no entry.
// Throws NamingError RuleCount (two or more active rules, more texts than rules) and
// NoMatch (nothing cut from any region).
QStringList apply_feature_rules(const QStringList& texts, const QList<FeatureRule>& rules, int cleanup_mode);
