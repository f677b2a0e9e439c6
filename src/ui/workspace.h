#pragma once
// The window's working state, owned in one place: widgets read it and report edits to it,
// and listen to its change signals instead of copying it around.
#include "base/ordered_map.h"
#include "document/document.h"
#include "document/selection_region.h"
#include "templates/template.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <tuple>

// A page of a file: its path and page index.
using PageKey = QPair<QString, int>;
// The texts of regions: file, page, the page's turn in force (stored and pending) and the
// regions in their settings lines.
using TextCacheKey = std::tuple<QString, int, int, QStringList>;

class Workspace : public QObject {
    Q_OBJECT
public:
    using PageRegions = QMap<int, QList<SelectionRegion>>;

    explicit Workspace(QObject* parent = nullptr);

    // ---- the listed files, in list order ----
    const QStringList& files() const { return m_files; }
    void setFiles(const QStringList& files);
    void appendFiles(const QStringList& files);
    void removeFiles(const QStringList& paths);
    void removeFileAt(qsizetype row);
    // Natural order of names (2 before 10).
    void sortFiles();
    // A listed file now has another name; it keeps its place, and the open document follows.
    // Renames in list order (a batch run) find their row at once.
    void renameFile(const QString& oldPath, const QString& newPath);

    // ---- the open document ----
    // Empty: nothing open.
    const QString& documentPath() const { return m_documentPath; }
    bool hasDocument() const { return !m_documentPath.isEmpty(); }
    bool isImage() const { return m_kind == DocumentKind::Picture; }
    // Pages of a PDF or frames of an image; 1 when nothing is open.
    int pageCount() const { return m_pageCount; }
    int page() const { return m_page; }
    // A new document on its first page; the regions, preview texts and page of the old one go.
    // With a current template the new document starts with its regions on every page.
    // A screen capture is shown without the template's regions.
    enum class TemplateRegions { Apply, Skip };
    void openDocument(const QString& path, DocumentKind kind, int pageCount,
        TemplateRegions templateRegions = TemplateRegions::Apply);
    void openPdf(const QString& path, int pageCount) { openDocument(path, DocumentKind::Pdf, pageCount); }
    void closeDocument();
    void setPage(int page);
    // The user's pending turn of the page shown.
    int currentRotation() const { return pendingRotation(PageKey(m_documentPath, m_page)); }

    // ---- the texts of the page's regions shown in the preview ----
    const QStringList& previewTexts() const { return m_previewTexts; }
    // False until the regions of the page shown were read (or after they changed).
    bool previewValid() const { return m_previewValid; }
    void setPreviewTexts(const QStringList& texts);
    // The regions changed: the texts shown stay until read again.
    void invalidatePreview();
    // The page or the file changed: no texts at all.
    void clearPreview();

    // The regions of every page that has a stored list (an empty list is a stored removal).
    const PageRegions& regions() const { return m_regions; }
    QList<SelectionRegion> regionsOf(int page) const { return m_regions.value(page); }
    bool hasRegions(int page) const { return m_regions.contains(page); }
    // True when some page has at least one region.
    bool hasAnyRegion() const;

    // An edit on the page: stored as given, also when it leaves the page empty, so removed
    // regions stay removed.
    void setRegions(int page, const QList<SelectionRegion>& regions);
    // Leaving the page: only a non-empty list is stored, so an empty view does not wipe
    // regions that are still to be drawn back (a template, a page not yet shown).
    void keepRegions(int page, const QList<SelectionRegion>& regions);
    // The same regions on pages 0..pageCount-1, dropping all others (a template).
    void setRegionsOnAllPages(int pageCount, const QList<SelectionRegion>& regions);
    void clearRegions();

    // The template last saved or loaded; none until then. A document opened afterwards
    // starts with `regions` (the template's, as read) on every page.
    const std::optional<Template>& currentTemplate() const { return m_template; }
    void setTemplate(const Template& t, const QList<SelectionRegion>& regions);

    // Quarter turns the user asked for and has not saved yet (0, 90, 180, 270 clockwise).
    int pendingRotation(const PageKey& key) const { return m_pendingRotations.value(key, 0); }
    // Turns the page by delta degrees (a multiple of 90) and returns its new pending turn.
    int turnPage(const PageKey& key, int delta);
    // The pages of one file with a pending turn, by page.
    QMap<int, int> pendingRotationsOf(const QString& path) const;
    const QMap<PageKey, int>& pendingRotations() const { return m_pendingRotations; }
    // The rotation stored in the file when its page was first shown, or as last saved.
    int originalRotation(const PageKey& key) const { return m_originalRotations.value(key, 0); }
    // The turn the page is shown and read at: stored and pending.
    int rotationInForce(const PageKey& key) const { return (originalRotation(key) + pendingRotation(key)) % 360; }
    // Records the file's own rotation the first time the page is shown; later calls keep it.
    void noteOriginalRotation(const PageKey& key, int stored);
    // The turn is now in the file: stored becomes the original, nothing is pending.
    void markRotationSaved(const PageKey& key, int stored);
    // The turn is now in the image's pixels: nothing is pending, no original changes. The
    // texts read go with the old pixels.
    void dropPendingRotation(const PageKey& key);

    // Texts read before for these regions of this page; nothing when not read yet.
    const QStringList* cachedTexts(const TextCacheKey& key) const;
    void cacheTexts(const TextCacheKey& key, const QStringList& texts);
    // A rewritten file makes every entry stale.
    void clearTextCache() { m_textCache.clear(); }

    // A renaming run (or a review's reading) lasts: the file list is the run's until it ends.
    bool runActive() const { return m_runActive; }
    void setRunActive(bool active) { m_runActive = active; }
    // A split by region text reads the listed files: the list is the split's until it is planned.
    bool splitActive() const { return m_splitActive; }
    void setSplitActive(bool active) { m_splitActive = active; }
    // A split or merge writes and trashes listed files: the list is theirs until they end.
    bool listWriteActive() const { return m_listWriteActive; }
    void setListWriteActive(bool active) { m_listWriteActive = active; }

    // The files the last batch run could not rename, in list order, and why.
    const QStringList& failedFiles() const { return m_failedFiles; }
    const OrderedStringMap& failureReasons() const { return m_failureReasons; }
    void setFailures(const QStringList& files, const OrderedStringMap& reasons);
    void clearFailures() { setFailures({}, {}); }
    // A failed file now has another name; it stays in the list at its place.
    void renameFailedFile(const QString& oldPath, const QString& newPath);

signals:
    // Files were added, removed or reordered.
    void filesChanged();
    // Only the file at `row` has a new name.
    void fileRenamed(qsizetype row);
    // Another document is open (also after a rename of the open file: same pages, new path).
    void documentOpened();
    void documentClosed();
    void pageChanged(int page);
    // The stored list of one page changed.
    void regionsChanged(int page);
    // The lists of several pages changed at once (cleared, or a template applied).
    void regionsReset();
    void templateChanged();
    // The pending turn of a page changed.
    void rotationChanged(const PageKey& key);

private:
    void resetDocument();
    void applyTemplateRegions();

    QStringList m_files;
    qsizetype m_lastRenamedRow = -1;
    QString m_documentPath;
    DocumentKind m_kind = DocumentKind::Pdf;
    int m_pageCount = 1;
    int m_page = 0;
    QStringList m_previewTexts;
    bool m_previewValid = false;
    bool m_runActive = false;
    bool m_splitActive = false;
    bool m_listWriteActive = false;
    PageRegions m_regions;
    std::optional<Template> m_template;
    QList<SelectionRegion> m_templateRegions;
    QMap<PageKey, int> m_pendingRotations;
    QMap<PageKey, int> m_originalRotations;
    std::map<TextCacheKey, QStringList> m_textCache;
    QStringList m_failedFiles;
    OrderedStringMap m_failureReasons;
};
