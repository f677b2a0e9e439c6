/*
 * Looks for a newer release without blocking the calling thread. start_update_check runs
 * run_update_check on a worker thread, which tries the configured addresses in order until one
 * fetch succeeds. parse_update_text then searches that text for key=value pairs, compares the
 * versions and yields an address to show, or nothing. Failed fetches and unreadable version
 * numbers become log lines, so the caller's callback runs just when there is an address to offer.
 * The result crosses back to the caller's thread through a shared pointer once the worker has
 * finished.
 */
#include "update/update_check.h"

#include "naming/code_points.h"

#include "base/app_paths.h"
#include "build_config.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <array>
#include <memory>
#include <stdexcept>

QStringList default_update_urls()
{
    // The macro has to expand to a comma-separated list of strings that can initialise a
    // QStringList.
    return {VELMORA_UPDATE_URLS_INIT};
}
const QString BUILTIN_UPDATE_URL = QString::fromUtf8(VELMORA_DOWNLOAD_URL);

namespace {

// The update file is small; anything larger is not it.
constexpr qint64 MAX_BODY_BYTES = 4 * 1024 * 1024;


// White space as the update file's writers mean it, the information separators included.
bool is_space(QChar c)
{
    return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f);
}

// Characters, not UTF-16 units.
qsizetype char_count(const QString& s)
{
    qsizetype n = 0;
    // code_point_at reports through len how many UTF-16 units it read, and that is the step: two
    // letters and one surrogate pair are four units but count as 3.
    for (qsizetype i = 0, len = 0; i < s.size(); i += len) {
        code_point_at(s, i, len);
        ++n;
    }
    return n;
}

QString first_chars(const QString& s, qsizetype count)
{
    // Counting by code point keeps the cut from falling inside a surrogate pair. A text shorter
    // than count comes back whole.
    qsizetype i = 0;
    for (qsizetype n = 0, len = 0; i < s.size() && n < count; i += len, ++n)
        code_point_at(s, i, len);
    return s.left(i);
}

QString py_bool(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// The file shown inside the code block of the repository's web page.
QString extract_code_block(const QString& text, const UpdateLogFn& log)
{
    static const QString marker = QStringLiteral(R"(<div class="highlight markdown-code-block"><pre class=)");
    // Where the marker, the end of the tag or the closing tag is missing, the text is returned
    // unchanged, so the key search still gets its chance on the raw page.
    const qsizetype at = text.indexOf(marker);
    if (at < 0) {
        log(QStringLiteral("HTML中未找到代码块标记，尝试直接使用内容"));
        return text;
    }
    // The marker's own <div ...> also ends in `">`; the content starts after the <pre ...> tag.
    const qsizetype tag_end = text.indexOf(QStringLiteral("\">"), at + marker.size());
    if (tag_end < 0)
        return text;
    const qsizetype begin = tag_end + 2;
    const qsizetype end = text.indexOf(QStringLiteral("</pre>"), begin);
    if (end < 0)
        return text;
    QString content = text.mid(begin, end - begin);
    // Line ends arrive as this entity. It must become a real line feed, because url_end stops at
    // white space and would otherwise run on through the entity into whatever follows.
    content.replace(QStringLiteral("&#x000A;"), QStringLiteral("\n"));
    // Each line of the block has its own div, which is peeled off so that closing tags do not
    // stick to values. The dot has to match line feeds too, since the step above may have put one
    // inside the div; the lazy group stops at the first closing tag.
    static const QRegularExpression line_div(QStringLiteral(R"(<div class=["']line["'][^>]*>(.*?)</div>)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    content.replace(line_div, QStringLiteral("\\1"));
    content = content.trimmed();
    log(QStringLiteral("成功提取，长度=") + QString::number(char_count(content)));
    return content;
}

// The first occurrence of `key` that is directly followed by a value accepted by
// `value_end` (which returns the end of the value, or its start when there is none).
template <typename ValueEnd>
std::optional<QString> find_key(const QString& text, const QString& key, ValueEnd value_end)
{
    // An occurrence with no usable value is skipped and the search goes on one unit further. With
    // key "version=" the text "version=x version=1.2" gives "1.2": version_end accepts nothing at
    // the x, so end equals begin the first time.
    for (qsizetype from = 0;;) {
        const qsizetype at = text.indexOf(key, from);
        if (at < 0)
            return std::nullopt;
        const qsizetype begin = at + key.size();
        const qsizetype end = value_end(text, begin);
        if (end > begin)
            return text.mid(begin, end - begin);
        from = at + 1;
    }
}

qsizetype version_end(const QString& s, qsizetype i)
{
    // Takes the longest run of digits and dots, so "2.1.0-beta" gives "2.1.0". The shape is not
    // checked here: "2.1." is accepted whole, and version_parts later throws because its third
    // part is empty.
    while (i < s.size()) {
        qsizetype len = 0;
        const char32_t cp = code_point_at(s, i, len);
        if (cp != U'.' && !is_decimal_digit(cp))
            break;
        i += len;
    }
    return i;
}

qsizetype flag_end(const QString& s, qsizetype i)
{
    // Matches a lower-case prefix and nothing else: "True" counts as no value, so find_key looks
    // further, while "trueish" is read as "true".
    const QStringView rest = QStringView(s).mid(i);
    if (rest.startsWith(u"true"))
        return i + 4;
    if (rest.startsWith(u"false"))
        return i + 5;
    return i;
}

qsizetype url_end(const QString& s, qsizetype i)
{
    // The address is taken as it stands up to white space or the end of the text;
    // is_openable_update_url judges it later.
    while (i < s.size() && !is_space(s.at(i)))
        ++i;
    return i;
}

// One version part as decimal digits without leading zeros ("0" for zero), of any length.
using VersionParts = std::array<QString, 3>;

VersionParts version_parts(const QString& version)
{
    VersionParts parts{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    const QStringList pieces = version.split(u'.');
    for (qsizetype p = 0; p < 3 && p < pieces.size(); ++p) {
        const QString& piece = pieces[p];
        bool ok = !piece.isEmpty();
        QString digits;
        // Zeros are dropped until the first other digit is stored, which compare_parts relies on.
        // digitValue also maps digits of other scripts to ASCII, so equal numbers end up as equal
        // strings.
        for (qsizetype i = 0, len = 0; ok && i < piece.size(); i += len) {
            const char32_t cp = code_point_at(piece, i, len);
            if (!is_decimal_digit(cp))
                ok = false;
            else if (!(digits.isEmpty() && QChar::digitValue(cp) == 0))
                digits.append(QChar(u'0' + QChar::digitValue(cp)));
        }
        // An empty part fails as well as one with a wrong character. Both arguments go into a
        // single arg() call, so a percent sequence inside the version is not taken for a
        // placeholder.
        if (!ok)
            throw std::runtime_error(QStringLiteral("版本号无效: '%1' 中第%2部分不是数字")
                                         .arg(version, QString::number(p + 1))
                                         .toStdString());
        parts[size_t(p)] = digits.isEmpty() ? QStringLiteral("0") : digits;
    }
    return parts;
}

int compare_parts(const VersionParts& a, const VersionParts& b)
{
    for (size_t i = 0; i < 3; ++i) {
        // Without leading zeros the longer number is the larger one, and at equal length text
        // order is numeric order. So "9" sorts before "10", which a plain text comparison would
        // get wrong.
        if (a[i].size() != b[i].size())
            return a[i].size() < b[i].size() ? -1 : 1;
        const int c = a[i].compare(b[i]);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

QString joined(const VersionParts& v)
{
    return v[0] + u'.' + v[1] + u'.' + v[2];
}

} // namespace

QString quoted_for_log(const QString& text)
{
    // Single quotes are the default; double quotes are used when the text has a single quote and
    // no double one, which saves escaping. If both occur, the single quotes inside are escaped
    // with a backslash.
    const bool use_double = text.contains(u'\'') && !text.contains(u'"');
    const QChar quote = use_double ? u'"' : u'\'';
    QString out;
    out.reserve(text.size() + 2);
    out.append(quote);
    for (qsizetype i = 0, len = 0; i < text.size(); i += len) {
        const char32_t cp = code_point_at(text, i, len);
        if (cp == quote.unicode() || cp == U'\\') {
            out.append(u'\\');
            out.append(QChar(char16_t(cp)));
        } else if (cp == U'\t') {
            out.append(QStringLiteral("\\t"));
        } else if (cp == U'\n') {
            out.append(QStringLiteral("\\n"));
        } else if (cp == U'\r') {
            out.append(QStringLiteral("\\r"));
        } else if (cp < 0x20 || cp == 0x7f) {
            out.append(QStringLiteral("\\x%1").arg(uint(cp), 2, 16, QLatin1Char('0')));
        } else if (cp < 0x7f) {
            out.append(QChar(char16_t(cp)));
        } else {
            bool printable = true;
            switch (QChar::category(cp)) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_Surrogate:
            case QChar::Other_PrivateUse:
            case QChar::Other_NotAssigned:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
            case QChar::Separator_Space:
                printable = false;
                break;
            default:
                break;
            }
            if (printable)
                out.append(text.mid(i, len));
            else if (cp <= 0xff)
                out.append(QStringLiteral("\\x%1").arg(uint(cp), 2, 16, QLatin1Char('0')));
            else if (cp <= 0xffff)
                out.append(QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0')));
            else
                out.append(QStringLiteral("\\U%1").arg(uint(cp), 8, 16, QLatin1Char('0')));
        }
    }
    out.append(quote);
    return out;
}

bool is_openable_update_url(const QString& url)
{
    const QUrl u(url);  // read as the browser hand-off will read it
    // Text without a scheme is read as a relative path and has no host, so it is refused here. The
    // same test guards both the addresses fetched and the address offered to the user.
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

UpdateInfo parse_update_text(const QString& text, const QString& builtin_url,
                             const QString& app_version, const UpdateLogFn& log)
{
    UpdateInfo info;
    try {
        QString content = text;
        // Both tags must occur before the text is treated as a web page; a plain update file goes
        // straight to the key search.
        if (content.contains(QStringLiteral("<div")) && content.contains(QStringLiteral("<pre")))
            content = extract_code_block(content, log);

        // Quoting turns line feeds into escapes, so the excerpt stays on one log line.
        log(QStringLiteral("内容前500: ") + quoted_for_log(first_chars(content, 500)));

        // Set before the search, so the built-in address stands when the text has no update_url
        // value.
        info.update_url = builtin_url;
        if (auto v = find_key(content, QStringLiteral("version="), version_end)) {
            info.remote_version = *v;
            log(QStringLiteral("解析version: ") + *v);
        }
        if (auto f = find_key(content, QStringLiteral("need_update="), flag_end)) {
            info.need_update = (*f == QLatin1String("true"));
            log(QStringLiteral("解析need_update: ") + py_bool(info.need_update));
        }
        if (auto u = find_key(content, QStringLiteral("update_url="), url_end)) {
            info.update_url = *u;
            log(QStringLiteral("解析update_url: [") + *u + u']');
        }
        log(QStringLiteral("解析结果: need_update=") + py_bool(info.need_update)
            + QStringLiteral(", remote_version=") + info.remote_version
            + QStringLiteral(", update_url=") + info.update_url);

        // Leaves before the versions are read: a malformed version is not a failure when no update
        // is called for.
        if (!info.need_update)
            return info;

        const VersionParts current = version_parts(app_version);
        // A missing version counts as 0.0.0, which can never be higher than the current one, so no
        // notice follows.
        const VersionParts remote = info.remote_version.isEmpty() ? version_parts(QStringLiteral("0"))
                                                                  : version_parts(info.remote_version);
        log(QStringLiteral("版本比较: 当前版本=") + joined(current) + QStringLiteral(", 远程版本=") + joined(remote));

        if (compare_parts(current, remote) < 0) {
            // newer is set even if the address is then refused; notice_url is what decides whether
            // the user is told.
            info.newer = true;
            if (is_openable_update_url(info.update_url)) {
                log(QStringLiteral("发现新版本! 显示升级提示"));
                info.notice_url = info.update_url;
            } else {
                // Only web addresses go to the browser; anything else could start a program.
                log(QStringLiteral("更新地址不是http/https网址，不显示提示: [") + info.update_url + u']');
            }
        } else {
            log(QStringLiteral("当前已是最新版本，不显示提示"));
        }
    } catch (const std::exception& e) {
        // The values found before the exception stay in info, but a failed result carries no
        // address to show.
        info.failed = true;
        info.error = QString::fromUtf8(e.what());
        info.notice_url.reset();
        log(QStringLiteral("检查更新失败: ") + info.error);
    }
    return info;
}

FetchResult fetch_update_text(const QString& url, int timeout_ms)
{
    FetchResult result;
    const QUrl qurl(url);
    if (!is_openable_update_url(url)) {
        result.error = QStringLiteral("不支持的地址: ") + url;
        return result;
    }
    if (QThread::currentThread()->isInterruptionRequested()) {
        result.error = QStringLiteral("检查已取消");
        return result;
    }

    // Declared before the reply, so the reply is destroyed first. Both live on the calling thread,
    // whose local event loop below makes this function block until the request ends.
    QNetworkAccessManager manager;
    QNetworkRequest request(qurl);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Velmora/%1").arg(QLatin1String(APP_VERSION)));
    std::unique_ptr<QNetworkReply> reply(manager.get(request));

    // Records the first reason for giving up. Each handler acts only while it is still None, so a
    // later one cannot overwrite the reason; abort() then makes the reply finish, which quits the
    // loop.
    enum class Stop { None, Timeout, Cancelled, TooLarge } stop = Stop::None;
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        // Checked while data arrives, so an oversized body is cut off early instead of being read
        // to its end. A body of exactly 4194304 bytes still passes.
        if (received > MAX_BODY_BYTES && stop == Stop::None) {
            stop = Stop::TooLarge;
            reply->abort();
        }
    });
    // The deadline covers the whole request, redirects and body included, and is not extended when
    // data arrives.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        if (stop == Stop::None) {
            stop = Stop::Timeout;
            reply->abort();
        }
    });
    // requestInterruption() just sets a flag and does not wake an event loop, so the flag is
    // polled every 100 ms.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (stop == Stop::None && QThread::currentThread()->isInterruptionRequested()) {
            stop = Stop::Cancelled;
            reply->abort();
        }
    });
    deadline.start(timeout_ms);
    watch.start(100);
    // If the reply has already finished, its signal may be gone and nothing would quit the loop.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    watch.stop();

    // Has to come before the test of reply->error(): abort() sets an error too, and its general
    // text would hide the real reason.
    switch (stop) {
    case Stop::Timeout:
        result.error = QStringLiteral("请求超时 (%1 ms): %2").arg(timeout_ms).arg(url);
        return result;
    case Stop::Cancelled:
        result.error = QStringLiteral("检查已取消");
        return result;
    case Stop::TooLarge:
        result.error = QStringLiteral("内容过大: %1").arg(url);
        return result;
    case Stop::None:
        break;
    }
    if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        return result;
    }
    // The attribute reads as 0 when there is no HTTP status, and that is rejected here as well.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        result.error = QStringLiteral("HTTP状态码 %1: %2").arg(status).arg(url);
        return result;
    }
    const QByteArray body = reply->readAll();
    // The flag keeps a leading byte order mark as a character. It does no harm to the key search,
    // which looks anywhere in the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    // decode() returns a lazy object and the conversion runs when it is stored in a QString, so
    // hasError() means something only after this line.
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        result.error = QStringLiteral("内容不是有效的UTF-8文本: %1").arg(url);
        return result;
    }
    result.ok = true;
    result.text = std::move(text);
    return result;
}

void append_update_log(const QString& log_path, const QString& message)
{
    // An empty path turns logging off. A file that cannot be opened is passed over silently, so
    // logging trouble does not stop the check.
    if (log_path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(log_path).absolutePath());
    QFile file(log_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    const QString line = u'[' + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
                         + QStringLiteral("] [UPDATE] ") + message + u'\n';
    file.write(line.toUtf8());
}

std::optional<QString> run_update_check(const QStringList& urls, const QString& builtin_url,
                                        const QString& app_version, const QString& log_path,
                                        const UpdateFetchFn& fetch)
{
    // Holds log_path by reference, which is fine as long as the function is used within this call
    // and not stored.
    const UpdateLogFn log = [&log_path](const QString& message) { append_update_log(log_path, message); };
    log(QStringLiteral("开始检查更新..."));
    if (urls.isEmpty()) {
        log(QStringLiteral("未配置UPDATE_CHECK_URLS，跳过检查"));
        return std::nullopt;
    }
    QString text;
    for (const QString& url : urls) {
        log(QStringLiteral("尝试URL: ") + url);
        FetchResult fetched;
        // An exception from one address is logged like a failed fetch, and the next address is
        // tried.
        try {
            fetched = fetch(url);
        } catch (const std::exception& e) {
            fetched.error = QString::fromUtf8(e.what());
        }
        // The first successful fetch ends the search, even if its text turns out to hold no usable
        // keys.
        if (fetched.ok) {
            text = fetched.text;
            log(QStringLiteral("成功获取内容，长度: ") + QString::number(char_count(text)));
            break;
        }
        log(QStringLiteral("获取失败: ") + fetched.error);
    }
    // When each address has failed, the text is still empty and is parsed all the same, so the log
    // ends with a result line.
    return parse_update_text(text, builtin_url, app_version, log).notice_url;
}

void start_update_check(QObject* context, const UpdateCheckSettings& settings,
                        std::function<void(const QString& update_url)> on_found)
{
    // Shared by the worker, which writes it, and the finished handler, which reads it after the
    // run is over; that order is why no lock is needed.
    auto found = std::make_shared<std::optional<QString>>();
    // settings is copied into the worker, so the caller's object may go away at once.
    QThread* thread = QThread::create([found, settings] {
        const QString version = settings.app_version.isEmpty() ? QString::fromLatin1(APP_VERSION) : settings.app_version;
        const int timeout_ms = settings.timeout_ms;
        *found = run_update_check(settings.urls, settings.builtin_url, version, settings.log_path,
                                  [timeout_ms](const QString& url) { return fetch_update_text(url, timeout_ms); });
    });
    // Queued onto the context's thread; dropped if the context is gone by then.
    QObject::connect(thread, &QThread::finished, context, [found, on_found = std::move(on_found)] {
        if (*found)
            on_found(**found);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The thread object deletes itself after finishing, and the guard then turns null.
        QPointer<QThread> guard(thread);
        QObject::connect(app, &QCoreApplication::aboutToQuit, thread, [guard] {
            if (!guard)
                return;
            // The fetch notices the request within about 100 ms; waiting at most 1000 ms keeps a
            // stuck worker from holding up the exit for longer.
            guard->requestInterruption();
            guard->wait(1000);
        });
    }
    // Started last, so that the finished signal cannot come before its handlers are connected.
    thread->start();
}
