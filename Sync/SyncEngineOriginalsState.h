#pragma once

// The engine's private state of the originals area, shared by its files.

#include "Platform/Network/NetworkPathSource.h"
#include "Platform/Power/PowerState.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncEngineLatch.h"

#include <QMetaObject>

#include <deque>
#include <mutex>

namespace tessaly {

struct SyncEngine::OriginalFetch {
    std::shared_ptr<Latch> done = std::make_shared<Latch>();
    std::optional<QString> result;
    // Set by the engine's teardown: the download ends at its next step.
    bool cancelled = false;
};

// Filled on the sources' thread (the main thread) and read by the engine at its next pass; the
// sources' connections hold it, not the engine, so a report that comes late touches nothing gone.
struct SyncEngine::PrefetchInbox {
    struct PathReport {
        bool isSatisfied = false;
        // Unsatisfied, metered or cellular.
        bool isBlocked = true;
    };
    std::mutex mutex;
    std::deque<PathReport> paths;
    std::optional<PowerState> power;
    QMetaObject::Connection pathConnection;
    QMetaObject::Connection powerConnection;

    void notePath(const NetworkPath &path)
    {
        std::lock_guard lock(mutex);
        paths.push_back(PathReport { path.satisfied, !path.satisfied || path.metered || path.cellular });
    }
    void notePower(PowerState state)
    {
        std::lock_guard lock(mutex);
        power = state;
    }
};

} // namespace tessaly
