#pragma once
// Renders the page shown (a PDF's page or a picture's frame) on a thread of its own, so that paging through large scans
// never holds the window. The newest request wins: one asked for before it and not yet
// started is dropped, and a result is delivered only while it is still the one wanted.
// Recent pages are kept, so paging back shows them at once.
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

// A page as drawn, with its pixels per millimetre (0 when the file records no size).
struct RenderedPage {
    QImage image;
    double pixelsPerMm = 0;
};

struct PageRender {
    QString path;
    int page = 0;
    int rotation = 0;  // the rotation in force, stored and pending (clockwise degrees)
    double scale = 1.0;  // pixels per page unit
    QDateTime modified;  // of the file when asked, so a rewritten file is rendered anew
    bool operator==(const PageRender&) const = default;
};

class PageRenderer : public QObject {
    Q_OBJECT
public:
    explicit PageRenderer(QObject* parent = nullptr);
    ~PageRenderer() override;

    // A render asked for before this one and not yet begun will not run.
    void request(const PageRender& render);
    // Forgets the request in hand: its result is dropped.
    void cancel();
    std::optional<RenderedPage> cached(const PageRender& render) const;
    // True while the last request has not been answered.
    bool isBusy() const { return m_waiting; }

signals:
    void rendered(const PageRender& render, const RenderedPage& page);
    void failed(const PageRender& render, const QString& message);

private:
    void deliver(quint64 id, const PageRender& render, const RenderedPage& page, const QString& error);

    QThreadPool m_pool;
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
    QList<QPair<PageRender, RenderedPage>> m_cache;  // newest first
    bool m_waiting = false;
};
