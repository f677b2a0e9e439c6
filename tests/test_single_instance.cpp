// One window: a later start hands its files to the instance that listens, in order.
#include "platform/single_instance.h"
#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void later_starts_hand_over_in_order();
    void nobody_listening_and_a_stale_socket();
    void second_program_start_hands_its_files_to_the_first();
};

namespace {

QString unique_name()
{
    return QStringLiteral("velmora-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentMSecsSinceEpoch());
}

}  // namespace

void TestSingleInstance::later_starts_hand_over_in_order()
{
    const QString name = unique_name();
    SingleInstance first(name);
    QVERIFY(first.listen());
    QSignalSpy received(&first, &SingleInstance::pathsReceived);
    // Each later start blocks until the first has taken its files; run them off this thread,
    // one after the other, while this thread's event loop serves the first.
    const QList<QStringList> starts = {{"/d/b 10.pdf", "/d/b2.pdf", "/d/a.pdf"}, {}, {"/e/图纸.pdf"}};
    QFuture<QList<bool>> later = QtConcurrent::run([&] {
        QList<bool> taken;
        for (const QStringList& paths : starts)
            taken.append(SingleInstance(name).handOver(paths));
        return taken;
    });
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 10000);
    QCOMPARE(later.result(), (QList<bool>{true, true, true}));
    QCOMPARE(received.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(received[i][0].toStringList(), starts[i]);
}

void TestSingleInstance::nobody_listening_and_a_stale_socket()
{
    const QString name = unique_name();
    QElapsedTimer t;
    t.start();
    QVERIFY(!SingleInstance(name).handOver({"/d/a.pdf"}));
    QVERIFY2(t.elapsed() < 1000, "a start without a window waits for nothing");

    // What a window that crashed leaves behind: the name taken, nobody answering.
    const QString path = QDir(QDir::tempPath()).filePath(name);
    QFile stale(path);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    QVERIFY(!SingleInstance(name).handOver({"/d/a.pdf"}));
    SingleInstance window(name);
    QVERIFY(window.listen());
    QSignalSpy received(&window, &SingleInstance::pathsReceived);
    QFuture<bool> later = QtConcurrent::run([&] { return SingleInstance(name).handOver({"/d/a.pdf"}); });
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 10000);
    QVERIFY(later.result());
    QCOMPARE(received.size(), 1);
}

void TestSingleInstance::second_program_start_hands_its_files_to_the_first()
{
    // The first window of the build's program, as far as a later start can tell.
    SingleInstance first(SingleInstance::serverName(fixtures::build_dir()));
    if (!first.listen())
        QSKIP("a window of this build is open");
    QSignalSpy received(&first, &SingleInstance::pathsReceived);
    QTemporaryDir work;
    QProcess second;
    second.setWorkingDirectory(work.path());
    QElapsedTimer t;
    t.start();
    // Relative paths: the window has another working folder.
    second.start(QDir(fixtures::build_dir()).filePath(QStringLiteral("velmora")),
        {"z.pdf", "sub/a 1.pdf", QDir(work.path()).filePath("b.png")});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0][0].toStringList(),
        (QStringList{QDir(work.path()).filePath("z.pdf"), QDir(work.path()).filePath("sub/a 1.pdf"),
            QDir(work.path()).filePath("b.png")}));
    // It ended without setting up OCR or opening a window.
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
}

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
