#pragma once

#include "Sync/SyncLogStore.h"
#include "tessaly/Services/SyncServices.h"
#include "tessaly/Store/LibraryWipeServices.h"

namespace tessaly {

// The one sync log store as the start sequence and the library wipe reach it: the start readies
// it for writing before the sync engine starts, the wipe removes its files and starts it afresh
// without waiting (later writes queue behind it on the store's own executor).
class SyncLogStoreBridge final : public SyncLogStoreService, public LibraryWipeServices::SyncLogFiles {
public:
    explicit SyncLogStoreBridge(SyncLogStore &store)
        : m_store(store)
    {
    }

    QCoro::Task<> close() override { return m_store.start(); }
    void clearLogFiles() override { [[maybe_unused]] QCoro::Task<> clearing = m_store.clearLogFiles(); }

private:
    SyncLogStore &m_store;
};

} // namespace tessaly
