// The smaller observations of the store (Trash, private list, source counts, indexing progress),
// the coalescing of the counts while the store is busy, and the watch on the sync-down.

#include "tessaly/Store/ScreenshotStore.h"

#include "Sync/SyncActivityReporter.h"
#include "tessaly/Store/RestartingObservation.h"

namespace tessaly {

using namespace std::chrono_literals;

namespace {
constexpr auto observationRetryDelay = 500ms;
// While busy, counts are applied at most this often.
constexpr auto busyCountSpacing = 700ms;
} // namespace

// ---- the four observations ------------------------------------------------------------------

void ScreenshotStore::startTrashObservation()
{
    if (m_trashObservationTask)
        m_trashObservationTask->cancel();
    auto database = m_database;
    m_trashObservationTask = RestartingObservation::start<std::vector<Screenshot>>(
        clock(), this,
        [database](auto onValue, auto onError) {
            return database->observeTrashedScreenshots(std::move(onValue), std::move(onError));
        },
        [this](const std::vector<Screenshot> &rows) { setTrashedScreenshots(rows); }, nullptr,
        observationRetryDelay);
}

void ScreenshotStore::startPrivateObservation()
{
    if (m_privateObservationTask)
        m_privateObservationTask->cancel();
    auto database = m_database;
    const auto cap = effectiveLibraryCap();
    m_privateObservationTask = RestartingObservation::start<std::vector<Screenshot>>(
        clock(), this,
        [database, cap](auto onValue, auto onError) {
            return database->observePrivateScreenshots(cap, std::move(onValue), std::move(onError));
        },
        [this](const std::vector<Screenshot> &rows) { setPrivateScreenshots(rows); }, nullptr,
        observationRetryDelay);
}

void ScreenshotStore::startSourceCountsObservation()
{
    if (m_sourceCountsTask)
        m_sourceCountsTask->cancel();
    auto database = m_database;
    const auto cap = effectiveLibraryCap();
    m_sourceCountsTask = RestartingObservation::start<AppDatabase::SourceCounts>(
        clock(), this,
        [database, cap](auto onValue, auto onError) {
            return database->observeSourceCounts(cap, std::move(onValue), std::move(onError));
        },
        [this](const AppDatabase::SourceCounts &counts) { receiveSourceCounts(counts); }, nullptr,
        observationRetryDelay);
    // The filter's menu counts by origin, bounded the same way; few rows change it, and it is
    // read only when the menu opens, so it is applied as it comes.
    if (m_originCountsTask)
        m_originCountsTask->cancel();
    m_originCountsTask = RestartingObservation::start<AppDatabase::OriginCounts>(
        clock(), this,
        [database, cap](auto onValue, auto onError) {
            return database->observeOriginCounts(cap, std::move(onValue), std::move(onError));
        },
        [this](const AppDatabase::OriginCounts &counts) { setOriginCounts(counts); }, nullptr,
        observationRetryDelay);
}

void ScreenshotStore::startIndexCountsObservation()
{
    if (m_indexCountsTask)
        m_indexCountsTask->cancel();
    auto database = m_database;
    const auto cap = effectiveLibraryCap();
    m_indexCountsTask = RestartingObservation::start<AppDatabase::OCRProgress>(
        clock(), this,
        [database, cap](auto onValue, auto onError) {
            return database->observeOCRProgress(cap, std::move(onValue), std::move(onError));
        },
        [this](
            const AppDatabase::OCRProgress &progress) { receiveIndexCounts(progress.done, progress.total); },
        nullptr, observationRetryDelay);
}

// ---- counts ---------------------------------------------------------------------------------

bool ScreenshotStore::isSyncingDown() const
{
    return services().syncActivity && services().syncActivity->isSyncingDown();
}

bool ScreenshotStore::isBusy() const
{
    return isSyncingDown() || m_activeCoalescingSessions > 0 || m_isCleaningLibrary || m_isUploadBursting;
}

void ScreenshotStore::receiveSourceCounts(std::map<Screenshot::Source, int64_t> counts)
{
    if (!isBusy()) {
        if (m_sourceCountsCoalesceTask)
            m_sourceCountsCoalesceTask->cancel();
        m_sourceCountsCoalesceTask.reset();
        m_pendingSourceCounts.reset();
        applySourceCounts(std::move(counts));
        return;
    }
    m_pendingSourceCounts = std::move(counts);
    if (m_sourceCountsCoalesceTask)
        return;
    m_sourceCountsCoalesceTask = startStoreTimer(busyCountSpacing, [this](const StoreTaskHandle &own) {
        // A drain may have handed the field to a newer timer; only this timer's own handle goes.
        if (m_sourceCountsCoalesceTask && m_sourceCountsCoalesceTask->task.isSameTask(own))
            m_sourceCountsCoalesceTask.reset();
        if (m_pendingSourceCounts) {
            auto parked = std::move(*m_pendingSourceCounts);
            m_pendingSourceCounts.reset();
            applySourceCounts(std::move(parked));
        }
    });
}

void ScreenshotStore::receiveIndexCounts(int64_t done, int64_t total)
{
    if (!isBusy()) {
        if (m_indexCountsCoalesceTask)
            m_indexCountsCoalesceTask->cancel();
        m_indexCountsCoalesceTask.reset();
        m_pendingIndexCounts.reset();
        applyIndexCounts(done, total);
        return;
    }
    m_pendingIndexCounts = std::make_pair(done, total);
    if (m_indexCountsCoalesceTask)
        return;
    m_indexCountsCoalesceTask = startStoreTimer(busyCountSpacing, [this](const StoreTaskHandle &own) {
        if (m_indexCountsCoalesceTask && m_indexCountsCoalesceTask->task.isSameTask(own))
            m_indexCountsCoalesceTask.reset();
        if (m_pendingIndexCounts) {
            const auto [parkedDone, parkedTotal] = *m_pendingIndexCounts;
            m_pendingIndexCounts.reset();
            applyIndexCounts(parkedDone, parkedTotal);
        }
    });
}

void ScreenshotStore::applySourceCounts(std::map<Screenshot::Source, int64_t> counts)
{
    setSourceCounts(std::move(counts));
}

void ScreenshotStore::applyIndexCounts(int64_t done, int64_t total)
{
    setIndexDone(done);
    setIndexTotal(total);
    // The activity centre keeps its own high-water mark, so it hears every applied pair.
    if (services().activityCenter)
        services().activityCenter->updateIndexCounts(done, total);
}

// Drains take a parked value directly; the timer is left to find nothing when it fires.
void ScreenshotStore::applyParkedSourceCounts()
{
    if (!m_pendingSourceCounts)
        return;
    auto parked = std::move(*m_pendingSourceCounts);
    m_pendingSourceCounts.reset();
    m_sourceCountsCoalesceTask.reset();
    applySourceCounts(std::move(parked));
}

void ScreenshotStore::applyParkedIndexCounts()
{
    if (!m_pendingIndexCounts)
        return;
    const auto [done, total] = *m_pendingIndexCounts;
    m_pendingIndexCounts.reset();
    m_indexCountsCoalesceTask.reset();
    applyIndexCounts(done, total);
}

// ---- sync-down watch ------------------------------------------------------------------------

void ScreenshotStore::startSyncDownWatch()
{
    SyncActivityReporter *reporter = services().syncActivity;
    if (!reporter)
        return;
    QObject::disconnect(m_syncDownWatch);
    QObject::disconnect(m_initialSyncDownWatch);
    m_syncDownWatch = connect(
        reporter, &SyncActivityReporter::isSyncingDownChanged, this, &ScreenshotStore::syncActivityChanged);
    m_initialSyncDownWatch = connect(reporter, &SyncActivityReporter::hasCompletedInitialSyncDownChanged,
        this, &ScreenshotStore::syncActivityChanged);
}

void ScreenshotStore::syncActivityChanged()
{
    // Changes that arrive together (the download ends and the first download completes) make
    // one re-check, run from the event loop after the reporter has finished its update.
    if (m_syncDownRecheckQueued)
        return;
    m_syncDownRecheckQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { [[maybe_unused]] auto recheck = recheckSyncDown(); }, Qt::QueuedConnection);
}

QCoro::Task<> ScreenshotStore::recheckSyncDown()
{
    m_syncDownRecheckQueued = false;
    if (isSyncingDown())
        co_return;
    flushPendingWindow();
    applyParkedSourceCounts();
    applyParkedIndexCounts();
    m_capEnforcementDeferred = false;
    auto enforce = enforceLibraryCap();
    co_await enforce;
}

} // namespace tessaly
