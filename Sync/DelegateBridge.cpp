#include "Sync/DelegateBridge.h"

#include "Sync/SyncEngine.h"

namespace tessaly {

DelegateBridge::DelegateBridge(SyncEngine *owner)
    : m_owner(std::make_shared<Owner>())
{
    m_owner->engine = owner;
}

DelegateBridge::~DelegateBridge() = default;

// The cloud engine never keeps the sync engine alive: once the owner is released, its events
// get no reaction and its batch requests no batch. A call already forwarded when the owner goes
// ends with the owner's executor (SerialExecutor::Abandoned), which is the same "nothing".
QCoro::Task<> DelegateBridge::handleEvent(const CloudSyncEvent &event)
{
    const auto owner = m_owner;
    SyncEngine *engine = owner->engine.load();
    if (!engine)
        co_return;
    try {
        auto handled = engine->handleEvent(event);
        co_await handled;
    } catch (const SerialExecutor::Abandoned &) {
    }
}

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> DelegateBridge::nextRecordZoneChangeBatch(
    const CloudSyncContext &context, CloudSyncEngine &cloudEngine)
{
    const auto owner = m_owner;
    SyncEngine *engine = owner->engine.load();
    if (!engine)
        co_return std::nullopt;
    try {
        auto batch = engine->nextBatch(context, &cloudEngine);
        co_return co_await batch;
    } catch (const SerialExecutor::Abandoned &) {
        co_return std::nullopt;
    }
}

void DelegateBridge::release()
{
    m_owner->engine = nullptr;
}

} // namespace tessaly
