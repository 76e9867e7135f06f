#pragma once

#include "Core/SerialExecutor.h"
#include "Platform/Cloud/CloudSyncEngine.h"

#include <atomic>
#include <memory>

namespace tessaly {

class SyncEngine;

// A cloud engine's delegate for an engine actor (the private and the shared-database engines): it
// holds the actor weakly and forwards each event to Owner::handleEvent() and each batch request to
// Owner::nextBatch(). Once the actor is gone (release()), events are dropped and batch requests
// answer none. The cloud engine never keeps the actor alive: a call already forwarded when the
// actor goes ends with the actor's executor (SerialExecutor::Abandoned), which is the same
// "nothing".
template<class Owner>
class ActorDelegateBridge : public CloudSyncEngineDelegate {
public:
    explicit ActorDelegateBridge(Owner *owner)
        : m_owner(std::make_shared<std::atomic<Owner *>>(owner))
    {
    }

    QCoro::Task<> handleEvent(CloudSyncEvent event) override
    {
        const auto owner = m_owner;
        Owner *engine = owner->load();
        if (!engine)
            co_return;
        try {
            auto handled = engine->handleEvent(std::move(event));
            co_await handled;
        } catch (const SerialExecutor::Abandoned &) {
        }
    }

    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        const CloudSyncContext &context, CloudSyncEngine &cloudEngine) override
    {
        const auto owner = m_owner;
        Owner *engine = owner->load();
        if (!engine)
            co_return std::nullopt;
        try {
            auto batch = engine->nextBatch(context, &cloudEngine);
            co_return co_await batch;
        } catch (const SerialExecutor::Abandoned &) {
            co_return std::nullopt;
        }
    }

    // The owner is going: nothing is forwarded any more.
    void release() { m_owner->store(nullptr); }

private:
    std::shared_ptr<std::atomic<Owner *>> m_owner;
};

// The private engine's delegate.
class DelegateBridge final : public ActorDelegateBridge<SyncEngine> {
public:
    using ActorDelegateBridge::ActorDelegateBridge;
};

} // namespace tessaly
