#pragma once

#include "Core/Clock.h"
#include "Platform/Cloud/CloudDatabase.h"

#include <QHash>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tessaly::test {

// A small in-memory cloud database for tests of the code above the cloud layer: zones, records
// with change tags and server times, the three save policies, atomic and per-item modifies, zone
// and database changes with tokens, the minimal query and plain shares. Every call answers at
// once, on the caller's thread.
//
// It follows the cloud's rules only as far as such tests need them; the conformance suite of the
// real back-ends holds the rules themselves (permissions, limits, schema, token expiry, long-lived
// operations across a restart are not modelled here). Owner names are kept as given: the
// current-user owner is simply another name.
class MemoryCloudDatabase final : public CloudDatabase {
public:
    MemoryCloudDatabase(Clock &clock, CloudDatabaseScope scope = CloudDatabaseScope::privateScope);

    CloudDatabaseScope scope() const override { return m_scope; }

    QCoro::Task<CloudResult<void>> saveZone(CloudZoneID zone) override;
    QCoro::Task<CloudResult<void>> deleteZone(CloudZoneID zone) override;
    QCoro::Task<CloudResult<std::vector<CloudZoneID>>> fetchAllZones() override;
    QCoro::Task<CloudResult<CloudRecord>> fetchRecord(
        CloudRecordID id, QStringList desiredKeys = {}) override;
    QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>> fetchRecords(
        std::vector<CloudRecordID> ids, QStringList desiredKeys = {}) override;
    QCoro::Task<CloudResult<CloudModifyResults>> modifyRecords(CloudModifyRequest request) override;
    QCoro::Task<CloudResult<CloudZoneChanges>> fetchZoneChanges(
        CloudZoneID zone, std::optional<CloudChangeToken> since, int limit = 400) override;
    QCoro::Task<CloudResult<CloudDatabaseChanges>> fetchDatabaseChanges(
        std::optional<CloudChangeToken> since) override;
    QCoro::Task<CloudResult<std::vector<CloudRecord>>> performQuery(CloudQuery query) override;
    QCoro::Task<CloudResult<CloudShare>> createShare(
        CloudRecordID root, QString title, CloudSharePermission publicPermission) override;
    QCoro::Task<CloudResult<CloudShare>> saveShare(CloudShare share) override;
    QCoro::Task<CloudResult<void>> deleteShare(CloudRecordID shareID) override;
    QCoro::Task<CloudResult<CloudShare>> fetchShare(CloudRecordID shareID) override;
    // Long-lived modifies run at once as a plain modify and deliver their callbacks before the
    // submit answers; nothing is kept, so the list is empty and reattaching answers unknownItem.
    QCoro::Task<CloudResult<void>> submitLongLivedModify(
        QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks) override;
    QCoro::Task<CloudResult<QStringList>> fetchAllLongLivedOperationIDs() override;
    QCoro::Task<CloudResult<void>> reattachLongLivedOperation(
        QString operationID, CloudLongLivedCallbacks callbacks) override;
    QCoro::Task<CloudResult<void>> cancelLongLivedOperation(QString operationID) override;

    // For assertions and set-up, without a call: the stored record, and a record put in place as
    // if another device had saved it (it gets a change tag and a change entry).
    std::optional<CloudRecord> storedRecord(const CloudRecordID &id) const;
    CloudRecord plant(CloudRecord record);
    bool hasZone(const CloudZoneID &zone) const;

    // Immediate forms of the calls, for code that does not await.
    CloudResult<CloudModifyResults> modifyNow(const CloudModifyRequest &request);
    CloudResult<CloudRecord> fetchNow(const CloudRecordID &id, const QStringList &desiredKeys = {}) const;

private:
    struct Change {
        int64_t sequence = 0;
        CloudRecordID id;
        QString recordType;
        bool deleted = false;
    };

    std::optional<CloudError> saveError(const CloudRecord &record, CloudSavePolicy policy) const;
    CloudRecord apply(const CloudRecord &record, CloudSavePolicy policy);
    void remove(const CloudRecordID &id);
    void noteZoneChange(const CloudZoneID &zone);

    Clock &m_clock;
    CloudDatabaseScope m_scope;
    struct ZoneChange {
        int64_t sequence = 0;
        CloudZoneID zone;
        bool deleted = false;
    };

    std::vector<CloudZoneID> m_zones;
    std::vector<ZoneChange> m_zoneChanges;
    QHash<CloudRecordID, CloudRecord> m_records;
    QHash<CloudRecordID, CloudShare> m_shares; // by share ID
    std::vector<Change> m_changes;
    int64_t m_sequence = 0;
    int64_t m_nextTag = 0;
};

} // namespace tessaly::test
