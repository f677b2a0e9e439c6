// The update notice through a real main window, fed by a local HTTP server, and
// what a click on it may open.
#include "base/app_paths.h"
#include "controllers/update_controller.h"
#include "main_window.h"
#include "update/update_check.h"
#include "support/window_harness.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {

// Answers every request on 127.0.0.1 with `body`; runs on the test's event loop.
class UpdateServer : public QTcpServer {
public:
    explicit UpdateServer(QByteArray body) : body_(std::move(body))
    {
        // One signal can stand for several waiting connections, so the loop drains them all. The
        // count is of connections; as each reply closes its socket, it also tells how often the
        // program asked.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connections;
                // TCP may deliver a request in pieces, so each socket collects its own bytes. The
                // lambda holds the buffer, which goes away with the socket.
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    // A blank line ends the headers. The property stops a second reply if more
                    // bytes arrive after the first one.
                    if (!request->contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                                  + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
                    // Closing waits until the written bytes have been sent, so the reply is not
                    // cut short.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port, so url() is only meaningful after this call
        // succeeds; the test checks isListening().
        listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/update.txt").arg(serverPort()); }
    int connections = 0;

private:
    QByteArray body_;
};

// Messages of the update log, without their time stamps.
QStringList log_messages(const WindowHarness& h)
{
    QFile f(QDir(h.context.paths.log_dir).filePath(QStringLiteral("update_check.log")));
    // A log that does not exist yet reads as an empty list, which lets callers poll for it.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression form(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] \[UPDATE\] (.*)$)"));
    QStringList out;
    // "[12:00:05] [UPDATE] text" yields "text". A line of another form yields an empty entry
    // instead of being dropped.
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
        out << form.match(line).captured(1);
    return out;
}

}  // namespace

// Records what would have gone to the browser or the file manager.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by its name as a string in setUrlHandler, so a rename here would not be caught when
    // building.
    void open(const QUrl& url) { opened << url; }
};

class TestUpdateUi : public QObject {
    Q_OBJECT

    OpenRecorder recorder;
    // Includes the schemes that must be refused: a wrong attempt to open one is recorded and fails
    // the comparison instead of leaving the test.
    const QStringList schemes{"http", "https", "file", "javascript", "ftp"};

private slots:
    void initTestCase()
    {
        for (const QString& s : schemes)
            QDesktopServices::setUrlHandler(s, &recorder, "open");
    }
    void cleanupTestCase()
    {
        for (const QString& s : schemes)
            QDesktopServices::unsetUrlHandler(s);
    }
    void init() { recorder.opened.clear(); }

    void notice_after_start_data()
    {
        QTest::addColumn<QByteArray>("served");  // empty: no source configured
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("last_log");
        // Tied to the program's own version: once that reaches 9.5.0, this row behaves like the
        // equal one and fails.
        QTest::newRow("higher version") << QByteArray("version=9.5.0\nneed_update=true\nupdate_url=https://example.com/dl\n")
                                        << true << "发现新版本! 显示升级提示";
        QTest::newRow("equal version") << QByteArray("version=9.4.2\nneed_update=true\nupdate_url=https://example.com/dl\n")
                                       << false << "当前已是最新版本，不显示提示";
        // The version alone would bring up the notice, so the address is what holds it back.
        QTest::newRow("file address for a higher version")
            << QByteArray("version=9.5.0\nneed_update=true\nupdate_url=file:///etc/passwd\n") << false
            << "更新地址不是http/https网址，不显示提示: [file:///etc/passwd]";
        QTest::newRow("window without sources never asks") << QByteArray() << false << "未配置UPDATE_CHECK_URLS，跳过检查";
    }
    void notice_after_start()
    {
        QFETCH(QByteArray, served);
        QFETCH(bool, shown);
        QFETCH(QString, last_log);
        // Declared before the harness and so destroyed after it: the window never outlives the
        // server it talks to.
        std::unique_ptr<UpdateServer> server;
        WindowHarness h;
        MainWindow& w = h.w();
        QVERIFY(QDir().mkpath(h.context.paths.log_dir));
        // The constructor's one-second timer starts the check; the sources are read then.
        if (!served.isEmpty()) {
            server = std::make_unique<UpdateServer>(served);
            QVERIFY(server->isListening());
            h.context.update_urls = {server->url()};
        }
        // isVisibleTo ignores whether the window itself is shown; isVisible would be false for any
        // child of a hidden window.
        QVERIFY(!w.updateNotice()->isVisibleTo(&w));

        // Waiting runs the event loop, which drives both the timer and the server. The isEmpty
        // test must come first, since last() needs an entry.
        QTRY_VERIFY_WITH_TIMEOUT(!log_messages(h).isEmpty() && log_messages(h).last() == last_log, 15000);
        if (shown) {
            // The log line can precede the notice, so visibility is polled as well.
            QTRY_VERIFY(w.updateNotice()->isVisibleTo(&w));
            QCOMPARE(w.updates()->downloadUrl(), QStringLiteral("https://example.com/dl"));
            QCOMPARE(w.updateNotice()->text(), QStringLiteral("新版本可用..."));
            QCOMPARE(w.updateNotice()->size(), w.updateNotice()->sizeHint());
        } else {
            QTest::qWait(200);  // the hand-over to this thread would have come by now
            QVERIFY(!w.updateNotice()->isVisibleTo(&w));
            QVERIFY(w.updates()->downloadUrl().isEmpty());
        }
        if (server)
            QCOMPARE(server->connections, 1);
    }

    void click_opens_only_web_addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.com/dl" << true;
        QTest::newRow("http") << "http://example.com/dl" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://example.com/x" << false;
        QTest::newRow("nothing found yet") << "" << false;
    }
    void click_opens_only_web_addresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        WindowHarness h;
        MainWindow& w = h.w();
        if (!url.isEmpty())
            w.updates()->offer(url);
        // click() works on a hidden button too, so the row without an offer can still press it.
        w.updateNotice()->click();
        // The whole list is compared, so opening an address twice fails as well.
        QCOMPARE(recorder.opened, opened ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
    }
};

QTEST_MAIN(TestUpdateUi)
#include "test_update_ui.moc"
