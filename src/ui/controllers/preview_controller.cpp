#include "controllers/preview_controller.h"

#include "naming/naming.h"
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
        return;
    }
    QStringList lines;
    for (const SelectionRegion& region : regions)
        lines.append(region.to_save_format());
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
    showFromCache();
}

void PreviewController::showFromCache()
{
    if (!m_workspace->previewValid())
        return;
    QString text;
    try {
        text = preview_text(m_workspace->previewTexts(), m_naming->options());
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
        return;
    }
    m_regions->showPreview(texts.join(u'\n'), false);
    m_workspace->setPreviewTexts(texts);
    m_naming->showRawLines();
}
