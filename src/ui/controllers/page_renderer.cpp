/*
 * Draws pages on one worker thread and hands them back through the owner's event loop. Every
 * request takes a new number from a shared counter, and cancelling or destroying moves the counter
 * on, so a result with an older number is recognised as stale. The cache and the busy flag are
 * touched on the owner's side alone and need no lock.
 */
#include "controllers/page_renderer.h"

#include "document/document.h"

#include <QMetaObject>

namespace {
// A few A3 scans at the window's scale are some tens of megabytes.
constexpr qsizetype kCachedPages = 6;
}  // namespace

PageRenderer::PageRenderer(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
}

PageRenderer::~PageRenderer()
{
    // Moving the counter makes a task that has not begun drawing return at once; the wait covers
    // one already drawing, which still uses this object.
    m_latest->fetch_add(1);
    m_pool.clear();
    m_pool.waitForDone();
}

void PageRenderer::request(const PageRender& render)
{
    const quint64 id = m_latest->fetch_add(1) + 1;
    m_waiting = true;
    m_pool.clear();  // what was asked before and has not begun
    std::shared_ptr<std::atomic<quint64>> latest = m_latest;
    m_pool.start([this, id, render, latest] {
        // A task may leave the queue just before clear() runs, so it checks its number again.
        if (latest->load() != id)
            return;
        RenderedPage page;
        QString error;
        try {
            // Opened afresh for each render, so no document is shared between threads.
            const std::unique_ptr<Document> doc = open_document(render.path);
            if (doc->page_rotation(render.page) != render.rotation % 360)
                doc->set_page_rotation(render.page, render.rotation);
            // The screen's own format: the window turns it into a pixmap without converting.
            page.image = doc->render_page(render.page, render.scale).convertToFormat(QImage::Format_RGB32);
            page.pixelsPerMm = doc->units_per_mm(render.page) * render.scale;
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this, [this, id, render, page, error] { deliver(id, render, page, error); }, Qt::QueuedConnection);
    });
}

void PageRenderer::cancel()
{
    m_latest->fetch_add(1);
    m_pool.clear();
    m_waiting = false;
}

std::optional<RenderedPage> PageRenderer::cached(const PageRender& render) const
{
    for (const auto& [key, page] : m_cache)
        if (key == render)
            return page;
    return std::nullopt;
}

void PageRenderer::deliver(quint64 id, const PageRender& render, const RenderedPage& page, const QString& error)
{
    if (error.isEmpty()) {
        // Dropping an equal entry first avoids duplicates; a seventh page pushes out the oldest.
        m_cache.removeIf([&](const QPair<PageRender, RenderedPage>& entry) { return entry.first == render; });
        m_cache.prepend({render, page});
        while (m_cache.size() > kCachedPages)
            m_cache.removeLast();
    }
    // A stale result stays cached but leaves m_waiting alone, as a newer request may be pending.
    if (id != m_latest->load())
        return;
    m_waiting = false;
    if (error.isEmpty())
        emit rendered(render, page);
    else
        emit failed(render, error);
}
