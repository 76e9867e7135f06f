#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "Core/Logging.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/SyncStageTelemetry.h"

#include <algorithm>

namespace tessaly {

namespace {

} // namespace

QCoro::Task<> SyncEngine::handleEvent(CloudSyncEvent event)
{
    // Run once: the event moves on into the handler.
    return m_executor.run(
        [this, event = std::move(event)]() mutable { return handleEventNow(std::move(event)); });
}

QCoro::Task<> SyncEngine::handleEventNow(CloudSyncEvent event)
{
    // Identity, not equality: a stopped or replaced engine's late events must not touch the
    // state of the one that runs now, whatever their kind.
    if (!m_engine || m_engine.get() != event.engine) {
        qCDebug(lcSync) << "ignoring event from stale CKSyncEngine";
        co_return;
    }
    const int generation = m_startGeneration;
    CloudSyncEngine *const engine = event.engine;
    // Taken before a batch moves on to its handler, for the failure line below.
    QString described;

    try {
        if (const auto *update = event.as<CloudSyncEvents::StateUpdate>()) {
            handleStateUpdate(*update);
        } else if (const auto *change = event.as<CloudSyncEvents::AccountChange>()) {
            auto handled = handleAccountChange(*change, engine, generation);
            co_await handled;
        } else if (event.as<CloudSyncEvents::FetchedDatabaseChanges>()) {
            qCDebug(lcSync).noquote() << QStringLiteral("lifecycle event: %1").arg(event.description());
        } else if (auto *fetched = std::get_if<CloudSyncEvents::FetchedRecordZoneChanges>(&event.payload)) {
            described = event.description();
            auto handled = handleFetchedRecordZoneChanges(std::move(*fetched), engine, generation);
            co_await handled;
        } else if (event.as<CloudSyncEvents::SentDatabaseChanges>()) {
            qCDebug(lcSync).noquote() << QStringLiteral("lifecycle event: %1").arg(event.description());
        } else if (auto *sent = std::get_if<CloudSyncEvents::SentRecordZoneChanges>(&event.payload)) {
            described = event.description();
            auto handled = handleSentRecordZoneChanges(std::move(*sent), engine, generation);
            co_await handled;
        } else if (event.as<CloudSyncEvents::WillFetchChanges>()) {
            auto handled = handleWillFetchChanges(engine, generation);
            co_await handled;
        } else if (event.as<CloudSyncEvents::WillFetchRecordZoneChanges>()
            || event.as<CloudSyncEvents::DidFetchRecordZoneChanges>()) {
            qCDebug(lcSync).noquote() << QStringLiteral("lifecycle event: %1").arg(event.description());
        } else if (event.as<CloudSyncEvents::DidFetchChanges>()) {
            auto handled = handleDidFetchChanges(engine, generation);
            co_await handled;
        } else if (event.as<CloudSyncEvents::WillSendChanges>()
            || event.as<CloudSyncEvents::DidSendChanges>()) {
            qCDebug(lcSync).noquote() << QStringLiteral("lifecycle event: %1").arg(event.description());
        } else {
            qCInfo(lcSync).noquote() << QStringLiteral("unhandled sync event: %1").arg(event.description());
        }
    } catch (const std::exception &error) {
        // The handlers report their own failures; anything that still escapes must not reach
        // the cloud engine, which would stop delivering this engine's events.
        qCWarning(lcSync).noquote() << QStringLiteral("handleEvent: %1 failed: %2")
                                           .arg(described.isEmpty() ? event.description() : described,
                                               QString::fromUtf8(error.what()));
    }
}

void SyncEngine::handleStateUpdate(const CloudSyncEvents::StateUpdate &update)
{
    settleLaneEdits();
    // Applying fetched changes failed and the stored state was dropped: the change token must
    // not move past changes that were never applied, so the next launch fetches them again.
    if (m_discardStateUpdates)
        return;
    // The cloud engine hands its state already serialized; an empty serialization is no state
    // a later engine could start from.
    if (update.stateSerialization.isEmpty()) {
        qCWarning(lcSync) << "stateUpdate: failed to encode state serialization";
        return;
    }
    m_fetchTokenAdvanced = true;
    persistStateSerialization(update.stateSerialization);
}

QCoro::Task<> SyncEngine::handleSentRecordZoneChanges(
    CloudSyncEvents::SentRecordZoneChanges changes, CloudSyncEngine *engine, int generation)
{
    const qsizetype savedCount = qsizetype(changes.savedRecords.size());
    const qsizetype failedCount = qsizetype(changes.failedRecordSaves.size());
    const qsizetype deletedCount = qsizetype(changes.deletedRecordIDs.size());
    qCDebug(lcSync).noquote()
        << QStringLiteral("sentRecordZoneChanges: %1 saved / %2 failed").arg(savedCount).arg(failedCount);
    m_sendRecordCount += int(savedCount);

    auto deletes
        = handleDeleteResults(std::move(changes.deletedRecordIDs), std::move(changes.failedRecordDeletes));
    co_await deletes;
    // Nothing below reads the saved records again: they move on instead of being copied.
    auto marked = runMarkUploaded(std::move(changes.savedRecords));
    co_await marked;
    if (m_engine.get() != engine)
        co_return;
    auto failures = runHandleFailedSaves(std::move(changes.failedRecordSaves), engine, generation);
    co_await failures;
    if (m_engine.get() != engine)
        co_return;

    // Failed deletes are not counted: they stay pending and come back in a later event. Noted,
    // not waited for: the telemetry keeps its own order, and a round trip to its thread for
    // every batch only held the next batch back.
    [[maybe_unused]] auto recorded
        = stageTelemetry().record(SyncDeliveryStage::sentRecord, QStringLiteral("private"),
        savedCount + failedCount + deletedCount, SyncTrigger::launch, m_clock.now());

    const std::vector<CloudSyncEngineState::TrackedChange> &pending = engine->state().trackedChanges();
    const bool saveStillQueued
        = std::any_of(pending.begin(), pending.end(), [](const CloudSyncEngineState::TrackedChange &tracked) {
              return tracked.change.kind == CloudPendingRecordZoneChange::Kind::saveRecord;
          });
    if (!saveStillQueued)
        scheduleStrandedSweep();
    requestInterleaveFetch();
}

// ---- The record operations: scripted in tests, the engine's own otherwise -------------------

QCoro::Task<> SyncEngine::runMarkUploaded(std::vector<CloudRecord> saved)
{
    if (m_recordOperations.markUploaded) {
        auto scripted = m_recordOperations.markUploaded(*this, std::move(saved));
        co_await scripted;
    } else {
        auto own = markUploaded(std::move(saved));
        co_await own;
    }
}

QCoro::Task<> SyncEngine::runHandleFailedSaves(
    std::vector<CloudSyncEvents::FailedRecordSave> failed, CloudSyncEngine *engine, int generation)
{
    if (m_recordOperations.handleFailedSaves) {
        auto scripted = m_recordOperations.handleFailedSaves(*this, std::move(failed), engine, generation);
        co_await scripted;
    } else {
        auto own = handleFailedSaves(std::move(failed), engine, generation);
        co_await own;
    }
}

QCoro::Task<SyncEngine::PersistencePolicy> SyncEngine::runBuildPersistencePolicy(
    QStringList names, std::vector<QDateTime> createdAts, bool initialSyncDownCompleted)
{
    if (m_recordOperations.buildPersistencePolicy) {
        auto scripted = m_recordOperations.buildPersistencePolicy(
            *this, std::move(names), std::move(createdAts), initialSyncDownCompleted);
        PersistencePolicy policy = co_await scripted;
        co_return policy;
    }
    auto own = buildPersistencePolicy(std::move(names), std::move(createdAts), initialSyncDownCompleted);
    PersistencePolicy policy = co_await own;
    co_return policy;
}

QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> SyncEngine::runPrepareUpsertItem(
    CloudRecord record, bool initialSyncDownCompleted, PersistencePolicy policy, bool fullRecord)
{
    if (m_recordOperations.prepareUpsertItem) {
        auto scripted = m_recordOperations.prepareUpsertItem(
            *this, std::move(record), initialSyncDownCompleted, std::move(policy), fullRecord);
        std::optional<PreparedUpsertItem> item = co_await scripted;
        co_return item;
    }
    auto own = prepareUpsertItem(std::move(record), initialSyncDownCompleted, std::move(policy), fullRecord);
    std::optional<PreparedUpsertItem> item = co_await own;
    co_return item;
}

QCoro::Task<> SyncEngine::runBatchUpsert(std::vector<PreparedUpsertItem> items)
{
    if (m_recordOperations.batchUpsert) {
        auto scripted = m_recordOperations.batchUpsert(*this, std::move(items));
        co_await scripted;
    } else {
        auto own = batchUpsert(std::move(items));
        co_await own;
    }
}

QCoro::Task<> SyncEngine::runDeleteLocal(QString name)
{
    if (m_recordOperations.deleteLocal) {
        auto scripted = m_recordOperations.deleteLocal(*this, std::move(name));
        co_await scripted;
    } else {
        auto own = deleteLocal(std::move(name));
        co_await own;
    }
}

SyncStageTelemetry &SyncEngine::stageTelemetry()
{
    return m_stageTelemetry ? *m_stageTelemetry : SyncStageTelemetry::shared();
}

} // namespace tessaly
