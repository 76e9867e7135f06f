/*
 * Collects pending changes into one batch, awaiting the provider for each save. The list and
 * provider are taken by value, so they live in the coroutine's frame while it is suspended.
 */
#include "Platform/Cloud/CloudRecordZoneChangeBatch.h"

namespace tessaly {

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> CloudRecordZoneChangeBatch::make(
    std::vector<CloudPendingRecordZoneChange> pendingChanges, RecordProvider provider, int maxChanges)
{
    CloudRecordZoneChangeBatch batch;
    int taken = 0;
    for (const CloudPendingRecordZoneChange &change : pendingChanges) {
        if (taken >= maxChanges)
            break;
        if (change.kind == CloudPendingRecordZoneChange::Kind::deleteRecord) {
            batch.recordIDsToDelete.push_back(change.recordID);
            ++taken;
            continue;
        }
        QCoro::Task<std::optional<CloudRecord>> providing = provider(change.recordID);
        std::optional<CloudRecord> record = co_await std::move(providing);
        // A skipped save uses no room: with maxChanges 2, a skipped save, a delete and a save
        // still fill the batch.
        if (!record)
            continue;
        batch.recordsToSave.push_back(std::move(*record));
        ++taken;
    }
    if (batch.isEmpty())
        co_return std::nullopt;
    co_return batch;
}

} // namespace tessaly
