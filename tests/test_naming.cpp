/*
 * Checks the path from text read in page regions to a file name: character cleanup, drawing-number
 * extraction, cutting by prefix and suffix rules, and then the preview and the final name that
 * combine them. The same texts and options can give different results in the last two: the preview
 * answers with a bracketed placeholder or error text, while composing throws NamingError. Reading
 * the options from JSON settings is tested last. Qt Test runs each slot once per row of its _data
 * partner, and the small builders below make options with one naming mode switched on.
 */
#include "naming/drawing_number.h"
#include "naming/feature_rules.h"
#include "naming/naming.h"
#include "naming/naming_settings.h"
#include "naming/text_cleanup.h"

#include <QtTest>

// QTest::addColumn and QFETCH carry values through QVariant, which needs the type declared to the
// meta-type system. Declaring FeatureRule also lets QList<FeatureRule> be used as a column.
Q_DECLARE_METATYPE(FeatureRule)
Q_DECLARE_METATYPE(NamingOptions)

namespace {

FeatureRule rule(const QString& prefix, const QString& suffix, bool include = false)
{
    return FeatureRule{prefix, suffix, include};
}

// The base for the other builders. Post-processing is switched off explicitly, because default
// options have it on, as the settings rows at the end show.
NamingOptions plain(int mode = CLEANUP_KEEP, const QString& separator = QStringLiteral("_"))
{
    NamingOptions o;
    o.separator = separator;
    o.cleanup_mode = mode;
    o.postprocess = false;
    return o;
}

NamingOptions drawing(int mode = CLEANUP_KEEP)
{
    NamingOptions o = plain(mode);
    o.postprocess = true;
    return o;
}

NamingOptions per_line(int mode = CLEANUP_KEEP)
{
    NamingOptions o = plain(mode);
    o.per_line = true;
    return o;
}

// Sets only the rule switch and the rules on top of plain, so rows that test precedence turn on a
// second mode themselves.
NamingOptions featured(const QList<FeatureRule>& rules, int mode = CLEANUP_KEEP,
                       const QString& separator = QStringLiteral("_"))
{
    NamingOptions o = plain(mode, separator);
    o.feature_on = true;
    o.rules = rules;
    return o;
}

// Writes out each option for the failure message of the settings test, which compares whole
// structs and could not otherwise show which field differs.
QString describe(const NamingOptions& o)
{
    QStringList rules;
    for (const FeatureRule& r : o.rules)
        rules << QStringLiteral("[%1|%2|%3]").arg(r.prefix, r.suffix).arg(r.include);
    return QStringLiteral("sep=%1 mode=%2 post=%3 feature=%4 per_line=%5 rules=%6")
        .arg(o.separator)
        .arg(o.cleanup_mode)
        .arg(o.postprocess)
        .arg(o.feature_on)
        .arg(o.per_line)
        .arg(rules.join(QLatin1Char(' ')));
}

// It takes two UTF-16 units, so it also shows whether code works on whole characters or on single
// units.
const QString kNonBmpIdeograph = QString::fromUcs4(U"\U00020000");  // beyond the BMP: not in U+4E00..U+9FFF

}  // namespace

class TestNaming : public QObject {
    Q_OBJECT

private slots:
    void cleanFilename_data();
    void cleanFilename();
    void cleanupModes_data();
    void cleanupModes();
    void chineseSpaces_data();
    void chineseSpaces();
    void chineseSpacesKeepNewlines_data();
    void chineseSpacesKeepNewlines();
    void drawingNumber_data();
    void drawingNumber();
    void featureRules_data();
    void featureRules();
    void emptyRuleCheck_data();
    void emptyRuleCheck();
    void preview_data();
    void preview();
    void composeName_data();
    void composeName();
    void finalFileName_data();
    void finalFileName();
    void optionsFromSettings_data();
    void optionsFromSettings();
};

void TestNaming::cleanFilename_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("nine forbidden characters") << "a\\b/c:d*e?f\"g<h>i|j" << "a_b_c_d_e_f_g_h_i_j";
    QTest::newRow("only forbidden") << "<>:" << "___";
    // The two quote marks are treated differently: a double quote is replaced by an underscore, an
    // apostrophe is removed without a trace.
    QTest::newRow("quote becomes _, apostrophe goes") << "it's \"x\"" << "its _x_";
    QTest::newRow("line breaks removed, not replaced") << "AB\r\nCD\nE" << "ABCDE";
    // The literal is split because a hex escape takes in all hex digits that follow; "\x01c" would
    // be read as one character.
    QTest::newRow("tab and control characters removed") << QString("a\tb\x01" "c\x7f" "d") << "abcd";
    QTest::newRow("full-width space inside stays") << QString::fromUtf8("图\u3000号") << QString::fromUtf8("图\u3000号");
    QTest::newRow("ends trimmed, also full-width space") << QString::fromUtf8("\u3000 x y \u3000") << "x y";
    QTest::newRow("only spaces and line breaks") << "  \n \r\n  " << "";
    // Only the tab goes. The spaces on both sides stay, as runs of spaces are not shortened.
    QTest::newRow("tab between spaces leaves spaces") << "a \t b" << "a  b";
    QTest::newRow("reserved names and dots pass") << "CON..." << "CON...";
    // Replacing a forbidden character must not disturb the pair of units before it.
    QTest::newRow("surrogate pair kept") << kNonBmpIdeograph + "/" << kNonBmpIdeograph + "_";
}

void TestNaming::cleanFilename()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(clean_filename(text), expected);
}

void TestNaming::cleanupModes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");

    // One sample for all modes: ideographs inside and outside the basic range, ASCII letters,
    // digits and punctuation, a full-width digit and brackets, an accented letter, a space, a tab
    // and both line-break characters.
    const QString mixed = QString::fromUtf8("图号: Ab-12\n（３）é_\t") + kNonBmpIdeograph + "\r";
    QTest::newRow("0 keeps") << mixed << 0 << mixed;
    // This is the value that settings reading gives for a stored mode outside the known ones, so
    // it has to leave the text alone.
    QTest::newRow("-1 no entry keeps") << mixed << -1 << mixed;
    QTest::newRow("unknown mode keeps") << mixed << 7 << mixed;
    // Letters and digits mean ASCII here: the accented letter and the full-width digit go, and so
    // does the ideograph beyond the BMP.
    QTest::newRow("1 letters digits chinese") << mixed << 1 << QString::fromUtf8("图号Ab12");
    QTest::newRow("2 digits only, no full-width") << mixed << 2 << "12";
    // The ideograph beyond the BMP survives, since removal covers the same range that mode 1
    // keeps.
    QTest::newRow("3 removes ideographs only")
        << mixed << 3 << QString::fromUtf8(": Ab-12\n（３）é_\t") + kNonBmpIdeograph + "\r";
    QTest::newRow("4 removes space LF CR, keeps tab")
        << mixed << 4 << QString::fromUtf8("图号:Ab-12（３）é_\t") + kNonBmpIdeograph;
    QTest::newRow("4 keeps full-width space") << QString::fromUtf8("a\u3000b c") << 4 << QString::fromUtf8("a\u3000bc");
    // U+4E00 and U+9FFF are the first and last characters kept; their outer neighbours are
    // dropped.
    QTest::newRow("range edges for 1") << QString::fromUtf8("\u4dff\u4e00\u9fff\ua000") << 1
                                       << QString::fromUtf8("\u4e00\u9fff");
}

void TestNaming::cleanupModes()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(cleanup_text(text, mode), expected);
}

void TestNaming::chineseSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("single space between two") << QString::fromUtf8("图 号") << QString::fromUtf8("图号");
    QTest::newRow("two spaces stay") << QString::fromUtf8("图  号") << QString::fromUtf8("图  号");
    QTest::newRow("latin space ideograph stays") << QString::fromUtf8("A 号") << QString::fromUtf8("A 号");
    // The middle ideograph is right neighbour of the first space and left neighbour of the second.
    // A replacement that used it up on the first match would leave the second space in place.
    QTest::newRow("three ideographs single spaces") << QString::fromUtf8("中 国 人") << QString::fromUtf8("中国人");
    QTest::newRow("full-width space is not removed") << QString::fromUtf8("图\u3000号") << QString::fromUtf8("图\u3000号");
    QTest::newRow("space at ends stays") << QString::fromUtf8(" 图 ") << QString::fromUtf8(" 图 ");
    QTest::newRow("ideograph beyond the BMP is not in range")
        << kNonBmpIdeograph + QString::fromUtf8(" 号 ") + kNonBmpIdeograph
        << kNonBmpIdeograph + QString::fromUtf8(" 号 ") + kNonBmpIdeograph;
}

void TestNaming::chineseSpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(clean_chinese_spaces(text), expected);
}

void TestNaming::chineseSpacesKeepNewlines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "";
    // Each line loses its trailing whitespace, carriage return included, and is dropped if nothing
    // is left. Leading spaces stay, so "  A1 " becomes "  A1".
    QTest::newRow("blank lines dropped, CRLF trimmed")
        << QString::fromUtf8("图 号\r\n\r\n  \n  A1 \n") << QString::fromUtf8("图号\n  A1");
    QTest::newRow("only whitespace") << " \n\t\n" << "";
}

void TestNaming::chineseSpacesKeepNewlines()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(clean_chinese_spaces_keep_newlines(text), expected);
}

// One line is chosen first and tidied afterwards. A line with a letter and a digit is preferred,
// then one with a digit and a hyphen but no letter, then the first non-blank line. Tidying
// shortens runs of dots and hyphens, strips them at the ends and converts to upper case.
void TestNaming::drawingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("whitespace and line feeds only") << "  \n\t\n " << "";
    QTest::newRow("letter+digit before digit+hyphen") << QString::fromUtf8("图号\nAB12\n12-34") << "AB12";
    // The second line has both a letter and a digit. The preferred test is tried on all lines
    // before the weaker one, so 12-34 loses although it comes first.
    QTest::newRow("first test wins over order") << "12-34\nab-5" << "AB-5";
    // 987 has neither a letter nor a hyphen, and ideographs do not count as letters, so both tests
    // fail.
    QTest::newRow("no test met: first line") << QString::fromUtf8("图号\n987") << QString::fromUtf8("图号");
    QTest::newRow("digit+hyphen without letter") << QString::fromUtf8("名称\n12-34") << "12-34";
    QTest::newRow("digit+hyphen line must lack letters") << QString::fromUtf8("名称\nx-\n3-4") << "3-4";
    QTest::newRow("en dash is no hyphen") << QString::fromUtf8("12\u201334\n5-6") << "5-6";
    // Tidying turns an em dash into a hyphen, as the next row shows, but the choice of line looks
    // at the text before that. Converting earlier would make the first line win here.
    QTest::newRow("em dash is no hyphen for the choice") << QString::fromUtf8("12\u201434\n5-6") << "5-6";
    QTest::newRow("em dash tidied") << QString::fromUtf8("\u2014ab-12..") << "AB-12";
    QTest::newRow("dot whitespace dot") << "x. .y" << "X.Y";
    // The first two dots merge into one in a single pass; the third has no partner left, so its
    // space remains.
    QTest::newRow("dot pairs do not overlap") << "a. . .b" << "A. .B";
    // Only the space between the two hyphens goes with the merge; the outer ones stay.
    QTest::newRow("hyphen whitespace hyphen only") << "a - - b" << "A - B";
    QTest::newRow("hyphen tab hyphen") << "1-\t-2" << "1-2";
    QTest::newRow("runs shrink") << "AB--12...3" << "AB-12.3";
    QTest::newRow("marks stripped at ends") << ".-.A1-.-" << "A1";
    QTest::newRow("lines trimmed") << "   \n  ab12  \n" << "AB12";
    // Full-width digits count for the choice of line but are not converted in the result.
    QTest::newRow("full-width digits count") << QString::fromUtf8("名称\n１２-３４") << QString::fromUtf8("１２-３４");
    QTest::newRow("digit beyond the BMP counts")
        << QString::fromUtf8("名称\nX") + QString::fromUcs4(U"\U0001D7CF")
        << QString::fromUtf8("X") + QString::fromUcs4(U"\U0001D7CF");
    // The first line has a digit but no ASCII letter and no hyphen, so it meets neither test and
    // the second line is taken.
    QTest::newRow("full-width letters are no letters")
        << QString::fromUtf8("ＡＢ1\nc2") << "C2";
    // Upper-casing may lengthen the text: the sharp s becomes SS, which a character-by-character
    // conversion could not give.
    QTest::newRow("full upper-casing") << QString::fromUtf8("straße-1") << "STRASSE-1";
    QTest::newRow("ligature upper-cased") << QString::fromUtf8("\ufb01x-1") << "FIX-1";
    QTest::newRow("carriage return trimmed") << "ab1\r\ncd" << "AB1";
}

void TestNaming::drawingNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(extract_drawing_number(text), expected);
}

void TestNaming::featureRules_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<FeatureRule>>("rules");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("error");

    using L = QList<FeatureRule>;
    const QString no_match = QString::fromUtf8("有选区未匹配到有效内容");

    // A single rule is applied to every region, however many there are.
    QTest::newRow("one rule, three regions")
        << QStringList{"A1号", "B2号", "C3号"} << L{rule("", "号")} << 0 << QStringList{"A1", "B2", "C3"} << "";
    // With two or more rules, region and rule are paired by position, so a region without a rule
    // of its own is an error.
    QTest::newRow("count error 3 regions 2 rules")
        << QStringList{"a", "b", "c"} << L{rule("a", ""), rule("b", "")} << 0 << QStringList{}
        << QString::fromUtf8("有3个选区但只有2条规则，请添加规则");
    // The other way round is allowed: the third rule has no region and is ignored.
    QTest::newRow("three rules, two regions")
        << QStringList{"X:1", "Y:2"} << L{rule("X:", ""), rule("Y:", ""), rule("Z:", "")} << 0
        << QStringList{"1", "2"} << "";
    // The prefix covers 中国12 and the suffix covers 人民, which leaves XYZ3 between them.
    QTest::newRow("wildcards cover one character each")
        << QStringList{"编号中国12XYZ3人民"} << L{rule("中国**", "*民")} << 0 << QStringList{"XYZ3"} << "";
    // Searching from the left finds "aa" at index 1 and then has only one "a" left. The cut is
    // therefore "x"; an overlapping search would find index 2 and give "xa".
    QTest::newRow("suffix occurrences do not overlap")
        << QStringList{"xaaa"} << L{rule("", "aa")} << 0 << QStringList{"x"} << "";
    // The prefix ends at index 2 but the suffix starts at index 1, so there is no text between
    // them to cut out.
    QTest::newRow("prefix end after suffix start gives nothing")
        << QStringList{"ABA"} << L{rule("AB", "BA")} << 0 << QStringList{} << no_match;
    // The cut is as wide as possible: from the end of the first "[" to the start of the last "]".
    QTest::newRow("first prefix, last suffix")
        << QStringList{"[a][b]c"} << L{rule("[", "]")} << 0 << QStringList{"a][b"} << "";
    // The search ends with the first line that matches, so the 6 of the third line is not
    // collected.
    QTest::newRow("line without prefix skipped")
        << QStringList{"xx号\nNO.5号\nNO.6号"} << L{rule("NO.", "号")} << 0 << QStringList{"5"} << "";
    QTest::newRow("carriage returns split lines")
        << QStringList{"foo\rNO.7号\r\n"} << L{rule("NO.", "号")} << 0 << QStringList{"7"} << "";
    QTest::newRow("include keeps affixes")
        << QStringList{"NO.123号"} << L{rule("NO.", "号", true)} << 0 << QStringList{"NO.123号"} << "";
    // With include set, a region without a match still yields the prefix and suffix themselves, so
    // the no-match error does not arise here.
    QTest::newRow("include on empty region")
        << QStringList{"  "} << L{rule("NO.", "号", true)} << 0 << QStringList{"NO.号"} << "";
    QTest::newRow("include on unmatched region")
        << QStringList{"abc"} << L{rule("NO.", "", true)} << 0 << QStringList{"NO."} << "";
    QTest::newRow("include off, nothing matches")
        << QStringList{"abc", ""} << L{rule("NO.", "号")} << 0 << QStringList{} << no_match;
    // A region without a match is dropped, so positions in the result no longer correspond to
    // regions. The error is raised only when nothing at all was cut out.
    QTest::newRow("unmatched regions leave no gap")
        << QStringList{"NO.1号", "zzz", "NO.3号"} << L{rule("NO.", "号")} << 0 << QStringList{"1", "3"} << "";
    // Read as a regular expression, "A.B" would already match "AxB" and give "1 A.B2 (1)3".
    QTest::newRow("brackets and dots are literal")
        << QStringList{"AxB1 A.B2 (1)3"} << L{rule("A.B", "")} << 0 << QStringList{"2 (1)3"} << "";
    QTest::newRow("middle keeps its leading space")
        << QStringList{"图号: A-01"} << L{rule("图号:", "")} << 0 << QStringList{" A-01"} << "";
    // Spaces around the rule texts are ignored, but the space before 版 belongs to the region text
    // and stays in the cut.
    QTest::newRow("rule texts trimmed")
        << QStringList{"图号:A-01 版"} << L{rule(" 图号: ", "  版 ")} << 0 << QStringList{"A-01 "} << "";
    QTest::newRow("letter case counts")
        << QStringList{"no.1", "NO.2"} << L{rule("NO.", "")} << 0 << QStringList{"2"} << "";
    QTest::newRow("wildcard covers a character beyond the BMP")
        << QStringList{kNonBmpIdeograph + "AB"} << L{rule("*", "")} << 0 << QStringList{"AB"} << "";
    // The text splits into AB and the ideograph with C, two characters each. The last of these
    // matches is the suffix, which leaves AB.
    QTest::newRow("wildcard counts code points in the suffix")
        << QStringList{"AB" + kNonBmpIdeograph + "C"} << L{rule("", "**")} << 0 << QStringList{"AB"} << "";
    // A rule that is blank after trimming is not active. The texts are then cleaned by the mode
    // instead, and the empty one keeps its place in the list.
    QTest::newRow("no active rule: texts cleaned, kept in place")
        << QStringList{"a1 b2", "", "图3"} << L{rule(" ", "")} << 2 << QStringList{"12", "", "3"} << "";
    QTest::newRow("empty region list")
        << QStringList{} << L{rule("NO.", "")} << 0 << QStringList{} << no_match;
    // Mode 2 would leave nothing of "a b". Cleaning a cut is left to the caller, as the preview
    // and composing rows with "NO.ab" show.
    QTest::newRow("cut parts are not cleaned")
        << QStringList{"NO.a b"} << L{rule("NO.", "")} << 2 << QStringList{"a b"} << "";
}

void TestNaming::featureRules()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<FeatureRule>, rules);
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);

    try {
        const QStringList parts = apply_feature_rules(texts, rules, mode);
        // Reached only if nothing was thrown, so a row that expects an error fails here instead of
        // comparing lists.
        QVERIFY2(error.isEmpty(), qPrintable("expected failure: " + error));
        QCOMPARE(parts, expected);
    } catch (const NamingError& e) {
        // This also covers rows that expect success: their error column is empty, so an unexpected
        // exception fails the comparison and shows its message.
        QCOMPARE(e.message(), error);
    }
}

void TestNaming::emptyRuleCheck_data()
{
    QTest::addColumn<QList<FeatureRule>>("rules");
    QTest::addColumn<bool>("empty");

    using L = QList<FeatureRule>;
    // A lone blank row means that no rule was entered and is accepted. From two rows on, a row
    // with neither prefix nor suffix is reported, wherever it stands.
    QTest::newRow("single empty row is fine") << L{rule("", "")} << false;
    QTest::newRow("empty first row of two") << L{rule(" ", "  "), rule("A", "")} << true;
    QTest::newRow("empty last row of three") << L{rule("A", ""), rule("", "B"), rule("", "")} << true;
    QTest::newRow("all filled") << L{rule("A", ""), rule("", "B")} << false;
}

void TestNaming::emptyRuleCheck()
{
    QFETCH(QList<FeatureRule>, rules);
    QFETCH(bool, empty);
    QCOMPARE(has_empty_rule(rules), empty);
}

void TestNaming::preview_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<NamingOptions>("options");
    QTest::addColumn<QString>("expected");

    using L = QList<FeatureRule>;
    const QString no_text = QString::fromUtf8("(未提取到文字)");
    const QString no_match = QString::fromUtf8("(未匹配到特征行)");

    // Empty parts are left out: nothing read gives no name, one empty region no bare separator.
    QTest::newRow("plain, two empty regions") << QStringList{"", ""} << plain() << no_text;
    QTest::newRow("plain, first region empty") << QStringList{"", "卫生间大样图"} << plain() << "卫生间大样图";
    QTest::newRow("plain, middle region blank") << QStringList{"A", " ", "B"} << plain() << "A_B";
    QTest::newRow("plain, single empty region") << QStringList{""} << plain() << no_text;
    QTest::newRow("plain, no region") << QStringList{} << plain() << no_text;
    QTest::newRow("plain, empty separator means _") << QStringList{"a", "b"} << plain(0, "") << "a_b";
    QTest::newRow("plain, space separator") << QStringList{"a", "b"} << plain(0, " ") << "a b";
    // Cleanup runs again after joining: "a1" and "b2" become "1" and "2", join to "1-2", and the
    // second pass removes the hyphen.
    QTest::newRow("plain, digits mode drops separator") << QStringList{"a1", "b2"} << plain(2, "-") << "12";
    // Cleaning leaves " A" and "B ", and these spaces are trimmed in the preview. The composed
    // name for the same input keeps them.
    QTest::newRow("plain, each text cleaned before joining")
        << QStringList{"图 A", "B 图"} << plain(3) << "A_B";
    QTest::newRow("plain, forbidden characters") << QStringList{"a/b", "c?"} << plain() << "a_b_c_";
    QTest::newRow("drawing numbers") << QStringList{"图号\nAB-1", "x. .y"} << drawing() << "AB-1_X.Y";
    QTest::newRow("drawing numbers, all empty") << QStringList{" \n "} << drawing() << no_text;
    // Each region starts on a new line. The blank line inside the first region is dropped, but the
    // blank region itself leaves an empty line between its neighbours.
    QTest::newRow("per line, empty middle region")
        << QStringList{"A 1\n\n图 号 ", "  ", "B"} << per_line() << QString::fromUtf8("A 1\n图号\n\nB");
    // Mode 4 also removes line feeds and is applied to the joined text, so the line layout
    // disappears.
    QTest::newRow("per line, remove spaces joins lines")
        << QStringList{"第一 行\n第二行", "x y"} << per_line(4) << QString::fromUtf8("第一行第二行xy");
    // The placeholder is put in before cleanup, and mode 2 finds no digits in it, so the preview
    // ends up empty.
    QTest::newRow("per line, placeholder is cleaned too") << QStringList{"", " "} << per_line(2) << "";
    QTest::newRow("per line, placeholder") << QStringList{""} << per_line() << no_text;
    // Extraction would have given "AB-1"; the lower case and the second line show that it did not
    // run.
    QTest::newRow("per line wins over drawing numbers")
        << QStringList{"ab-1\nx"} << [] { NamingOptions o = per_line(); o.postprocess = true; return o; }()
        << "ab-1\nx";
    QTest::newRow("rules, empty-rule error")
        << QStringList{"a"} << featured(L{rule("", ""), rule("A", "")})
        << QString::fromUtf8("(错误: 新增规则为空，如不填写请删除)");
    // The preview wraps the message of the thrown error in brackets and adds a hint line that the
    // error itself does not carry.
    QTest::newRow("rules, count error")
        << QStringList{"a", "b", "c"} << featured(L{rule("a", ""), rule("b", "")})
        << QString::fromUtf8("(错误: 有3个选区但只有2条规则，请添加规则)\n提示: 仅当规则数量大于1时，选区数不能超过规则数");
    QTest::newRow("rules, one rule any number of regions")
        << QStringList{"NO.1", "NO.2", "NO.3"} << featured(L{rule("NO.", "")}) << "1_2_3";
    QTest::newRow("rules, no region") << QStringList{} << featured(L{rule("NO.", "")}) << no_match;
    QTest::newRow("rules, nothing matched") << QStringList{"abc"} << featured(L{rule("NO.", "")}) << no_match;
    // The rule does match and cuts out "ab", but mode 2 removes it. The preview then shows the
    // same text as for no match.
    QTest::newRow("rules, cut cleaned to nothing")
        << QStringList{"NO.ab"} << featured(L{rule("NO.", "")}, 2) << no_match;
    // Without an active rule the preview falls back to the line view, although per_line is off.
    // The empty last region leaves no trailing line break.
    QTest::newRow("rules, single empty row shows per line")
        << QStringList{"图 号\nA", ""} << featured(L{rule(" ", "")}) << QString::fromUtf8("图号\nA");
    QTest::newRow("rules, leading space of a cut trimmed")
        << QStringList{"图号: A-01"} << featured(L{rule("图号:", "")}) << "A-01";
    QTest::newRow("rules, custom separator")
        << QStringList{"X:1", "Y:2"} << featured(L{rule("X:", ""), rule("Y:", "")}, 0, "-") << "1-2";
}

void TestNaming::preview()
{
    QFETCH(QStringList, texts);
    QFETCH(NamingOptions, options);
    QFETCH(QString, expected);
    QCOMPARE(preview_text(texts, options), expected);
}

void TestNaming::composeName_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<NamingOptions>("options");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");

    using L = QList<FeatureRule>;
    // Where the preview shows a placeholder, composing throws, so a placeholder cannot end up as a
    // file name.
    QTest::newRow("plain, two empty regions")
        << QStringList{"", ""} << plain() << "" << QString::fromUtf8("未提取到有效内容");
    QTest::newRow("plain, last region empty") << QStringList{"GS-01", ""} << plain() << "GS-01" << "";
    QTest::newRow("plain, single empty region")
        << QStringList{""} << plain() << "" << QString::fromUtf8("未提取到有效内容");
    // The texts are joined to "图 A_B 图" first and cleaned as a whole. The spaces at the ends
    // appear only when mode 3 takes the ideographs away, and they are not trimmed after that.
    QTest::newRow("plain, texts not cleaned before joining: spaces kept")
        << QStringList{"图 A", "B 图"} << plain(3) << " A_B " << "";
    QTest::newRow("plain, line breaks removed") << QStringList{"AB\nCD"} << plain() << "ABCD" << "";
    QTest::newRow("drawing numbers") << QStringList{"图号\nAB-1", "12—3"} << drawing() << "AB-1_12-3" << "";
    // The line view affects only the preview; the name is joined with the separator as usual.
    QTest::newRow("per line ignored") << QStringList{"a", "b"} << per_line() << "a_b" << "";
    // The result stays in lower case, which shows that extraction, with its upper-casing, is
    // skipped when rules apply.
    QTest::newRow("rules take precedence over drawing numbers")
        << QStringList{"NO.ab-1"} << [] { NamingOptions o = featured({rule("NO.", "")}); o.postprocess = true; return o; }()
        << "ab-1" << "";
    QTest::newRow("rules on but none filled: cleaned texts")
        << QStringList{"a 1", "b 2"} << featured(L{rule("", "")}, 4) << "a1_b2" << "";
    QTest::newRow("rules, count error")
        << QStringList{"a", "b", "c"} << featured(L{rule("a", ""), rule("b", "")}) << ""
        << QString::fromUtf8("有3个选区但只有2条规则，请添加规则");
    QTest::newRow("rules, nothing matched")
        << QStringList{"abc"} << featured(L{rule("NO.", "")}) << ""
        << QString::fromUtf8("有选区未匹配到有效内容");
    // Composing tells this case apart from a rule without a match: the error says that no content
    // was left.
    QTest::newRow("rules, cut cleaned to nothing")
        << QStringList{"NO.ab"} << featured(L{rule("NO.", "")}, 2) << ""
        << QString::fromUtf8("未提取到有效内容");
    QTest::newRow("rules, wildcards") << QStringList{"编号中国12XYZ3人民"} << featured(L{rule("中国**", "*民")})
                                      << "XYZ3" << "";
}

void TestNaming::composeName()
{
    QFETCH(QStringList, texts);
    QFETCH(NamingOptions, options);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    try {
        const QString name = compose_name(texts, options);
        QVERIFY2(error.isEmpty(), qPrintable("expected failure: " + error));
        QCOMPARE(name, expected);
    } catch (const NamingError& e) {
        // A row that expects a name has an empty error column, so an exception there fails here.
        QCOMPARE(e.message(), error);
    }
}

void TestNaming::finalFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");

    QTest::newRow("appended") << "A-1" << ".pdf" << "A-1.pdf";
    QTest::newRow("already there") << "X.pdf" << ".pdf" << "X.pdf";
    // The extension is compared without regard to case, and the name keeps its own spelling.
    QTest::newRow("already there, other case") << "X.PDF" << ".pdf" << "X.PDF";
    QTest::newRow("separator only") << "_" << ".png" << "_.png";
    // The whole extension has to match at the end of the name; ".tif" is not taken for ".tiff", so
    // both appear.
    QTest::newRow("tif is not tiff") << "a.tif" << ".tiff" << "a.tif.tiff";
    QTest::newRow("no extension") << "name" << "" << "name";
}

void TestNaming::finalFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    QCOMPARE(final_file_name(name, ext), expected);
}

void TestNaming::optionsFromSettings_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<NamingOptions>("expected");

    const NamingOptions defaults;
    // Builds an expected value from the defaults with a few changes, so each row names only the
    // fields that its JSON should affect.
    auto with = [&](auto change) {
        NamingOptions o = defaults;
        change(o);
        return o;
    };

    QTest::newRow("empty object") << QByteArray("{}") << defaults;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << defaults;
    QTest::newRow("separator only") << QByteArray(R"({"separator": "-"})")
                                    << with([](NamingOptions& o) { o.separator = "-"; });
    // The empty text is stored as it is; it is read as an underscore only when names are joined.
    QTest::newRow("empty separator kept") << QByteArray(R"({"separator": ""})")
                                          << with([](NamingOptions& o) { o.separator = ""; });
    // Each value has the wrong JSON type and is ignored on its own. The number 0 does not count as
    // false, nor the text "2" as a mode.
    QTest::newRow("wrong types give defaults")
        << QByteArray(R"({"separator": 5, "cleanup_mode": "2", "postprocess_enabled": 0, "show_per_line": "yes",)"
                      R"( "feature_rules": {"prefix": "A"}})")
        << defaults;
    QTest::newRow("cleanup 2") << QByteArray(R"({"cleanup_mode": 2})")
                               << with([](NamingOptions& o) { o.cleanup_mode = 2; });
    // Stored numbers are not the modes of cleanup_text one to one: a stored 3 and a stored 4 both
    // select mode 4.
    QTest::newRow("cleanup 3 selects remove spaces") << QByteArray(R"({"cleanup_mode": 3})")
                                                     << with([](NamingOptions& o) { o.cleanup_mode = 4; });
    QTest::newRow("cleanup 4 selects remove spaces") << QByteArray(R"({"cleanup_mode": 4})")
                                                     << with([](NamingOptions& o) { o.cleanup_mode = 4; });
    QTest::newRow("cleanup 5 selects nothing") << QByteArray(R"({"cleanup_mode": 5})")
                                               << with([](NamingOptions& o) { o.cleanup_mode = -1; });
    // The value is the largest unsigned 64-bit number and does not fit an int, so it must be
    // handled as out of range like the 5 above.
    QTest::newRow("cleanup huge selects nothing") << QByteArray(R"({"cleanup_mode": 18446744073709551615})")
                                                  << with([](NamingOptions& o) { o.cleanup_mode = -1; });
    QTest::newRow("cleanup negative selects nothing") << QByteArray(R"({"cleanup_mode": -3})")
                                                      << with([](NamingOptions& o) { o.cleanup_mode = -1; });
    QTest::newRow("cleanup float is a wrong type") << QByteArray(R"({"cleanup_mode": 2.0})") << defaults;
    // The two display options exclude each other. When both are stored as on, per_line is turned
    // off, which gives the defaults again.
    QTest::newRow("both display options: drawing numbers win")
        << QByteArray(R"({"postprocess_enabled": true, "show_per_line": true})") << defaults;
    QTest::newRow("per line alone")
        << QByteArray(R"({"postprocess_enabled": false, "show_per_line": true})")
        << with([](NamingOptions& o) { o.postprocess = false; o.per_line = true; });
    // Rules exclude both display options. Each record becomes a rule, also the one marked as not
    // enabled, and the space in " NO." is kept because trimming happens when the rules are
    // applied.
    QTest::newRow("switch on turns both others off")
        << QByteArray(R"({"postprocess_enabled": true, "show_per_line": true,)"
                      R"( "feature_rules": [{"prefix": " NO.", "suffix": "号", "include": true, "enabled": true},)"
                      R"( {"prefix": "X", "suffix": "", "include": false, "enabled": false}]})")
        << with([](NamingOptions& o) {
               o.postprocess = false;
               o.feature_on = true;
               o.rules = {rule(" NO.", "号", true), rule("X", "")};
           });
    // The second record is marked as enabled but the first is not, so the rules are loaded while
    // the switch stays off.
    QTest::newRow("enabled read from the first record only")
        << QByteArray(R"({"feature_rules": [{"prefix": "A"}, {"prefix": "B", "enabled": true}]})")
        << with([](NamingOptions& o) { o.rules = {rule("A", ""), rule("B", "")}; });
    // With a wildcard or without any text there is no literal affix to include, so the flag is
    // cleared. The suffix 3 reads as empty text, and the record 7, which is no object, still takes
    // its place as an empty rule.
    QTest::newRow("include dropped with a wildcard or without text")
        << QByteArray(R"({"feature_rules": [{"prefix": "中国*", "include": true}, {"include": true},)"
                      R"( {"prefix": "A", "suffix": 3, "include": "x"}, 7]})")
        << with([](NamingOptions& o) { o.rules = {rule("中国*", ""), rule("", ""), rule("A", ""), rule("", "")}; });
    QTest::newRow("empty rule list reads as one empty record")
        << QByteArray(R"({"feature_rules": []})") << defaults;
}

void TestNaming::optionsFromSettings()
{
    QFETCH(QByteArray, json);
    QFETCH(NamingOptions, expected);
    // The rows hold valid JSON throughout, since parse throws on a syntax error before the options
    // are read.
    const NamingOptions got = naming_options_from_settings(nlohmann::ordered_json::parse(json.toStdString()));
    QVERIFY2(got == expected, qPrintable(describe(got) + " != " + describe(expected)));
}

QTEST_GUILESS_MAIN(TestNaming)
#include "test_naming.moc"
