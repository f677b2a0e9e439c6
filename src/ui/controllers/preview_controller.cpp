/*
 * Reads the text in the shown page's regions and previews the file name it would give. refresh
 * takes texts from the workspace's cache or has the worker read them; both ways end in showTexts,
 * which stores the raw texts in the workspace and builds the name from them. A counter marks the
 * wanted reading, so late results fill the cache without replacing what is shown.
 */
#include "controllers/preview_controller.h"

#include "naming/naming.h"
#include "naming/region_check.h"
#include "ocr/ocr_service.h"
#include "ocr/region_text.h"
#include "panels/naming_panel.h"
#include "panels/region_panel.h"
#include "workspace.h"

#include <QMetaObject>
#include <mutex>

PreviewController::PreviewController(
    Workspace* workspace, RegionPanel* regions, NamingPanel* naming, OcrService& ocr, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_ocr(ocr), m_regions(regions), m_naming(naming)
{
    m_pool.setMaxThreadCount(1);
}

// A reading already under way is not interrupted; its number is now old, so onRead will cache its
// texts and show nothing.
void PreviewController::forgetReading()
{
    m_wanted->fetch_add(1);
    m_reading = false;
    m_pool.clear();  // readings asked for and not begun
}

void PreviewController::refresh()
{
    forgetReading();
    if (m_workspace->documentPath().isEmpty())
        return;
    const QString path = m_workspace->documentPath();
    const int page = m_workspace->page();
    const QList<SelectionRegion> regions = m_workspace->regionsOf(page);
    if (regions.isEmpty()) {
        m_regions->showPreview(QStringLiteral("请在右侧PDF或图片上框选区域"), false);
        m_workspace->setPreviewTexts({});
        m_regions->showRegionTexts({});
        return;
    }
    // What is read does not depend on the patterns: a new pattern is tried on the texts in hand.
    QStringList lines;
    for (const SelectionRegion& region : regions)
        lines.append(region.without_pattern().to_save_format());
    // Rotation is part of the key, so turning a page leads to a new reading, and turning it back
    // finds the earlier texts.
    const TextCacheKey key(path, page, m_workspace->rotationInForce(PageKey(path, page)), lines);
    if (const QStringList* known = m_workspace->cachedTexts(key)) {
        showTexts(*known);
        return;
    }
    m_regions->showPreview(QStringLiteral("正在识别…"), false);
    m_regions->showRegionTexts({});
    const quint64 reading = m_wanted->load();
    m_reading = true;
    // Turns and engine are fetched on the UI thread; the worker gets a copy of the turns and does
    // not ask the workspace.
    const QMap<int, int> turns = m_workspace->pendingRotationsOf(path);
    OcrEngine* engine = m_ocr.engine();
    const std::shared_ptr<std::atomic<quint64>> wanted = m_wanted;
    m_pool.start([this, reading, wanted, key, path, regions, page, turns, engine] {
        if (wanted->load() != reading)
            return;
        QStringList texts;
        {
            // The engine is shared, so the lock is held for the whole extraction and released
            // before the result is posted.
            const std::lock_guard<std::mutex> hold(m_ocr.mutex());
            texts = extract_region_texts(
                path, regions, page, [&turns](int p) { return turns.value(p, 0); }, engine);
        }
        QMetaObject::invokeMethod(
            this, [this, reading, key, texts] { onRead(reading, key, texts); }, Qt::QueuedConnection);
    });
}

void PreviewController::onRead(quint64 reading, const TextCacheKey& key, const QStringList& texts)
{
    // A reading the user has moved on from still fills the cache for when they come back.
    m_workspace->cacheTexts(key, texts);
    // The number alone is not enough: the document or page may have changed before refresh was
    // called again.
    if (reading != m_wanted->load() || std::get<0>(key) != m_workspace->documentPath()
        || std::get<1>(key) != m_workspace->page())
        return;
    m_reading = false;
    showTexts(texts);
}

void PreviewController::showTexts(const QStringList& texts)
{
    // Stored first, because namedTexts reads the texts back from the workspace.
    m_workspace->setPreviewTexts(texts);
    m_regions->showRegionTexts(m_workspace->previewTexts());
    showFromCache();
    emit textsRead();
}

QStringList PreviewController::namedTexts() const
{
    // The texts as a run names the file: each through its region's pattern.
    const QList<SelectionRegion> regions = m_workspace->regionsOf(m_workspace->page());
    QStringList texts = m_workspace->previewTexts();
    // Texts and regions pair up by index. With three texts and two regions, the third text stays
    // as read.
    for (qsizetype i = 0; i < texts.size() && i < regions.size(); ++i)
        texts[i] = apply_pattern(texts[i], regions[i].pattern).text;
    return texts;
}

void PreviewController::showFromCache()
{
    // Without valid texts the preview keeps what it shows, such as the notice that reading is in
    // progress.
    if (!m_workspace->previewValid())
        return;
    QString text;
    try {
        text = preview_text(namedTexts(), m_naming->options());
    } catch (const NamingError& e) {
        // preview_text reports its own cases as text; anything else still must not end the process.
        text = QStringLiteral("(错误: %1)").arg(e.message());
    }
    m_regions->showPreview(text);
}

void PreviewController::onCleanupModeChanged()
{
    // Cleanup works on texts already read, so a reading is started only when there are none.
    if (!m_workspace->previewTexts().isEmpty())
        showFromCache();
    else
        refresh();
}

void PreviewController::showCaptureTexts(const QStringList& texts)
{
    // Otherwise a reading still under way could finish later and replace the captured texts.
    forgetReading();
    if (texts.isEmpty()) {
        m_regions->showPreview(QStringLiteral("(未识别到文字)"), false);
        m_workspace->setPreviewTexts({});
        m_regions->showRegionTexts({});
        return;
    }
    m_regions->showPreview(texts.join(u'\n'), false);
    m_workspace->setPreviewTexts(texts);
    m_naming->showRawLines();
}
