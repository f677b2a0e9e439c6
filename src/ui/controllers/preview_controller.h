#pragma once
// The preview under the region list: the texts of the page's regions, read once per page
// and set of regions (then cached; their patterns are no part of the key), passed through
// the regions' patterns and composed into the name a run would give.
#include <QObject>
#include <QStringList>

class NamingPanel;
class RegionPanel;
class Workspace;

class PreviewController : public QObject {
    Q_OBJECT
public:
    PreviewController(Workspace* workspace, RegionPanel* regions, NamingPanel* naming, QObject* parent = nullptr);

    // Reads the regions of the page shown (or takes them from the cache) and shows the name.
    void refresh();
    // Composes the name again from the texts in hand (the naming options changed).
    void showFromCache();
    // The clean-up mode changed: texts in hand are composed again, else they are read.
    void onCleanupModeChanged();
    // A screen capture's lines, or none.
    void showCaptureTexts(const QStringList& texts);

private:
    // The texts in hand, each through its region's pattern.
    QStringList namedTexts() const;

    Workspace* m_workspace;
    RegionPanel* m_regions;
    NamingPanel* m_naming;
};
