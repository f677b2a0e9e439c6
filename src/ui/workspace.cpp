/*
 * Holds the file list, the open document with its page, regions and preview, the page turns, the
 * text cache and the last failures. Most setters change the state first and then emit a signal, so
 * listeners already read the new values; several stay silent when nothing changed. Turns and
 * cached texts are keyed by file path rather than by the open document, so they outlive closing it
 * and must be moved when a file is renamed.
 */
#include "workspace.h"

#include "pdftools/natural_sort.h"

#include <algorithm>

Workspace::Workspace(QObject* parent) : QObject(parent) {}

void Workspace::setFiles(const QStringList& files)
{
    // An equal list emits nothing, so sorting a list already in order is silent too.
    if (files == m_files)
        return;
    m_files = files;
    emit filesChanged();
}

void Workspace::appendFiles(const QStringList& files)
{
    if (files.isEmpty())
        return;
    m_files.append(files);
    emit filesChanged();
}

void Workspace::removeFiles(const QStringList& paths)
{
    // Every occurrence of a path goes, and one signal covers the whole batch.
    qsizetype removed = 0;
    for (const QString& path : paths)
        removed += m_files.removeAll(path);
    if (removed > 0)
        emit filesChanged();
}

void Workspace::removeFileAt(qsizetype row)
{
    if (row < 0 || row >= m_files.size())
        return;
    m_files.removeAt(row);
    emit filesChanged();
}

void Workspace::sortFiles()
{
    QStringList sorted = m_files;
    sort_paths_naturally(sorted);
    setFiles(sorted);
}

namespace {

// Entries of `map` keyed by (oldPath, page) move to (newPath, page).
void moveKeys(QMap<PageKey, int>& map, const QString& oldPath, const QString& newPath)
{
    // Keys are collected first because inserting and taking entries while iterating the map would
    // invalidate the iterator.
    QList<PageKey> moved;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.key().first == oldPath)
            moved.append(it.key());
    for (const PageKey& key : std::as_const(moved))
        map.insert(PageKey(newPath, key.second), map.take(key));
}

}  // namespace

void Workspace::renameFile(const QString& oldPath, const QString& newPath)
{
    // A file keeps its unsaved turns and its read texts under its new name.
    if (oldPath == newPath)
        return;
    moveKeys(m_pendingRotations, oldPath, newPath);
    moveKeys(m_originalRotations, oldPath, newPath);
    // Keys of a std::map are const, so an entry is erased and inserted again under the new path.
    // The loop may meet it again further on, but skips it because its path no longer matches.
    for (auto it = m_textCache.begin(); it != m_textCache.end();) {
        if (std::get<0>(it->first) != oldPath) {
            ++it;
            continue;
        }
        TextCacheKey key = it->first;
        std::get<0>(key) = newPath;
        QStringList texts = std::move(it->second);
        it = m_textCache.erase(it);
        m_textCache[key] = std::move(texts);
    }
    // Tries the row after the last renamed one before searching the whole list: after row 4, row 5
    // is tested first. The initial -1 makes row 0 the first guess.
    const qsizetype next = m_lastRenamedRow + 1;
    const qsizetype at = next < m_files.size() && m_files.at(next) == oldPath ? next : m_files.indexOf(oldPath);
    if (at >= 0) {
        m_files[at] = newPath;
        m_lastRenamedRow = at;
        emit fileRenamed(at);
    }
    if (m_documentPath == oldPath) {
        m_documentPath = newPath;
        emit documentOpened();
    }
}

void Workspace::resetDocument()
{
    // The path is cleared before the regions, so a listener to regionsReset already sees no open
    // document. The page returns to 0 without pageChanged.
    m_documentPath.clear();
    m_kind = DocumentKind::Pdf;
    m_pageCount = 1;
    m_page = 0;
    clearRegions();
    clearPreview();
}

void Workspace::openDocument(const QString& path, DocumentKind kind, int pageCount, TemplateRegions templateRegions)
{
    resetDocument();
    m_documentPath = path;
    m_kind = kind;
    m_pageCount = pageCount;
    // Regions are in place before documentOpened, so its listeners can draw them at once.
    if (templateRegions == TemplateRegions::Apply)
        applyTemplateRegions();
    emit documentOpened();
}

void Workspace::applyTemplateRegions()
{
    if (!m_template)
        return;
    for (int page = 0; page < m_pageCount; ++page)
        m_regions.insert(page, m_templateRegions);
}

void Workspace::closeDocument()
{
    // Must be read before the reset, which empties the path it depends on.
    const bool wasOpen = hasDocument();
    resetDocument();
    if (wasOpen)
        emit documentClosed();
}

void Workspace::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged(page);
}

void Workspace::setPreviewTexts(const QStringList& texts)
{
    m_previewTexts = texts;
    m_previewValid = true;
}

void Workspace::invalidatePreview()
{
    m_previewValid = false;
}

bool Workspace::hasAnyRegion() const
{
    return std::any_of(
        m_regions.cbegin(), m_regions.cend(), [](const QList<SelectionRegion>& list) { return !list.isEmpty(); });
}

void Workspace::setRegions(int page, const QList<SelectionRegion>& regions)
{
    // A page without an entry differs from one with an empty list, so storing an empty list on a
    // fresh page still counts as a change.
    const auto it = m_regions.constFind(page);
    if (it != m_regions.constEnd() && *it == regions)
        return;
    m_regions.insert(page, regions);
    emit regionsChanged(page);
}

void Workspace::keepRegions(int page, const QList<SelectionRegion>& regions)
{
    if (!regions.isEmpty())
        setRegions(page, regions);
}

void Workspace::setRegionsOnAllPages(int pageCount, const QList<SelectionRegion>& regions)
{
    m_regions.clear();
    for (int page = 0; page < pageCount; ++page)
        m_regions.insert(page, regions);
    emit regionsReset();
}

void Workspace::setTemplate(const Template& t, const QList<SelectionRegion>& regions)
{
    m_template = t;
    m_templateRegions = regions;
    emit templateChanged();
}

int Workspace::turnPage(const PageKey& key, int delta)
{
    // Keeps the result in 0..359 for either direction: 270 + 90 gives 0, and 0 - 90 gives -90,
    // then 270.
    const int turned = ((pendingRotation(key) + delta) % 360 + 360) % 360;
    m_pendingRotations.insert(key, turned);
    emit rotationChanged(key);
    return turned;
}

QMap<int, int> Workspace::pendingRotationsOf(const QString& path) const
{
    QMap<int, int> pages;
    for (auto it = m_pendingRotations.cbegin(); it != m_pendingRotations.cend(); ++it)
        if (it.key().first == path && it.value() != 0)
            pages.insert(it.key().second, it.value());
    return pages;
}

void Workspace::noteOriginalRotation(const PageKey& key, int stored)
{
    if (!m_originalRotations.contains(key))
        m_originalRotations.insert(key, stored);
}

void Workspace::markRotationSaved(const PageKey& key, int stored)
{
    // The original is updated before the signal goes out. With 90 stored and 90 pending, saving
    // 180 leaves 180 in force; in the other order listeners would briefly read 90.
    m_originalRotations.insert(key, stored);
    dropPendingRotation(key);
}

void Workspace::dropPendingRotation(const PageKey& key)
{
    m_pendingRotations.insert(key, 0);
    // The cache key holds the turn but not the pixels, so texts read earlier at the same turn
    // would otherwise be found again. Entries of all files go.
    clearTextCache();
    emit rotationChanged(key);
}

const QStringList* Workspace::cachedTexts(const TextCacheKey& key) const
{
    const auto it = m_textCache.find(key);
    // The pointer leads into the cache and is valid only until that entry is erased, as by a
    // rename or a cache clear.
    return it == m_textCache.end() ? nullptr : &it->second;
}

void Workspace::cacheTexts(const TextCacheKey& key, const QStringList& texts)
{
    m_textCache.insert_or_assign(key, texts);
}

void Workspace::setFailures(const QStringList& files, const OrderedStringMap& reasons)
{
    m_failedFiles = files;
    m_failureReasons = reasons;
}

void Workspace::renameFailedFile(const QString& oldPath, const QString& newPath)
{
    for (QString& path : m_failedFiles)
        if (path == oldPath)
            path = newPath;
    m_failureReasons.rename_key(oldPath, newPath);
}

void Workspace::clearRegions()
{
    // With nothing stored no regionsReset is sent, so opening a document after an empty one stays
    // quiet.
    if (m_regions.isEmpty())
        return;
    m_regions.clear();
    emit regionsReset();
}

void Workspace::clearPreview()
{
    m_previewTexts.clear();
    m_previewValid = false;
}
