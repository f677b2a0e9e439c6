#pragma once
// Checking what was read before it becomes a name: a region's optional pattern (the first
// match becomes its text), repair of the characters OCR confuses where the pattern needs the
// other kind, and the flags that mark a file for checking by a person.
#include <QList>
#include <QString>
#include <QStringList>

// ---- patterns ----

enum class PatternOutcome {
    None,      // the region has no pattern
    Ok,        // its text contains a match
    Repaired,  // a match appeared after look-alike characters were exchanged
    Failed,    // no match, also after repair: the text is kept as read
};

// "none", "ok", "repaired", "failed": the report's words.
QString pattern_outcome_name(PatternOutcome outcome);
// The window's words: "", "符合", "已修正", "不符合".
QString pattern_outcome_words(PatternOutcome outcome);

// Why a typed pattern cannot be used, "" when it can: it must compile and must not match an
// empty text (it would give an empty name part without a failure).
QString pattern_problem(const QString& pattern);

struct PatternResult {
    QString text;  // the first match (of the repaired text when repaired); the text as read when failed
    PatternOutcome outcome = PatternOutcome::None;
};

// Searches `text` for `pattern` (empty: no pattern). Without a match, look-alikes are
// exchanged (O/D↔0, I/l/|↔1, S↔5, B↔8, Z↔2, G↔6, dashes and 一 to "-", full-width↔ASCII,
// letter case), each only where the text as read cannot go on matching, and the search
// is bounded: a long text costs at most a few thousand pattern tries. An invalid pattern fails.
PatternResult apply_pattern(const QString& text, const QString& pattern);

struct PatternPreset {
    QString label;
    QString pattern;  // empty for the free pattern
};

// The window's choices: drawing numbers, dates, digits, then a free pattern.
const QList<PatternPreset>& pattern_presets();

// ---- a file's regions, checked ----

enum class TextSource { Text, Ocr };

// "text" or "ocr".
QString text_source_name(TextSource source);

struct RegionResult {
    QString text;  // after the pattern
    QString read;  // as read
    TextSource source = TextSource::Text;
    double confidence = 1.0;  // the lowest OCR line score; 1.0 for embedded text
    PatternOutcome pattern = PatternOutcome::None;
};

// The flags, in the order reports list them.
inline const QString FLAG_LOW_CONFIDENCE = QStringLiteral("low_confidence");
inline const QString FLAG_PATTERN_FAILED = QStringLiteral("pattern_failed");
inline const QString FLAG_REPAIRED = QStringLiteral("repaired");
inline const QString FLAG_EMPTY_PART = QStringLiteral("empty_part");
inline const QString FLAG_NUMBERED = QStringLiteral("numbered");

// Below this lowest line score an OCR'd region is doubtful (bench/review_measurements.md).
inline constexpr double LOW_CONFIDENCE_THRESHOLD = 0.97;

// The words a person reads for a flag ("识别把握低", ...); the flag itself when unknown.
QString flag_words(const QString& flag);
// Flags in words, joined by "、".
QString flags_in_words(const QStringList& flags);

struct CheckedRegions {
    QList<RegionResult> regions;
    QStringList flags;  // empty when nothing is doubtful; never "numbered" (that comes with the move)
    QStringList texts() const;
};

// Applies each region's pattern to its text and flags the file. `patterns`, `sources` and
// `scores` run parallel to `texts` (missing entries: no pattern, embedded text, 1.0).
CheckedRegions check_regions(const QStringList& texts, const QList<TextSource>& sources,
                             const QList<double>& scores, const QStringList& patterns,
                             double low_confidence_threshold = LOW_CONFIDENCE_THRESHOLD);

// `flags` with "numbered" added in its place (once).
QStringList with_numbered_flag(QStringList flags);
