/*
 * Data-driven Qt tests pin down the order natural_compare gives to file names and check that
 * natural_less, windows_sort_key and sort_paths_naturally agree with it. The compare and
 * sort_paths tests run once for each row of the table filled by the _data function of the same
 * stem. The last test has no table: it tries pairs and triples from one list of names to show that
 * the order is fit for a sort.
 */
#include "pdftools/natural_sort.h"

#include <QTest>

#include "support/fixtures.h"

class TestNaturalSort : public QObject {
    Q_OBJECT
private slots:
    void compare_data();
    void compare();
    void sort_paths_data();
    void sort_paths();
    void strict_weak_ordering();
};

// Brings a result down to -1, 0 or 1, so the tests depend on its sign and not its size: 7 gives 1
// - 0 = 1, -3 gives 0 - 1 = -1.
static int sign(int v)
{
    return (v > 0) - (v < 0);
}

void TestNaturalSort::compare_data()
{
    // Column names and types must match the QFETCH lines in compare(); QTest checks them at run
    // time, not when compiling.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");  // sign of compare(a, b)

    QTest::newRow("letters without case") << "a.pdf" << "B2.pdf" << -1;
    QTest::newRow("digit run by value") << "B2.pdf" << "b10.pdf" << -1;
    QTest::newRow("A_9 before A_10") << "A_9.pdf" << "A_10.pdf" << -1;
    QTest::newRow("2 before 10") << "2.pdf" << "10.pdf" << -1;
    // Both runs are larger than an unsigned 64-bit integer can hold (about 1.8e19), so converting
    // them to machine integers could not order them.
    QTest::newRow("beyond 64 bits") << "x99999999999999999999.pdf" << "x100000000000000000000.pdf" << -1;
    // Equal lengths, so the length cannot decide; the last digit does.
    QTest::newRow("long equal-length runs") << "x123456789012345678901" << "x123456789012345678902" << -1;
    QTest::newRow("case only is equal") << "Plan.PDF" << "plan.pdf" << 0;
    QTest::newRow("identical") << "图纸10.pdf" << "图纸10.pdf" << 0;
    QTest::newRow("more leading zeros first") << "a01.pdf" << "a1.pdf" << -1;
    QTest::newRow("001 before 01") << "a001" << "a01" << -1;
    QTest::newRow("zeros only tie-break") << "a1b2" << "a01b1" << 1;
    // Both runs are worth 0, so the longer one goes first.
    QTest::newRow("zero run vs zero") << "a00" << "a0" << -1;
    QTest::newRow("prefix first") << "plan" << "plan1" << -1;
    QTest::newRow("empty first") << "" << "a" << -1;
    QTest::newRow("symbol before digit") << "_a" << "1" << -1;
    QTest::newRow("digit before letter") << "1" << "a" << -1;
    QTest::newRow("dot before underscore") << "A.pdf" << "A_01.pdf" << -1;
    QTest::newRow("space before letter") << "a b" << "ab" << -1;
    QTest::newRow("fullwidth digits by value") << QString::fromUtf8("a\uFF12") << "a10" << -1;
    QTest::newRow("mixed scripts equal value") << QString::fromUtf8("a\u0661\u0662") << "a12" << 0;
    QTest::newRow("chinese then number") << "图2.pdf" << "图10.pdf" << -1;
    // This digit takes two UTF-16 units in a QString, so it is recognised only if the surrogate
    // pair is read as one character.
    QTest::newRow("supplementary digit") << QString::fromUtf8("x\U0001D7D7") << "x10" << -1;  // bold 9
}

void TestNaturalSort::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
#ifdef Q_OS_WIN
    // Wine's StrCmpLogicalW is its own approximation of Windows' (no leading-zero tie-break,
    // symbols after digits, other scripts' digits not read as numbers).
    static const QStringList wine_differs{"more leading zeros first", "001 before 01", "zero run vs zero",
        "symbol before digit", "fullwidth digits by value", "mixed scripts equal value", "supplementary digit"};
    // The tag is the row's name, so the entries of wine_differs must be spelt exactly like the
    // newRow names.
    if (fixtures::under_wine() && wine_differs.contains(QString::fromUtf8(QTest::currentDataTag())))
        QSKIP("Wine's StrCmpLogicalW orders this pair unlike Windows");
#endif
    QCOMPARE(sign(natural_compare(a, b)), expected);
    // Swapping the arguments must flip the sign; a tie stays 0.
    QCOMPARE(sign(natural_compare(b, a)), -expected);
    QCOMPARE(natural_less(a, b), expected < 0);
    QCOMPARE(windows_sort_key(a) < windows_sort_key(b), expected < 0);
}

void TestNaturalSort::sort_paths_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("explorer order")
        << QStringList{"/d/b10.pdf", "/d/B2.pdf", "/d/a.pdf"}
        << QStringList{"/d/a.pdf", "/d/B2.pdf", "/d/b10.pdf"};
    QTest::newRow("folder ignored")
        << QStringList{"/z/2.pdf", "/a/10.pdf", "/m/1.pdf"}
        << QStringList{"/m/1.pdf", "/z/2.pdf", "/a/10.pdf"};
    // Equal names compare as ties, so only a stable sort keeps /y before /w and /x before /z.
    QTest::newRow("same name from two folders stays adjacent, previous order")
        << QStringList{"/x/b.pdf", "/y/a.pdf", "/z/b.pdf", "/w/a.pdf"}
        << QStringList{"/y/a.pdf", "/w/a.pdf", "/x/b.pdf", "/z/b.pdf"};
    QTest::newRow("case-only difference keeps order")
        << QStringList{"/d/b.pdf", "/d/A.pdf", "/e/a.pdf"}
        << QStringList{"/d/A.pdf", "/e/a.pdf", "/d/b.pdf"};
    QTest::newRow("case-only difference keeps order, reversed")
        << QStringList{"/e/a.pdf", "/d/A.pdf"}
        << QStringList{"/e/a.pdf", "/d/A.pdf"};
    QTest::newRow("numbered series")
        << QStringList{"/d/A_10.pdf", "/d/A.pdf", "/d/A_9.pdf", "/d/A_01.pdf"}
        << QStringList{"/d/A.pdf", "/d/A_01.pdf", "/d/A_9.pdf", "/d/A_10.pdf"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestNaturalSort::sort_paths()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    // Sorts in place: input holds the result afterwards.
    sort_paths_naturally(input);
    QCOMPARE(input, expected);
}

// A sort is only well defined on a strict weak ordering: irreflexive, antisymmetric,
// transitive, and with transitive equivalence.
void TestNaturalSort::strict_weak_ordering()
{
    const QStringList names{
        "", "a", "A", "a1", "a01", "a001", "A1", "a1b", "a10", "a2", "a_2", "a-2", "a 2", "b", "B",
        "1", "01", "0", "00", "10", "_", "-", QString::fromUtf8("\uFF12"), QString::fromUtf8("\u0661"),
        "图1", "图01", "图10", "x9y", "x09y1", "x9y01", "x09y01", "ß", "SS", "é", "E", "a.pdf", "a1.pdf",
        QString::fromUtf8("\U0001D7D9"), "1a", "1A", "a1a", "a1A", "a01a",
    };
    auto less = [](const QString& x, const QString& y) { return natural_less(x, y); };
    // A tie: neither name comes before the other.
    auto equiv = [&](const QString& x, const QString& y) { return !less(x, y) && !less(y, x); };
    for (const QString& a : names) {
        QVERIFY2(!less(a, a), qPrintable(a));
        for (const QString& b : names) {
            if (less(a, b))
                QVERIFY2(!less(b, a), qPrintable(a + " | " + b));
            // With a equal to b this also forces 0, the only sign that is its own opposite.
            QCOMPARE(sign(natural_compare(a, b)), -sign(natural_compare(b, a)));
            for (const QString& c : names) {
                if (less(a, b) && less(b, c))
                    QVERIFY2(less(a, c), qPrintable(a + " | " + b + " | " + c));
                // If ties did not carry over, the result of a sort could depend on the order of
                // its input.
                if (equiv(a, b) && equiv(b, c))
                    QVERIFY2(equiv(a, c), qPrintable(a + " | " + b + " | " + c));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestNaturalSort)
#include "test_natural_sort.moc"
