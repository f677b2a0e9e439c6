#pragma once
// The window's side of renaming: the checks before a run, the run's look and progress, its
// summary, the review table after a reading run, and undoing the last run.
#include "controllers/batch_controller.h"

#include <QObject>
#include <optional>

class BatchPanel;
class DocumentController;
class NamingPanel;
class Workspace;
namespace settings {
class Store;
}

class RenameController : public QObject {
    Q_OBJECT
public:
    struct Parts {
        BatchController* batch = nullptr;
        BatchPanel* panel = nullptr;
        NamingPanel* naming = nullptr;
        DocumentController* documents = nullptr;
        settings::Store* settings = nullptr;  // holds "需核对的文件不改名"
        QWidget* pageView = nullptr;  // the review steps aside from it when it shows a page
        QString logDir;  // where the journals of runs and undos go
    };
    // Messages and the review table are parented to `window`.
    RenameController(Workspace* workspace, Parts parts, QWidget* window);

    // "开始批量重命名", or "停止" while a run lasts.
    void start();
    // Reads every file as a run would and shows the planned names for review.
    void startReview();
    // Puts back every name the last run (window or velmora-cli) changed.
    void undoLast();

signals:
    // The status line's text; a run's summary carries links to the failed files.
    void statusShown(const QString& text);
    // The run's progress line, and its end.
    void progressShown(const QString& text);
    void progressHidden();

private:
    void startRun(BatchController::Mode mode);
    // The run's inputs after the start checks, or nothing (the user was told why).
    std::optional<BatchSnapshot> snapshot();
    void showIdle();
    void onProgress(int done, int total, const QString& current, qint64 msLeft);
    void onFinished(const BatchSummary& summary);
    void onReviewRead(const QList<review::FileReading>& readings, bool stopped);

    Workspace* m_workspace;
    Parts m_parts;
    QWidget* m_window;
};

// "批量重命名处理完成: 成功 …" (with ", 需核对 N" when files were held) with the failure
// reasons and the failed files' link.
QString batchSummaryText(const BatchSummary& summary);
