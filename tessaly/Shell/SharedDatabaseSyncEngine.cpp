#include "tessaly/Shell/SharedDatabaseSyncEngine.h"

namespace tessaly {

void SharedDatabaseSyncEngine::setCallbacks(std::function<void(SyncCompletionSummary)> onFetchCompleted,
    std::function<void(SyncFailureDetail)> onSyncFailed)
{
    // Queued on the engine before any start the shell asks for later, so a start sees them.
    [[maybe_unused]] QCoro::Task<> installing
        = m_engine.setCallbacks(std::move(onFetchCompleted), std::move(onSyncFailed));
}

void SharedDatabaseSyncEngine::enqueue(std::vector<QUuid> ids)
{
    [[maybe_unused]] QCoro::Task<> queued = m_engine.enqueue(std::move(ids));
}

QCoro::Task<> SharedDatabaseSyncEngine::start()
{
    return m_engine.start();
}

QCoro::Task<int64_t> SharedDatabaseSyncEngine::fetchChanges(SyncTrigger trigger)
{
    return m_engine.fetchChanges(trigger);
}

void SharedDatabaseSyncEngine::stop()
{
    m_engine.stop();
}

void SharedDatabaseSyncEngine::resetState()
{
    [[maybe_unused]] QCoro::Task<> resetting = m_engine.resetState();
}

} // namespace tessaly
