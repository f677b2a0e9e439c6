#pragma once
// The window's working state, owned in one place: widgets read it and report edits to it,
// and listen to its change signals instead of copying it around.
#include "document/selection_region.h"
#include "templates/template.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <optional>

class Workspace : public QObject {
    Q_OBJECT
public:
    using PageRegions = QMap<int, QList<SelectionRegion>>;

    explicit Workspace(QObject* parent = nullptr);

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
    // starts with its regions on every page.
    const std::optional<Template>& currentTemplate() const { return m_template; }
    void setTemplate(const Template& t);

signals:
    // The stored list of one page changed.
    void regionsChanged(int page);
    // The lists of several pages changed at once (cleared, or a template applied).
    void regionsReset();
    void templateChanged();

private:
    PageRegions m_regions;
    std::optional<Template> m_template;
};
