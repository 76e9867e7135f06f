/*
 * Keeps a CloudSyncEngine running on the cloud's shared database and turns its events into stored
 * state, counters and callbacks. start, stop, fetchChanges and handleEvent hand their work to
 * m_executor, where the members are used. startNow builds the engine from the state saved in
 * QSettings and fetches at once; during a fetch, handleEvent saves state updates and finally
 * reports the pass through endFetchPass. m_startGeneration rises with each stop, which lets work
 * already under way or queued notice that its engine is gone.
 */
#include "Sharing/SharedSyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/CloudSyncEngineState.h"
#include "Sharing/SharedSyncEngineLogging.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncDeliveryStage.h"
#include "Sync/SyncErrorCategory.h"
#include "Sync/SyncErrorClassification.h"
#include "Sync/SyncStageTelemetry.h"
#include "Telemetry/TelemetryService.h"

#include <QSettings>
#include <QVariantMap>

#include <atomic>

namespace tessaly {

// The cloud engine's delegate, released when the engine goes.
class SharedSyncEngine::Bridge final : public ActorDelegateBridge<SharedSyncEngine> {
public:
    using ActorDelegateBridge::ActorDelegateBridge;
};

QString SharedSyncEngine::stateKey()
{
    return QStringLiteral("ck.sync.state.shared");
}

// Separate from the sync state because resetStateNow must leave it in place: an account switch
// stores the new user and then resets.
QString SharedSyncEngine::userKey()
{
    return QStringLiteral("ck.sync.user.shared");
}

QString SharedSyncEngine::permissionsKey()
{
    return QStringLiteral("ck.sync.sharePermissions.shared");
}

QHash<QString, bool> SharedSyncEngine::loadSharePermissions()
{
    // All or nothing: a stored map with one bool and one text value yields an empty hash, not the
    // one good entry.
    const QVariant stored = QSettings().value(permissionsKey());
    QHash<QString, bool> permissions;
    if (!stored.isValid())
        return permissions;
    const QVariantMap map = stored.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // One value of another kind makes the whole map suspect.
        if (it.value().typeId() != QMetaType::Bool)
            return {};
        permissions.insert(it.key(), it.value().toBool());
    }
    return permissions;
}

SharedSyncEngine::SharedSyncEngine(Dependencies dependencies)
    : m_database(std::move(dependencies.database))
    , m_container(dependencies.container)
    , m_clock(dependencies.clock)
    , m_automaticallySync(dependencies.automaticallySync)
    , m_sharePermissions(loadSharePermissions())
    , m_bridge(std::make_unique<Bridge>(this))
    , m_executor(QStringLiteral("SharedSyncEngine"))
{
}

SharedSyncEngine::~SharedSyncEngine()
{
    // The delegate is let go first, so that cancelling the engine in the job below does not call
    // back into an object being destroyed.
    m_bridge->release();
    // The cloud engine lives on the executor's thread and goes there; the executor drains first.
    m_executor.post([this] {
        m_pendingSendTask.cancel();
        m_backOffEnd.cancel();
        if (m_engine)
            m_engine->cancelOperations();
        m_engine.reset();
    });
}

QCoro::Task<> SharedSyncEngine::setCallbacks(FetchCompleted onFetchCompleted, SyncFailed onSyncFailed)
{
    return m_executor.run(
        [this, onFetchCompleted = std::move(onFetchCompleted), onSyncFailed = std::move(onSyncFailed)] {
            m_onFetchCompleted = onFetchCompleted;
            m_onSyncFailed = onSyncFailed;
        });
}

// ---- Lifecycle ------------------------------------------------------------------------------

QCoro::Task<> SharedSyncEngine::start()
{
    return m_executor.run([this]() -> QCoro::Task<> {
        auto starting = startNow();
        co_await starting;
    });
}

QCoro::Task<> SharedSyncEngine::startNow()
{
    // A second start does nothing while an engine exists. Getting past this check also ends a
    // discard: after invalidateState or a sign-out, persistState refuses updates until a new
    // engine is built here.
    if (!m_container || m_engine)
        co_return;
    qCDebug(lcSharedSync) << "start: initializing shared sync engine";
    m_discardStateUpdates = false;
    std::optional<QByteArray> saved;
    const QVariant stored = QSettings().value(stateKey());
    if (stored.isValid()) {
        const QByteArray data = stored.toByteArray();
        // Decoding is only a test, as the engine is given the raw bytes. If it fails, saved stays
        // empty and the start goes on without state.
        if (const auto decoded = CloudSyncEngineState::deserialize(data); decoded.ok())
            saved = data;
        else
            qCWarning(lcSharedSync).noquote()
                << QStringLiteral("start: state decode failed (re-sync from scratch): %1")
                       .arg(decoded.error().message);
    }
    CloudSyncEngine::Configuration configuration { m_container->sharedDatabase(), saved, *m_bridge, m_clock,
        m_container, m_automaticallySync };
    m_engine = std::make_unique<CloudSyncEngine>(configuration);
    auto fetching = fetchNow(SyncTrigger::launch);
    co_await fetching;
}

void SharedSyncEngine::stop()
{
    m_executor.post([this] { stopNow(); });
}

QCoro::Task<> SharedSyncEngine::stopAndWait()
{
    return m_executor.run([this] { stopNow(); });
}

// State updates are written as they come, on the actor, so nothing of an older state can land
// after a later discard: there is no pending state left to write here.
void SharedSyncEngine::stopNow()
{
    // Silences the error of a fetch that this stop cancels, and drops a restart that
    // handleAccountChange has queued.
    ++m_startGeneration;
    // Releasing the pointer makes m_engine null at once, so events of the old engine that are
    // still queued are turned away by handleEvent.
    if (m_engine) {
        m_engine->cancelOperations();
        // Its own pass may be what called into us: it goes once that pass unwound.
        m_engine.release()->deleteLater();
    }
    // m_fetchInFlight is not cleared along with these: the cancelled fetch clears it as it
    // unwinds. A start in the meantime finds it set and queues its fetch, which the old one then
    // posts for the new engine.
    m_pendingSendTask.cancel();
    m_pendingSendDeadline.reset();
    m_sendInFlight = false;
    m_sendAgain = false;
}

QCoro::Task<> SharedSyncEngine::resetState()
{
    return m_executor.run([this] { resetStateNow(); });
}

void SharedSyncEngine::resetStateNow()
{
    // Stopping comes first: once the engine is released, none of its events can write the state
    // key again after the removal.
    stopNow();
    QSettings settings;
    settings.remove(stateKey());
    settings.remove(permissionsKey());
    m_sharePermissions.clear();
}

void SharedSyncEngine::invalidateState()
{
    if (m_discardStateUpdates)
        return;
    // The engine keeps running, so without this flag its next state update would bring the removed
    // key back.
    m_discardStateUpdates = true;
    QSettings().remove(stateKey());
}

void SharedSyncEngine::persistState(const QByteArray &data)
{
    if (m_discardStateUpdates)
        return;
    m_fetchTokenAdvanced = true;
    QSettings().setValue(stateKey(), data);
    [[maybe_unused]] auto recorded = SyncStageTelemetry::shared().record(
        SyncDeliveryStage::statePersist, QStringLiteral("shared"), 1, SyncTrigger::launch, m_clock.now());
}

// ---- Fetching -------------------------------------------------------------------------------

QCoro::Task<int64_t> SharedSyncEngine::fetchChanges(SyncTrigger trigger)
{
    return m_executor.run([this, trigger]() -> QCoro::Task<int64_t> {
        auto fetching = fetchNow(trigger);
        co_return co_await fetching;
    });
}

QCoro::Task<int64_t> SharedSyncEngine::fetchNow(SyncTrigger trigger)
{
    if (!m_engine)
        co_return 0;
    // One fetch at a time. Requests made meanwhile collapse into one: if two arrive during a
    // launch fetch, the later trigger replaces the earlier and a single fetch follows. A queued
    // caller gets 0 at once, which does not mean that nothing changed.
    if (m_fetchInFlight) {
        m_fetchAgain = true;
        m_queuedFetchTrigger = trigger;
        co_return 0;
    }
    m_fetchInFlight = true;
    // Noted before the await because a stop may run while this is suspended. For the same reason
    // m_engine is not used after it.
    const int generation = m_startGeneration;
    auto fetching = m_engine->fetchChanges(CloudSyncOptions { sharedOperationGroup(trigger) });
    const CloudResult<void> fetched = co_await fetching;
    int64_t result = 0;
    if (fetched.ok())
        result = m_fetchChangeCount;
    else if (generation == m_startGeneration)
        noteSyncError(SyncError::fromCloud(fetched.error()), QStringLiteral("shared.fetchChanges"));
    // (A fetch whose engine a stop replaced ended by that stop, not by a failure.)
    m_fetchInFlight = false;
    // Posted, not awaited, so this caller gets its result without waiting for the next pass.
    if (m_fetchAgain) {
        m_fetchAgain = false;
        m_executor.post([this, queued = m_queuedFetchTrigger]() -> QCoro::Task<> {
            auto again = fetchNow(queued);
            co_await again;
        });
    }
    co_return result;
}

void SharedSyncEngine::endFetchPass()
{
    // A pass without changes or errors stays silent. Transient errors add up across passes: two
    // failed fetches and then a pass without changes report retryable_count 2 once, and the
    // counter returns to zero.
    if (m_fetchChangeCount <= 0 && m_retryableNoiseCount <= 0)
        return;
    QHash<QString, QString> stats;
    stats.insert(QStringLiteral("db"), QStringLiteral("shared"));
    stats.insert(QStringLiteral("inserted"), QString::number(m_fetchInsertedCount));
    stats.insert(QStringLiteral("deleted"), QString::number(m_fetchDeletedCount));
    stats.insert(QStringLiteral("pending"),
        QString::number(m_engine ? m_engine->state().pendingRecordZoneChanges().size() : 0));
    stats.insert(QStringLiteral("token_advanced"),
        m_fetchTokenAdvanced ? QStringLiteral("true") : QStringLiteral("false"));
    if (m_fetchPassStart)
        stats.insert(QStringLiteral("fetch_ms"), QString::number(m_fetchPassStart->msecsTo(m_clock.now())));
    if (m_retryableNoiseCount >= 1) {
        stats.insert(QStringLiteral("retryable_count"), QString::number(m_retryableNoiseCount));
        m_retryableNoiseCount = 0;
    }
    if (m_onFetchCompleted)
        m_onFetchCompleted(stats);
}

// ---- Events ---------------------------------------------------------------------------------

QCoro::Task<> SharedSyncEngine::handleEvent(CloudSyncEvent event)
{
    return m_executor.run([this, event = std::move(event)]() -> QCoro::Task<> {
        // Events wait their turn on the executor, so one may arrive after its engine was stopped
        // or replaced. Comparing the pointers keeps an old account's changes out of the new state.
        if (!m_engine || m_engine.get() != event.engine) {
            qCDebug(lcSharedSync) << "ignoring event from stale shared CKSyncEngine";
            co_return;
        }
        CloudSyncEngine *engine = event.engine;
        if (const auto *update = event.as<CloudSyncEvents::StateUpdate>()) {
            persistState(update->stateSerialization);
        } else if (const auto *change = event.as<CloudSyncEvents::AccountChange>()) {
            auto handling = handleAccountChange(*change);
            co_await handling;
        } else if (event.as<CloudSyncEvents::WillFetchChanges>()) {
            // Starts the figures of this pass. m_retryableNoiseCount is left alone, since it may
            // hold errors of earlier fetches not yet reported.
            m_fetchChangeCount = 0;
            m_fetchInsertedCount = 0;
            m_fetchDeletedCount = 0;
            m_fetchTokenAdvanced = false;
            m_sharesReadThisPass.clear();
            m_fetchPassStart = m_clock.now();
            qCDebug(lcSharedSync) << "lifecycle: willFetchChanges (shared)";
        } else if (const auto *fetched = event.as<CloudSyncEvents::FetchedRecordZoneChanges>()) {
            auto handling = handleFetchedRecordZoneChanges(*fetched, engine);
            co_await handling;
        } else if (event.as<CloudSyncEvents::DidFetchChanges>()) {
            auto refreshing = refreshSharePermissions(engine);
            co_await refreshing;
            // The refresh suspends and a stop may run meanwhile; the counters could then belong to
            // a new engine's pass.
            if (m_engine.get() != engine)
                co_return;
            endFetchPass();
            qCDebug(lcSharedSync) << "lifecycle: didFetchChanges (shared)";
        } else if (const auto *sent = event.as<CloudSyncEvents::SentRecordZoneChanges>()) {
            auto handling = handleSentRecordZoneChanges(*sent, engine);
            co_await handling;
        } else {
            qCDebug(lcSharedSync).noquote()
                << QStringLiteral("shared lifecycle event: %1").arg(event.description());
        }
    });
}

QCoro::Task<> SharedSyncEngine::handleAccountChange(CloudSyncEvents::AccountChange change)
{
    // Whoever is signed in now may send again: a back-off for the old account ends here.
    endBackOff();
    if (change.changeType == CloudAccountChangeType::signOut) {
        qCInfo(lcSharedSync) << "accountChange: signOut — clearing shared sync state";
        // The engine stays, but its further state updates are refused. With the user key gone, a
        // later sign-in of the same user counts as new and rebuilds the engine, which lifts the
        // refusal.
        QSettings settings;
        settings.remove(stateKey());
        settings.remove(userKey());
        settings.remove(permissionsKey());
        m_sharePermissions.clear();
        m_discardStateUpdates = true;
        co_return;
    }
    const QString kind = change.changeType == CloudAccountChangeType::signIn
        ? QStringLiteral("signIn")
        : QStringLiteral("switchAccounts");
    const QString user = change.currentUser.value_or(QString());
    QSettings settings;
    // A missing user never counts as the same: with nothing stored, both sides would be empty and
    // equal, and the reset would be skipped.
    if (settings.value(userKey()).toString() == user && !user.isEmpty()) {
        qCDebug(lcSharedSync).noquote()
            << QStringLiteral("accountChange: %1 — same account, ignoring").arg(kind);
        co_return;
    }
    qCInfo(lcSharedSync).noquote() << QStringLiteral(
        "accountChange: %1 — resetting shared sync state, deferring engine recreation")
                                          .arg(kind);
    // Stored before the reset, so a repeated event for this user ends at the check above instead
    // of resetting again.
    settings.setValue(userKey(), user);
    resetStateNow();
    // Taken after the reset raised it. If it is 5 here and a stop makes it 6 before the job runs,
    // the job does nothing, so a stopped engine does not come back. The start is posted because
    // this code still runs inside an event of the old engine.
    const int generation = m_startGeneration;
    m_executor.post([this, generation]() -> QCoro::Task<> {
        if (generation != m_startGeneration)
            co_return;
        auto starting = startNow();
        co_await starting;
    });
}

// ---- Errors ---------------------------------------------------------------------------------

void SharedSyncEngine::noteSyncError(const SyncError &error, const QString &stage)
{
    const SyncError resolved = error.resolved();
    const QString description = syncErrorDescription(resolved, stage);
    const CloudError *cloud = resolved.cloudKitError();
    // Being signed out is a state to wait in: it is neither counted as noise nor passed to the
    // failure callback.
    if (cloud && cloud->is(CloudErrorCode::notAuthenticated)) {
        qCInfo(lcSharedSync).noquote()
            << QStringLiteral("%1: not authenticated — waiting for account change: %2")
                   .arg(stage, description);
        TelemetryService::addBreadcrumb(
            stage + QStringLiteral(": not authenticated — waiting for account change"),
            QStringLiteral("sync"), TelemetryLevel::info);
        return;
    }
    qCWarning(lcSharedSync).noquote() << QStringLiteral("%1: %2").arg(stage, description);
    // Transient errors only raise the counter that endFetchPass reports; what remains goes to
    // m_onSyncFailed at once.
    if (isTransientSyncError(resolved)) {
        ++m_retryableNoiseCount;
        return;
    }
    if (m_onSyncFailed)
        m_onSyncFailed(SyncFailureDetail::make(
            resolved, stage, SyncErrorCategory::classify(resolved), QStringLiteral("shared")));
}

QCoro::Task<SharedSyncEngine::Snapshot> SharedSyncEngine::snapshot()
{
    // Copied in a single job on the executor, so the fields belong to the same moment.
    return m_executor.run([this] {
        Snapshot snapshot;
        snapshot.running = m_engine != nullptr;
        snapshot.startGeneration = m_startGeneration;
        snapshot.discardStateUpdates = m_discardStateUpdates;
        snapshot.sharePermissions = m_sharePermissions;
        snapshot.pendingSendDeadline = m_pendingSendDeadline;
        snapshot.sendNotBefore = m_sendNotBefore;
        snapshot.waitingForAccount = m_waitingForAccount;
        snapshot.retryableNoiseCount = m_retryableNoiseCount;
        if (m_engine)
            snapshot.pendingRecordZoneChanges = m_engine->state().pendingRecordZoneChanges();
        return snapshot;
    });
}

} // namespace tessaly
