#include "pdftools/shell_ops.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

// Trash in a private data folder on the same file system as the files, so that the
// user's own trash is never touched.
class TestShellOps : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void trash_moves_file_data();
    void trash_moves_file();
    void trash_missing_file_throws();

private:
    std::unique_ptr<QTemporaryDir> root;
    QByteArray old_data_home;
};

void TestShellOps::init()
{
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    QVERIFY(QDir(root->path()).mkpath("data"));
    QVERIFY(QDir(root->path()).mkpath("files"));
    old_data_home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root->filePath("data").toLocal8Bit());
}

void TestShellOps::cleanup()
{
    if (old_data_home.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", old_data_home);
    root.reset();
}

void TestShellOps::trash_moves_file_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "A_01.pdf";
    QTest::newRow("blanks and chinese") << "图纸 第1页.pdf";
}

void TestShellOps::trash_moves_file()
{
    QFETCH(QString, name);
    const QString path = root->filePath("files/" + name);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 content");
    }
    send_to_recycle_bin(path);
    QVERIFY(!QFile::exists(path));

    // Restorable: the content sits in the trash, not deleted.
    QStringList trashed;
    QDirIterator it(root->filePath("data"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (!p.endsWith(".trashinfo"))
            trashed << p;
    }
    QCOMPARE(trashed.size(), 1);
    QFile kept(trashed.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("%PDF-1.4 content"));
}

void TestShellOps::trash_missing_file_throws()
{
    const QString path = root->filePath("files/missing.pdf");
    try {
        send_to_recycle_bin(path);
        QFAIL("no error for a missing file");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("missing.pdf"), e.what());
    }
}

QTEST_GUILESS_MAIN(TestShellOps)
#include "test_shell_ops.moc"
