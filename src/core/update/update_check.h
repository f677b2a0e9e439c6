#pragma once
// The start-up check for a newer version: fetching the update file, reading it and
// writing the log. No widget here; the main window shows the notice.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QObject;

// The build's update sources, tried in order (the program's start puts them in its context),
// and the download page opened when the file names none.
QStringList default_update_urls();
extern const QString BUILTIN_UPDATE_URL;

inline constexpr int UPDATE_FETCH_TIMEOUT_MS = 8000;

using UpdateLogFn = std::function<void(const QString&)>;

struct UpdateInfo {
    bool need_update = false;
    QString remote_version;
    QString update_url;
    // A step failed ("检查更新失败: {error}" was logged).
    bool failed = false;
    QString error;
    // Update wanted and the remote version is higher than ours.
    bool newer = false;
    // The address to announce: set only when `newer` and the address may be opened.
    std::optional<QString> notice_url;
};

// Reads a fetched update file (plain or the web page form), logging every step, and
// compares its version with `app_version`. Never throws.
UpdateInfo parse_update_text(const QString& text, const QString& builtin_url,
                             const QString& app_version, const UpdateLogFn& log);

struct FetchResult {
    bool ok = false;
    QString text;   // the body, when ok
    QString error;  // why not, otherwise
};
using UpdateFetchFn = std::function<FetchResult(const QString& url)>;

// One HTTP GET on the calling thread (it runs its own event loop): the whole exchange must
// end within `timeout_ms`; an error status, a body that is not valid UTF-8 or larger than
// a few megabytes, and certificate errors are failures. Only http and https are fetched.
// Returns early when the calling thread is asked to stop (QThread::requestInterruption).
FetchResult fetch_update_text(const QString& url, int timeout_ms = UPDATE_FETCH_TIMEOUT_MS);

// The whole check: tries `urls` in order until one answers, reads the text, logs each step to
// `log_path`. Returns the address to announce, or nothing.
std::optional<QString> run_update_check(const QStringList& urls, const QString& builtin_url,
                                        const QString& app_version, const QString& log_path,
                                        const UpdateFetchFn& fetch);

// "[HH:MM:SS] [UPDATE] {message}" appended as UTF-8; any failure to write is ignored.
void append_update_log(const QString& log_path, const QString& message);

// Only absolute http and https addresses are handed to the browser.
bool is_openable_update_url(const QString& url);

// `text` in single (or, when it holds a single quote and no double one, double) quotes,
// with backslashes, the quote, line breaks and other unprintable characters escaped.
QString quoted_for_log(const QString& text);

struct UpdateCheckSettings {
    QStringList urls;  // empty: nobody is asked
    QString builtin_url = BUILTIN_UPDATE_URL;
    QString app_version;  // empty: APP_VERSION
    QString log_path;     // empty: no log
    int timeout_ms = UPDATE_FETCH_TIMEOUT_MS;
};

// Starts run_update_check (with fetch_update_text) on a new thread and returns at once.
// `on_found` runs on `context`'s thread, and only if a newer version was found and `context`
// still exists. When the application quits, a check still running is cancelled and given a
// moment to end, so that it never holds up or outlives the application.
void start_update_check(QObject* context, const UpdateCheckSettings& settings,
                        std::function<void(const QString& update_url)> on_found);
