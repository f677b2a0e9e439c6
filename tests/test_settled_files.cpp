// A watched folder's files are taken once they stop changing.
#include "rename/settled_files.h"

#include <QTest>

namespace {

// "name:size:mtime name:size:mtime ..." -> the files of one look.
QList<watch::SeenFile> files_of(const QString& look)
{
    QList<watch::SeenFile> files;
    for (const QString& f : look.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList p = f.split(u':');
        files.append({QStringLiteral("/in/") + p[0], p[1].toLongLong(), p[2].toLongLong()});
    }
    return files;
}

}  // namespace

class TestSettledFiles : public QObject {
    Q_OBJECT
private slots:
    void looks_data();
    void looks();
};

void TestSettledFiles::looks_data()
{
    // Looks at 0, 500, 1000, ... ms with a settle time of 1000 ms; "keep" marks a file dealt
    // with in place after the look it was offered in. Expected: the files offered per look.
    QTest::addColumn<QStringList>("looks");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("keep");
    QTest::newRow("still file: once, after the settle time")
        << QStringList{"a.pdf:10:1", "a.pdf:10:1", "a.pdf:10:1", "a.pdf:10:1", "a.pdf:10:1"}
        << QStringList{"", "", "a.pdf", "", ""} << "";
    QTest::newRow("growing, then still") << QStringList{"a.pdf:1:1", "a.pdf:2:2", "a.pdf:3:3", "a.pdf:4:4", "a.pdf:4:4",
        "a.pdf:4:4"} << QStringList{"", "", "", "", "", "a.pdf"}
                                         << "";
    QTest::newRow("copy keeping an old time: the size tells")
        << QStringList{"a.pdf:1:7", "a.pdf:5:7", "a.pdf:9:7", "a.pdf:9:7", "a.pdf:9:7"}
        << QStringList{"", "", "", "", "a.pdf"} << "";
    QTest::newRow("renamed in place: the new name is not taken")
        << QStringList{"a.pdf:1:1", "a.pdf:1:1", "a.pdf:1:1", "A-1.pdf:1:1", "A-1.pdf:1:1", "A-1.pdf:1:1",
               "A-1.pdf:1:1"}
        << QStringList{"", "", "a.pdf", "", "", "", ""} << "a.pdf>A-1.pdf";
    QTest::newRow("kept file written again is taken again")
        << QStringList{"a.pdf:1:1", "a.pdf:1:1", "a.pdf:1:1", "a.pdf:1:1", "a.pdf:2:9", "a.pdf:2:9", "a.pdf:2:9"}
        << QStringList{"", "", "a.pdf", "", "", "", "a.pdf"} << "a.pdf>a.pdf";
    QTest::newRow("gone and back is a new file")
        << QStringList{"a.pdf:1:1", "a.pdf:1:1", "a.pdf:1:1", "", "a.pdf:1:1", "a.pdf:1:1", "a.pdf:1:1"}
        << QStringList{"", "", "a.pdf", "", "", "", "a.pdf"} << "";
    QTest::newRow("several at once in natural order") << QStringList{"b10.pdf:1:1 B2.pdf:1:1 a.pdf:1:1",
        "b10.pdf:1:1 B2.pdf:1:1 a.pdf:1:1", "b10.pdf:1:1 B2.pdf:1:1 a.pdf:1:1"}
                                                      << QStringList{"", "", "a.pdf,B2.pdf,b10.pdf"} << "";
}

void TestSettledFiles::looks()
{
    QFETCH(QStringList, looks);
    QFETCH(QStringList, offered);
    QFETCH(QString, keep);
    watch::SettledFiles settled(1000);
    for (qsizetype i = 0; i < looks.size(); ++i) {
        const QStringList got = settled.look(files_of(looks[i]), i * 500);
        QStringList names;
        for (const QString& path : got)
            names.append(path.section(u'/', -1));
        QCOMPARE(names.join(u','), offered[i]);
        if (!got.isEmpty() && !keep.isEmpty()) {
            // The file dealt with stays under the name after ">", in its state of the next look.
            const QString kept = QStringLiteral("/in/") + keep.section(u'>', 1);
            for (const watch::SeenFile& f : files_of(looks.value(i + 1)))
                if (f.path == kept)
                    settled.keep(f.path, f.size, f.mtime_ms);
        }
        // While a file waits to settle the folder is looked at soon again.
        if (offered.mid(i + 1).join(QString()) != QString() && !looks[i].isEmpty() && got.isEmpty() && keep.isEmpty())
            QVERIFY(settled.waiting());
    }
}

QTEST_GUILESS_MAIN(TestSettledFiles)
#include "test_settled_files.moc"
