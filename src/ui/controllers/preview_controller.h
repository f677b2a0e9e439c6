#pragma once
// The preview under the region list: the texts of the page's regions, read once per page,
// turn and set of regions (then cached; their patterns are no part of the key), passed through
// the regions' patterns and composed into the name a run would give. The reading runs on
// a thread of its own; the newest reading wins.
#include "workspace.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>

class NamingPanel;
class OcrService;
class RegionPanel;

class PreviewController : public QObject {
    Q_OBJECT
public:
    // Reads with `ocr`'s shared engine.
    PreviewController(
        Workspace* workspace, RegionPanel* regions, NamingPanel* naming, OcrService& ocr, QObject* parent = nullptr);

    // Reads the regions of the page shown (or takes them from the cache) and shows the name;
    // a reading shows "正在识别…" until its texts arrive.
    void refresh();
    // True while the texts of the page shown are being read.
    bool isReading() const { return m_reading; }
    // Composes the name again from the texts in hand (the naming options changed).
    void showFromCache();
    // The clean-up mode changed: texts in hand are composed again, else they are read.
    void onCleanupModeChanged();
    // A screen capture's lines, or none.
    void showCaptureTexts(const QStringList& texts);

signals:
    // The texts read for the page shown are in the workspace and the preview.
    void textsRead();

private:
    // The texts in hand, each through its region's pattern.
    QStringList namedTexts() const;
    void onRead(quint64 reading, const TextCacheKey& key, const QStringList& texts);
    // The page's texts in hand: into the workspace, the region list and the name.
    void showTexts(const QStringList& texts);
    // Drops the reading in hand: its texts are cached, not shown.
    void forgetReading();

    Workspace* m_workspace;
    OcrService& m_ocr;
    RegionPanel* m_regions;
    NamingPanel* m_naming;
    // The reading wanted, also checked by the reading thread before it starts: a reading
    // asked for before is skipped, its texts are not shown. Changed on the UI thread only.
    std::shared_ptr<std::atomic<quint64>> m_wanted = std::make_shared<std::atomic<quint64>>(0);
    bool m_reading = false;
    QThreadPool m_pool;  // last, so that it waits for its reading before the rest goes
};
