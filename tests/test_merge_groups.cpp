/*
 * Checks how a file name is split into a base and a trailing number, how paths are sorted by that
 * pair, and how a file list is gathered into merge groups. Qt Test runs each test slot once per
 * row built by its _data partner, and the slot fetches the row's columns by name. The slots climb
 * from stem matching through the sort key and the sort to whole groups, so the first one to fail
 * lies closest to the cause. No state passes between them.
 */
#include "pdftools/merge_groups.h"

#include <QTest>

class TestMergeGroups : public QObject {
    Q_OBJECT
private slots:
    void match_stem_data();
    void match_stem();
    void sort_key_data();
    void sort_key();
    void sort_members_data();
    void sort_members();
    void groups_data();
    void groups();
};

void TestMergeGroups::match_stem_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("number");

    QTest::newRow("underscore") << "A_01" << true << "A" << "1";
    QTest::newRow("hyphen") << "A-1" << true << "A" << "1";
    QTest::newRow("no separator") << "A01" << true << "A" << "1";
    QTest::newRow("last run only") << "A_1_2" << true << "A_1" << "2";
    QTest::newRow("digits only") << "123" << true << "" << "123";
    // The base may be empty: "_7" gives up its underscore and leaves nothing before the number,
    // just as "123" does without a separator.
    QTest::newRow("separator then digits") << "_7" << true << "" << "7";
    // At most one separator is taken off, so the base here is "A_" and this file does not join the
    // series of "A_1".
    QTest::newRow("one separator dropped") << "A__1" << true << "A_" << "1";
    // Leading zeros are dropped, but a run of zeros keeps one digit, or the number would be empty.
    QTest::newRow("zero") << "A_000" << true << "A" << "0";
    QTest::newRow("no digits") << "A" << false << "" << "";
    QTest::newRow("trailing separator") << "A_" << false << "" << "";
    QTest::newRow("digits not at end") << "A1B" << false << "" << "";
    // Digits of other scripts are matched and turned into ASCII: U+0661 and U+0662 become "12".
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("A_\u0661\u0662") << true << "A" << "12";
    // These digits take two UTF-16 units each, so a check of single QChars would find no digit at
    // the end.
    QTest::newRow("supplementary digits") << QString::fromUtf8("B\U0001D7CF\U0001D7CE") << true << "B" << "10";
    // Thirty digits do not fit a 64-bit integer; the number is held as a digit string, here
    // without its three leading zeros.
    QTest::newRow("huge run") << "A_000123456789012345678901234567890" << true << "A"
                              << "123456789012345678901234567890";
}

void TestMergeGroups::match_stem()
{
    QFETCH(QString, stem);
    QFETCH(bool, matches);
    QFETCH(QString, base);
    QFETCH(QString, number);
    const auto key = match_series_stem(stem);
    QCOMPARE(key.has_value(), matches);
    // For a stem that does not match there is no key to read, so has_value is the whole check.
    if (key) {
        QCOMPARE(key->base, base);
        QCOMPARE(key->number.digits, number);
    }
}

void TestMergeGroups::sort_key_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("number");

    QTest::newRow("numbered") << "/d/x/A_02.pdf" << "A" << "2";
    // A stem without a number still gets a key, the whole stem with number "0", which sorts it
    // ahead of A_1.
    QTest::newRow("unnumbered") << "/d/A.pdf" << "A" << "0";
    QTest::newRow("no match keeps stem") << "/d/A_.pdf" << "A_" << "0";
    QTest::newRow("only last extension") << "/d/a.b_3.pdf" << "a.b" << "3";
    QTest::newRow("folder digits ignored") << "/d/7/plan.pdf" << "plan" << "0";
}

void TestMergeGroups::sort_key()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QFETCH(QString, number);
    const MergeSortKey key = get_sort_key(path);
    QCOMPARE(key.base, base);
    QCOMPARE(key.number.digits, number);
}

void TestMergeGroups::sort_members_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("head first, then by number")
        << QStringList{"/d/A_10.pdf", "/d/A.pdf", "/d/A_9.pdf"}
        << QStringList{"/d/A.pdf", "/d/A_9.pdf", "/d/A_10.pdf"};
    QTest::newRow("head whose own key is a shorter base")  // A1 -> (A, 1) sorts before (A1, 2)
        << QStringList{"/d/A1_2.pdf", "/d/A1.pdf"}
        << QStringList{"/d/A1.pdf", "/d/A1_2.pdf"};
    // Both paths have the key (A, 1), so only a stable sort keeps them in input order.
    QTest::newRow("equal numbers keep order")
        << QStringList{"/d/A-1.pdf", "/e/A_1.pdf"}
        << QStringList{"/d/A-1.pdf", "/e/A_1.pdf"};
    // The middle value is 2^64. Cut to 64 bits, the two long numbers would become 1 and 0 and sort
    // before 9.
    QTest::newRow("numbers beyond 64 bits")
        << QStringList{"/d/A_18446744073709551617.pdf", "/d/A_18446744073709551616.pdf", "/d/A_9.pdf"}
        << QStringList{"/d/A_9.pdf", "/d/A_18446744073709551616.pdf", "/d/A_18446744073709551617.pdf"};
}

void TestMergeGroups::sort_members()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    sort_by_merge_key(input);
    QCOMPARE(input, expected);
}

// Groups written as "base: member, member | base: ...".
static QString describe(const QList<MergeGroup>& groups)
{
    // No groups join to an empty string, so an expected "" in the rows below means that no group
    // was formed.
    QStringList parts;
    for (const MergeGroup& g : groups)
        parts << g.base + ": " + g.members.join(", ");
    return parts.join(" | ");
}

void TestMergeGroups::groups_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    QTest::newRow("head and numbered")
        << QStringList{"/d/A.pdf", "/d/A_01.pdf", "/d/A_02.pdf"}
        << "A: /d/A.pdf, /d/A_01.pdf, /d/A_02.pdf";
    QTest::newRow("list order does not matter")
        << QStringList{"/d/A_02.pdf", "/d/A_01.pdf", "/d/A.pdf"}
        << "A: /d/A.pdf, /d/A_01.pdf, /d/A_02.pdf";
    QTest::newRow("no head")
        << QStringList{"/d/A_01.pdf", "/d/A_02.pdf"}
        << "A: /d/A_01.pdf, /d/A_02.pdf";
    QTest::newRow("one numbered file alone is no group")
        << QStringList{"/d/A_01.pdf", "/d/B.pdf"} << "";
    QTest::newRow("A_1 and A-1 keep list order")
        << QStringList{"/d/A_1.pdf", "/d/A-1.pdf"} << "A: /d/A_1.pdf, /d/A-1.pdf";
    QTest::newRow("A-1 and A_1 keep list order")
        << QStringList{"/d/A-1.pdf", "/d/A_1.pdf"} << "A: /d/A-1.pdf, /d/A_1.pdf";
    QTest::newRow("A_9 before A_10")
        << QStringList{"/d/A_10.pdf", "/d/A_9.pdf"} << "A: /d/A_9.pdf, /d/A_10.pdf";
    QTest::newRow("digits only, empty base")
        << QStringList{"/d/2.pdf", "/d/1.pdf"} << ": /d/1.pdf, /d/2.pdf";
    // A1.pdf plays two parts: number 1 in the series of A, and head of the series A1.
    QTest::newRow("file in two groups")
        << QStringList{"/d/A.pdf", "/d/A1.pdf", "/d/A1_2.pdf"}
        << "A: /d/A.pdf, /d/A1.pdf | A1: /d/A1.pdf, /d/A1_2.pdf";
    // A group takes one head only, so /y/A.pdf is left out although a numbered member lies in its
    // folder.
    QTest::newRow("same stem in two folders: first listed is the head")
        << QStringList{"/x/A.pdf", "/y/A.pdf", "/y/A_1.pdf"}
        << "A: /x/A.pdf, /y/A_1.pdf";
    QTest::newRow("members from several folders")
        << QStringList{"/x/A_2.pdf", "/y/A_1.pdf"} << "A: /y/A_1.pdf, /x/A_2.pdf";
    QTest::newRow("A and A_ do not match")
        << QStringList{"/d/A.pdf", "/d/A_.pdf"} << "";
    QTest::newRow("only pdf entries, any case")
        << QStringList{"/d/A.pdf", "/d/A_1.jpg", "/d/A_2.PDF", "/d/A_3.pdf.png"}
        << "A: /d/A.pdf, /d/A_2.PDF";
    QTest::newRow("head stem is exact, case included")
        << QStringList{"/d/a.pdf", "/d/A_1.pdf", "/d/A_2.pdf"}
        << "A: /d/A_1.pdf, /d/A_2.pdf";
    // Both files have the key (A, 0) and A_0 is listed first, so a stable sort by key alone would
    // leave the head second.
    QTest::newRow("head before a number zero")
        << QStringList{"/d/A_0.pdf", "/d/A.pdf"} << "A: /d/A.pdf, /d/A_0.pdf";
    // Plain code-point order would give B, a10, a9. The expected order compares digit runs by
    // value and puts a before B.
    QTest::newRow("groups in natural order of bases")
        << QStringList{"/d/B_1.pdf", "/d/B_2.pdf", "/d/a10_1.pdf", "/d/a10_2.pdf", "/d/a9_1.pdf", "/d/a9_2.pdf"}
        << "a9: /d/a9_1.pdf, /d/a9_2.pdf | a10: /d/a10_1.pdf, /d/a10_2.pdf | B: /d/B_1.pdf, /d/B_2.pdf";
    QTest::newRow("huge numbers ordered by value")
        << QStringList{"/d/A_100000000000000000000.pdf", "/d/A_99999999999999999999.pdf"}
        << "A: /d/A_99999999999999999999.pdf, /d/A_100000000000000000000.pdf";
    QTest::newRow("empty list") << QStringList{} << "";
}

void TestMergeGroups::groups()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QCOMPARE(describe(analyze_merge_groups(files)), expected);
}

QTEST_GUILESS_MAIN(TestMergeGroups)
#include "test_merge_groups.moc"
