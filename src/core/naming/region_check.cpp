#include "naming/region_check.h"

#include <QRegularExpression>

#include <algorithm>

QString pattern_outcome_name(PatternOutcome outcome)
{
    switch (outcome) {
    case PatternOutcome::None:
        return QStringLiteral("none");
    case PatternOutcome::Ok:
        return QStringLiteral("ok");
    case PatternOutcome::Repaired:
        return QStringLiteral("repaired");
    case PatternOutcome::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QString pattern_outcome_words(PatternOutcome outcome)
{
    switch (outcome) {
    case PatternOutcome::None:
        return {};
    case PatternOutcome::Ok:
        return QStringLiteral("符合");
    case PatternOutcome::Repaired:
        return QStringLiteral("已修正");
    case PatternOutcome::Failed:
        break;
    }
    return QStringLiteral("不符合");
}

QString pattern_problem(const QString& pattern)
{
    const QRegularExpression re(pattern);
    if (!re.isValid())
        return QStringLiteral("模式无效: %1（第 %2 个字符）").arg(re.errorString()).arg(re.patternErrorOffset() + 1);
    if (re.match(QString()).hasMatch())
        return QStringLiteral("模式会匹配空文字");
    return {};
}

namespace {

// What OCR reads instead of a character, most likely first: a small letter is most often a
// capital read small, a capital a digit of like shape.
QString look_alikes(QChar c)
{
    QString out;
    if (c.isLower())
        out += c.toUpper();
    switch (c.unicode()) {
    case u'O': case u'o': case u'D': out += u'0'; break;
    case u'0': out += QStringLiteral("OD"); break;
    case u'I': case u'l': case u'|': out += u'1'; break;
    case u'1': out += QStringLiteral("Il"); break;
    case u'S': case u's': out += u'5'; break;
    case u'5': out += u'S'; break;
    case u'B': out += u'8'; break;
    case u'8': out += u'B'; break;
    case u'Z': case u'z': out += u'2'; break;
    case u'2': out += u'Z'; break;
    case u'G': out += u'6'; break;
    case u'6': out += u'G'; break;
    case u'一': case u'—': case u'–': case u'−': out += u'-'; break;
    default: break;
    }
    const char16_t u = c.unicode();
    if (u >= 0xFF01 && u <= 0xFF5E)
        out += QChar(char16_t(u - 0xFEE0));
    else if (u >= 0x21 && u <= 0x7E)
        out += QChar(char16_t(u + 0xFEE0));
    else if (u == 0x3000)
        out += u' ';
    else if (u == u' ')
        out += QChar(0x3000);
    if (c.isUpper())
        out += c.toLower();
    QString unique;
    for (const QChar a : out)
        if (a != c && !unique.contains(a))
            unique += a;
    return unique;
}

// Depth-first search for a repaired text, one position after another from a chosen start:
// the character as read is tried first, a look-alike only when the text as read cannot go
// on matching there. Of the matches found from each start the longest is kept (it explains
// more of the text), then the one with fewer exchanges. Every pattern try counts against
// one budget for the whole text.
class Repair {
public:
    Repair(const QRegularExpression& re, const QString& text) : re_(re), read_(text), work_(text) {}

    // Starts from `first` to `last` (inclusive); only matches longer than `longer_than` count.
    bool run(qsizetype first, qsizetype last, qsizetype longer_than)
    {
        shortest_ = longer_than + 1;
        for (qsizetype start = first; start <= last && start < read_.size() && budget_ > 0; ++start) {
            start_ = start;
            work_ = read_;
            search(start);
        }
        return !found_.isEmpty();
    }
    const QString& found() const { return found_; }

private:
    // The match from start_ can still cover work_[start_, end).
    bool extends(qsizetype end)
    {
        --budget_;
        const QRegularExpressionMatch m = re_.match(work_.left(end), start_,
                                                    QRegularExpression::PartialPreferFirstMatch,
                                                    QRegularExpression::AnchorAtOffsetMatchOption);
        return m.hasPartialMatch() || (m.hasMatch() && m.capturedEnd(0) == end);
    }

    // The match from start_ in work_ as it stands, kept when it is the best so far.
    bool accept()
    {
        --budget_;
        const QRegularExpressionMatch m =
            re_.match(work_, start_, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || m.capturedLength(0) < shortest_)
            return false;
        int changes = 0;
        for (qsizetype i = m.capturedStart(0); i < m.capturedEnd(0); ++i)
            changes += work_[i] != read_[i];
        if (changes == 0)
            return false;
        const qsizetype length = m.capturedLength(0);
        if (found_.isEmpty() || length > found_.size() || (length == found_.size() && changes < changes_)) {
            found_ = m.captured(0);
            changes_ = changes;
        }
        return true;
    }

    bool search(qsizetype i)
    {
        if (budget_ <= 0)
            return false;
        if (i == work_.size())
            return accept();
        const QChar as_read = read_[i];
        const QString options = QString(as_read) + look_alikes(as_read);
        for (const QChar option : options) {
            if (budget_ <= 0)
                return false;
            work_[i] = option;
            if (extends(i + 1) && search(i + 1))
                return true;
        }
        work_[i] = as_read;
        // Nothing goes on through position i: the match, if any, ends before it.
        return accept();
    }

    const QRegularExpression& re_;
    const QString read_;
    QString work_;
    QString found_;
    int changes_ = 0;
    qsizetype shortest_ = 1;
    qsizetype start_ = 0;
    int budget_ = 4000;
};

}  // namespace

PatternResult apply_pattern(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty())
        return {text, PatternOutcome::None};
    const QRegularExpression re(pattern);
    if (!re.isValid())
        return {text, PatternOutcome::Failed};
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch() && m.capturedLength(0) > 0) {
        // A look-alike may have cut the match short ("GS-1O3" gives "GS-1") or hidden a
        // longer one before it ("GS-O1" gives "O1"): a longer match from there or before,
        // with look-alikes exchanged, is taken instead.
        Repair longer(re, text);
        if (longer.run(0, m.capturedStart(0), m.capturedLength(0)))
            return {longer.found(), PatternOutcome::Repaired};
        return {m.captured(0), PatternOutcome::Ok};
    }
    Repair repair(re, text);
    if (repair.run(0, text.size() - 1, 0))
        return {repair.found(), PatternOutcome::Repaired};
    return {text, PatternOutcome::Failed};
}

const QList<PatternPreset>& pattern_presets()
{
    static const QList<PatternPreset> presets = {
        {QStringLiteral("图号（字母、数字和横线，如 GS-01）"), QStringLiteral(R"([A-Z]+-?\d+(?:-\d+)*)")},
        {QStringLiteral("图号（汉字前缀，如 建施-01）"), QStringLiteral(R"(\p{Han}{1,4}-\d+(?:-\d+)*)")},
        {QStringLiteral("日期（如 2024-05-01）"), QStringLiteral(R"(\d{4}[-./年]\d{1,2}[-./月]\d{1,2}日?)")},
        {QStringLiteral("纯数字"), QStringLiteral(R"(\d+)")},
        {QStringLiteral("自定义"), QString()},
    };
    return presets;
}

QString text_source_name(TextSource source)
{
    return source == TextSource::Ocr ? QStringLiteral("ocr") : QStringLiteral("text");
}

QString flag_words(const QString& flag)
{
    if (flag == FLAG_LOW_CONFIDENCE)
        return QStringLiteral("识别把握低");
    if (flag == FLAG_PATTERN_FAILED)
        return QStringLiteral("不符合模式");
    if (flag == FLAG_REPAIRED)
        return QStringLiteral("已修正形近字");
    if (flag == FLAG_EMPTY_PART)
        return QStringLiteral("有选区为空");
    if (flag == FLAG_NUMBERED)
        return QStringLiteral("重名已加序号");
    return flag;
}

QString flags_in_words(const QStringList& flags)
{
    QStringList words;
    for (const QString& f : flags)
        words.append(flag_words(f));
    return words.join(QStringLiteral("、"));
}

QStringList CheckedRegions::texts() const
{
    QStringList out;
    for (const RegionResult& r : regions)
        out.append(r.text);
    return out;
}

CheckedRegions check_regions(const QStringList& texts, const QList<TextSource>& sources, const QList<double>& scores,
                             const QStringList& patterns, double low_confidence_threshold)
{
    CheckedRegions out;
    bool low = false, failed = false, repaired = false;
    qsizetype empty = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        RegionResult r;
        r.read = texts[i];
        r.source = i < sources.size() ? sources[i] : TextSource::Text;
        r.confidence = i < scores.size() ? scores[i] : 1.0;
        const PatternResult p = apply_pattern(r.read, i < patterns.size() ? patterns[i] : QString());
        r.text = p.text;
        r.pattern = p.outcome;
        // A region that OCR read nothing in is empty, not doubtful: empty_part tells it.
        low = low || (r.source == TextSource::Ocr && !r.read.trimmed().isEmpty() && r.confidence < low_confidence_threshold);
        failed = failed || p.outcome == PatternOutcome::Failed;
        repaired = repaired || p.outcome == PatternOutcome::Repaired;
        if (r.text.trimmed().isEmpty())
            ++empty;
        out.regions.append(r);
    }
    if (low)
        out.flags.append(FLAG_LOW_CONFIDENCE);
    if (failed)
        out.flags.append(FLAG_PATTERN_FAILED);
    if (repaired)
        out.flags.append(FLAG_REPAIRED);
    if (empty > 0 && empty < texts.size())
        out.flags.append(FLAG_EMPTY_PART);
    return out;
}

QStringList with_numbered_flag(QStringList flags)
{
    if (!flags.contains(FLAG_NUMBERED))
        flags.append(FLAG_NUMBERED);
    return flags;
}
