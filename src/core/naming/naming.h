#pragma once
// The naming pipeline shared by the preview, the batch run and the headless command:
// name parts by the naming mode that is on, joined with the separator, then
// clean_filename, then cleanup_text.
#include "naming/feature_rules.h"

#include <QList>
#include <QString>
#include <QStringList>

struct NamingOptions {
    QString separator = QStringLiteral("_");  // as typed; empty stands for "_"
    int cleanup_mode = 0;                      // CleanupMode, -1 for no entry selected
    bool postprocess = true;                   // 图号特征
    bool feature_on = false;                   // feature-rule switch
    bool per_line = false;                     // 选区显逐行 (preview only)
    QList<FeatureRule> rules{FeatureRule{}};   // rule rows in order, as typed

    bool operator==(const NamingOptions&) const = default;
};

// Preview placeholders.
QString no_text_placeholder();   // (未提取到文字)
QString no_match_placeholder();  // (未匹配到特征行)

// The separator box's text, or "_" when it is empty.
QString effective_separator(const QString& separator);

// The name of one file for the batch run (without extension). Feature rules when the
// switch is on, else drawing numbers when 图号特征 is on, else the texts unchanged;
// per_line has no effect. The empty-rule check is the caller's, made before the run.
// Throws NamingError: the matcher's RuleCount and NoMatch, and EmptyName
// ("未提取到有效内容") when the cleaned name is empty.
QString compose_name(const QStringList& texts, const NamingOptions& options);

// The per-line display: non-blank texts tidied line by line, regions separated by an
// empty line, the whole (placeholder included) passed through the clean-up mode.
QString per_line_text(const QStringList& texts, int cleanup_mode);

// What the preview box shows for the cached region texts. The caller keeps the
// cache_valid check (an invalid cache leaves the box untouched).
QString preview_text(const QStringList& cached_texts, const NamingOptions& options);

// Appends the lower-case extension (dot included, may be empty) unless the
// lower-cased name already ends with it.
QString final_file_name(const QString& name, const QString& ext_lower);

// The clean-up mode that a stored cleanup_mode selects at start: 0-2 as stored,
// 3 and 4 select 移除空格换行 (4), larger and negative values select no entry (-1).
int cleanup_mode_from_stored(long long stored);
