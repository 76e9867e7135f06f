/*
 * Keeps zones, records and shares in plain containers and answers each call straight from them, so
 * the coroutines here finish without suspending. Saves go through saveError, which decides whether
 * a record may be stored, and then apply, which merges it, stamps a new tag and logs the change.
 * One counter, m_sequence, numbers record changes and zone changes alike, and a change token is
 * simply a value of that counter. The two fetch-changes calls replay the log entries numbered
 * above the token. Saves and deletes must therefore append to the logs in rising order, and a
 * change token taken earlier stays usable for as long as its zone exists.
 */
#include "tests/support/MemoryCloudDatabase.h"

#include <algorithm>

namespace tessaly::test {

namespace {

CloudChangeToken tokenAt(int64_t sequence)
{
    // The token is the sequence number as decimal text, so position 12 becomes "12"; sequenceOf
    // reads it back.
    return CloudChangeToken { QByteArray::number(qlonglong(sequence)) };
}

// Turns a token back into a position in the logs. Nullopt means the token is unreadable, which
// both callers answer with changeTokenExpired.
std::optional<int64_t> sequenceOf(const std::optional<CloudChangeToken> &token)
{
    // No token means from the start: the first number handed out is 1, so every log entry lies
    // above 0.
    if (!token)
        return 0;
    bool ok = false;
    const qlonglong sequence = token->data.toLongLong(&ok);
    if (!ok || sequence < 0)
        return std::nullopt;
    return sequence;
}

// The record as stored: only keys holding values, no pending changes.
CloudRecord settled(const CloudRecord &source, const QStringList &desiredKeys = {})
{
    // Builds a fresh record rather than editing a copy, so keys that are not wanted are simply
    // never carried over. An empty desiredKeys means all keys.
    CloudRecord record(source.recordType(), source.recordID());
    for (const QString &key : source.allKeys()) {
        if (desiredKeys.isEmpty() || desiredKeys.contains(key))
            record.setValue(key, *source.value(key));
    }
    record.setRecordChangeTag(source.recordChangeTag());
    record.setServerTimes(source.creationDate(), source.modificationDate());
    record.setShareReference(source.shareReference());
    // Comes last, because the values copied in above must not be left standing as pending changes
    // of the result.
    record.clearChangedKeys();
    return record;
}

// Orders two values of one kind; values of different kinds sort by kind.
bool lessThan(const std::optional<CloudFieldValue> &a, const std::optional<CloudFieldValue> &b)
{
    // A missing value sorts before a present one, and two missing values count as equal. The sort
    // needs this to be a strict order, so equal inputs must give false both ways round.
    if (!a || !b)
        return !a && b;
    if (a->index() != b->index())
        return a->index() < b->index();
    if (const auto *date = std::get_if<CloudDate>(&*a))
        return *date < std::get<CloudDate>(*b);
    if (const auto *number = std::get_if<int64_t>(&*a))
        return *number < std::get<int64_t>(*b);
    if (const auto *real = std::get_if<double>(&*a))
        return *real < std::get<double>(*b);
    if (const auto *text = std::get_if<QString>(&*a))
        return *text < std::get<QString>(*b);
    // Kinds without a comparison above count as equal, so sorting by such a key leaves the records
    // in the order they were found.
    return false;
}

CloudError unknownRecord()
{
    return CloudError::make(CloudErrorCode::unknownItem, QStringLiteral("record not found"));
}

} // namespace

// The clock is held by reference and read at each save, so it must outlive the database; a test
// that moves it changes the server times of later saves.
MemoryCloudDatabase::MemoryCloudDatabase(Clock &clock, CloudDatabaseScope scope)
    : m_clock(clock)
    , m_scope(scope)
{
}

bool MemoryCloudDatabase::hasZone(const CloudZoneID &zone) const
{
    return std::find(m_zones.begin(), m_zones.end(), zone) != m_zones.end();
}

// Takes a sequence number of its own. Saving a new zone and then one record uses 1 for the zone, 2
// for the record change and 3 for the zone change that goes with it.
void MemoryCloudDatabase::noteZoneChange(const CloudZoneID &zone)
{
    m_zoneChanges.push_back({ ++m_sequence, zone, false });
}

QCoro::Task<CloudResult<void>> MemoryCloudDatabase::saveZone(CloudZoneID zone)
{
    if (!zone.isValid())
        co_return CloudError::make(CloudErrorCode::invalidArguments, QStringLiteral("zone name empty"));
    // Saving a zone that already exists succeeds without a log entry, so it does not show up as a
    // change.
    if (!hasZone(zone)) {
        m_zones.push_back(zone);
        noteZoneChange(zone);
    }
    co_return CloudResult<void>();
}

QCoro::Task<CloudResult<void>> MemoryCloudDatabase::deleteZone(CloudZoneID zone)
{
    if (!hasZone(zone))
        co_return CloudError::make(CloudErrorCode::zoneNotFound);
    std::erase(m_zones, zone);
    m_records.removeIf([&](const auto &entry) { return entry.key().zoneID == zone; });
    m_shares.removeIf([&](const auto &entry) { return entry.key().zoneID == zone; });
    // The record log is purged along with the records: fetchZoneChanges looks up each entry not
    // marked deleted in m_records and relies on finding it. The deletion itself is kept in
    // m_zoneChanges, where fetchDatabaseChanges reports it.
    std::erase_if(m_changes, [&](const Change &change) { return change.id.zoneID == zone; });
    m_zoneChanges.push_back({ ++m_sequence, zone, true });
    co_return CloudResult<void>();
}

QCoro::Task<CloudResult<std::vector<CloudZoneID>>> MemoryCloudDatabase::fetchAllZones()
{
    // A copy: QCoro moves from whatever lvalue a co_return of another type names.
    co_return CloudResult<std::vector<CloudZoneID>>(m_zones);
}

CloudResult<CloudRecord> MemoryCloudDatabase::fetchNow(
    const CloudRecordID &id, const QStringList &desiredKeys) const
{
    // The zone is checked first, so a caller can tell a missing zone (zoneNotFound) from a missing
    // record (unknownItem).
    if (!hasZone(id.zoneID))
        return CloudError::make(CloudErrorCode::zoneNotFound);
    const auto found = m_records.constFind(id);
    if (found == m_records.constEnd())
        return unknownRecord();
    return settled(*found, desiredKeys);
}

QCoro::Task<CloudResult<CloudRecord>> MemoryCloudDatabase::fetchRecord(
    CloudRecordID id, QStringList desiredKeys)
{
    co_return fetchNow(id, desiredKeys);
}

QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>>
MemoryCloudDatabase::fetchRecords(std::vector<CloudRecordID> ids, QStringList desiredKeys)
{
    // Results follow the order of the ids, repeats included. A missing record or zone is an error
    // in its own pair; the call as a whole still succeeds.
    std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>> results;
    for (const CloudRecordID &id : ids)
        results.emplace_back(id, fetchNow(id, desiredKeys));
    co_return results;
}

// Answers why a record may not be saved, or nullopt when it may. It changes nothing, so modifyNow
// can check a whole batch before storing any of it.
std::optional<CloudError> MemoryCloudDatabase::saveError(
    const CloudRecord &record, CloudSavePolicy policy) const
{
    if (record.recordID().recordName.isEmpty())
        return CloudError::make(CloudErrorCode::invalidArguments, QStringLiteral("record name empty"));
    if (!hasZone(record.recordID().zoneID))
        return CloudError::make(CloudErrorCode::zoneNotFound);
    // The other policies overwrite whatever is stored, so tags matter only from here on.
    if (policy != CloudSavePolicy::ifServerRecordUnchanged)
        return std::nullopt;
    const auto server = m_records.constFind(record.recordID());
    // A record not on the server counts as having an empty tag, so a new record without a tag
    // passes. With "tag-3" stored, a save carrying "tag-2" fails and gets the stored record back
    // in the error.
    const QString serverTag = server == m_records.constEnd() ? QString() : server->recordChangeTag();
    if (record.recordChangeTag() == serverTag)
        return std::nullopt;
    CloudError error = CloudError::make(
        CloudErrorCode::serverRecordChanged, QStringLiteral("record changed on the server"));
    if (server != m_records.constEnd()) {
        error.serverRecord = std::make_shared<const CloudRecord>(settled(*server));
        // No tag at all means the caller believed the record was new, so the error also says that
        // it already exists.
        if (record.recordChangeTag().isEmpty())
            error.underlying
                = CloudUnderlyingError { cloudInternalErrorDomain(), kCloudInternalRecordAlreadyExists };
    } else {
        // A tag the server never gave (the record was deleted meanwhile).
        error = unknownRecord();
    }
    return error;
}

// Stores a record without any check; callers that care about conflicts ask saveError first.
// Returns the stored form, whose new tag the next conditional save has to carry.
CloudRecord MemoryCloudDatabase::apply(const CloudRecord &record, CloudSavePolicy policy)
{
    const auto server = m_records.constFind(record.recordID());
    const bool exists = server != m_records.constEnd();
    // Starts from the stored record, so keys the incoming one does not name survive, even with
    // allKeys. The record type and share reference also stay those of the stored record.
    CloudRecord merged = exists ? *server : CloudRecord(record.recordType(), record.recordID());
    // With allKeys the changed keys are added so that a key assigned nil is cleared too. A key in
    // both lists is just applied twice with the same result.
    const QStringList keys
        = policy == CloudSavePolicy::allKeys ? record.allKeys() + record.changedKeys() : record.changedKeys();
    for (const QString &key : keys) {
        if (record.isAssignedNil(key))
            merged.setNil(key);
        else if (const auto value = record.value(key))
            merged.setValue(key, *value);
    }
    const CloudDate now { m_clock.now().toMSecsSinceEpoch() };
    // The creation date is set once, at the first save; only the modification date moves after
    // that. This reads through the iterator into m_records, so it must stay ahead of the insert
    // below.
    merged.setServerTimes(exists ? server->creationDate() : std::optional(now), now);
    merged.setRecordChangeTag(QStringLiteral("tag-%1").arg(++m_nextTag));
    CloudRecord stored = settled(merged);
    m_records.insert(stored.recordID(), stored);
    // Each record keeps at most one log entry, its latest. A record saved three times is reported
    // once, at the position of the third save, and the log stays sorted by sequence.
    std::erase_if(m_changes, [&](const Change &change) { return change.id == stored.recordID(); });
    m_changes.push_back({ ++m_sequence, stored.recordID(), stored.recordType(), false });
    noteZoneChange(stored.recordID().zoneID);
    return stored;
}

void MemoryCloudDatabase::remove(const CloudRecordID &id)
{
    // Deleting a record that is not there does nothing and logs nothing; modifyNow still reports
    // that delete as successful.
    const auto found = m_records.constFind(id);
    if (found == m_records.constEnd())
        return;
    // Copied before the erase, since the deletion entry needs the type and the record is gone by
    // then.
    const QString type = found->recordType();
    // A share lives as long as its root record, as on the container.
    if (const auto shareID = found->shareReference())
        m_shares.remove(*shareID);
    m_records.erase(found);
    std::erase_if(m_changes, [&](const Change &change) { return change.id == id; });
    m_changes.push_back({ ++m_sequence, id, type, true });
    noteZoneChange(id.zoneID);
}

CloudResult<CloudModifyResults> MemoryCloudDatabase::modifyNow(const CloudModifyRequest &request)
{
    CloudModifyResults results;
    if (request.atomic) {
        // All or nothing: the first failing record fails the call, naming every record.
        CloudError partial = CloudError::make(CloudErrorCode::partialFailure);
        // Every save is checked before the first one is applied, so a refused batch leaves the
        // store untouched. If only B of A, B and C is stale, B gets its own error and A and C get
        // batchRequestFailed.
        for (const CloudRecord &record : request.recordsToSave) {
            if (const auto error = saveError(record, request.savePolicy))
                partial.partialErrors.push_back({ record.recordID(), *error });
        }
        if (!partial.partialErrors.empty()) {
            for (const CloudRecord &record : request.recordsToSave) {
                if (!partial.errorFor(record.recordID()))
                    partial.partialErrors.push_back(
                        { record.recordID(), CloudError::make(CloudErrorCode::batchRequestFailed) });
            }
            return partial;
        }
    }
    for (const CloudRecord &record : request.recordsToSave) {
        if (const auto error = saveError(record, request.savePolicy))
            results.saveResults.emplace_back(record.recordID(), *error);
        else
            results.saveResults.emplace_back(record.recordID(), apply(record, request.savePolicy));
    }
    // Deletes run after the saves, so a record named in both lists ends up deleted.
    for (const CloudRecordID &id : request.recordIDsToDelete) {
        remove(id);
        results.deleteResults.emplace_back(id, CloudResult<void>());
    }
    return results;
}

QCoro::Task<CloudResult<CloudModifyResults>> MemoryCloudDatabase::modifyRecords(CloudModifyRequest request)
{
    co_return modifyNow(request);
}

CloudRecord MemoryCloudDatabase::plant(CloudRecord record)
{
    // Creates the zone when needed, so a test can plant a record without saving a zone first. No
    // tag is compared, so planting over an existing record always goes through.
    if (!hasZone(record.recordID().zoneID)) {
        m_zones.push_back(record.recordID().zoneID);
        noteZoneChange(record.recordID().zoneID);
    }
    return apply(record, CloudSavePolicy::allKeys);
}

std::optional<CloudRecord> MemoryCloudDatabase::storedRecord(const CloudRecordID &id) const
{
    const auto found = m_records.constFind(id);
    if (found == m_records.constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<CloudResult<CloudZoneChanges>> MemoryCloudDatabase::fetchZoneChanges(
    CloudZoneID zone, std::optional<CloudChangeToken> since, int limit)
{
    if (!hasZone(zone))
        co_return CloudError::make(CloudErrorCode::zoneNotFound);
    const std::optional<int64_t> after = sequenceOf(since);
    if (!after)
        co_return CloudError::make(CloudErrorCode::changeTokenExpired);
    CloudZoneChanges changes;
    int64_t last = *after;
    for (const Change &change : m_changes) {
        if (change.sequence <= *after || !(change.id.zoneID == zone))
            continue;
        // Changed and deleted records count together towards the limit. A limit of zero or less is
        // treated as 1, so each page moves forward and a caller looping on moreComing comes to an
        // end.
        if (int(changes.changedRecords.size() + changes.deletedRecords.size()) >= std::max(limit, 1)) {
            changes.moreComing = true;
            break;
        }
        if (change.deleted)
            changes.deletedRecords.emplace_back(change.id, change.recordType);
        else
            changes.changedRecords.push_back(settled(m_records.value(change.id)));
        last = change.sequence;
    }
    // A cut-off page ends at the last entry delivered: with changes at 2, 4 and 6 and a limit of
    // 2, the token is "4" and the next call starts with 6. A complete page jumps to the newest
    // number, past the entries of other zones.
    changes.token = tokenAt(changes.moreComing ? last : std::max(last, m_sequence));
    co_return changes;
}

QCoro::Task<CloudResult<CloudDatabaseChanges>> MemoryCloudDatabase::fetchDatabaseChanges(
    std::optional<CloudChangeToken> since)
{
    const std::optional<int64_t> after = sequenceOf(since);
    if (!after)
        co_return CloudError::make(CloudErrorCode::changeTokenExpired);
    CloudDatabaseChanges changes;
    for (const ZoneChange &change : m_zoneChanges) {
        if (change.sequence <= *after)
            continue;
        // The latest event of a zone wins. One saved at 1, deleted at 4 and saved again at 5 is
        // moved between the lists and ends up only in changedZones, listed once.
        auto &list = change.deleted ? changes.deletedZones : changes.changedZones;
        auto &other = change.deleted ? changes.changedZones : changes.deletedZones;
        std::erase(other, change.zone);
        if (std::find(list.begin(), list.end(), change.zone) == list.end())
            list.push_back(change.zone);
    }
    changes.token = tokenAt(m_sequence);
    co_return changes;
}

QCoro::Task<CloudResult<std::vector<CloudRecord>>> MemoryCloudDatabase::performQuery(CloudQuery query)
{
    if (!hasZone(query.zoneID))
        co_return CloudError::make(CloudErrorCode::zoneNotFound);
    std::vector<CloudRecord> found;
    for (const CloudRecord &record : std::as_const(m_records)) {
        if (record.recordID().zoneID == query.zoneID && record.recordType() == query.recordType)
            found.push_back(record);
    }
    // Sorted while the records are still whole, because the sort key need not be among
    // desiredKeys; the limit follows, so it keeps the first in sort order. Descending swaps the
    // arguments instead of negating the result, which would break the strict order for equal
    // values.
    std::stable_sort(found.begin(), found.end(), [&](const CloudRecord &a, const CloudRecord &b) {
        return query.ascending ? lessThan(a.value(query.sortKey), b.value(query.sortKey))
                               : lessThan(b.value(query.sortKey), a.value(query.sortKey));
    });
    // A negative limit means no limit; zero gives an empty list.
    if (query.limit >= 0 && int(found.size()) > query.limit)
        found.resize(query.limit);
    for (CloudRecord &record : found)
        record = settled(record, query.desiredKeys);
    co_return found;
}

QCoro::Task<CloudResult<CloudShare>> MemoryCloudDatabase::createShare(
    CloudRecordID root, QString title, CloudSharePermission publicPermission)
{
    const auto rootRecord = m_records.find(root);
    if (rootRecord == m_records.end())
        co_return unknownRecord();
    if (rootRecord->shareReference())
        co_return CloudError::make(CloudErrorCode::alreadyShared);
    CloudShare share;
    // Share names and change tags draw on the same counter as record tags, so a number is never
    // used twice: after a single record save with "tag-1", the share is "share-2" and its tag
    // "tag-3".
    share.shareID = CloudRecordID { QStringLiteral("share-%1").arg(++m_nextTag), root.zoneID };
    share.rootRecordID = root;
    share.title = title;
    share.publicPermission = publicPermission;
    share.ownerName = root.zoneID.ownerName;
    share.recordChangeTag = QStringLiteral("tag-%1").arg(++m_nextTag);
    share.url = QUrl(QStringLiteral("tessaly-cloud://memory/share/") + share.shareID.recordName);
    // Share and root point at each other, and remove and deleteShare rely on this link to clean up
    // both sides. The root keeps its change tag, so a copy fetched earlier can still be saved.
    rootRecord->setShareReference(share.shareID);
    m_shares.insert(share.shareID, share);
    co_return share;
}

QCoro::Task<CloudResult<CloudShare>> MemoryCloudDatabase::saveShare(CloudShare share)
{
    const auto found = m_shares.find(share.shareID);
    if (found == m_shares.end())
        co_return unknownRecord();
    // Shares are always checked by tag, whatever the save policies for records say. Each save
    // issues a new tag, so a second save has to start from the share returned by the first.
    if (share.recordChangeTag != found->recordChangeTag)
        co_return CloudError::make(CloudErrorCode::serverRecordChanged);
    share.recordChangeTag = QStringLiteral("tag-%1").arg(++m_nextTag);
    *found = share;
    co_return share;
}

QCoro::Task<CloudResult<void>> MemoryCloudDatabase::deleteShare(CloudRecordID shareID)
{
    const auto found = m_shares.find(shareID);
    if (found == m_shares.end())
        co_return unknownRecord();
    // The root is looked up through the share, so this has to happen before the share is erased.
    // With its reference cleared, the root can be shared again.
    const auto root = m_records.find(found->rootRecordID);
    if (root != m_records.end())
        root->setShareReference(std::nullopt);
    m_shares.erase(found);
    co_return CloudResult<void>();
}

QCoro::Task<CloudResult<CloudShare>> MemoryCloudDatabase::fetchShare(CloudRecordID shareID)
{
    const auto found = m_shares.constFind(shareID);
    if (found == m_shares.constEnd())
        co_return unknownRecord();
    co_return *found;
}

QCoro::Task<CloudResult<void>> MemoryCloudDatabase::submitLongLivedModify(
    QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks)
{
    Q_UNUSED(operationID);
    const CloudResult<CloudModifyResults> results = modifyNow(request);
    // A failed modify reaches the caller only through the callbacks; the submit itself answers
    // success either way.
    callbacks.deliver(results);
    co_return CloudResult<void>();
}

QCoro::Task<CloudResult<QStringList>> MemoryCloudDatabase::fetchAllLongLivedOperationIDs()
{
    co_return QStringList();
}

QCoro::Task<CloudResult<void>> MemoryCloudDatabase::reattachLongLivedOperation(
    QString operationID, CloudLongLivedCallbacks callbacks)
{
    Q_UNUSED(operationID);
    Q_UNUSED(callbacks);
    co_return unknownRecord();
}

QCoro::Task<CloudResult<void>> MemoryCloudDatabase::cancelLongLivedOperation(QString operationID)
{
    Q_UNUSED(operationID);
    // A submitted modify has already run by the time it could be cancelled, so there is nothing to
    // stop and any ID succeeds.
    co_return CloudResult<void>();
}

} // namespace tessaly::test
