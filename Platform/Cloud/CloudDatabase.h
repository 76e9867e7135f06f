#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudRecord.h"
#include "Platform/Cloud/CloudShare.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// A position in a change stream (zone changes or database changes). Opaque to callers; a
// back-end answers changeTokenExpired (21) for a token older than what it still keeps.
struct CloudChangeToken {
    QByteArray data;
    friend bool operator==(const CloudChangeToken &, const CloudChangeToken &) = default;
};

enum class CloudSavePolicy {
    // Save only when the record's change tag is the server's (else 14 with the server record);
    // a record without a change tag must be new (else 14 with the server record and the
    // underlying error CloudKit.CKInternalErrorDomain 2004).
    ifServerRecordUnchanged,
    // Write only the changed keys, whatever the server holds; no tag check.
    changedKeys,
    // Write every key of the record, replacing the server's values; no tag check.
    allKeys,
};

struct CloudModifyRequest {
    std::vector<CloudRecord> recordsToSave;
    std::vector<CloudRecordID> recordIDsToDelete;
    CloudSavePolicy savePolicy = CloudSavePolicy::ifServerRecordUnchanged;
    // Atomic: all saves and deletes apply or none (zone-wide). Not atomic: each item on its own,
    // failures reported per item.
    bool atomic = true;
    // Names the work in the back-end's log ("sync.private.<trigger>").
    QString operationGroup;
};

struct CloudModifyResults {
    // One entry per record asked to save, in the order asked: the saved record (with its new
    // change tag and times) or that record's error.
    std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>> saveResults;
    // One entry per record asked to delete: nothing, or that record's error. Deleting a record
    // that does not exist succeeds.
    std::vector<std::pair<CloudRecordID, CloudResult<void>>> deleteResults;
};

struct CloudZoneChanges {
    std::vector<CloudRecord> changedRecords;
    // Deleted records with the type they had.
    std::vector<std::pair<CloudRecordID, QString>> deletedRecords;
    CloudChangeToken token;
    // More changes follow the token: ask again from it.
    bool moreComing = false;
};

struct CloudDatabaseChanges {
    std::vector<CloudZoneID> changedZones;
    std::vector<CloudZoneID> deletedZones;
    CloudChangeToken token;
    bool moreComing = false;
};

// The newest (or oldest) records of one type in one zone, by one field the schema declares
// sortable.
struct CloudQuery {
    QString recordType;
    CloudZoneID zoneID;
    QString sortKey;
    bool ascending = false;
    int limit = 100;
    // Keys to bring; empty brings all.
    QStringList desiredKeys;
};

// Callbacks of a long-lived modify. They run on the thread that submitted or reattached; each
// record's callback comes once, the completion comes last and once.
struct CloudLongLivedCallbacks {
    std::function<void(const CloudRecordID &, const CloudResult<CloudRecord> &)> perRecordSave;
    std::function<void(const CloudRecordID &, const CloudResult<void> &)> perRecordDelete;
    std::function<void(const CloudResult<CloudModifyResults> &)> completion;

    // Hands finished results to the callbacks in their order: each record's, then the completion.
    void deliver(const CloudResult<CloudModifyResults> &results) const
    {
        if (results.ok()) {
            for (const auto &[id, saved] : results->saveResults) {
                if (perRecordSave)
                    perRecordSave(id, saved);
            }
            for (const auto &[id, deleted] : results->deleteResults) {
                if (perRecordDelete)
                    perRecordDelete(id, deleted);
            }
        }
        if (completion)
            completion(results);
    }
};

// One database (private or shared) of the signed-in account. Every call is asynchronous and
// never blocks the calling thread; every failure is a CloudError. Records larger than the
// back-end's limits, more records per modify than it takes, or values that break the declared
// schema answer limitExceeded (27) or invalidArguments (12) for the whole call.
class CloudDatabase {
public:
    virtual ~CloudDatabase() = default;

    virtual CloudDatabaseScope scope() const = 0;

    // Zones. Saving an existing zone succeeds and changes nothing; deleting removes its records.
    virtual QCoro::Task<CloudResult<void>> saveZone(CloudZoneID zone) = 0;
    virtual QCoro::Task<CloudResult<void>> deleteZone(CloudZoneID zone) = 0;
    virtual QCoro::Task<CloudResult<std::vector<CloudZoneID>>> fetchAllZones() = 0;

    // One record (unknownItem, 11, when absent), or several (per-record errors in a partial
    // failure). desiredKeys empty brings every key.
    virtual QCoro::Task<CloudResult<CloudRecord>> fetchRecord(CloudRecordID id, QStringList desiredKeys = {})
        = 0;
    virtual QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>>
    fetchRecords(std::vector<CloudRecordID> ids, QStringList desiredKeys = {}) = 0;

    virtual QCoro::Task<CloudResult<CloudModifyResults>> modifyRecords(CloudModifyRequest request) = 0;

    // Changes of one zone after token (from the start when none), at most limit records per
    // answer, in commit order; deletions come as tombstones.
    virtual QCoro::Task<CloudResult<CloudZoneChanges>> fetchZoneChanges(
        CloudZoneID zone, std::optional<CloudChangeToken> since, int limit = 400)
        = 0;
    // Zones created, changed or deleted after token.
    virtual QCoro::Task<CloudResult<CloudDatabaseChanges>> fetchDatabaseChanges(
        std::optional<CloudChangeToken> since)
        = 0;

    virtual QCoro::Task<CloudResult<std::vector<CloudRecord>>> performQuery(CloudQuery query) = 0;

    // Shares (private scope: the owner's side). A second share of a root that has one answers
    // alreadyShared (30); only the zone's owner creates, changes or deletes a share.
    virtual QCoro::Task<CloudResult<CloudShare>> createShare(
        CloudRecordID root, QString title, CloudSharePermission publicPermission)
        = 0;
    // Saves title, public permission and participants (invites added names, removes dropped ones).
    virtual QCoro::Task<CloudResult<CloudShare>> saveShare(CloudShare share) = 0;
    virtual QCoro::Task<CloudResult<void>> deleteShare(CloudRecordID shareID) = 0;
    virtual QCoro::Task<CloudResult<CloudShare>> fetchShare(CloudRecordID shareID) = 0;

    // Long-lived modify: the back-end keeps the operation under its ID until its result was
    // delivered; after a crash it is found again and either has completed (results delivered on
    // reattach) or never applied, never applied twice.
    virtual QCoro::Task<CloudResult<void>> submitLongLivedModify(
        QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks)
        = 0;
    virtual QCoro::Task<CloudResult<QStringList>> fetchAllLongLivedOperationIDs() = 0;
    // unknownItem (11) when there is no such operation.
    virtual QCoro::Task<CloudResult<void>> reattachLongLivedOperation(
        QString operationID, CloudLongLivedCallbacks callbacks)
        = 0;
    virtual QCoro::Task<CloudResult<void>> cancelLongLivedOperation(QString operationID) = 0;
};

} // namespace tessaly
