#pragma once

#include "Platform/Cloud/CloudSyncEngine.h"

#include <atomic>
#include <memory>

namespace tessaly {

class SyncEngine;

// The cloud engine's delegate: it holds the sync engine weakly and forwards each event to
// SyncEngine::handleEvent() and each batch request to SyncEngine::nextBatch(). Once the engine
// is gone (release()), events are dropped and batch requests answer none.
class DelegateBridge : public CloudSyncEngineDelegate {
public:
    explicit DelegateBridge(SyncEngine *owner);
    ~DelegateBridge() override;

    QCoro::Task<> handleEvent(const CloudSyncEvent &event) override;
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        const CloudSyncContext &context, CloudSyncEngine &engine) override;

    // The owner is going: nothing is forwarded any more.
    void release();

private:
    struct Owner {
        std::atomic<SyncEngine *> engine;
    };
    std::shared_ptr<Owner> m_owner;
};

} // namespace tessaly
