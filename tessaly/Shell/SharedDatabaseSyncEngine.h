#pragma once

#include "Sharing/SharedSyncEngine.h"
#include "tessaly/Services/SyncServices.h"
#include "tessaly/Store/LibraryWipeServices.h"

namespace tessaly {

// The shared-database engine as the shell, the store's hooks and the library wipe reach it.
// Calls the shell does not wait for are handed to the engine's executor and return at once.
class SharedDatabaseSyncEngine final : public SharedSyncEngineService, public SharedSyncEngineControl {
public:
    explicit SharedDatabaseSyncEngine(SharedSyncEngine &engine)
        : m_engine(engine)
    {
    }

    // SharedSyncEngineService
    void setCallbacks(std::function<void(SyncCompletionSummary)> onFetchCompleted,
        std::function<void(SyncFailureDetail)> onSyncFailed) override;
    void enqueue(std::vector<QUuid> ids) override;
    QCoro::Task<> start() override;
    QCoro::Task<int64_t> fetchChanges(SyncTrigger trigger) override;

    // SharedSyncEngineControl
    void stop() override;
    void resetState() override;

private:
    SharedSyncEngine &m_engine;
};

} // namespace tessaly
