#pragma once

#include "Platform/Cloud/CloudRecord.h"
#include "Platform/Cloud/CloudSyncEvent.h"

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace tessaly {

// Records per modify request that every back-end takes (more answer limitExceeded, 27).
inline constexpr int kCloudRecordsPerModify = 400;

// The saves and deletes one send request of a sync engine carries.
struct CloudRecordZoneChangeBatch {
    // Builds a record when the batch is made; none skips that save (it stays pending).
    using RecordProvider = std::function<QCoro::Task<std::optional<CloudRecord>>(CloudRecordID)>;

    std::vector<CloudRecord> recordsToSave;
    std::vector<CloudRecordID> recordIDsToDelete;
    // All saves and deletes of one zone apply together or not at all.
    bool atomicByZone = false;

    // Walks the pending changes in order and takes them until the batch holds maxChanges saves
    // and deletes, asking the provider for each record to save, one at a time. None when it took
    // nothing (no changes, or the provider skipped every save).
    static QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> make(
        std::vector<CloudPendingRecordZoneChange> pendingChanges, RecordProvider provider,
        int maxChanges = kCloudRecordsPerModify);

    bool isEmpty() const { return recordsToSave.empty() && recordIDsToDelete.empty(); }
};

} // namespace tessaly
