#include "update/update_check.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

namespace {

const QString BUILTIN = QStringLiteral("https://builtin.example/dl");
const QString APP = QStringLiteral("9.4.2");

QStringList parse_log(const QString& text, UpdateInfo* info = nullptr)
{
    QStringList lines;
    const UpdateInfo result = parse_update_text(text, BUILTIN, APP, [&](const QString& m) { lines << m; });
    if (info)
        *info = result;
    return lines;
}

QStringList read_log_messages(const QString& path, bool* well_formed)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression line_form(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] \[UPDATE\] (.*)$)"));
    QStringList messages;
    *well_formed = true;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const auto m = line_form.match(line);
        if (!m.hasMatch())
            *well_formed = false;
        messages << m.captured(1);
    }
    return messages;
}

// A small HTTP server on 127.0.0.1 run by the test's own event loop: it either answers every
// request with a fixed response or accepts the connection and never says a word.
class LocalServer : public QTcpServer {
public:
    enum class Mode { Answer, Silent };
    explicit LocalServer(Mode mode, QByteArray status = "200 OK", QByteArray body = {})
        : mode_(mode), status_(std::move(status)), body_(std::move(body))
    {
        connect(this, &QTcpServer::newConnection, this, &LocalServer::accept_all);
        listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path = QStringLiteral("/update.txt")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
    int connections = 0;

private:
    void accept_all()
    {
        while (QTcpSocket* socket = nextPendingConnection()) {
            ++connections;
            if (mode_ == Mode::Silent)
                continue;  // kept open, as a child of the server
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                if (!request->contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                socket->write("HTTP/1.1 " + status_ + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                              + QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
                socket->disconnectFromHost();
            });
        }
    }
    Mode mode_;
    QByteArray status_;
    QByteArray body_;
};

// An address where nothing listens.
QString closed_url()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/update.txt").arg(port);
}

const QByteArray NEWER_FILE = "version=9.5.0\nneed_update=true\nupdate_url=https://example.com/dl\n";

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void parse_web_page_log();
    void quoted_data();
    void quoted();
    void first_500_characters();
    void openable_url_data();
    void openable_url();
    void log_file_lines_and_appending();
    void no_sources_configured();
    void unwritable_log_is_ignored();
    void fetch_data();
    void fetch();
    void fetch_cancelled_when_thread_stops();
    void first_times_out_second_answers_third_unused();
    void no_network_at_all();
    void started_check_reports_on_context_thread();
    void started_check_drops_result_without_context();
};

void TestUpdateCheck::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("notice");     // empty: no notice
    QTest::addColumn<QString>("last");       // the last log line starts with this
    QTest::addColumn<QStringList>("lines");  // lines that must be logged
    QTest::addColumn<QStringList>("absent"); // no line may start with these

    const QString block = "version=9.5.0\nneed_update=true\nupdate_url=https://example.com/dl";
    const QString page = "<html><body><div class=\"file\"><div class=\"highlight markdown-code-block\">"
                         "<pre class=\"language-plaintext\"><div class=\"line\" id=\"LC1\">version=9.5.0</div>"
                         "&#x000A;<div class='line'>need_update=true</div>&#x000A;"
                         "<div class=\"line\" data-n=\"3\">update_url=https://example.com/dl</div>"
                         "&#x000A;</pre></div></div></body></html>";

    QTest::newRow("need_update false")
        << "version=9.5.0\nneed_update=false\nupdate_url=https://example.com/dl\n" << ""
        << "解析结果: need_update=False, remote_version=9.5.0, update_url=https://example.com/dl"
        << QStringList{"解析need_update: False"} << QStringList{"版本比较"};
    QTest::newRow("upper-case TRUE is no update")
        << "version=9.5.0\nneed_update=TRUE\n" << ""
        << "解析结果: need_update=False, remote_version=9.5.0, update_url=https://builtin.example/dl"
        << QStringList{} << QStringList{"解析need_update", "版本比较"};
    QTest::newRow("9.4.10 is newer than 9.4.2, CRLF lines")
        << "version=9.4.10\r\nneed_update=true\r\nupdate_url=https://example.com/dl\r\n" << "https://example.com/dl"
        << "发现新版本! 显示升级提示"
        << QStringList{"解析version: 9.4.10", "解析update_url: [https://example.com/dl]",
                       "版本比较: 当前版本=9.4.2, 远程版本=9.4.10"}
        << QStringList{};
    QTest::newRow("10 compared as 10.0.0")
        << "version=10\nneed_update=true\n" << BUILTIN << "发现新版本! 显示升级提示"
        << QStringList{"版本比较: 当前版本=9.4.2, 远程版本=10.0.0"} << QStringList{};
    QTest::newRow("no update_url: built-in address")
        << "version=9.5.0\nneed_update=true\n" << BUILTIN << "发现新版本! 显示升级提示"
        << QStringList{"解析结果: need_update=True, remote_version=9.5.0, update_url=https://builtin.example/dl"}
        << QStringList{"解析update_url"};
    QTest::newRow("web page code block")
        << page << "https://example.com/dl" << "发现新版本! 显示升级提示"
        << QStringList{QStringLiteral("成功提取，长度=%1").arg(block.size()), "解析need_update: True"}
        << QStringList{"HTML中未找到"};
    QTest::newRow("web page without the code block")
        << "<div><pre>version=9.5.0 need_update=true</pre></div>" << BUILTIN << "发现新版本! 显示升级提示"
        << QStringList{"HTML中未找到代码块标记，尝试直接使用内容"} << QStringList{"成功提取"};
    QTest::newRow("two dots in a row fail")
        << "version=9..5\nneed_update=true\n" << "" << "检查更新失败: "
        << QStringList{"解析version: 9..5"} << QStringList{"版本比较", "发现新版本"};
    QTest::newRow("dot at the end fails")
        << "version=9.5.\nneed_update=true\n" << "" << "检查更新失败: " << QStringList{} << QStringList{"发现新版本"};
    QTest::newRow("equal version")
        << "version=9.4.2\nneed_update=true\n" << "" << "当前已是最新版本，不显示提示"
        << QStringList{"版本比较: 当前版本=9.4.2, 远程版本=9.4.2"} << QStringList{};
    QTest::newRow("lower version")
        << "version=9.3.99\nneed_update=true\n" << "" << "当前已是最新版本，不显示提示" << QStringList{} << QStringList{};
    QTest::newRow("no version: 0.0.0")
        << "need_update=true\n" << "" << "当前已是最新版本，不显示提示"
        << QStringList{"版本比较: 当前版本=9.4.2, 远程版本=0.0.0"} << QStringList{"解析version"};
    QTest::newRow("fourth part ignored")
        << "version=9.4.2.99\nneed_update=true\n" << "" << "当前已是最新版本，不显示提示" << QStringList{} << QStringList{};
    QTest::newRow("empty parts after the third ignored")
        << "version=9.4.3..x\nneed_update=true\n" << BUILTIN << "发现新版本! 显示升级提示"
        << QStringList{"解析version: 9.4.3.."} << QStringList{};
    QTest::newRow("first occurrence followed by a value counts, inside words too")
        << "app_version=beta; myversion=9.5 need_update=yes need_update=true" << BUILTIN
        << "发现新版本! 显示升级提示" << QStringList{"解析version: 9.5", "解析need_update: True"} << QStringList{};
    QTest::newRow("characters after the flag do not matter")
        << "version=9.5.0 need_update=trueish" << BUILTIN << "发现新版本! 显示升级提示" << QStringList{} << QStringList{};
    QTest::newRow("update_url without a value is passed over")
        << "version=9.5.0\nneed_update=true\nupdate_url= https://a.example\nupdate_url=https://b.example/x?y=1&z=%2\n"
        << "https://b.example/x?y=1&z=%2" << "发现新版本! 显示升级提示"
        << QStringList{"解析update_url: [https://b.example/x?y=1&z=%2]"} << QStringList{};
    QTest::newRow("version beyond 64 bits")
        << "version=9.4.99999999999999999999999\nneed_update=true\n" << BUILTIN << "发现新版本! 显示升级提示"
        << QStringList{} << QStringList{};
    QTest::newRow("non-web address is not announced")
        << "version=9.5.0\nneed_update=true\nupdate_url=file:///etc/passwd\n" << ""
        << "更新地址不是http/https网址，不显示提示: [file:///etc/passwd]" << QStringList{} << QStringList{"发现新版本"};
    QTest::newRow("empty text")
        << "" << "" << "解析结果: need_update=False, remote_version=, update_url=https://builtin.example/dl"
        << QStringList{"内容前500: ''"} << QStringList{"解析version", "成功提取", "HTML"};
}

void TestUpdateCheck::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, notice);
    QFETCH(QString, last);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, absent);

    UpdateInfo info;
    const QStringList log = parse_log(text, &info);
    QVERIFY(!log.isEmpty());
    QCOMPARE(info.notice_url.value_or(QString()), notice);
    QVERIFY2(log.last().startsWith(last), qPrintable(log.last()));
    QCOMPARE(info.failed, last.startsWith("检查更新失败"));
    for (const QString& line : lines)
        QVERIFY2(log.contains(line), qPrintable(line + "\n---\n" + log.join('\n')));
    for (const QString& prefix : absent)
        for (const QString& line : log)
            QVERIFY2(!line.startsWith(prefix), qPrintable(line));
}

void TestUpdateCheck::parse_web_page_log()
{
    const QString page = "<div class=\"highlight markdown-code-block\"><pre class=\"x\">"
                         "<div class=\"line\">version=9.5.0</div>&#x000A;<div class=\"line\">need_update=true</div>"
                         "</pre></div>";
    const QStringList expected{
        "成功提取，长度=30",
        "内容前500: 'version=9.5.0\\nneed_update=true'",
        "解析version: 9.5.0",
        "解析need_update: True",
        "解析结果: need_update=True, remote_version=9.5.0, update_url=https://builtin.example/dl",
        "版本比较: 当前版本=9.4.2, 远程版本=9.5.0",
        "发现新版本! 显示升级提示",
    };
    QCOMPARE(parse_log(page), expected);
}

void TestUpdateCheck::quoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("plain") << "abc" << "'abc'";
    QTest::newRow("line breaks and tab") << "a\nb\r\tc" << "'a\\nb\\r\\tc'";
    QTest::newRow("single quote uses double quotes") << "it's" << "\"it's\"";
    QTest::newRow("both quotes") << "'\"" << "'\\'\"'";
    QTest::newRow("backslash") << "a\\b" << "'a\\\\b'";
    QTest::newRow("control characters") << QString::fromUtf8("\x01\x1f\x7f") << "'\\x01\\x1f\\x7f'";
    QTest::newRow("chinese kept") << "版本" << "'版本'";
    QTest::newRow("no-break space") << QString::fromUtf8("a\u00a0b") << "'a\\xa0b'";
    QTest::newRow("line separator") << QString::fromUtf8("\u2028") << "'\\u2028'";
    QTest::newRow("private use") << QString::fromUtf8("\ue000") << "'\\ue000'";
    QTest::newRow("byte order mark") << QString(QChar(0xfeff)) + "v" << "'\\ufeffv'";
    QTest::newRow("emoji kept") << QString::fromUtf8("\U0001F600") << QString::fromUtf8("'\U0001F600'");
    QTest::newRow("supplementary private use") << QString::fromUtf8("\U000F0000") << "'\\U000f0000'";
    QTest::newRow("empty") << "" << "''";
}

void TestUpdateCheck::quoted()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(quoted_for_log(text), quoted);
}

void TestUpdateCheck::first_500_characters()
{
    // 499 letters, one character outside the BMP (two UTF-16 units), then more text.
    const QString text = QString(499, u'x') + QString::fromUtf8("\U0001F600") + "yyyy";
    const QStringList log = parse_log(text);
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.first(), "内容前500: '" + QString(499, u'x') + QString::fromUtf8("\U0001F600") + "'");
}

void TestUpdateCheck::openable_url_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");
    QTest::newRow("https") << "https://example.com/download" << true;
    QTest::newRow("http") << "http://example.com" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
    QTest::newRow("file") << "file:///C:/Windows/system32/calc.exe" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("no scheme") << "example.com/dl" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUpdateCheck::openable_url()
{
    QFETCH(QString, url);
    QFETCH(bool, openable);
    QCOMPARE(is_openable_update_url(url), openable);
}

void TestUpdateCheck::log_file_lines_and_appending()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log_path = dir.filePath("update_check.log");
    const QString body = QString::fromUtf8("version=9.5.0\nneed_update=true\nupdate_url=https://example.com/dl\n备注\U0001F600");
    QStringList asked;
    auto fetch = [&](const QString& url) {
        asked << url;
        FetchResult r;
        if (url == "https://a.example/u") {
            r.error = "boom";
        } else {
            r.ok = true;
            r.text = body;
        }
        return r;
    };
    const QStringList urls{"https://a.example/u", "https://b.example/u", "https://c.example/u"};

    QCOMPARE(run_update_check(urls, BUILTIN, APP, log_path, fetch), std::optional<QString>("https://example.com/dl"));
    QCOMPARE(asked, (QStringList{"https://a.example/u", "https://b.example/u"}));

    bool well_formed = false;
    const QStringList first_run = read_log_messages(log_path, &well_formed);
    QVERIFY(well_formed);
    const QStringList expected{
        "开始检查更新...",
        "尝试URL: https://a.example/u",
        "获取失败: boom",
        "尝试URL: https://b.example/u",
        "成功获取内容，长度: 68",
        QString::fromUtf8("内容前500: 'version=9.5.0\\nneed_update=true\\nupdate_url=https://example.com/dl\\n备注\U0001F600'"),
        "解析version: 9.5.0",
        "解析need_update: True",
        "解析update_url: [https://example.com/dl]",
        "解析结果: need_update=True, remote_version=9.5.0, update_url=https://example.com/dl",
        "版本比较: 当前版本=9.4.2, 远程版本=9.5.0",
        "发现新版本! 显示升级提示",
    };
    QCOMPARE(first_run, expected);

    // Every start adds its lines to the same file.
    run_update_check(urls, BUILTIN, APP, log_path, fetch);
    const QStringList both_runs = read_log_messages(log_path, &well_formed);
    QVERIFY(well_formed);
    QCOMPARE(both_runs, expected + expected);
}

void TestUpdateCheck::no_sources_configured()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log_path = dir.filePath("update_check.log");
    bool fetched = false;
    const auto result = run_update_check({}, BUILTIN, APP, log_path, [&](const QString&) {
        fetched = true;
        return FetchResult{};
    });
    QVERIFY(!result);
    QVERIFY(!fetched);
    bool well_formed = false;
    QCOMPARE(read_log_messages(log_path, &well_formed), (QStringList{"开始检查更新...", "未配置UPDATE_CHECK_URLS，跳过检查"}));
}

void TestUpdateCheck::unwritable_log_is_ignored()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder that cannot be made, not even by root: a file stands in its place.
    QFile blocker(dir.filePath("not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString log_path = dir.filePath("not-a-folder/update_check.log");
    const auto result = run_update_check({"https://a.example/u"}, BUILTIN, APP, log_path, [](const QString&) {
        return FetchResult{true, QString::fromUtf8(NEWER_FILE), {}};
    });
    QCOMPARE(result, std::optional<QString>("https://example.com/dl"));
    QVERIFY(!QFile::exists(log_path));
}

// ---- real requests against a local server, made from a worker thread as in the program ----

static FetchResult fetch_on_thread(const QString& url, int timeout_ms)
{
    FetchResult result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = fetch_update_text(url, timeout_ms); }));
    thread->start();
    if (!QTest::qWaitFor([&] { return thread->isFinished(); }, 15000)) {
        thread->requestInterruption();
        thread->wait();
        result.error = "test: fetch did not end";
    }
    return result;
}

void TestUpdateCheck::fetch_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error_part");

    QTest::newRow("answer") << QByteArray("200 OK") << QByteArray("version=9.5.0\n说明") << true << "";
    QTest::newRow("not found") << QByteArray("404 Not Found") << QByteArray("nope") << false << "";
    QTest::newRow("server error") << QByteArray("500 Internal Server Error") << QByteArray() << false << "";
    QTest::newRow("invalid UTF-8") << QByteArray("200 OK") << QByteArray("version=9.5.0\xff\xfe") << false << "UTF-8";
    QTest::newRow("oversized body") << QByteArray("200 OK") << QByteArray(6 * 1024 * 1024, 'a') << false << "内容过大";
}

void TestUpdateCheck::fetch()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, error_part);
    LocalServer server(LocalServer::Mode::Answer, status, body);
    QVERIFY(server.isListening());
    const FetchResult r = fetch_on_thread(server.url(), 5000);
    QCOMPARE(r.ok, ok);
    if (ok) {
        QCOMPARE(r.text, QString::fromUtf8(body));
    } else {
        QVERIFY(!r.error.isEmpty());
        QVERIFY2(r.error.contains(error_part), qPrintable(r.error));
    }
    QCOMPARE(server.connections, 1);
}

void TestUpdateCheck::fetch_cancelled_when_thread_stops()
{
    LocalServer silent(LocalServer::Mode::Silent);
    FetchResult result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = fetch_update_text(silent.url(), 60000); }));
    thread->start();
    QTRY_COMPARE_WITH_TIMEOUT(silent.connections, 1, 5000);
    thread->requestInterruption();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 2000);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, "检查已取消");
}

void TestUpdateCheck::first_times_out_second_answers_third_unused()
{
    LocalServer silent(LocalServer::Mode::Silent);
    LocalServer answering(LocalServer::Mode::Answer, "200 OK", NEWER_FILE);
    LocalServer unused(LocalServer::Mode::Answer, "200 OK", NEWER_FILE);
    QVERIFY(silent.isListening() && answering.isListening() && unused.isListening());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log_path = dir.filePath("update_check.log");
    const QStringList urls{silent.url(), answering.url(), unused.url()};

    std::optional<QString> result;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        result = run_update_check(urls, BUILTIN, APP, log_path,
                                  [](const QString& url) { return fetch_update_text(url, 300); });
    }));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);

    QCOMPARE(result, std::optional<QString>("https://example.com/dl"));
    QCOMPARE(silent.connections, 1);
    QCOMPARE(answering.connections, 1);
    QCOMPARE(unused.connections, 0);
    bool well_formed = false;
    const QStringList log = read_log_messages(log_path, &well_formed);
    QVERIFY(well_formed);
    QVERIFY(log.size() >= 5);
    QCOMPARE(log[1], "尝试URL: " + urls[0]);
    QVERIFY2(log[2].startsWith("获取失败: ") && log[2].contains("超时"), qPrintable(log[2]));
    QCOMPARE(log[3], "尝试URL: " + urls[1]);
    QCOMPARE(log[4], QStringLiteral("成功获取内容，长度: %1").arg(NEWER_FILE.size()));
    QVERIFY(!log.contains("尝试URL: " + urls[2]));
    QCOMPARE(log.last(), "发现新版本! 显示升级提示");
}

void TestUpdateCheck::no_network_at_all()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log_path = dir.filePath("update_check.log");
    const QStringList urls{closed_url(), closed_url(), closed_url()};
    std::optional<QString> result = QString("unset");
    std::unique_ptr<QThread> thread(QThread::create([&] {
        result = run_update_check(urls, BUILTIN, APP, log_path,
                                  [](const QString& url) { return fetch_update_text(url, 3000); });
    }));
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 15000);

    QVERIFY(!result);
    bool well_formed = false;
    const QStringList log = read_log_messages(log_path, &well_formed);
    QVERIFY(well_formed);
    QCOMPARE(log.filter(QRegularExpression("^获取失败: ")).size(), 3);
    QVERIFY(log.contains("内容前500: ''"));
    QCOMPARE(log.last(), "解析结果: need_update=False, remote_version=, update_url=https://builtin.example/dl");
}

void TestUpdateCheck::started_check_reports_on_context_thread()
{
    LocalServer answering(LocalServer::Mode::Answer, "200 OK", NEWER_FILE);
    QObject context;
    QString found;
    QThread* reported_on = nullptr;
    UpdateCheckSettings settings;
    settings.urls = {answering.url()};
    settings.builtin_url = BUILTIN;
    settings.app_version = APP;
    settings.timeout_ms = 3000;
    start_update_check(&context, settings, [&](const QString& url) {
        found = url;
        reported_on = QThread::currentThread();
    });
    QTRY_COMPARE_WITH_TIMEOUT(found, QString("https://example.com/dl"), 10000);
    QCOMPARE(reported_on, QThread::currentThread());
}

void TestUpdateCheck::started_check_drops_result_without_context()
{
    LocalServer answering(LocalServer::Mode::Answer, "200 OK", NEWER_FILE);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    UpdateCheckSettings settings;
    settings.urls = {answering.url()};
    settings.builtin_url = BUILTIN;
    settings.app_version = APP;
    settings.log_path = dir.filePath("update_check.log");
    bool called = false;
    auto context = std::make_unique<QObject>();
    start_update_check(context.get(), settings, [&](const QString&) { called = true; });
    context.reset();
    bool well_formed = false;
    QTRY_VERIFY_WITH_TIMEOUT(read_log_messages(settings.log_path, &well_formed).contains("发现新版本! 显示升级提示"), 10000);
    QTest::qWait(300);  // let a queued report arrive, if one was (wrongly) sent
    QVERIFY(!called);
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
