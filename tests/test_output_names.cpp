/*
 * Tests that a new output path steers clear of what is already in the folder. The table-driven
 * tests fill a fresh temporary folder with empty files, ask free_numbered_name or first_free_name
 * for a path and compare it with the full path expected. A taken name gets _1, _2 and so on before
 * the extension, and the lowest free suffix wins. Paths promised but not yet written count as
 * taken too, and so do folders and dangling links.
 */
#include "document/output_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>

class TestOutputNames : public QObject {
    Q_OBJECT
private slots:
    void numbered_data();
    void numbered();
    void first_free_data();
    void first_free();
    void folder_and_dangling_link_are_taken();
};

// A failed open is recorded by QVERIFY2, which then returns from this helper only; the calling
// test goes on.
static void touch(const QString& path)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

void TestOutputNames::numbered_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << QStringList{} << 2 << "plan_2.pdf";
    QTest::newRow("taken") << QStringList{"plan_2.pdf"} << 2 << "plan_2_1.pdf";
    QTest::newRow("taken twice") << QStringList{"plan_2.pdf", "plan_2_1.pdf"} << 2 << "plan_2_2.pdf";
    // The search stops at the first gap: plan_2.pdf is taken, plan_2_1.pdf is free, so the
    // existing plan_2_2.pdf is not reached.
    QTest::newRow("gap in suffixes") << QStringList{"plan_2.pdf", "plan_2_2.pdf"} << 2 << "plan_2_1.pdf";
    QTest::newRow("suffix taken, plain free") << QStringList{"plan_2_1.pdf"} << 2 << "plan_2.pdf";
    QTest::newRow("other numbers do not matter") << QStringList{"plan_1.pdf", "plan_3.pdf"} << 2 << "plan_2.pdf";
}

void TestOutputNames::numbered()
{
    QFETCH(QStringList, existing);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : existing)
        touch(dir.filePath(name));
    QCOMPARE(free_numbered_name(dir.path(), "plan", n), dir.filePath(expected));
}

void TestOutputNames::first_free_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("reserved");  // promised to parts not written yet

    QTest::newRow("free") << QStringList{} << "File_001" << ".pdf" << "File_001.pdf" << QStringList{};
    QTest::newRow("taken") << QStringList{"File_001.pdf"} << "File_001" << ".pdf" << "File_001_1.pdf" << QStringList{};
    QTest::newRow("taken up to 2") << QStringList{"a.pdf", "a_1.pdf", "a_2.pdf"} << "a" << ".pdf" << "a_3.pdf" << QStringList{};
    QTest::newRow("extension case kept") << QStringList{} << "scan" << ".PDF" << "scan.PDF" << QStringList{};
    QTest::newRow("no extension") << QStringList{"notes"} << "notes" << "" << "notes_1" << QStringList{};
    QTest::newRow("other extension not in the way") << QStringList{"a.jpg"} << "a" << ".pdf" << "a.pdf" << QStringList{};
    // The base holds %2, which QString::arg would read as a place marker; the name has to come
    // through unchanged, with only _1 added.
    QTest::newRow("percent signs taken literally") << QStringList{"a%2b.pdf"} << "a%2b" << ".pdf" << "a%2b_1.pdf" << QStringList{};
    QTest::newRow("chinese and blanks") << QStringList{"图纸 A.pdf"} << "图纸 A" << ".pdf" << "图纸 A_1.pdf" << QStringList{};
    QTest::newRow("reserved, not on disk") << QStringList{} << "A-1" << ".pdf" << "A-1_1.pdf" << QStringList{"A-1.pdf"};
    // Both sources count in one search: the disk holds A-1.pdf, the reserved set A-1_1.pdf, so _2
    // is the first free suffix.
    QTest::newRow("reserved and taken") << QStringList{"A-1.pdf"} << "A-1" << ".pdf" << "A-1_2.pdf"
                                        << QStringList{"A-1_1.pdf"};
}

void TestOutputNames::first_free()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, base);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    QFETCH(QStringList, reserved);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : existing)
        touch(dir.filePath(name));
    // Reserved entries are full paths built the same way as the expected result, not bare file
    // names.
    QSet<QString> promised;
    for (const QString& name : reserved)
        promised.insert(dir.filePath(name));
    QCOMPARE(first_free_name(dir.path(), base, ext, promised), dir.filePath(expected));
}

// A rename onto a dangling link would replace the link; a folder cannot be a target either.
void TestOutputNames::folder_and_dangling_link_are_taken()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("x.pdf"));
#ifdef Q_OS_WIN
    // QFile::link makes a shell shortcut here, not a symbolic link: the folder alone.
    QCOMPARE(first_free_name(dir.path(), "x", ".pdf"), dir.filePath("x_1.pdf"));
#else
    QVERIFY(QFile::link(dir.filePath("nowhere.pdf"), dir.filePath("x_1.pdf")));
    // QFile::exists follows the link and reports on its missing target, so an existence check
    // alone would offer x_1.pdf as free.
    QVERIFY(!QFile::exists(dir.filePath("x_1.pdf")));
    QCOMPARE(first_free_name(dir.path(), "x", ".pdf"), dir.filePath("x_2.pdf"));
#endif
}

QTEST_GUILESS_MAIN(TestOutputNames)
#include "test_output_names.moc"
