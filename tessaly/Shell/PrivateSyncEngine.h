#pragma once

#include "Sync/SyncEngine.h"
#include "tessaly/Feed/FeedOriginalFetcher.h"
#include "tessaly/Services/SyncServices.h"
#include "tessaly/Store/LibraryWipeServices.h"

namespace tessaly {

// The private sync engine as the shell, the store's hooks and the library wipe reach it. Calls
// that the shell does not wait for are handed to the engine's executor and return at once.
class PrivateSyncEngine final : public SyncEngineService, public SyncEngineControl, public FeedOriginalFetcher {
public:
    explicit PrivateSyncEngine(SyncEngine &engine)
        : m_engine(engine)
    {
    }

    SyncEngine &engine() { return m_engine; }

    // SyncEngineService
    void configure(SyncEngineCallbacks callbacks) override;
    void enqueuePriority(std::vector<QUuid> ids, bool notify) override;
    void enqueueIndexUpload(std::vector<QUuid> ids) override;
    QCoro::Task<int64_t> enqueueDelete(std::vector<QUuid> ids) override;
    void enqueuePrivateWithdrawal(std::vector<QUuid> ids) override;
    void enqueueReturnFromPrivate(std::vector<QUuid> ids) override;
    QCoro::Task<> resetUploadWindow(std::optional<int64_t> cap, bool confirmed) override;
    QCoro::Task<> pauseUploads() override;
    QCoro::Task<> resumeUploads() override;
    QCoro::Task<> start() override;
    QCoro::Task<> handlePush() override;
    QCoro::Task<> enqueuePending(SyncTrigger trigger, bool clearBackoff) override;
    QCoro::Task<> fetchChanges(SyncTrigger trigger) override;
    void resetHeartbeatInterval() override;
    void setPanelVisible(bool visible) override;
    QCoro::Task<> adoptCurrentAccount() override;
    QCoro::Task<> purgeOriginalsCache() override;
    QCoro::Task<int64_t> originalsCacheSize() override;

    // SyncEngineControl
    void stop() override;
    QCoro::Task<> resetSyncState() override;

    // FeedOriginalFetcher: the engine's download, joined when one runs.
    QCoro::Task<std::optional<QString>> fetchOriginalIfNeeded(Screenshot screenshot) override
    {
        return m_engine.fetchOriginalIfNeeded(std::move(screenshot));
    }

private:
    SyncEngine &m_engine;
};

} // namespace tessaly
