// Enqueueing and the upload window: the one way screenshots enter the cloud engine's pending
// saves and deletions, and the rule that keeps pending saves inside the library limit.

#include "Sync/SyncEngine.h"

#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncErrorPredicates.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncUploadEligibility.h"

#include <algorithm>

namespace tessaly {

namespace {

// A confirmed library limit never shrinks the upload window below this.
constexpr int64_t smallestLibraryLimit = 200;
// Index uploads waiting for the flush: this many flush at once, else after the delay.
constexpr int indexUploadFlushSize = 100;
constexpr std::chrono::milliseconds indexUploadFlushDelay { 10'000 };

QStringList recordNamesOf(const std::vector<QUuid> &ids)
{
    QStringList names;
    names.reserve(qsizetype(ids.size()));
    for (const QUuid &id : ids)
        names.append(SyncEngine::recordName(id));
    return names;
}

} // namespace

// ---- Public operations: each runs its body on the actor --------------------------------------

QCoro::Task<> SyncEngine::enqueue(std::vector<QUuid> ids, bool notify)
{
    return m_executor.run([this, ids = std::move(ids), notify] { return enqueueNow(ids, notify); });
}

QCoro::Task<> SyncEngine::enqueuePriority(std::vector<QUuid> ids, bool notify)
{
    return m_executor.run([this, ids = std::move(ids), notify] { return enqueuePriorityNow(ids, notify); });
}

QCoro::Task<int64_t> SyncEngine::enqueueDelete(std::vector<QUuid> ids)
{
    return m_executor.run([this, ids = std::move(ids)] { return enqueueDeleteNow(ids); });
}

QCoro::Task<> SyncEngine::enqueueIndexUpload(std::vector<QUuid> ids)
{
    return m_executor.run([this, ids = std::move(ids)] { return enqueueIndexUploadNow(ids); });
}

QCoro::Task<> SyncEngine::flushIndexUploads()
{
    return m_executor.run([this] { return flushIndexUploadsNow(); });
}

QCoro::Task<> SyncEngine::resetUploadWindow(std::optional<int64_t> limit, bool confirmed)
{
    return m_executor.run([this, limit, confirmed] { return resetUploadWindowNow(limit, confirmed); });
}

QCoro::Task<> SyncEngine::pauseUploads()
{
    return m_executor.run([this] { return pauseUploadsNow(); });
}

QCoro::Task<> SyncEngine::resumeUploads()
{
    return m_executor.run([this] { return resumeUploadsNow(); });
}

QCoro::Task<> SyncEngine::enqueuePending(SyncTrigger trigger, bool resetBackoff)
{
    return m_executor.run([this, trigger, resetBackoff] { return enqueuePendingNow(trigger, resetBackoff); });
}

// ---- Bodies ----------------------------------------------------------------------------------

QCoro::Task<> SyncEngine::enqueueNow(std::vector<QUuid> ids, bool notify)
{
    if (!m_engine || ids.empty())
        co_return;
    const QStringList names = distinctRecordNames(ids);
    m_uploadWindow.admit(QSet<QString>(names.begin(), names.end()));
    noteLaneEdits(names);
    m_engine->state().addPendingRecordZoneChanges(
        pendingChanges(names, m_zoneID, CloudPendingRecordZoneChange::Kind::saveRecord));
    scheduleThrottledSend();
    resetHeartbeatIntervalNow();
    if (notify)
        fire(m_callbacks.onUploadEnqueued, int64_t(names.size()));
}

QCoro::Task<> SyncEngine::enqueuePriorityNow(std::vector<QUuid> ids, bool notify)
{
    if (ids.empty())
        co_return;
    const QStringList names = recordNamesOf(ids);
    const QSet<QString> nameSet(names.begin(), names.end());
    // Admitted before the engine check: a screenshot captured while the engine is stopped must
    // still find its place in a window that was resolved before it existed.
    m_uploadWindow.admit(nameSet);
    logRecordNameSample(QStringLiteral("enqueuePriority"), names);
    m_priorityNames.unite(nameSet);
    co_await enqueueNow(std::move(ids), notify);
}

QCoro::Task<int64_t> SyncEngine::enqueueDeleteNow(std::vector<QUuid> ids)
{
    if (ids.empty())
        co_return 0;
    mergePendingDeletesFromDisk();
    const QSet<QString> before = m_pendingDeleteNames;
    const QStringList names = recordNamesOf(ids);
    for (const QString &name : names)
        m_pendingDeleteNames.insert(name);

    // The file is written before the deletion reaches the cloud engine or the caller hears of
    // it: a crash after this answer still deletes the record on the next start.
    if (const std::optional<SyncError> error = savePendingDeletes()) {
        m_pendingDeleteNames = before;
        const QString text = noteSyncError(*error, QStringLiteral("enqueueDelete.persist"), true);
        qCCritical(lcSync, "enqueueDelete: durable handoff failed: %s", qPrintable(text));
        co_return 0;
    }

    // Deleted here, a screenshot whose record was being withdrawn loses its row too.
    const QSet<QString> nameSet(names.begin(), names.end());
    if (m_withdrawnNames.intersects(nameSet)) {
        m_withdrawnNames.subtract(nameSet);
        saveWithdrawals();
    }

    if (m_engine) {
        CloudSyncEngineState &state = m_engine->state();
        state.removePendingRecordZoneChanges(
            pendingChanges(names, m_zoneID, CloudPendingRecordZoneChange::Kind::saveRecord));
        state.addPendingRecordZoneChanges(
            pendingChanges(names, m_zoneID, CloudPendingRecordZoneChange::Kind::deleteRecord));
        scheduleThrottledSend();
    }
    // Without an engine the names wait in the file; the next start restores them.
    co_return int64_t(ids.size());
}

QCoro::Task<> SyncEngine::enqueueIndexUploadNow(std::vector<QUuid> ids)
{
    if (ids.empty())
        co_return;
    for (const QUuid &id : ids)
        m_pendingIndexUploadIDs.insert(id);
    if (m_pendingIndexUploadIDs.size() >= indexUploadFlushSize) {
        co_await flushIndexUploadsNow();
        co_return;
    }
    // The first id of a quiet period decides when the flush happens; later ones join it.
    if (m_indexUploadFlushTask.isPending())
        co_return;
    m_indexUploadFlushTask = m_clock.scheduleAfter(indexUploadFlushDelay, m_executor.context(),
        [this] { m_executor.post([this] { return flushIndexUploadsNow(); }); });
}

QCoro::Task<> SyncEngine::flushIndexUploadsNow()
{
    m_indexUploadFlushTask.cancel();
    m_indexUploadFlushTask = Clock::Handle();
    QSet<QUuid> taken = std::exchange(m_pendingIndexUploadIDs, QSet<QUuid>());
    if (taken.isEmpty())
        co_return;
    // A failed read drops this flush's ids: the indexer queues them again with its next result.
    const std::vector<QUuid> eligible = co_await indexUploadEligibleIDs(std::move(taken), m_database);
    if (!eligible.empty())
        co_await enqueuePriorityNow(eligible, false);
}

QCoro::Task<> SyncEngine::requeuePendingIndexUploads()
{
    std::vector<QUuid> ids;
    try {
        auto read = m_database->dbWriter().read([](SqlConnection &db) {
            std::vector<QUuid> found;
            SqlStatement statement
                = db.query(QStringLiteral("SELECT s.id FROM screenshot s\n"
                                          "JOIN screenshot_index_sync x ON x.screenshotId = s.id\n"
                                          "WHERE s.syncState = ? AND x.state = 'local'\n"
                                          "  AND s.isPrivate = 0 AND s.isShared = 0 AND s.sharedOut = 0"),
                    QStringLiteral("uploaded"));
            while (statement.step()) {
                const QUuid id = QUuid::fromString(statement.text(0));
                if (!id.isNull())
                    found.push_back(id);
            }
            return found;
        });
        ids = co_await read;
    } catch (const std::exception &error) {
        qCCritical(lcSync, "requeuePendingIndexUploads: read failed: %s", error.what());
        co_return;
    }
    if (ids.empty())
        co_return;
    qCInfo(lcSync,
        "requeuePendingIndexUploads: %ld uploaded row(s) with an un-sent local index bundle at launch",
        long(ids.size()));
    co_await enqueueNow(std::move(ids), false);
}

QCoro::Task<> SyncEngine::resetUploadWindowNow(std::optional<int64_t> limit, bool confirmed)
{
    const int generation = ++m_libraryLimitGeneration;
    QString description;
    if (limit && confirmed) {
        m_libraryLimit = std::max(*limit, smallestLibraryLimit);
        description = QStringLiteral("empty (pending resolve)");
    } else {
        m_libraryLimit.reset();
        description = QStringLiteral("unlimited (nil)");
    }
    qCInfo(lcSync, "[off-by-one] uploadWindow reset to %s", qPrintable(description));
    if (!m_libraryLimit) {
        m_uploadWindow.setValue(std::nullopt);
        co_await setBulkLaneAllowedNames(std::nullopt);
        co_return;
    }
    m_uploadWindow.setValue(QSet<QString>());
    co_await applyLibraryLimit(*m_libraryLimit, generation);
}

QCoro::Task<> SyncEngine::applyLibraryLimit(int64_t limit, int generation)
{
    // Names enqueued while the read runs are admitted into the window as it stands; the read may
    // have missed their rows, and a capture made now is among the newest.
    const QSet<QString> admittedBefore = m_uploadWindow.value().value_or(QSet<QString>());
    std::optional<QSet<QString>> allowed;
    QString failure;
    try {
        auto read = m_database->dbWriter().read(
            [limit](SqlConnection &db) { return SyncBatchQueries::newestAllowedNames(db, limit); });
        allowed = co_await read;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // A newer reset owns the window, whatever this read found.
    if (m_libraryLimitGeneration != generation || m_libraryLimit != limit)
        co_return;
    if (!allowed) {
        qCCritical(lcSync, "applyLibraryLimit: DB read failed: %s", qPrintable(failure));
        // A failed read never blocks uploads: the window opens until the next reset or start.
        m_uploadWindow.setValue(std::nullopt);
        co_await setBulkLaneAllowedNames(std::nullopt);
        co_return;
    }
    qCInfo(lcSync, "[off-by-one] uploadWindow resolved: %ld allowed name(s)", long(allowed->size()));
    if (const std::optional<QSet<QString>> current = m_uploadWindow.value())
        allowed->unite(QSet<QString>(*current).subtract(admittedBefore));
    m_uploadWindow.setValue(*allowed);
    if (!m_engine)
        co_return;
    // The lane stops owning (and cancels the operations of) names outside the window; those it
    // gives back are trimmed below with the engine's own.
    co_await setBulkLaneAllowedNames(*allowed);
    if (m_libraryLimitGeneration != generation || m_libraryLimit != limit || !m_engine)
        co_return; // a newer reset trims against its own window

    // Trim the pending saves to the window. Deletions are never trimmed: they free space.
    std::vector<CloudPendingRecordZoneChange> outside;
    QSet<QString> removed;
    for (const CloudPendingRecordZoneChange &change : m_engine->state().pendingRecordZoneChanges()) {
        if (change.kind != CloudPendingRecordZoneChange::Kind::saveRecord)
            continue;
        if (allowed->contains(change.recordID.recordName))
            continue;
        outside.push_back(change);
        removed.insert(change.recordID.recordName);
    }
    if (outside.empty())
        co_return;
    m_engine->state().removePendingRecordZoneChanges(outside);
    m_priorityNames.subtract(removed);
    m_pendingLaneTransfer.subtract(removed);
    for (const QString &name : removed)
        m_conflictResolvedRecords.remove(name);
    qCInfo(lcSync, "applyLibraryLimit: removed %ld pending save(s) outside newest %lld", long(removed.size()),
        static_cast<long long>(limit));
}

QCoro::Task<> SyncEngine::pauseUploadsNow()
{
    if (m_uploadsPaused)
        co_return;
    m_uploadsPaused = true;
    m_pendingSendTask.cancel();
    m_pendingSendTask = Clock::Handle();
    if (m_napAssertionHeld && !m_sendInFlight && !m_fetchWaveInFlight)
        endSyncWaveActivity();
    // The lane cancels its operations and gives their names back, where they wait with the
    // engine's own saves.
    co_await pauseBulkLane();
}

QCoro::Task<> SyncEngine::resumeUploadsNow()
{
    if (!m_uploadsPaused)
        co_return;
    m_uploadsPaused = false;
    // Only the flag: names the lane still owns go again with its next hand-off.
    co_await resumeBulkLane();
    scheduleThrottledSend();
}

QCoro::Task<> SyncEngine::enqueuePendingNow(SyncTrigger trigger, bool resetBackoff)
{
    if (!m_engine)
        co_return;
    CloudSyncEngine *engine = m_engine.get();
    const int generation = m_startGeneration;
    // A large backlog goes to the bulk lane first; what stays is requeued and sent here.
    QCoro::Task<> handingOver = transferBacklogToBulkLane(51, "handBacklogToBulkLane");
    co_await handingOver;
    if (m_engine.get() != engine || m_startGeneration != generation)
        co_return;
    // A private row whose original could not be had before (offline) is taken off now.
    QCoro::Task<> withdrawing = withdrawStrandedPrivateRecords();
    co_await withdrawing;
    if (m_engine.get() != engine || m_startGeneration != generation)
        co_return;
    const bool userRetry = trigger == SyncTrigger::userRetry;
    try {
        co_await requeueUnsentRecords(engine, generation, RequeueOptions { userRetry, userRetry, 1 });
    } catch (const SyncException &exception) {
        const QString text = noteSyncError(exception.error(), QStringLiteral("enqueuePending.requeue"), true);
        qCCritical(lcSync, "enqueuePending: requeueUnsentRecords failed: %s", qPrintable(text));
    } catch (...) {
        const QString text = noteSyncError(SyncError::fromException(std::current_exception()),
            QStringLiteral("enqueuePending.requeue"), true);
        qCCritical(lcSync, "enqueuePending: requeueUnsentRecords failed: %s", qPrintable(text));
    }
    // The user asked for it now: the lane's waits end with the engine's back-off.
    if (userRetry)
        co_await resetBulkLaneCooldowns();
    co_await sendNow(QStringLiteral("enqueuePending.sendChanges"), trigger, resetBackoff);
}

} // namespace tessaly
