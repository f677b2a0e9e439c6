// A region's pattern, look-alike repair, the flags of a reading and a run's step with them.
#include "naming/region_check.h"
#include "rename/rename_core.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Registers the enum with QVariant, which carries the table values from patterns_data() to the
// QFETCH calls in patterns().
Q_DECLARE_METATYPE(PatternOutcome)

using rename_core::FailureKind;

namespace {

// The dash after the letters is optional, so "PS9-35" matches as a whole. The pattern has no
// anchors and can therefore match in the middle of a longer text, which several rows below rely
// on.
const QString kLatinNumber = QStringLiteral(R"([A-Z]+-?\d+(?:-\d+)*)");
// Here the dash is required: "建施-45" matches and "建施45" does not.
const QString kHanNumber = QStringLiteral(R"(\p{Han}{1,4}-\d+(?:-\d+)*)");

// With postprocess off, the file names expected below are the given texts themselves, joined by
// the separator.
NamingOptions plain()
{
    NamingOptions o;
    o.postprocess = false;
    return o;
}

// Builds the step of a file whose reading succeeded: no failure kind and an empty message. A
// failed reading is spelled out as a FileStep in the test that needs one.
rename_core::FileStep step(const QString& path, const QStringList& texts, const QStringList& flags = {})
{
    return {path, texts, flags, FailureKind::None, {}};
}

// A failed QVERIFY in here leaves this helper and not the calling test, which then goes on without
// the file.
void write_file(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

}  // namespace

class TestRegionCheck : public QObject {
    Q_OBJECT
private slots:
    void patterns_data();
    void patterns();
    void repair_search_is_bounded();
    void pattern_problems_data();
    void pattern_problems();
    void presets_are_usable();
    void flags_data();
    void flags();
    void run_step_holds_or_renames();
    void dry_run_holds_a_name_taken_earlier_in_the_run();
};

void TestRegionCheck::patterns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<PatternOutcome>("outcome");

    using P = PatternOutcome;
    // An empty pattern means no check at all: the whole text comes back, label included, with an
    // outcome of its own instead of Ok.
    QTest::newRow("no pattern") << "图号: GS-01" << "" << "图号: GS-01" << P::None;
    QTest::newRow("first match is the text") << "图号: GS-01 比例 1:100" << R"([A-Z]{2}-\d+)" << "GS-01" << P::Ok;
    QTest::newRow("match on the second line") << "总平面图\nZS-02" << kLatinNumber << "ZS-02" << P::Ok;
    // Look-alikes exchanged only where the pattern needs the other kind.
    QTest::newRow("O read for 0") << "图号: GS-O1" << R"([A-Z]{2}-\d+)" << "GS-01" << P::Repaired;
    // The same character is judged by its place: the pattern wants a letter in second position, so
    // 5 becomes S, while the digits 01 already fit and stay.
    QTest::newRow("5 read for S") << "G5-01" << R"([A-Z]{2}-\d+)" << "GS-01" << P::Repaired;
    QTest::newRow("0 read for O") << "0RD-7" << R"([A-Z]{3}-\d)" << "ORD-7" << P::Repaired;
    QTest::newRow("l and I read for 1") << "l2I" << R"(^\d+$)" << "121" << P::Repaired;
    // Three exchanges in one text: B to 8, Z to 2 and G to 6, with the 6 already there kept,
    // giving 8-266.
    QTest::newRow("B, Z and G read for digits") << "B-Z6G" << R"(\d-\d{3})" << "8-266" << P::Repaired;
    QTest::newRow("capitals read small") << "ps9-35" << kLatinNumber << "PS9-35" << P::Repaired;
    // 一 is a Han character itself, so \p{Han}{1,4} could take it as part of the prefix. The match
    // still needs a dash before the digits, which decides the exchange.
    QTest::newRow("一 read for a dash") << "建施一45" << kHanNumber << "建施-45" << P::Repaired;
    QTest::newRow("full-width forms") << "ＧＳ－０１" << R"([A-Z]{2}-\d+)" << "GS-01" << P::Repaired;
    // The exchange works in both directions. Full-width brackets are plain characters in a pattern
    // and do not form a group.
    QTest::newRow("full-width wanted") << "(续)" << "（续）" << "（续）" << P::Repaired;
    // A match cut short by a look-alike, and a short repair before the real code.
    QTest::newRow("match cut short") << "GS-1O3" << kLatinNumber << "GS-103" << P::Repaired;
    // Nothing matches as read, since the text has no digit. Turning NO into N0 would already fit,
    // and comes first, but it has two characters against the five of GS-01.
    QTest::newRow("the longest repair wins") << "NO. GS-OI REV" << kLatinNumber << "GS-01" << P::Repaired;
    // As read, the pattern already finds "O1" inside the code. Stopping at that match would give a
    // wrong short name, so a longer repaired match has to win over a shorter one that needs no
    // repair.
    QTest::newRow("a short match hides the code") << "NO. GS-O1 REV" << kLatinNumber << "GS-01" << P::Repaired;
    // What cannot be repaired stays as read and fails.
    QTest::newRow("a letter the pattern does not allow") << "GX-12" << R"(G[SP]-\d+)" << "GX-12" << P::Failed;
    QTest::newRow("a letter among digits") << "12A4" << R"(^\d+$)" << "12A4" << P::Failed;
    // Repair exchanges characters one for one and inserts none, so a pattern that needs a missing
    // dash cannot be satisfied.
    QTest::newRow("a lost dash is not put back") << "建施45" << kHanNumber << "建施45" << P::Failed;
    QTest::newRow("nothing read") << "" << kLatinNumber << "" << P::Failed;
    // A pattern that does not compile counts as Failed and not as None, so the mistake shows up in
    // the outcome while the text stays as read.
    QTest::newRow("invalid pattern") << "GS-01" << "([" << "GS-01" << P::Failed;
    // Text that matches as read is left alone, also where a look-alike would match too.
    QTest::newRow("matching text untouched") << "SO-10" << R"([A-Z0-9]+-\d+)" << "SO-10" << P::Ok;
}

// The outcome is compared as well as the text, because an unrepaired failure and an untouched
// match both return what was read.
void TestRegionCheck::patterns()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QFETCH(PatternOutcome, outcome);
    const PatternResult r = apply_pattern(text, pattern);
    QCOMPARE(r.text, expected);
    QCOMPARE(r.outcome, outcome);
}

void TestRegionCheck::repair_search_is_bounded()
{
    // Every O and 0 keeps the match going and only the last character decides: without a
    // bound the search would try 2^300 texts.
    QElapsedTimer clock;
    clock.start();
    // Each O may stay or become 0 and the pattern accepts both, but X is never exchanged for Y, so
    // the search can only end in failure.
    const PatternResult hopeless = apply_pattern(QString(300, u'O') + u'X', R"(^[0O]+Y$)");
    QCOMPARE(hopeless.outcome, PatternOutcome::Failed);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

    // A long text with one way through is still repaired whole.
    const PatternResult long_code = apply_pattern(QString(200, u'O'), R"(^\d{200}$)");
    QCOMPARE(long_code.outcome, PatternOutcome::Repaired);
    // Each of the 200 places has a single fitting choice, so the bound on the search must not cut
    // off long texts as such.
    QCOMPARE(long_code.text, QString(200, u'0'));
}

void TestRegionCheck::pattern_problems_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("problem");  // start of it; empty: usable
    QTest::newRow("drawing number") << kLatinNumber << "";
    QTest::newRow("Chinese prefix") << kHanNumber << "";
    QTest::newRow("unclosed group") << "(GS-\\d+" << "模式无效";
    // \d* is valid but also matches zero characters, so it would succeed on a text without any
    // digit and return nothing.
    QTest::newRow("matches nothing at all") << R"(\d*)" << "模式会匹配空文字";
}

void TestRegionCheck::pattern_problems()
{
    QFETCH(QString, pattern);
    QFETCH(QString, problem);
    const QString got = pattern_problem(pattern);
    // The empty case needs its own branch: startsWith("") is true for any string and would let a
    // real problem pass.
    if (problem.isEmpty())
        QCOMPARE(got, QString());
    else
        QVERIFY2(got.startsWith(problem), qPrintable(got));
}

void TestRegionCheck::presets_are_usable()
{
    const QList<PatternPreset>& presets = pattern_presets();
    QVERIFY(!presets.isEmpty());
    // last() needs a filled list, which the check above ensures. The free pattern is recognised by
    // its empty pattern string, and the loop below skips the usability check for it.
    QVERIFY2(presets.last().pattern.isEmpty(), "the last choice is the free pattern");
    for (const PatternPreset& p : presets) {
        QVERIFY(!p.label.isEmpty());
        if (!p.pattern.isEmpty())
            QVERIFY2(pattern_problem(p.pattern).isEmpty(), qPrintable(p.label));
    }
    // Each preset takes its own example out of a cell's text.
    QCOMPARE(apply_pattern("图号 GS-01", presets[0].pattern).text, QString("GS-01"));
    // The indices fix the order of the first four presets, so moving one in the list means
    // changing these lines too.
    QCOMPARE(apply_pattern("图号：建施-01", presets[1].pattern).text, QString("建施-01"));
    QCOMPARE(apply_pattern("日期 2024.05.01", presets[2].pattern).text, QString("2024.05.01"));
    QCOMPARE(apply_pattern("第 12 张", presets[3].pattern).text, QString("12"));
}

// texts, sources and scores hold one entry per region, in the same order. patterns may be an empty
// list, and checked is what the texts become once the patterns are applied.
void TestRegionCheck::flags_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<TextSource>>("sources");
    QTest::addColumn<QList<double>>("scores");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("checked");

    using S = TextSource;
    QTest::newRow("embedded text") << QStringList{"GS-01", "总平面图"} << QList<S>{S::Text, S::Text}
                                   << QList<double>{1.0, 1.0} << QStringList{} << QStringList{}
                                   << QStringList{"GS-01", "总平面图"};
    QTest::newRow("sure OCR") << QStringList{"GS-01"} << QList<S>{S::Ocr} << QList<double>{0.99} << QStringList{}
                              << QStringList{} << QStringList{"GS-01"};
    // A score of 0.9 is flagged, while 0.99 above and 0.98 further down are not. One doubtful
    // region is enough to flag the file.
    QTest::newRow("doubtful OCR") << QStringList{"GS-01", "总平面图"} << QList<S>{S::Ocr, S::Text}
                                  << QList<double>{0.9, 1.0} << QStringList{} << QStringList{FLAG_LOW_CONFIDENCE}
                                  << QStringList{"GS-01", "总平面图"};
    // A region that read nothing has score 0.0, yet it gets the empty-part flag alone and not the
    // low-confidence one as well.
    QTest::newRow("OCR read nothing beside a text")
        << QStringList{"", "卫生间大样图"} << QList<S>{S::Ocr, S::Text} << QList<double>{0.0, 1.0} << QStringList{}
        << QStringList{FLAG_EMPTY_PART} << QStringList{"", "卫生间大样图"};
    // The lists are compared in order: the failure flag comes first although the repaired region
    // precedes the failed one, so flags do not follow the order of the regions.
    QTest::newRow("pattern repaired and failed")
        << QStringList{"GS-O1", "ABC"} << QList<S>{S::Ocr, S::Ocr} << QList<double>{0.98, 0.99}
        << QStringList{R"([A-Z]{2}-\d+)", R"(^\d+$)"} << QStringList{FLAG_PATTERN_FAILED, FLAG_REPAIRED}
        << QStringList{"GS-01", "ABC"};
    QTest::newRow("pattern cut from a sure text")
        << QStringList{"图号: GS-01"} << QList<S>{S::Text} << QList<double>{1.0} << QStringList{R"([A-Z]{2}-\d+)"}
        << QStringList{} << QStringList{"GS-01"};
    QTest::newRow("everything empty: the file fails instead")
        << QStringList{"", ""} << QList<S>{S::Ocr, S::Ocr} << QList<double>{0.0, 0.0} << QStringList{}
        << QStringList{} << QStringList{"", ""};
}

void TestRegionCheck::flags()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<TextSource>, sources);
    QFETCH(QList<double>, scores);
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, flags);
    QFETCH(QStringList, checked);
    const CheckedRegions r = check_regions(texts, sources, scores, patterns);
    QCOMPARE(r.flags, flags);
    QCOMPARE(r.texts(), checked);
    // Compared before the loop, which indexes r.regions by the positions of texts. Each region
    // keeps the text as read next to the checked one.
    QCOMPARE(r.regions.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        QCOMPARE(r.regions[i].read, texts[i]);
}

// The cases share one folder and build on each other: a.pdf and b.pdf are first held and then
// renamed, which works only because holding left them in place.
void TestRegionCheck::run_step_holds_or_renames()
{
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "GS-02.pdf", "e.pdf"})
        write_file(at(name));
    using rename_core::run_step;

    // Flagged and held: the file keeps its name and the reason lists the flags.
    rename_core::FileOutcome o = run_step(step(at("a.pdf"), {"GS-01"}, {FLAG_LOW_CONFIDENCE}), plain(), true);
    QVERIFY(o.held());
    QCOMPARE(o.reason, QString("需核对: 识别把握低"));
    QVERIFY(QFileInfo::exists(at("a.pdf")));

    // Flagged without holding: renamed, the flags go along.
    o = run_step(step(at("a.pdf"), {"GS-01"}, {FLAG_REPAIRED}), plain(), false);
    QVERIFY(o.ok);
    QCOMPARE(o.result.new_path, at("GS-01.pdf"));
    QCOMPARE(o.flags, QStringList{FLAG_REPAIRED});

    // A name taken: held with "numbered" when holding, else numbered and flagged.
    o = run_step(step(at("b.pdf"), {"GS-02"}, {}), plain(), true);
    QVERIFY(o.held());
    // The step came in without flags, so run_step itself adds this one when it finds GS-02.pdf in
    // the folder.
    QCOMPARE(o.flags, QStringList{FLAG_NUMBERED});
    QVERIFY(QFileInfo::exists(at("b.pdf")));
    o = run_step(step(at("b.pdf"), {"GS-02"}, {}), plain(), false);
    QCOMPARE(o.result.new_path, at("GS-02_1.pdf"));
    QCOMPARE(o.flags, QStringList{FLAG_NUMBERED});

    // Nothing doubtful: renamed with no flag, held or not.
    o = run_step(step(at("c.pdf"), {"GS-03"}, {}), plain(), true);
    QCOMPARE(o.result.new_path, at("GS-03.pdf"));
    QVERIFY(o.flags.isEmpty());

    // A reading that failed fails with its own reason, whatever texts it gave.
    o = run_step(rename_core::FileStep{at("d.pdf"), {"X"}, {}, FailureKind::Encrypted, "PDF文件已加密，需要密码才能打开"},
                 plain(), false);
    // A failure is a third state beside renamed and held. The reason follows from the kind and is
    // shorter than the message passed in.
    QVERIFY(!o.ok && !o.held());
    QCOMPARE(o.reason, QString("PDF文件已加密"));
    QVERIFY(QFileInfo::exists(at("d.pdf")));

    // An empty part leaves no separator behind.
    o = run_step(step(at("e.pdf"), {"", "卫生间大样图"}, {FLAG_EMPTY_PART}), plain(), false);
    QCOMPARE(o.result.new_path, at("卫生间大样图.pdf"));
}

void TestRegionCheck::dry_run_holds_a_name_taken_earlier_in_the_run()
{
    QTemporaryDir dir;
    write_file(dir.filePath("a.pdf"));
    write_file(dir.filePath("b.pdf"));
    rename_core::PlannedFolder plan;
    const rename_core::FileOutcome first =
        rename_core::run_step(step(dir.filePath("a.pdf"), {"GS-01"}), plain(), true, &plan);
    QCOMPARE(first.result.new_path, dir.filePath("GS-01.pdf"));
    const rename_core::FileOutcome second =
        rename_core::run_step(step(dir.filePath("b.pdf"), {"GS-01"}), plain(), true, &plan);
    // GS-01.pdf is not on disk at this point. The clash is known only from the plan, which both
    // calls must share.
    QVERIFY(second.held());
    QCOMPARE(second.flags, QStringList{FLAG_NUMBERED});
    // A dry run moves nothing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"a.pdf", "b.pdf"}));
}

QTEST_GUILESS_MAIN(TestRegionCheck)
#include "test_region_check.moc"
