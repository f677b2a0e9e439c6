/*
 * Reads the text in the current page's regions and passes it to the preview, reusing texts already
 * read for the same file, page and regions.
 */
#include "main_window.h"
#include "naming/text_cleanup.h"
#include "ocr/ocr_setup.h"
#include "ocr/region_text.h"
#include "panels/region_panel.h"
#include "widgets/pdf_viewer.h"


namespace {
// The pointer is borrowed, `ocr_engine` keeps ownership. Null means extraction has to do without
// OCR.
OcrEngine* engineIfAvailable()
{
    return OCR_AVAILABLE ? ocr_engine.get() : nullptr;
}
}  // namespace

void MainWindow::extractAndPreview()
{
    if (workspace->documentPath().isEmpty())
        return;
    const QList<SelectionRegion> regions = workspace->regionsOf(workspace->page());
    if (regions.isEmpty()) {
        m_regionPanel->showPreview(QStringLiteral("请在右侧PDF或图片上框选区域"), false);
        // Texts of an earlier page would otherwise stay in the preview state.
        workspace->setPreviewTexts({});
        return;
    }
    // The saved form of the regions is part of the cache key, so moving or adding one leads to a
    // fresh extraction.
    QStringList lines;
    for (const SelectionRegion& region : regions)
        lines.append(region.to_save_format());
    const TextCacheKey key(workspace->documentPath(), workspace->page(), lines);
    if (const QStringList* known = workspace->cachedTexts(key)) {
        workspace->setPreviewTexts(*known);
    } else {
        const QStringList texts = extractTexts(workspace->documentPath(), regions, workspace->page());
        workspace->cacheTexts(key, texts);
        workspace->setPreviewTexts(texts);
    }
    updatePreviewFromCache();
}

// The callback looks up the pending rotation for the page it is asked about; it holds its own copy
// of the path.
QStringList MainWindow::extractTexts(const QString& file_path, const QList<SelectionRegion>& regions,
                                               int page_num)
{
    return extract_region_texts(
        file_path, regions, page_num,
        [this, file_path](int page) { return workspace->pendingRotation(PageKey(file_path, page)); },
        engineIfAvailable());
}

