#include "controllers/batch_controller.h"

#include "base/console.h"

#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {
// Renames in one go for at most this long before the window gets its events again.
constexpr qint64 kSliceMs = 20;
// Files read by the time the window gets to them have their journal lines put on disk with
// one sync (a sync per move would cost milliseconds each).
constexpr qsizetype kJournalGroup = 64;
}  // namespace

BatchController::BatchController(QString logDir, OcrService& ocr, QObject* parent)
    : QObject(parent), m_logDir(std::move(logDir)), m_ocr(ocr)
{
}

BatchController::~BatchController()
{
    // Joins the workers before anything they call back into goes.
    m_reading.reset();
    for (QFuture<void>& retired : m_retired)
        retired.waitForFinished();
}

int BatchController::defaultJobs()
{
    return extraction::default_reading_threads();
}

void BatchController::start(const BatchSnapshot& snapshot, Mode mode)
{
    if (isRunning())
        return;
    m_mode = mode;
    m_snapshot = snapshot;
    m_summary = BatchSummary();
    m_readings.clear();
    m_done = 0;
    m_stopping = false;
    m_clock.start();

    // No region on the page shown: there is nothing to read in any file.
    if (snapshot.regions.isEmpty() || snapshot.files.isEmpty()) {
        m_summary.notReached = snapshot.files;
        if (mode == Mode::Review)
            emit readingFinished({}, false);
        else
            emit finished(m_summary);
        return;
    }

    extraction::ExtractionOptions options;
    options.jobs = std::max(1, m_jobs);
    options.rotations = snapshot.rotations;
    options.keep_crops = mode == Mode::Review;
    options.orient = snapshot.orient;
    options.on_ready = [this] {
        if (!m_drainQueued.exchange(true))
            QMetaObject::invokeMethod(
                this, [this] { drain(); }, Qt::QueuedConnection);
    };
    // A stopped run's workers may still be finishing their files: they read only, and end
    // on their own; the new run does not wait for them.
    m_retired.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    // The journal file appears with the first move; a run that moves nothing leaves none.
    if (mode == Mode::Rename)
        m_journal = std::make_unique<rename_core::Journal>(m_logDir, QString());
    m_reading = std::make_unique<Reading>();
    m_reading->engines = std::make_unique<extraction::EngineSource>(extraction::EngineSource::Mode::OwnEngines, m_ocr);
    // Page 0: every file is read on its first page, with the regions of the page shown.
    m_reading->extraction = std::make_unique<extraction::OrderedExtraction>(
        snapshot.files, snapshot.regions, 0, options, *m_reading->engines);
    emit runningChanged(true);
    emit progressChanged(0, int(snapshot.files.size()), snapshot.files.first(), -1);
}

void BatchController::stop()
{
    if (!isRunning() || m_stopping)
        return;
    m_stopping = true;
    m_summary.stopped = true;
    m_reading->extraction->stop();
    finish();
}

void BatchController::drain()
{
    ++m_wakeUps;
    m_drainQueued = false;
    if (!isRunning() || m_stopping)
        return;
    QElapsedTimer slice;
    slice.start();
    bool timeUp = false;
    for (;;) {
        if (slice.elapsed() >= kSliceMs) {
            timeUp = true;
            break;
        }
        QList<extraction::ExtractedFile> ready;
        extraction::ExtractedFile file;
        while (ready.size() < kJournalGroup && m_reading->extraction->try_next(&file))
            ready.append(std::move(file));
        if (ready.isEmpty())
            break;
        if (m_journal && ready.size() > 1)
            m_journal->announce(extraction::planned_moves(ready, m_snapshot.options));
        for (const extraction::ExtractedFile& f : std::as_const(ready)) {
            handle(f);
            if (!isRunning())
                return;
        }
    }
    if (m_reading->extraction->at_end()) {
        finish();
        return;
    }
    // Time is up with files perhaps still waiting: go on after the window's events. A posted
    // call would run before the timers already due (painting, the user's clicks): a real
    // timer. When the next file in order is not read yet, its worker's on_ready wakes the
    // window: no timer then (later files being done woke it a thousand times a second).
    if (timeUp && !m_drainQueued.exchange(true))
        QTimer::singleShot(1, this, [this] { drain(); });
}

void BatchController::handle(const extraction::ExtractedFile& file)
{
    if (m_mode == Mode::Review) {
        review::FileReading reading;
        reading.path = file.path;
        reading.texts = file.texts;
        reading.read_failed = file.read_failed();
        if (reading.read_failed)
            reading.read_failure_reason = rename_core::failure_reason(file.failure, file.error);
        reading.confidence = file.lowest_score;
        reading.regions = file.regions;
        reading.flags = file.flags;
        reading.crops = file.crops;
        reading.turned = file.turned;
        m_readings.append(reading);
    } else {
        // The same step as velmora-cli's: a file that could not be read fails with what happened.
        const rename_core::FileOutcome outcome = rename_core::run_step(
            extraction::step_of(file), m_snapshot.options, m_snapshot.holdFlagged, nullptr, m_journal.get());
        if (outcome.ok) {
            if (outcome.result.renamed()) {
                ++m_summary.renamed;
                emit fileRenamed(outcome.result.old_path, outcome.result.new_path);
            } else {
                ++m_summary.unchanged;
            }
        } else {
            console_line(QStringLiteral("处理失败 %1: %2").arg(file.path, outcome.reason));
            if (outcome.held())
                ++m_summary.held;
            m_summary.failedFiles.append(file.path);
            m_summary.reasons.insert(file.path, outcome.reason);
        }
    }
    ++m_done;
    const int total = int(m_snapshot.files.size());
    const qint64 elapsed = m_clock.elapsed();
    const qint64 left = m_done > 0 ? elapsed * (total - m_done) / m_done : -1;
    const QString next = m_done < total ? m_snapshot.files.at(m_done) : file.path;
    emit progressChanged(m_done, total, next, left);
}

void BatchController::finish()
{
    for (qsizetype i = m_done; i < m_snapshot.files.size(); ++i)
        m_summary.notReached.append(m_snapshot.files.at(i));
    // Files still being read are dropped; their workers end on a pool thread, so a stop
    // never waits for an OCR in progress.
    std::shared_ptr<Reading> reading(std::move(m_reading));
    m_retired.append(QtConcurrent::run([reading]() mutable { reading.reset(); }));
    m_stopping = false;
    m_journal.reset();
    emit runningChanged(false);
    if (m_mode == Mode::Review)
        emit readingFinished(m_readings, m_summary.stopped);
    else
        emit finished(m_summary);
}
