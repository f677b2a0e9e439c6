#pragma once
// The update notice: one check for a newer version after the start, and the download page
// opened when the user clicks the notice.
#include <QObject>
#include <QString>

struct AppContext;

class UpdateController : public QObject {
    Q_OBJECT
public:
    // The sources and the log folder are read from `context` when the check starts.
    explicit UpdateController(const AppContext& context, QObject* parent = nullptr);

    // Starts the check in the background; `updateFound` follows if a newer version exists.
    void startCheck();
    // The download page of the newer version; empty until one was found.
    const QString& downloadUrl() const { return m_url; }
    // A newer version is known: remembers its page and tells the window to show the notice.
    void offer(const QString& url);
    // Opens the download page in the browser, if it is a web address (it comes from a file
    // on the internet); false when nothing was opened.
    bool openDownloadPage() const;

signals:
    void updateFound(const QString& url);

private:
    const AppContext& m_context;
    QString m_url;
};
