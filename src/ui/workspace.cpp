#include "workspace.h"

#include <algorithm>

Workspace::Workspace(QObject* parent) : QObject(parent) {}

bool Workspace::hasAnyRegion() const
{
    return std::any_of(m_regions.cbegin(), m_regions.cend(), [](const QList<SelectionRegion>& list) { return !list.isEmpty(); });
}

void Workspace::setRegions(int page, const QList<SelectionRegion>& regions)
{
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

void Workspace::setTemplate(const Template& t)
{
    m_template = t;
    emit templateChanged();
}

void Workspace::clearRegions()
{
    if (m_regions.isEmpty())
        return;
    m_regions.clear();
    emit regionsReset();
}
