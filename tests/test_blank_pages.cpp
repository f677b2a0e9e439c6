/*
 * Table-driven checks of two functions: one turns a list of per-page blank flags into runs of page
 * numbers, the other judges a single page from its text length and its share of white. Qt Test
 * calls each _data slot first to fill a table, then runs the slot of the same name once per row.
 */
#include "pdftools/blank_pages.h"

#include <QTest>

using PageGroups = QList<QList<int>>;

class TestBlankPages : public QObject {
    Q_OBJECT
private slots:
    void grouping_data();
    void grouping();
    void verdict_data();
    void verdict();
};

void TestBlankPages::grouping_data()
{
    QTest::addColumn<QList<bool>>("blank");
    QTest::addColumn<PageGroups>("expected");

    const bool B = true;
    const bool P = false;
    // Page numbers count from 1. Blanks at 3, 4 and 6 end a group and appear in none, so two
    // blanks in a row leave no empty group between {1, 2} and {5}.
    QTest::newRow("1,2,blank,blank,5,blank") << QList<bool>{P, P, B, B, P, B} << PageGroups{{1, 2}, {5}};
    QTest::newRow("1,2,blank,4") << QList<bool>{P, P, B, P} << PageGroups{{1, 2}, {4}};
    QTest::newRow("leading blanks dropped") << QList<bool>{B, B, P, P} << PageGroups{{3, 4}};
    QTest::newRow("trailing blanks dropped") << QList<bool>{P, B, B} << PageGroups{{1}};
    QTest::newRow("alternating") << QList<bool>{P, B, P, B, P} << PageGroups{{1}, {3}, {5}};
    QTest::newRow("no blank page") << QList<bool>{P, P, P} << PageGroups{{1, 2, 3}};
    QTest::newRow("all blank") << QList<bool>{B, B, B} << PageGroups{};
    QTest::newRow("no pages") << QList<bool>{} << PageGroups{};
}

void TestBlankPages::grouping()
{
    QFETCH(QList<bool>, blank);
    QFETCH(PageGroups, expected);
    QCOMPARE(group_non_blank_pages(blank), expected);
}

void TestBlankPages::verdict_data()
{
    QTest::addColumn<int>("text_length");
    QTest::addColumn<double>("white_share");
    QTest::addColumn<bool>("blank");

    QTest::newRow("white, no text") << 0 << 0.9999 << true;
    QTest::newRow("entirely white") << 0 << 1.0 << true;
    // The limit itself counts as marked: 0.9985 is not blank, 0.99851 is.
    QTest::newRow("exactly the limit is not blank") << 0 << 0.9985 << false;
    QTest::newRow("marks under 0.15 percent") << 0 << 0.99851 << true;
    QTest::newRow("marks over 0.15 percent") << 0 << 0.9980 << false;
    // Text outweighs colour: three characters keep even an entirely white page.
    QTest::newRow("text on a white page") << 3 << 1.0 << false;
}

void TestBlankPages::verdict()
{
    QFETCH(int, text_length);
    QFETCH(double, white_share);
    QFETCH(bool, blank);
    QCOMPARE(is_blank_page(text_length, white_share), blank);
}

QTEST_GUILESS_MAIN(TestBlankPages)
#include "test_blank_pages.moc"
