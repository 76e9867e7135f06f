#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudRecord.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace tessaly {

class CloudSyncEngine;

// A change the sync engine still has to send, one record at a time.
struct CloudPendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };
    Kind kind = Kind::saveRecord;
    CloudRecordID recordID;

    static CloudPendingRecordZoneChange saveRecord(CloudRecordID id)
    {
        return { Kind::saveRecord, std::move(id) };
    }
    static CloudPendingRecordZoneChange deleteRecord(CloudRecordID id)
    {
        return { Kind::deleteRecord, std::move(id) };
    }
    friend bool operator==(const CloudPendingRecordZoneChange &, const CloudPendingRecordZoneChange &)
        = default;
};

inline size_t qHash(const CloudPendingRecordZoneChange &change, size_t seed = 0)
{
    return qHashMulti(seed, int(change.kind), change.recordID);
}

// A zone the sync engine still has to create or delete.
struct CloudPendingDatabaseChange {
    enum class Kind { saveZone, deleteZone };
    Kind kind = Kind::saveZone;
    CloudZoneID zoneID;

    static CloudPendingDatabaseChange saveZone(CloudZoneID zone)
    {
        return { Kind::saveZone, std::move(zone) };
    }
    static CloudPendingDatabaseChange deleteZone(CloudZoneID zone)
    {
        return { Kind::deleteZone, std::move(zone) };
    }
    friend bool operator==(const CloudPendingDatabaseChange &, const CloudPendingDatabaseChange &) = default;
};

// Why the engine fetches or sends: on its own schedule (a push, new pending changes) or because
// a caller asked.
enum class CloudSyncReason { scheduled, manual };

// Options of one fetch or send pass. The scope is always every zone of the database; the
// operation group names the work in the back-end's log ("sync.private.<trigger>").
struct CloudSyncOptions {
    QString operationGroup;
};

struct CloudSyncContext {
    CloudSyncReason reason = CloudSyncReason::manual;
    CloudSyncOptions options;
};

enum class CloudAccountChangeType { signIn, signOut, switchAccounts };

namespace CloudSyncEvents {

// The engine's state changed; `stateSerialization` is what a later engine is configured with to
// go on from here. It never holds a change token of changes whose event has not been handled,
// and it holds every pending change whose sent event has not been handled.
struct StateUpdate {
    QByteArray stateSerialization;
};

struct AccountChange {
    CloudAccountChangeType changeType = CloudAccountChangeType::signIn;
    std::optional<QString> previousUser;
    std::optional<QString> currentUser;
};

struct FetchedDatabaseChanges {
    std::vector<CloudZoneID> modifications;
    std::vector<CloudZoneID> deletions;
};

struct RecordDeletion {
    CloudRecordID recordID;
    QString recordType;
};

struct FetchedRecordZoneChanges {
    std::vector<CloudRecord> modifications;
    std::vector<RecordDeletion> deletions;
};

struct ZoneFailure {
    CloudZoneID zoneID;
    CloudError error;
};

struct SentDatabaseChanges {
    std::vector<CloudZoneID> savedZones;
    std::vector<ZoneFailure> failedZoneSaves;
    std::vector<CloudZoneID> deletedZoneIDs;
    std::vector<ZoneFailure> failedZoneDeletes;
};

struct FailedRecordSave {
    CloudRecord record;
    CloudError error;
};

struct FailedRecordDelete {
    CloudRecordID recordID;
    CloudError error;
};

struct SentRecordZoneChanges {
    std::vector<CloudRecord> savedRecords;
    std::vector<FailedRecordSave> failedRecordSaves;
    std::vector<CloudRecordID> deletedRecordIDs;
    std::vector<FailedRecordDelete> failedRecordDeletes;
};

struct WillFetchChanges {
    CloudSyncContext context;
};
struct DidFetchChanges {
    CloudSyncContext context;
};
struct WillFetchRecordZoneChanges {
    CloudZoneID zoneID;
};
struct DidFetchRecordZoneChanges {
    CloudZoneID zoneID;
    std::optional<CloudError> error;
};
struct WillSendChanges {
    CloudSyncContext context;
};
struct DidSendChanges {
    CloudSyncContext context;
};

} // namespace CloudSyncEvents

// One event of a sync engine, with the engine that produced it (so that a delegate can drop the
// events of an engine it has replaced).
struct CloudSyncEvent {
    using Payload = std::variant<CloudSyncEvents::StateUpdate, CloudSyncEvents::AccountChange,
        CloudSyncEvents::FetchedDatabaseChanges, CloudSyncEvents::FetchedRecordZoneChanges,
        CloudSyncEvents::SentDatabaseChanges, CloudSyncEvents::SentRecordZoneChanges,
        CloudSyncEvents::WillFetchChanges, CloudSyncEvents::DidFetchChanges,
        CloudSyncEvents::WillFetchRecordZoneChanges, CloudSyncEvents::DidFetchRecordZoneChanges,
        CloudSyncEvents::WillSendChanges, CloudSyncEvents::DidSendChanges>;

    CloudSyncEngine *engine = nullptr;
    Payload payload;

    template<class T>
    const T *as() const
    {
        return std::get_if<T>(&payload);
    }
    // The kind's name with its counts ("fetchedRecordZoneChanges (2 modifications, 1 deletion)"),
    // for lifecycle log lines; never a record's values.
    QString description() const;
};

} // namespace tessaly
