#pragma once
// The batch run: reads the region texts of every listed file on worker threads and renames
// the files in list order on the UI thread, from a snapshot taken at the start, so nothing
// the user does during the run changes what it does.
#include "base/ordered_map.h"
#include "document/selection_region.h"
#include "naming/naming.h"
#include "ocr/parallel_extraction.h"
#include "rename/rename_core.h"
#include "rename/rename_journal.h"
#include "rename/review.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

// What a run uses, fixed when it starts.
struct BatchSnapshot {
    QStringList files;
    QList<SelectionRegion> regions;  // of the page shown
    extraction::RotationSnapshot rotations;
    NamingOptions options;
    bool holdFlagged = false;  // files flagged for checking keep their names (需核对的文件不改名)
    bool orient = false;  // doubtful pages are turned upright before reading (读取前自动转正页面)
};

struct BatchSummary {
    int renamed = 0;
    int unchanged = 0;  // the name was already the file's own
    QStringList failedFiles;  // in list order
    OrderedStringMap reasons;  // failed file -> reason
    int held = 0;  // of failedFiles: flagged files left under their names
    QStringList notReached;  // after a stop, or with no regions on the page shown
    bool stopped = false;
    int succeeded() const { return renamed + unchanged; }
};

class BatchController : public QObject {
    Q_OBJECT
public:
    enum class Mode { Rename, Review };

    // A run's journal goes to `logDir`; its reading threads build engines from `ocr`.
    BatchController(QString logDir, OcrService& ocr, QObject* parent = nullptr);
    ~BatchController() override;

    // Reading threads of the next run: one per two cores, at most four, unless set.
    static int defaultJobs();
    void setJobs(int jobs) { m_jobs = jobs; }

    bool isRunning() const { return m_reading != nullptr; }
    // How often the window woke to take read files, since the controller was made (for the
    // tests and the bench: waiting for a slow file must not keep the UI thread busy).
    qint64 wakeUps() const { return m_wakeUps; }
    // What the last run started with.
    const BatchSnapshot& snapshot() const { return m_snapshot; }
    // Starts reading; returns at once. Ignored while a run is in progress.
    void start(const BatchSnapshot& snapshot, Mode mode = Mode::Rename);
    // Ends the run after the file in hand: files being read are dropped, none is half renamed.
    void stop();

signals:
    // `done` files of `total` handled; `current` the file in hand; `msLeft` -1 until known.
    void progressChanged(int done, int total, const QString& current, qint64 msLeft);
    // A listed file got a new name (the workspace follows it at once).
    void fileRenamed(const QString& oldPath, const QString& newPath);
    void finished(const BatchSummary& summary);
    // A run began (true) or ended (false); the window keeps it in the workspace.
    void runningChanged(bool running);
    // Review mode: every file read (all of them, unless stopped).
    void readingFinished(const QList<review::FileReading>& readings, bool stopped);

private:
    void drain();
    void handle(const extraction::ExtractedFile& file);
    void finish();

    int m_jobs = defaultJobs();
    QString m_logDir;
    OcrService& m_ocr;
    Mode m_mode = Mode::Rename;
    BatchSnapshot m_snapshot;
    BatchSummary m_summary;
    QList<review::FileReading> m_readings;
    // The workers and their engines, while a run lasts; the extraction is declared last so
    // that it goes first: it uses the engines.
    struct Reading {
        std::unique_ptr<extraction::EngineSource> engines;
        std::unique_ptr<extraction::OrderedExtraction> extraction;
    };
    std::unique_ptr<Reading> m_reading;
    // A stopped run's workers finishing the files in hand, away from the UI thread.
    QList<QFuture<void>> m_retired;
    // The renames of the run in progress, for undo.
    std::unique_ptr<rename_core::Journal> m_journal;
    QElapsedTimer m_clock;
    int m_done = 0;
    std::atomic<bool> m_drainQueued{false};
    bool m_stopping = false;
    qint64 m_wakeUps = 0;
};
