#pragma once

#include "Core/Clock.h"
#include "Intelligence/SentenceEmbeddingEngine.h"
#include "Intelligence/VisionEngine.h"
#include "Persistence/Sql/SqlValue.h"
#include "Platform/Thermal/ThermalState.h"
#include "VisionTypes/IndexSyncPayload.h"
#include "tessaly/Indexing/VisionIndexerNaming.h"
#include "tessaly/Indexing/VisionIndexerWork.h"
#include "tessaly/Services/IndexingServices.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QUuid>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tessaly {

class AppDatabase;
class SearchIndex;
class RedactionSafeScreenshotSnapshot;
class MemoryPressureSource;
class ScreenshotStore;
class ThermalStateSource;

// The library's background indexer: a queue of work items, one consumer that starts them (up
// to `maxParallelItems` at once, one while the machine is warm), and the pipeline that reads a
// screenshot's image, runs the vision engine over its redaction-safe image, writes the results
// through the library store and then asks for a generated name.
//
// Lives on the main thread beside the library store it writes through; the heavy work (image
// reads, decoding, recognition) runs on the engine's low-priority worker pool, so the main
// thread only sequences. Admission (enqueue*, recompute) may be called from any thread and
// never blocks. Work is held back while the machine is hot, while the system reports memory
// pressure, while the process's own footprint is too large and while onboarding paces
// background work.
class VisionIndexer : public QObject, public VisionIndexerService {
    Q_OBJECT
public:
    using Work = VisionIndexerWork;

    struct Dependencies {
        ScreenshotStore *store = nullptr;
        std::shared_ptr<AppDatabase> database;
        VisionEngine *engine = nullptr;
        Clock *clock = nullptr; // Clock::system() when null
        ThermalStateSource *thermal = nullptr; // none: always nominal
        MemoryPressureSource *memoryPressure = nullptr; // none: never throttled by it
        // The process's physical footprint in bytes; none when unreadable.
        std::function<std::optional<uint64_t>()> footprintBytes;
        std::function<bool()> onboardingPacingEngaged; // unset: never engaged
        VisionIndexerNaming *naming = nullptr; // none: screenshots keep their default names
        SearchIndex *spotlight = nullptr; // none: nothing is donated to the search index
        // Replaces the search index's two re-index handlers; unset: none are installed.
        std::function<void(std::function<QCoro::Task<>()>, std::function<QCoro::Task<>(QStringList)>)>
            installReindexHandlers;
        // Where the once-only re-donation is remembered; none: it runs at every start.
        QSettings *defaults = nullptr;
        // The sentence-embedding revision this device makes for a language; unset: the
        // embedding engine's, or (without one) synced vectors are never kept.
        std::function<int64_t(const QString &)> currentEmbeddingRevision;
        // Makes the sentence vectors that search by meaning compares; none: no vectors are made.
        const SentenceEmbeddingEngine *embeddings = nullptr;
    };

    static constexpr int maxParallelItems = 4;
    // Items started at once: one for each of the engine's workers and one more, which reads its
    // file and writes its results while the others are recognised, and never more than
    // maxParallelItems. Every started item holds a file's bytes and, while a worker runs it or
    // its results are written, the decoded picture: more would only hold pictures waiting for
    // a worker.
    static int parallelItemsFor(int workers);
    int parallelItemLimit() const;
    // The footprint gate. It pauses above the larger of footprintPauseMiB and what the process
    // holds without the indexer (the idle baseline) plus the engine's workers' own share, and
    // resumes once the footprint is footprintPauseMiB - footprintResumeMiB below that again.
    // While paused and with nothing running, the workers are ended (taking their recognition
    // engines with them) and the baseline is measured afresh, so a pause always ends: either the
    // indexer's own memory was the excess and is gone, or the rest of the process grew and the
    // thresholds follow it.
    static constexpr double footprintPauseMiB = 350;
    static constexpr double footprintResumeMiB = 300;
    // Four workers over 24 screenshots (a quarter of them full screens of text) took a small
    // process to a 346 MiB footprint at its peak; this share leaves room for larger images.
    static constexpr double workerFootprintMiB = 96;
    static constexpr std::chrono::seconds holdBackRecheck { 5 };
    // The memory-pressure source reports rises only; the throttle lifts once no new rise came
    // for this long.
    static constexpr std::chrono::seconds memoryPressureQuiet { 30 };
    static constexpr int64_t namingAttemptsPerRound = 3;
    static constexpr int64_t lateNamingRounds = 6;
    static constexpr std::chrono::seconds lateNamingDelay { 120 };
    // A naming retry of the same round waits this long times the attempts already made.
    static constexpr std::chrono::seconds namingRetrySpacing { 5 };
    static constexpr int backfillPageSize = 100;
    static constexpr int64_t memoryBreadcrumbInterval = 50; // finished backfill items
    // The OCR level every locally computed result carries in its packed quality.
    static constexpr int64_t localOCRLevel = 2;
    static constexpr int64_t forcedRecomputeBit = int64_t(1) << 62;

    explicit VisionIndexer(Dependencies dependencies, QObject *parent = nullptr);
    ~VisionIndexer() override;

    // "halvrn7.tessaly.index".
    static const QLoggingCategory &logger();

    // ---- VisionIndexerService ----
    void enqueue(const Screenshot &screenshot, const QByteArray &imageBytes) override;
    void enqueuePriority(const Screenshot &screenshot) override;
    void recompute(const Screenshot &screenshot) override;
    void enqueueForSync(const Screenshot &screenshot) override;
    void start() override;
    QCoro::Task<> backfill(bool force) override;
    QCoro::Task<> resetForLibraryLimitChange() override;
    void installSpotlightReindexHandlers() override;
    // Donates the whole library once per installation (remembered in the defaults).
    void redonateNamedIndexOnce() override;

    // ---- adoption of synced results ----
    // What adoption tells the pipeline: nothing adopted (run locally), adopted (done), or a
    // payload good enough to draw on but not complete (run locally with it).
    struct Adoption {
        enum class Kind { runLocally, handled, partial };
        Kind kind = Kind::runLocally;
        std::optional<IndexSyncPayload> payload; // for partial
    };
    QCoro::Task<Adoption> indexOrAdopt(const Work &work);

    // ---- chrome names ----
    // Whether a generated name names only window chrome (menu-bar words, a terminal, a generic
    // word, a developer tool). A trailing "_yyyyMMdd_HHmm.png" stamp is ignored.
    static bool isChromeOnlyName(const QString &name);
    // With a language model: clears the chrome-only names of the library and queues those
    // screenshots for naming again; the number cleared, or none when the library could not be read
    // (a failure the caller must not show as "nothing found").
    QCoro::Task<std::optional<int>> backfillChromeNames();

    // ---- search-index re-donation ----
    static constexpr int redonationPageSize = 200;
    // Every live, non-private screenshot, a page at a time after onboarding's pacing; false when
    // a read failed.
    QCoro::Task<bool> redonateAllRecognized();
    QCoro::Task<> redonateByIdentifiers(QStringList identifiers);

    // ---- sentence vectors ----
    // The text a screenshot's vector is made of: its redaction-safe text and its tags, joined by
    // single spaces; empty when both are.
    static QString embeddingText(const std::optional<QString> &safeText, const std::vector<QString> &tags);
    // The vector of that text with its revision and language; none without an engine or text.
    QCoro::Task<std::optional<SentenceEmbeddingEngine::Result>> embedForIndex(QString text);
    // Rows indexed without a vector (before vectors were written, or adopted without one) or
    // with a vector of another revision than the engine's get one made from their stored safe
    // text and tags, a page at a time, newest first; the number of rows given a vector.
    static constexpr int embeddingPageRows = 100;
    QCoro::Task<int> backfillSentenceEmbeddings();

    // ---- aesthetics and table sweeps (after the queueing phases of a backfill pass) ----
    static constexpr int sweepPageRows = 25;
    // Where a sweep's next page starts: the last row's createdAt as stored, and its id.
    struct SweepCursor {
        SqlValue createdAt;
        QString id;
    };
    // Each fills its result for the live rows that lack it, a page of sweepPageRows at a time,
    // newest first; the number of rows visited (whether or not a result was written).
    QCoro::Task<int> backfillAestheticsScoresOnly();
    QCoro::Task<int> backfillTablesOnly();
    // Rows without a score / rows waiting for tables after the cursor; throw on a database error.
    QCoro::Task<std::vector<Screenshot>> aestheticsBackfillPage(std::optional<SweepCursor> cursor, int limit);
    QCoro::Task<std::vector<Screenshot>> tablesBackfillPage(std::optional<SweepCursor> cursor, int limit);
    // One row each, read afresh; written only while the row keeps its content revision. Never throw.
    QCoro::Task<> scoreAesthetics(Screenshot shot);
    QCoro::Task<> recognizeTables(Screenshot shot);
    // The bytes of the first stored file that exists: original, high-resolution thumbnail,
    // thumbnail. A file that exists but cannot be read gives nothing; the next one is not tried.
    static std::optional<QByteArray> storedImageBytes(const Screenshot &shot);
    // The first of those files that exists; none when the row has no file on this machine.
    static std::optional<QString> storedImagePath(const Screenshot &shot);
    // What a row's files depend on (content revision and paths): a row remembered without a
    // file is looked at again once this changes.
    static QString storedImageKey(const Screenshot &shot);
    // Whether the row has an image file to read. A row remembered in `knownWithoutImage` under
    // its current key is not looked for on disk; one found without a file is added to
    // `foundWithoutImage` (id and key) for the caller to remember.
    static bool hasImageToRead(const Screenshot &row, const QHash<QUuid, QString> &knownWithoutImage,
        std::vector<std::pair<QUuid, QString>> &foundWithoutImage);
    // As storedImageBytes, with an image larger than the engine analyses given as a PNG of at
    // most VisionEngine::analysisMaxSide on its longer side.
    static std::optional<QByteArray> analysisImageData(const Screenshot &shot);
    // The JSON array of the tables; none for no table or when encoding fails.
    static std::optional<QString> tablesJSON(const std::vector<DocumentTable> &tables);

    // Ends the consumer; items held back are given up (priority items return to the head of
    // the priority list), running items finish their current step and end.
    void stop();
    // Every item already queued becomes stale.
    void invalidateQueuedWork();
    bool isRunning() const { return m_consumerEpoch != 0; }

    // ---- throttles ----
    void updateMemoryBudgetThrottle();
    void applyThermalState(bool throttled, ThermalState state);
    void applyMemoryPressure(bool throttled, unsigned long mask);
    QCoro::Task<bool> waitUntilUnthrottled(std::chrono::milliseconds longest);
    QCoro::Task<bool> waitForNamingSlot(std::chrono::milliseconds longest);

    // ---- pipeline ----
    QCoro::Task<> process(Work work);
    bool claimInFlight(const Work &work);
    void finishInFlight(const QUuid &id);
    void requeueForNaming(const Screenshot &shot, bool priority, int64_t attempts, int64_t lateRound);
    QCoro::Task<bool> isWithinLibraryWindow(const Screenshot &shot);
    // The packed quality of results computed here: OS major << 32 | model << 16 | OCR level.
    int64_t localQuality() const;
    // The platform name a file-name request tells the model; none for an unknown source.
    static std::optional<QString> platformLabel(Screenshot::Source source);
    // `first`, then `then`, each tag kept once in its first spelling (compared lower-cased).
    static std::vector<QString> mergedTags(
        const std::vector<QString> &first, const std::vector<QString> &then);

    // ---- observation (tests, diagnostics) ----
    int64_t workGeneration() const;
    size_t priorityCount() const;
    size_t queuedCount() const;
    // Queued items that carry their file's bytes (at most maxParallelItems).
    int queuedItemsWithBytes() const;
    int runningCount() const { return m_running; }
    int64_t outstandingBackfillWork() const { return m_outstandingBackfillWork; }
    // Database reads the aesthetics and table sweeps made so far.
    int64_t sweepPageReads() const { return m_sweepPageReads; }
    bool memoryBudgetThrottled() const { return m_memoryBudgetThrottled; }
    // The gate's thresholds now, in MiB.
    double footprintPauseThreshold() const;
    double footprintResumeThreshold() const;
    // Times the gate paused indexing since construction.
    int footprintPauses() const { return m_footprintPauses; }
    // Times the gate ended the engine's idle workers.
    int engineWorkerReleases() const { return m_deps.engine ? m_deps.engine->workerReleases() : 0; }
    bool thermallyThrottled() const { return m_thermallyThrottled; }
    bool memoryThrottled() const { return m_memoryThrottled; }
    ThermalState thermalState() const { return m_thermalState; }

Q_SIGNALS:
    // An item finished (whichever way); carries the screenshot id.
    void itemFinished(const QUuid &id);
    // A backfill pass ended; carries the number of items it queued.
    void backfillFinished(int queued);
    // Every backfill() asked for has returned: emitted when the last call still running ends. A
    // call made while a pass runs only adds a pass to it, so the first idle after launch marks
    // the end of the launch's backfill with all its passes; a call skipped as too soon after the
    // last pass ends at once and is idle too.
    void backfillIdle();
    // The recognition counts start over: the indexer stopped (emitted from the event loop after
    // stop()) or reset for a new library limit (before its backfill pass).
    void indexingReset();

private:
    // The consumer's one suspension point for "work arrived or a slot freed": a plain handle
    // resumed on the main thread, so repeated wake-ups collapse into one.
    struct Wake {
        VisionIndexer *indexer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { indexer->m_wakeHandle = handle; }
        void await_resume() const noexcept { }
    };
    Wake nextWake() { return Wake { this }; }
    // Posts a wake-up to the main thread; safe from any thread.
    void wakeConsumer();
    void resumeConsumer();

    struct Loaded;
    struct Pass;
    struct JSONColumns {
        std::optional<QString> tagsJSON;
        std::optional<QString> ocrLinesJSON;
        std::optional<QString> salientRectJSON;
    };
    // The row's JSON columns as the row mapping writes them.
    static JSONColumns jsonColumns(const Screenshot &row);
    // The row as the pass leaves it, and the store's write of the pass.
    static Screenshot updatedRow(const Screenshot &row, const Pass &pass);
    static ScreenshotStore::IndexResult indexResult(const Pass &pass, const Screenshot &updated,
        const RedactionSafeScreenshotSnapshot &second, const std::vector<BarcodeResult> &safeBarcodes);
    enum class Finish { countOnly, releaseAndCount };

    Work makeWork(const Screenshot &shot) const;
    void putPriority(Work work);
    void putStream(Work work);
    std::optional<std::pair<Work, bool>> takeNext();
    void giveBack(Work work, bool wasPriority);
    bool anyThrottle() const;
    // One step of a bounded wait: false once the deadline (on the monotonic clock) has passed or
    // the indexer is gone, else true after sleeping up to a second.
    QCoro::Task<bool> waitStep(std::chrono::milliseconds deadline);
    bool pacingEngaged() const;
    QCoro::Task<> consumerLoop(uint64_t epoch);
    // The footprint of the process in MiB; none when unreadable.
    std::optional<double> footprintMiB() const;
    // While the gate holds and nothing runs: ends the engine's workers and takes the footprint
    // left as the new idle baseline.
    QCoro::Task<> relieveFootprint();
    // An item held back before its pass goes back to the head of the queue.
    void requeueHeldBack(Work work);
    QCoro::Task<> runItem(Work work);
    void finishItem(const Work &work, Finish finish);
    void countFinishedBackfillItem(const Work &work);
    // A "memory" breadcrumb with the process's footprint at a phase of a backfill pass ("start",
    // "progress" after every 50th finished item, "end"), so that a crash report shows how memory
    // grew while the backlog was worked through.
    static void recordMemoryBreadcrumb(const QString &phase, int64_t processed);
    QCoro::Task<> indexLocally(Work work, std::optional<IndexSyncPayload> handedBack);
    // Topics of the model before the vision tags, repeats (ignoring case) dropped.
    QCoro::Task<> addContentTags(const Work &work, Pass &pass);
    QCoro::Task<> writeResults(Work work, Pass pass);
    // The file-name request for a row from its redaction-safe snapshot; none for a private row.
    static std::optional<FilenameRequest> namingRequest(const Work &work, const Screenshot &row,
        const RedactionSafeScreenshotSnapshot &snapshot, std::vector<QString> safeBarcodePayloads,
        std::vector<DocumentTable> safeTables);
    QCoro::Task<> nameAfterIndexing(Work work, Screenshot updated, FilenameRequest request);
    // The row of a name-only item read afresh; none when it is gone, trashed, named already or
    // at another revision.
    QCoro::Task<std::optional<Screenshot>> rowToName(const Work &work);
    QCoro::Task<> processNameOnly(Work work);
    QCoro::Task<> generateAndStoreName(const Work &work, const Screenshot &row, FilenameRequest request);
    // The guarded write of a generated name: stored while the row keeps `expectedRevision`, or
    // on its newer revision when nothing but the revision changed.
    QCoro::Task<bool> storeGeneratedName(
        const Screenshot &row, const QString &name, int64_t expectedRevision);
    void scheduleLateNamingRetry(const Screenshot &shot, int64_t round);
    QCoro::Task<> runBackfill();
    QCoro::Task<int> sweepRows(bool tables);
    QCoro::Task<> runNamedIndexRedonation();
    void donate(const std::vector<Screenshot> &rows);
    void onThermalChanged();
    void onMemoryPressure(int level);

    Dependencies m_deps;
    Clock &m_clock;
    QPointer<ScreenshotStore> m_store;

    mutable std::mutex m_queueMutex; // guards the generation, both queues and forcedPendingIds
    int64_t m_workGeneration = 0;
    std::deque<Work> m_priorityWork;
    std::deque<Work> m_stream;
    QSet<QUuid> m_forcedPendingIds;

    std::coroutine_handle<> m_wakeHandle;
    uint64_t m_consumerEpoch = 0; // 0: stopped
    uint64_t m_nextEpoch = 0;
    int m_running = 0;
    QSet<QUuid> m_inFlightIds;
    QHash<QUuid, int64_t> m_inFlightRevisions;
    QHash<QUuid, Work> m_queuedReplacementWork;
    int64_t m_outstandingBackfillWork = 0;
    int64_t m_backfillProcessedCount = 0;
    bool m_backfillInFlight = false;
    bool m_backfillRerunRequested = false;
    int m_backfillCalls = 0; // backfill() calls not yet returned
    std::optional<std::chrono::milliseconds> m_lastBackfillStartedAt;
    // Rows the backfill's indexing phase and the sweeps found without any image file (id to
    // storedImageKey), left out of later passes of this run until the row's content revision or
    // file paths change.
    QHash<QUuid, QString> m_rowsWithoutImage;
    int64_t m_sweepPageReads = 0;

    ThermalState m_thermalState = ThermalState::nominal;
    bool m_thermallyThrottled = false;
    bool m_memoryThrottled = false;
    bool m_memoryBudgetThrottled = false;
    std::optional<double> m_footprintBaselineMiB; // none until first measured
    bool m_relievingFootprint = false;
    int m_footprintPauses = 0;
    Clock::Handle m_memoryQuiet;
    std::vector<Clock::Handle> m_lateRetries;
};

} // namespace tessaly
