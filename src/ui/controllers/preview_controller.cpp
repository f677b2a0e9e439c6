#include "controllers/preview_controller.h"

#include "naming/naming.h"
#include "naming/region_check.h"
#include "ocr/ocr_setup.h"
#include "ocr/region_text.h"
#include "panels/naming_panel.h"
#include "panels/region_panel.h"
#include "workspace.h"

PreviewController::PreviewController(Workspace* workspace, RegionPanel* regions, NamingPanel* naming, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_regions(regions), m_naming(naming)
{
}

void PreviewController::refresh()
{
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
    const TextCacheKey key(path, page, lines);
    if (const QStringList* known = m_workspace->cachedTexts(key)) {
        m_workspace->setPreviewTexts(*known);
    } else {
        const QStringList texts = extract_region_texts(
            path, regions, page, [this, path](int p) { return m_workspace->pendingRotation(PageKey(path, p)); },
            OCR_AVAILABLE ? ocr_engine.get() : nullptr);
        m_workspace->cacheTexts(key, texts);
        m_workspace->setPreviewTexts(texts);
    }
    m_regions->showRegionTexts(m_workspace->previewTexts());
    showFromCache();
}

QStringList PreviewController::namedTexts() const
{
    // The texts as a run names the file: each through its region's pattern.
    const QList<SelectionRegion> regions = m_workspace->regionsOf(m_workspace->page());
    QStringList texts = m_workspace->previewTexts();
    for (qsizetype i = 0; i < texts.size() && i < regions.size(); ++i)
        texts[i] = apply_pattern(texts[i], regions[i].pattern).text;
    return texts;
}

void PreviewController::showFromCache()
{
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
    if (!m_workspace->previewTexts().isEmpty())
        showFromCache();
    else
        refresh();
}

void PreviewController::showCaptureTexts(const QStringList& texts)
{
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
