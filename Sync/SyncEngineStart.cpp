#include "Sync/SyncEngine.h"

#include "Sync/BulkUploadLane.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncEngineLatch.h"
#include "Sync/SyncErrorPredicates.h"
#include "Sync/SyncLogging.h"
#include "Telemetry/TelemetryService.h"

#include <QMetaObject>
#include <QSettings>

namespace tessaly {

namespace {

using namespace std::chrono_literals;

QCoro::Task<std::optional<CloudAccountState>> askAccountStatus(CloudService *service)
{
    QCoro::Task<CloudResult<CloudAccountState>> asking = service->accountStatus();
    const CloudResult<CloudAccountState> answer = co_await asking;
    if (!answer)
        co_return std::nullopt;
    co_return answer.value();
}

void breadcrumb(const QString &message)
{
    TelemetryService::addBreadcrumb(message, QStringLiteral("sync"), TelemetryLevel::info);
}

} // namespace

// ---- start ----------------------------------------------------------------------------------

QCoro::Task<> SyncEngine::start()
{
    return m_executor.run([this]() -> QCoro::Task<> { co_await startNow(); });
}

// Concurrent starts (launch, account changes, resets) join the running one; a stop() makes the
// running start stale rather than cancelling it, and the next start begins afresh.
QCoro::Task<> SyncEngine::startNow()
{
    mergePendingDeletesFromDisk();
    if (m_startTask) {
        std::shared_ptr<Latch> running = m_startTask;
        co_await Latch::wait(running);
        co_return;
    }
    const int generation = m_startGeneration;
    auto latch = std::make_shared<Latch>();
    latch->generation = generation;
    m_startTask = latch;
    m_startTaskGeneration = generation;
    std::exception_ptr failure;
    try {
        QCoro::Task<> starting = startEngine(generation);
        co_await starting;
    } catch (const SerialExecutor::Abandoned &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_startTask == latch) {
        m_startTask.reset();
        m_startTaskGeneration.reset();
    }
    latch->openNow();
    if (failure)
        std::rethrow_exception(failure);
}

// One start. Every "stale" return ends it silently: a stop() came in between, and whatever this
// start prepared is dropped.
QCoro::Task<> SyncEngine::startEngine(int generation)
{
    const auto stale = [this, generation] { return generation != m_startGeneration; };

    // Before this engine's first fetch stages anything of its own.
    QCoro::Task<> recovering = recoverStagedDownloads();
    co_await recovering;
    if (stale())
        co_return;

    // The application's callbacks are installed before the cloud engine exists.
    std::shared_ptr<Latch> configuring;
    {
        std::lock_guard lock(m_configureLock);
        configuring = m_configureTask;
    }
    if (configuring) {
        co_await Latch::wait(configuring);
        std::lock_guard lock(m_configureLock);
        if (m_configureTask == configuring)
            m_configureTask.reset();
    }
    if (stale() || !m_container || m_engine)
        co_return;

    // An account query that never answers must not hold the start: no answer counts as "go on".
    CloudService *container = m_container;
    std::function<QCoro::Task<std::optional<CloudAccountState>>()> asking
        = [container] { return askAccountStatus(container); };
    QCoro::Task<std::optional<CloudAccountState>> racing
        = CloudConfig::firstResult<std::optional<CloudAccountState>>(
            m_clock, m_accountStatusTimeout, std::nullopt, std::move(asking));
    const std::optional<CloudAccountState> status = co_await racing;
    if (status
        && (*status == CloudAccountState::restricted || *status == CloudAccountState::noAccount
            || *status == CloudAccountState::temporarilyUnavailable)) {
        if (!stale()) {
            observeAccountChanges();
            qCInfo(lcSync, "start: account unavailable — waiting for CKAccountChanged");
        }
        co_return;
    }

    // Another account than the one this library syncs with gets nothing of it; the account
    // change that brings the old one back (or the user's adoption) starts again.
    if (stale())
        co_return;
    QCoro::Task<bool> checking = checkLibraryAccount(generation);
    const bool accountUsable = co_await checking;
    if (stale())
        co_return;
    if (!accountUsable) {
        observeAccountChanges();
        co_return;
    }

    removeAccountChangeObserver();
    qCDebug(lcSync, "start: initializing engine");

    QCoro::Task<CloudResult<void>> savingZone = m_container->privateDatabase().saveZone(m_zoneID);
    const CloudResult<void> zoneSaved = co_await savingZone;
    if (!zoneSaved) {
        const SyncError error = SyncError::fromCloud(zoneSaved.error());
        if (zoneSaved.error().is(CloudErrorCode::quotaExceeded)) {
            postToReporter([](SyncActivityReporter &r) { r.setIsQuotaExceeded(true); });
            const QString text = noteSyncError(error, QStringLiteral("zone-save"), true);
            qCCritical(
                lcSync, "start: zone save quota exceeded — aborting engine init: %s", qPrintable(text));
            co_return;
        }
        if (zoneSaved.error().is(CloudErrorCode::notAuthenticated)) {
            postToReporter([](SyncActivityReporter &r) { r.setIsSignedOut(true); });
            postToReporter([](SyncActivityReporter &r) { r.markEngineInactive(); });
            if (!stale())
                observeAccountChanges();
            const QString text = noteSyncError(error, QStringLiteral("zone-save"), false);
            breadcrumb(QStringLiteral("start: zone save not authenticated — waiting for CKAccountChanged"));
            qCInfo(lcSync, "start: zone save not authenticated — waiting for CKAccountChanged: %s",
                qPrintable(text));
            co_return;
        }
        const bool transient = isRecoverableCloudKitError(error);
        const QString text = noteSyncError(error, QStringLiteral("zone-save"), !transient);
        if (transient)
            qCInfo(lcSync,
                "start: zone save transiently failed (CKSyncEngine will retry as part of normal sync): %s",
                qPrintable(text));
        else
            qCCritical(lcSync, "start: zone save failed: %s", qPrintable(text));
    }

    if (stale())
        co_return;
    m_discardStateUpdates = false;
    const bool hadSavedState = QSettings().contains(stateKey());
    std::optional<int64_t> rowCount;
    try {
        QCoro::Task<int64_t> counting = m_database->screenshotCount();
        rowCount = co_await counting;
    } catch (const SerialExecutor::Abandoned &) {
        throw;
    } catch (...) {
        qCWarning(lcSync, "start: row count unreadable — keeping the sync state: %s",
            qPrintable(describeError(std::current_exception())));
    }
    if (hadSavedState && rowCount && *rowCount == 0) {
        qCInfo(lcSync,
            "start: sync-state token present but local database is empty (post schema-erase) — dropping the "
            "stale "
            "token so CKSyncEngine re-syncs from scratch");
        QSettings().remove(stateKey());
    }
    const std::optional<QByteArray> savedState = loadStateSerialization();

    // A start that turned stale while it awaited the row count must not leave an engine behind:
    // every later start would end at the "engine already set" check until the next stop().
    if (stale() || m_engine)
        co_return;
    CloudSyncEngine::Configuration configuration { m_container->privateDatabase(), savedState,
        *m_delegateBridge, m_clock, m_container, m_automaticallySync };
    // A batch request leaves out the changes still in flight (nextBatchNow).
    configuration.overlapSends = true;
    m_engine = std::make_unique<CloudSyncEngine>(configuration);
    // A restored state with pending saves has the cloud engine send at once; what the lane takes
    // below must not be on its way through the engine as well.
    m_batchesHeldForHandOff = generation;
    struct ReleaseHeldBatches {
        SyncEngine *engine;
        int generation;
        ~ReleaseHeldBatches()
        {
            if (engine->m_startGeneration == generation)
                engine->releaseBatchesHeldForHandOff();
        }
    } releaseHeldBatches { this, generation };
    if (const std::optional<QString> &restoreError = m_engine->stateRestoreError())
        qCCritical(lcSync, "start: sync state decode failed (will re-sync from scratch): %s",
            qPrintable(*restoreError));
    // The engine's state is written behind its changes, the bulk lane's ownership at once: after a
    // kill the stored state may still list saves the lane had already taken over. The lane's
    // ownership wins (the reattach below finds its operation again, or gives the names back);
    // sent here too they would go up twice, so they go before the first suspension lets a send
    // see them. Saves of rows edited while the lane held them are the exception: the lane does
    // not carry those edits, so they stay, and go in again where the state lost them.
    m_laneEditedNames = storedLaneEdits();
    if (const QSet<QString> owned = BulkUploadLane::storedOwnedNames(); !owned.isEmpty()) {
        const QStringList taken
            = pendingSaveNames(*m_engine).intersect(owned).subtract(m_laneEditedNames).values();
        if (!taken.isEmpty()) {
            qCInfo(lcSync, "start: %lld pending save(s) the bulk lane owns left to the lane", qlonglong(taken.size()));
            removePendingSaves(m_engine.get(), taken);
        }
    }
    if (!m_laneEditedNames.isEmpty()) {
        const QSet<QString> edited = QSet<QString>(m_laneEditedNames).subtract(pendingSaveNames(*m_engine));
        if (!edited.isEmpty()) {
            qCInfo(lcSync, "start: %lld edit(s) made while the bulk lane held the row pending again",
                qlonglong(edited.size()));
            m_engine->state().addPendingRecordZoneChanges(pendingSaves(edited, m_zoneID));
        }
    }

    postToReporter([generation](SyncActivityReporter &r) { r.beginSession(generation); });

    if (stale())
        co_return;
    restorePendingDeletes();
    // Private rows whose records a run before this one left on the cloud.
    QCoro::Task<> withdrawing = withdrawStrandedPrivateRecords();
    co_await withdrawing;

    if (stale())
        co_return;
    // Before the requeue, so that the names the lane still owns are not sent twice.
    QCoro::Task<> startingLane = startBulkLane();
    co_await startingLane;

    if (stale())
        co_return;
    // With the lane there, so that it takes the window's names too.
    if (m_libraryLimit) {
        QCoro::Task<> applying = applyLibraryLimit(*m_libraryLimit, m_libraryLimitGeneration);
        co_await applying;
    }
    QCoro::Task<> rescuing = rescueHotLaneOriginalFailures();
    co_await rescuing;

    if (stale())
        co_return;
    try {
        QCoro::Task<> requeueing = requeueUnsentRecords(m_engine.get(), generation,
            RequeueOptions { .includeFailed = true, .resetAttempts = false, .passBudget = 2 });
        co_await requeueing;
    } catch (const SerialExecutor::Abandoned &) {
        throw;
    } catch (...) {
        SyncError error = SyncError::fromException(std::current_exception());
        try {
            throw;
        } catch (const SyncException &thrown) {
            error = thrown.error();
        } catch (...) {
        }
        const QString text = noteSyncError(error, QStringLiteral("start.requeueUnsentRecords"), true);
        qCCritical(lcSync, "start: requeueUnsentRecords failed: %s", qPrintable(text));
    }

    if (stale())
        co_return;
    QCoro::Task<> requeueingIndex = requeuePendingIndexUploads();
    co_await requeueingIndex;

    if (stale())
        co_return;
    // Whatever backlog the launch finds goes to the lane, however small.
    QCoro::Task<> handingOver = transferBacklogToBulkLane(1, "start", true);
    co_await handingOver;

    if (stale())
        co_return;
    // The launch fetch runs beside the first send, as its own task.
    startLaunchFetch();
    m_pendingSendTask.cancel();
    m_pendingSendTask = {};
    m_pendingSendDeadline.reset();
    QCoro::Task<> sending
        = sendChanges(QStringLiteral("start.sendChanges"), SyncTrigger::launch, m_startGeneration);
    co_await sending;

    if (stale())
        co_return;
    auto backfillToken = std::make_shared<Clock::Handle::Token>();
    m_hiThumbBackfillTask = Clock::Handle(backfillToken);
    m_executor.post([this, backfillToken]() -> QCoro::Task<> {
        if (!backfillToken->claimRun())
            co_return;
        QCoro::Task<> backfilling = backfillHiThumbs(backfillToken);
        co_await backfilling;
    });
    startHeartbeat(45s);
}

// ---- stop -----------------------------------------------------------------------------------

void SyncEngine::stop()
{
    m_executor.post([this] { stopNow(); });
}

QCoro::Task<> SyncEngine::stopAndWait()
{
    return m_executor.run([this] { stopNow(); });
}

// Not touched: the pending deletes, the upload window and library limit, the running prefetch (it
// ends at its next candidate, as the generation changed), the fetch
// counters, the priority and lane-transfer names, the original fetches, the index uploads and the
// error properties.
void SyncEngine::stopNow()
{
    const int oldGeneration = m_startGeneration;
    // The next start finds the last state the cloud engine reported, written or not.
    if (!m_discardStateUpdates && m_pendingStateData)
        writeStateNow(*m_pendingStateData);
    ++m_startGeneration;
    discardPendingStateWrite();
    m_startTask.reset();
    m_startTaskGeneration.reset();
    m_bulkLane.reset();
    m_bulkLaneBridge.reset();
    m_engine.reset();

    m_interleaveFetchTask.cancel();
    m_interleaveFetchTask = {};
    // A fetch task still running belongs to the old engine: it ends at its next check, and the
    // next start may begin its own at once.
    m_interleaveFetchRunning = false;
    ++m_interleaveTaskSerial;
    m_pendingInterleaveFetch = false;
    m_hotLaneRunning = false;
    m_pendingSendTask.cancel();
    m_pendingSendTask = {};
    m_strandedSweepTask.cancel();
    m_strandedSweepTask = {};
    m_strandedStrikes.clear();

    removeAccountChangeObserver();

    m_hiThumbBackfillTask.cancel();
    m_hiThumbBackfillTask = {};
    m_prefetchFailedUntil.clear();

    m_pendingSendDeadline.reset();
    m_sendNotBefore.reset();
    m_sendFloorEpoch = 0;
    m_sendInFlight = false;
    m_sendInFlightGeneration.reset();
    m_sendAgain = false;
    m_consecutiveSendFailures = 0;
    m_pendingFailedRetryPromotion = false;
    m_conflictResolvedRecords.clear();
    m_lastBatchNames.clear();
    m_batchesHeldForHandOff.reset();

    invalidateHeartbeat();
    m_fetchWaveInFlight = false;
    endSyncWaveActivity();
    m_throttledSendScheduledAt.reset();

    postToReporter([oldGeneration](SyncActivityReporter &r) { r.endSession(oldGeneration, false); });
}

// ---- account status -------------------------------------------------------------------------

// Installed while the engine waits for an account; every account change meanwhile starts again
// (concurrent starts join). The connection's context is the actor's thread object, so it ends with
// the engine.
void SyncEngine::observeAccountChanges()
{
    if (m_accountChangeObserverInstalled || !m_container)
        return;
    m_accountChangeObserver
        = QObject::connect(m_container, &CloudService::accountChanged, m_executor.context(),
            [this] { m_executor.post([this]() -> QCoro::Task<> { co_await restartAfterAccountChange(); }); });
    m_accountChangeObserverInstalled = true;
}

void SyncEngine::removeAccountChangeObserver()
{
    if (!m_accountChangeObserverInstalled)
        return;
    QObject::disconnect(m_accountChangeObserver);
    m_accountChangeObserver = {};
    m_accountChangeObserverInstalled = false;
}

QCoro::Task<> SyncEngine::restartAfterAccountChange()
{
    std::optional<SyncError> failure;
    try {
        QCoro::Task<> starting = startNow();
        co_await starting;
    } catch (const SerialExecutor::Abandoned &) {
        throw;
    } catch (const SyncException &error) {
        failure = error.error();
    } catch (...) {
        failure = SyncError::fromException(std::current_exception());
    }
    if (failure)
        accountChangedStartFailed(*failure);
}

QCoro::Task<> SyncEngine::handleNotAuthenticated(QString context, int generation)
{
    return m_executor.run([this, context = std::move(context), generation] {
        if (generation != m_startGeneration)
            return;
        qCInfo(lcSync, "%s: not authenticated — stopping engine, waiting for CKAccountChanged",
            qPrintable(context));
        breadcrumb(context + QStringLiteral(": not authenticated — waiting for CKAccountChanged"));
        stopNow();
        observeAccountChanges();
        postToReporter([](SyncActivityReporter &r) { r.setIsSignedOut(true); });
        postToReporter([](SyncActivityReporter &r) { r.markEngineInactive(); });
    });
}

void SyncEngine::accountChangedStartFailed(const SyncError &error)
{
    if (const CloudError *cloud = error.cloudKitError();
        cloud && cloud->is(CloudErrorCode::notAuthenticated)) {
        qCInfo(lcSync, "accountChanged: start not authenticated — waiting for CKAccountChanged: %s",
            qPrintable(error.description()));
        breadcrumb(QStringLiteral("accountChanged: start not authenticated — waiting for CKAccountChanged"));
        return;
    }
    const QString text = noteSyncError(error, QStringLiteral("accountChanged.start"), true);
    qCCritical(lcSync, "accountChanged: start failed: %s", qPrintable(text));
}

} // namespace tessaly
