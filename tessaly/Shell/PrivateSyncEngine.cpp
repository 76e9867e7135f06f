/*
 * Forwards calls to the one SyncEngine it holds by reference and keeps no other state, so the
 * engine must outlive it. The calls differ in what happens to the engine's task: some hand it back
 * for the caller to await, others drop it and return at once. QCoro tasks start eagerly and run on
 * after the Task object is destroyed, so dropped work still goes ahead.
 */
#include "tessaly/Shell/PrivateSyncEngine.h"

namespace tessaly {

namespace {

// A coroutine with its arguments by value: the configuration closure only starts it, so nothing
// the task reads lives in the closure.
QCoro::Task<> installCallbacks(SyncEngine &engine, SyncEngineCallbacks callbacks)
{
    co_await engine.setCallbacks(std::move(callbacks));
}

} // namespace

void PrivateSyncEngine::configure(SyncEngineCallbacks callbacks)
{
    // The lambda is not mutable, so its callbacks are const and each run copies them into a new
    // task; the move in installCallbacks() leaves the closure's own set intact.
    m_engine.configure([callbacks = std::move(callbacks)](SyncEngine &engine) {
        return installCallbacks(engine, callbacks);
    });
}

void PrivateSyncEngine::enqueuePriority(std::vector<QUuid> ids, bool notify)
{
    // With the task dropped, neither its completion nor an exception from it reaches the caller.
    [[maybe_unused]] QCoro::Task<> enqueued = m_engine.enqueuePriority(std::move(ids), notify);
}

void PrivateSyncEngine::enqueueIndexUpload(std::vector<QUuid> ids)
{
    [[maybe_unused]] QCoro::Task<> enqueued = m_engine.enqueueIndexUpload(std::move(ids));
}

QCoro::Task<int64_t> PrivateSyncEngine::enqueueDelete(std::vector<QUuid> ids)
{
    // Not a coroutine itself: the engine's own task goes back, and the caller can await its
    // number.
    return m_engine.enqueueDelete(std::move(ids));
}

void PrivateSyncEngine::enqueuePrivateWithdrawal(std::vector<QUuid> ids)
{
    // Unlike in enqueueDelete(), the number the engine's task yields is discarded.
    [[maybe_unused]] QCoro::Task<int64_t> handed = m_engine.enqueuePrivateWithdrawal(std::move(ids));
}

void PrivateSyncEngine::enqueueReturnFromPrivate(std::vector<QUuid> ids)
{
    [[maybe_unused]] QCoro::Task<> enqueued = m_engine.enqueueReturnFromPrivate(std::move(ids));
}

QCoro::Task<> PrivateSyncEngine::resetUploadWindow(std::optional<int64_t> cap, bool confirmed)
{
    return m_engine.resetUploadWindow(cap, confirmed);
}

QCoro::Task<> PrivateSyncEngine::pauseUploads()
{
    return m_engine.pauseUploads();
}

QCoro::Task<> PrivateSyncEngine::resumeUploads()
{
    return m_engine.resumeUploads();
}

QCoro::Task<> PrivateSyncEngine::start()
{
    return m_engine.start();
}

QCoro::Task<> PrivateSyncEngine::handlePush()
{
    return m_engine.handlePush();
}

QCoro::Task<> PrivateSyncEngine::enqueuePending(SyncTrigger trigger, bool clearBackoff)
{
    return m_engine.enqueuePending(trigger, clearBackoff);
}

QCoro::Task<> PrivateSyncEngine::fetchChanges(SyncTrigger trigger)
{
    return m_engine.fetchChanges(trigger);
}

void PrivateSyncEngine::resetHeartbeatInterval()
{
    m_engine.resetHeartbeatInterval();
}

void PrivateSyncEngine::setPanelVisible(bool visible)
{
    m_engine.setPanelVisible(visible);
}

QCoro::Task<> PrivateSyncEngine::adoptCurrentAccount()
{
    return m_engine.adoptCurrentAccount();
}

QCoro::Task<> PrivateSyncEngine::purgeOriginalsCache()
{
    return m_engine.purgeOriginalsCache();
}

QCoro::Task<int64_t> PrivateSyncEngine::originalsCacheSize()
{
    return m_engine.originalsCacheSize();
}

void PrivateSyncEngine::stop()
{
    // No task comes back, so the caller has nothing to await, unlike with resetSyncState().
    m_engine.stop();
}

QCoro::Task<> PrivateSyncEngine::resetSyncState()
{
    return m_engine.resetSyncState();
}

} // namespace tessaly
