#pragma once
// Splitting and merging the listed PDFs: the files are written next to their sources, the
// sources the user chose to delete go to the recycle bin and leave the list. Reading and
// writing run on the controller's own thread; the list is theirs until they end.
#include "pdftools/merge_groups.h"
#include "pdftools/pdf_split.h"
#include "pdftools/text_split.h"

#include <atomic>
#include <functional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

class OcrService;
class QWidget;
class Workspace;

class ListToolsController : public QObject {
    Q_OBJECT
public:
    // Confirmations and reports are parented to `window`; `helpWatcher` shows the help of
    // the split dialog's "?" button. The text split reads with an engine of its own made
    // by `ocr` (the shared one stays the preview's).
    ListToolsController(Workspace* workspace, OcrService& ocr, QObject* helpWatcher, QWidget* window);
    ~ListToolsController() override;

    // "拆分PDF" and "合并PDF" on the listed files: asks, then works off the UI thread;
    // `finished` follows, then the report and the folder.
    void splitListed();
    void mergeListed();

    struct SplitOutcome {
        QStringList errors;  // one line per file that failed, and per missing output
        QString folderToShow;  // the folder of the first file split
        QStringList trashed;  // sources now in the recycle bin: they leave the list
    };

    // Where the split by region text gets its regions (the page shown) and naming options.
    void setTextSplitInputs(std::function<QList<SelectionRegion>()> regions, std::function<NamingOptions()> naming,
        std::function<bool()> orient);

    struct MergeOutcome {
        QStringList results;  // the files written
        QStringList refused;  // "{base}: why" per group left as it was (a member could not be read)
        QStringList trashed;  // sources now in the recycle bin: they leave the list
    };

signals:
    // `done` of `total` files or groups handled.
    void progressChanged(int done, int total);
    // A split or merge through the dialogs ended; the list may have changed.
    void finished();
    // What a split or merge did, for the status line.
    void statusShown(const QString& text);

private:
    // Runs `work` on the pool and hands its outcome to `done` on the UI thread (not when
    // the window goes); the workspace's `hold` flag is set in between, so that the list is
    // refused to other changes.
    template <typename Outcome>
    void offThread(
        void (Workspace::*hold)(bool), std::function<Outcome()> work, std::function<void(const Outcome&)> done);

    // Splits each candidate page by page, or at blank pages.
    SplitOutcome split(const QList<SplitCandidate>& candidates, bool deleteSources, bool blankSplit);
    // Writes planned parts; a source goes to the recycle bin only when `deleteSources` and
    // every one of its parts was written and checked.
    SplitOutcome writeTextSplit(const QList<TextSplitPlan>& plans, bool deleteSources);
    // Merges `files` into "Merged_All.pdf" (`fullMerge`), or each group into "{base}.pdf"
    // (`classMerge`).
    MergeOutcome merge(
        const QStringList& files, const QList<MergeGroup>& groups, bool classMerge, bool fullMerge, bool deleteSources);
    void reportMerge(const MergeOutcome& outcome);

    // The split by region text: planned off the UI thread, then shown, asked and written.
    void startTextSplit(const QList<SplitCandidate>& candidates, bool deleteSources);
    // Reads every candidate's pages and plans its parts; nothing is written. Runs on the
    // split's own thread; progress is signalled from there.
    QList<TextSplitPlan> planTextSplit(const QList<SplitCandidate>& candidates, const QList<SelectionRegion>& regions,
        const NamingOptions& options, bool orient, const EngineGetter& engine);
    void confirmTextSplit(
        const QList<SplitCandidate>& candidates, const QList<TextSplitPlan>& plans, bool deleteSources);
    // Takes the trashed sources off the list, then tells what happened.
    void reportSplit(const SplitOutcome& outcome, int count);

    Workspace* m_workspace;
    OcrService& m_ocr;
    QObject* m_helpWatcher;
    QWidget* m_window;
    std::function<QList<SelectionRegion>()> m_regions;
    std::function<NamingOptions()> m_naming;
    std::function<bool()> m_orient;
    std::atomic<bool> m_closing{false};  // the window goes: reading or writing stops after its file
    QThreadPool m_pool;  // last, so that it waits for the planning before the rest goes
};
