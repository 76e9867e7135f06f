/*
 * Serves zones, records, change feeds, queries, long-lived results and asset bookkeeping from one
 * SQLite connection. Writes to zones and records go through appendChange(), whose row number
 * becomes the record's tag, the zone's position and, as eight bytes, the change token readers come
 * back with. A modify takes its files in first, then under the write lock places them, writes the
 * records, waits for the syncs and commits. Assets are counted per owner by the records that name
 * them, and sweepAssets() removes those left unreferenced for the grace period.
 */
#include "Platform/Cloud/ContainerRecordStore.h"

#include "Platform/Cloud/CloudModifyResultsCodec.h"
#include "Platform/Cloud/CloudModifyRules.h"
#include "Platform/Cloud/CloudShareRules.h"
#include "Platform/Cloud/CloudStatement.h"
#include "Platform/Cloud/ContainerRecordSchema.h"
#include "Platform/Cloud/ContainerShares.h"

#include "Core/Clock.h"
#include "Core/Logging.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <utility>

namespace tessaly {

namespace {

TESSALY_LOGGING_CATEGORY(lcRecords, "cloud")

CloudError error(CloudErrorCode code, const QString &message)
{
    return CloudError::make(code, message);
}

// Reads the connection's latest error. In a return statement the result is built before the local
// Transaction's destructor runs, so its ROLLBACK does not hide the error of the statement that
// failed.
CloudError databaseError(sqlite3 *db)
{
    const int code = sqlite3_extended_errcode(db);
    auto failure = error(
        CloudErrorCode::serviceUnavailable, QStringLiteral("container database: %1").arg(sqlite3_errmsg(db)));
    // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff gives 5, SQLITE_BUSY. Without the mask such variants would be reported as an
    // unavailable service instead of a busy zone with a retry time.
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) {
        failure = error(CloudErrorCode::zoneBusy, QStringLiteral("the container is busy"));
        failure.retryAfterSeconds = 1.0;
    }
    return failure;
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One transaction; rolled back unless committed.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so a busy database shows up here and not
    // halfway through the writes. A plain BEGIN takes its snapshot at the first read, and the
    // reads after it see that same state.
    Transaction(sqlite3 *db, bool write)
        : m_db(db)
        , m_open(exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN"))
    {
    }
    ~Transaction()
    {
        if (m_open)
            exec(m_db, "ROLLBACK");
    }
    bool isOpen() const { return m_open; }
    bool commit()
    {
        // Cleared before the attempt, so that the destructor does not roll back a second time. A
        // COMMIT that fails can leave the transaction open, hence the explicit ROLLBACK below.
        m_open = false;
        if (exec(m_db, "COMMIT"))
            return true;
        exec(m_db, "ROLLBACK");
        return false;
    }

private:
    sqlite3 *m_db;
    bool m_open;
};

// Eight bytes, big-endian: sequence 258 becomes six zero bytes, then 01 02. sequenceOf() is the
// inverse and turns away other lengths and negative numbers.
QByteArray tokenFor(int64_t seq)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian<qint64>(seq, bytes.data());
    return bytes;
}

std::optional<int64_t> sequenceOf(const CloudChangeToken &token)
{
    if (token.data.size() != 8)
        return std::nullopt;
    const qint64 seq = qFromBigEndian<qint64>(token.data.constData());
    if (seq < 0)
        return std::nullopt;
    return int64_t(seq);
}

// Base 36 keeps the tag short: 1295 gives "zz" and 1296 gives "100". Each save and each deletion
// has a sequence of its own, so a record's tag changes with every write.
QString tagFor(int64_t seq)
{
    return QString::number(seq, 36);
}

// How many file and folder syncs wait for the disk at once: enough that the disk's cache
// flushes, each answering every sync then waiting, stay few.
constexpr int kSyncsInFlight = 64;

// The names as a JSON array, for a statement to pick its rows by (json_each).
// The shared records as a JSON object: each name with the sequence from which it is news.
QString entriesJson(const std::map<QString, ContainerShares::SharedRecord> &records)
{
    QJsonObject entries;
    for (const auto &[name, held] : records)
        entries.insert(name, qint64(held.entered));
    return QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

// Gives 0 when no field names the digest. adjustAssetRefs() asks with digests taken from the same
// map.
int64_t assetSize(const CloudFieldMap &fields, const QByteArray &sha)
{
    for (const auto &[key, value] : fields) {
        if (const auto *asset = std::get_if<CloudAsset>(&value); asset && asset->sha256 == sha)
            return asset->size;
    }
    return 0;
}

} // namespace

ContainerRecordStore::ContainerRecordStore(
    sqlite3 *db, QString writerId, const ContainerAssetFiles &assets, Clock &clock, ContainerLimits limits)
    : m_db(db)
    , m_writer(std::move(writerId))
    , m_assets(assets)
    , m_clock(clock)
    , m_limits(limits)
{
    // The file pool never has fewer than four threads: two processors give 4, sixteen give 16.
    m_filePool.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
    m_syncPool.setMaxThreadCount(kSyncsInFlight);
}

int64_t ContainerRecordStore::nowMs() const
{
    return m_clock.now().toMSecsSinceEpoch();
}

// Checks sign-in, names and scope before it looks for the row, so a caller learns nothing about a
// zone from the wrong database. With mustExist false a zone that is not there comes back with id
// 0, which saveZone() takes as the sign to create it.
CloudResult<ContainerRecordStore::Zone> ContainerRecordStore::resolveZone(
    const ContainerCaller &caller, const CloudZoneID &zone, bool mustExist)
{
    if (caller.user.isEmpty())
        return error(CloudErrorCode::notAuthenticated, QStringLiteral("nobody is signed in"));
    if (!zone.isValid() || !ContainerRecordSchema::isValidRecordName(zone.zoneName))
        return error(CloudErrorCode::invalidArguments, QStringLiteral("invalid zone"));
    const bool mine = zone.ownerName == cloudCurrentUserOwnerName() || zone.ownerName == caller.user;
    // The private scope reaches only the caller's own zones and the shared scope only those of
    // others. Asking for one's own zone in the shared scope therefore ends here too, with the same
    // answer as a zone that does not exist.
    if ((caller.scope == CloudDatabaseScope::privateScope) != mine)
        return error(CloudErrorCode::zoneNotFound, QStringLiteral("no such zone in this database"));
    // The placeholder for the current user is replaced by the real user here. Later queries and
    // owner comparisons use this resolved owner, not the one in the request.
    Zone resolved { 0, mine ? caller.user : zone.ownerName, zone.zoneName };
    CloudStatement statement(
        m_statements, "SELECT id FROM zones WHERE owner = ?1 AND name = ?2 AND deleted = 0");
    statement.bind(1, resolved.owner);
    statement.bind(2, resolved.name);
    if (statement.step())
        resolved.id = statement.int64(0);
    else if (mustExist)
        return error(CloudErrorCode::zoneNotFound, QStringLiteral("zone %1 not found").arg(zone.zoneName));
    return resolved;
}

// Has to run inside the caller's write transaction: the log row, the zone's position and the
// change they describe must be committed together, or readers would skip it. A null record name
// marks a change of the zone itself. The writer column lets remoteChangesSince() leave out what
// this store wrote. Gives -1 when either statement fails.
int64_t ContainerRecordStore::appendChange(const Zone &zone, const QString &record)
{
    CloudStatement insert(
        m_statements, "INSERT INTO changes(zone, owner, record, writer) VALUES(?1, ?2, ?3, ?4)");
    insert.bind(1, zone.id);
    insert.bind(2, zone.owner);
    if (record.isNull())
        insert.bindNull(3);
    else
        insert.bind(3, record);
    insert.bind(4, m_writer);
    if (!insert.run())
        return -1;
    // Read straight after the insert, since the next insert on this connection would replace it.
    const int64_t seq = sqlite3_last_insert_rowid(m_db);
    CloudStatement zoneSeq(m_statements, "UPDATE zones SET seq = ?1 WHERE id = ?2");
    zoneSeq.bind(1, seq);
    zoneSeq.bind(2, zone.id);
    return zoneSeq.run() ? seq : -1;
}

CloudResult<void> ContainerRecordStore::saveZone(const ContainerCaller &caller, const CloudZoneID &zoneID)
{
    if (caller.scope != CloudDatabaseScope::privateScope)
        return error(
            CloudErrorCode::permissionFailure, QStringLiteral("zones are made in the private database"));
    auto zone = resolveZone(caller, zoneID, false);
    if (!zone)
        return zone.error();
    // Saving a zone that exists succeeds without a log entry, so readers are not told of a change
    // that did not happen.
    if (zone->id != 0)
        return {};
    Transaction transaction(m_db, true);
    // The lookup above ran without the write lock, so another writer may have made the zone since.
    // The conflict clause covers that case and also brings back a deleted zone, whose row, and
    // with it the id, was kept.
    CloudStatement insert(m_statements,
        "INSERT INTO zones(owner, name, seq, deleted) VALUES(?1, ?2, 0, 0)"
        " ON CONFLICT(owner, name) DO UPDATE SET deleted = 0");
    insert.bind(1, zone->owner);
    insert.bind(2, zone->name);
    if (!transaction.isOpen() || !insert.run())
        return databaseError(m_db);
    // The id is queried because an upsert that took the UPDATE path does not set the last inserted
    // row id.
    CloudStatement id(m_statements, "SELECT id FROM zones WHERE owner = ?1 AND name = ?2");
    id.bind(1, zone->owner);
    id.bind(2, zone->name);
    if (!id.step())
        return databaseError(m_db);
    zone->id = id.int64(0);
    // Replaces the sequence 0 the row was inserted with, so that fetchDatabaseChanges() reports
    // the zone to readers holding an older token.
    if (appendChange(zone.value(), QString()) < 0 || !transaction.commit())
        return databaseError(m_db);
    // Called after the commit, so that whoever it wakes finds the change in the database.
    if (m_committed)
        m_committed();
    return {};
}

CloudResult<void> ContainerRecordStore::deleteZone(const ContainerCaller &caller, const CloudZoneID &zoneID)
{
    if (caller.scope != CloudDatabaseScope::privateScope)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("only the owner deletes a zone"));
    Transaction transaction(m_db, true);
    if (!transaction.isOpen())
        return databaseError(m_db);
    auto zone = resolveZone(caller, zoneID, true);
    if (!zone)
        return zone.error();
    {
        // The digests stand only in the encoded fields, so the references have to be released
        // before the rows are deleted below.
        CloudStatement records(m_statements, "SELECT fields FROM records WHERE zone = ?1 AND deleted = 0");
        records.bind(1, zone->id);
        while (records.step()) {
            if (const auto fields = ContainerFieldsCodec::decode(records.blob(0)))
                adjustAssetRefs(zone->owner, *fields, {}, caller.user);
        }
    }
    // The zone's shares go with it: a zone of the same name made later starts unshared, and those
    // who read this one see it deleted in their shared database.
    const QSet<QString> readers = ContainerShares::readersOf(m_db, zone->id);
    CloudStatement drop(m_statements, "DELETE FROM records WHERE zone = ?1");
    drop.bind(1, zone->id);
    CloudStatement cascades(m_statements, "DELETE FROM cascades WHERE zone = ?1");
    cascades.bind(1, zone->id);
    // The zone's row stays, marked deleted. fetchDatabaseChanges() reports the deletion from it,
    // and remoteChangesSince() joins it for the zone's name.
    CloudStatement mark(m_statements, "UPDATE zones SET deleted = 1 WHERE id = ?1");
    mark.bind(1, zone->id);
    // The steps run from left to right and the first failure skips the rest. The transaction, not
    // being committed then, is rolled back, and the references released above are restored with
    // it.
    if (!drop.run() || !cascades.run() || !mark.run() || appendChange(zone.value(), QString()) < 0
        || !ContainerShares::noteZoneExits(m_db, m_writer, zone->id, readers)
        || !ContainerShares::dropSharesOfZone(m_db, zone->id) || !transaction.commit())
        return databaseError(m_db);
    if (m_committed)
        m_committed();
    return {};
}

CloudResult<std::vector<CloudZoneID>> ContainerRecordStore::fetchAllZones(const ContainerCaller &caller)
{
    if (caller.user.isEmpty())
        return error(CloudErrorCode::notAuthenticated, QStringLiteral("nobody is signed in"));
    if (caller.scope == CloudDatabaseScope::sharedScope)
        return ContainerShares::sharedZones(m_db, caller.user);
    CloudStatement statement(
        m_statements, "SELECT name FROM zones WHERE owner = ?1 AND deleted = 0 ORDER BY name");
    statement.bind(1, caller.user);
    std::vector<CloudZoneID> zones;
    while (statement.step())
        zones.push_back(CloudZoneID { statement.text(0) });
    return zones;
}

// Returns tombstones as well, with `deleted` set. Callers have to test that flag, since a
// tombstone has no fields left to decode.
std::optional<ContainerRecordStore::Stored> ContainerRecordStore::storedRecord(
    int64_t zone, const QString &name)
{
    CloudStatement statement(m_statements,
        "SELECT type, change_tag, fields, share_name, created_ms, modified_ms, deleted FROM records"
        " WHERE zone = ?1 AND name = ?2");
    statement.bind(1, zone);
    statement.bind(2, name);
    if (!statement.step())
        return std::nullopt;
    return Stored { statement.text(0), statement.text(1), statement.blob(2),
        statement.isNull(3) ? QString() : statement.text(3), statement.int64(4), statement.int64(5),
        statement.int64(6) != 0 };
}

// Builds the record a client sees from its stored row. Assets are stored without a path, so it is
// derived from the digest here, under the store's present location. An empty desiredKeys means
// every key.
CloudResult<CloudRecord> ContainerRecordStore::recordFrom(
    const Stored &stored, const CloudRecordID &id, const QStringList &desiredKeys) const
{
    const auto fields = ContainerFieldsCodec::decode(stored.fields);
    if (!fields) {
        qCWarning(lcRecords) << "a stored record cannot be read; it is reported damaged";
        return error(CloudErrorCode::internalError, QStringLiteral("the stored record is damaged"));
    }
    CloudRecord record(stored.type, id);
    for (const auto &[key, value] : *fields) {
        if (!desiredKeys.isEmpty() && !desiredKeys.contains(key))
            continue;
        if (const auto *asset = std::get_if<CloudAsset>(&value)) {
            // A saved record names only files whose bytes and names were flushed before it
            // committed (or that a later writer flushed again after finding them in place).
            record.setValue(
                key, CloudAsset { m_assets.pathFor(asset->sha256), asset->sha256, asset->size, true });
            continue;
        }
        record.setValue(key, value);
    }
    // Setting the values above was not an edit by the caller, so the marks are cleared and a later
    // save starts from an unchanged record.
    record.clearChangedKeys();
    record.setRecordChangeTag(stored.changeTag);
    record.setServerTimes(CloudDate { stored.createdMs }, CloudDate { stored.modifiedMs });
    if (!stored.shareName.isEmpty())
        record.setShareReference(CloudRecordID { stored.shareName, id.zoneID });
    return record;
}

CloudResult<CloudRecord> ContainerRecordStore::fetchRecord(
    const ContainerCaller &caller, const CloudRecordID &id, const QStringList &desiredKeys)
{
    if (!ContainerRecordSchema::isValidRecordName(id.recordName))
        return error(CloudErrorCode::invalidArguments, QStringLiteral("invalid record name"));
    auto zone = resolveZone(caller, id.zoneID, true);
    if (!zone)
        return zone.error();
    if (ContainerShares::zoneAccess(m_db, zone->owner, zone->name, caller.user) == ZoneAccess::none)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("the zone is not shared with you"));
    // A participant reads only what the shares hold; of the rest of the zone they learn nothing,
    // not even whether a record is there.
    const auto stored = storedRecord(zone->id, id.recordName);
    if (!stored || stored->deleted
        || ContainerShares::recordAccess(m_db, zone->id, zone->owner, id.recordName, caller.user)
            == ZoneAccess::none)
        return error(CloudErrorCode::unknownItem, QStringLiteral("record not found"));
    return recordFrom(*stored, id, desiredKeys);
}

CloudResult<void> ContainerRecordStore::checkRequest(const CloudModifyRequest &request) const
{
    return CloudModifyRules::checkRequest(request, m_limits);
}

namespace {

// One asset to be taken in, and the place its result goes back to. The record is a pointer into
// the request's list, so that list must not grow or be moved while these exist. `staged` is empty
// until a worker has filled it.
struct Incoming {
    CloudRecord *record;
    QString key;
    CloudAsset given;
    std::optional<CloudResult<ContainerAssetFiles::Staged>> staged;
};

// Copying, hashing and syncing are the bulk of a save with images: many files at a time, each
// file's sync started as soon as it is in, so that the waits for the disk overlap the others'
// hashing and, until the commit, the writer's own work.
CloudResult<std::vector<ContainerAssetFiles::Staged>> stageIncoming(const ContainerAssetFiles &assets,
    QThreadPool &filePool, std::vector<Incoming> &incoming, ContainerAssetFiles::Syncs &syncs)
{
    // Each worker writes only to its own item. The records are updated in the plain loop further
    // down, because two items may belong to the same record.
    QtConcurrent::blockingMap(&filePool, incoming, [&assets, &syncs](Incoming &item) {
        item.staged = assets.stage(item.given.filePath, item.given.sha256, item.given.durable);
        if (item.staged->ok()) {
            // When its sync cannot be started, the file is discarded at once and the error takes
            // its place, so the loop below does not count it among the files it has to discard.
            if (auto durable = assets.startDurable(item.staged->value(), syncs); !durable) {
                ContainerAssetFiles::discard({ item.staged->value() });
                item.staged = durable.error();
            }
        }
    });
    std::vector<ContainerAssetFiles::Staged> staged;
    std::optional<CloudError> failure;
    // Goes on after a failure, so that every file taken in ends up in `staged` and can be
    // discarded. The first error is the one reported.
    for (Incoming &item : incoming) {
        if (!item.staged->ok()) {
            failure = failure.value_or(item.staged->error());
            continue;
        }
        staged.push_back(item.staged->value());
        const CloudAsset &file = staged.back().asset;
        // The file is in the list already, so a mismatch still gets it discarded with the others.
        // Without a digest from the caller there is nothing to compare, and the computed one is
        // used.
        if (!item.given.sha256.isEmpty() && item.given.sha256 != file.sha256)
            failure = failure.value_or(error(CloudErrorCode::assetNotAvailable,
                QStringLiteral("the asset's bytes do not match its digest")));
        // From here on the record carries the asset with its computed digest, which is what the
        // codec stores.
        item.record->setValue(item.key, file);
    }
    if (failure) {
        ContainerAssetFiles::discard(staged);
        return *failure;
    }
    return staged;
}

} // namespace

// Picks out the assets whose bytes must be copied in. One with a digest the user already holds in
// the store needs nothing; any other needs a file path. A missing path returns before a single
// file has been staged, so there is nothing to clean up at that point.
CloudResult<std::vector<ContainerAssetFiles::Staged>> ContainerRecordStore::resolveAssets(
    const QString &user, CloudModifyRequest &request, ContainerAssetFiles::Syncs &syncs)
{
    std::vector<Incoming> incoming;
    for (CloudRecord &record : request.recordsToSave) {
        for (const QString &key : record.allKeys()) {
            const auto asset = record.valueAs<CloudAsset>(key);
            if (!asset || (!asset->sha256.isEmpty() && openAsset(user, asset->sha256).ok()))
                continue;
            if (asset->filePath.isEmpty())
                return error(CloudErrorCode::assetNotAvailable, QStringLiteral("the asset is not available"));
            incoming.push_back(Incoming { &record, key, *asset, std::nullopt });
        }
    }
    return stageIncoming(m_assets, m_filePool, incoming, syncs);
}

// True when resolveAssets() would have no question for the database. An asset with a digest might
// already be held, which takes a lookup, and one without a path has to be refused, so either makes
// the answer no.
bool ContainerRecordStore::canStageAhead(const CloudModifyRequest &request)
{
    for (const CloudRecord &record : request.recordsToSave) {
        for (const QString &key : record.allKeys()) {
            const auto asset = record.valueAs<CloudAsset>(key);
            if (asset && (!asset->sha256.isEmpty() || asset->filePath.isEmpty()))
                return false;
        }
    }
    return true;
}

// Uses the pool and the files but no database. The outcome is left in `staged`, as files or as a
// failure, for runLongLived() to pick up. `syncs` must be set beforehand. The items point into
// staged.request, so the request may not be moved until `done` has finished.
void ContainerRecordStore::stageAhead(
    StagedAhead &staged, const ContainerAssetFiles &assets, QThreadPool &filePool)
{
    // The same files resolveAssets() would take in: with no digest given, every asset is new.
    std::vector<Incoming> incoming;
    for (CloudRecord &record : staged.request.recordsToSave) {
        for (const QString &key : record.allKeys()) {
            if (const auto asset = record.valueAs<CloudAsset>(key))
                incoming.push_back(Incoming { &record, key, *asset, std::nullopt });
        }
    }
    auto files = stageIncoming(assets, filePool, incoming, *staged.syncs);
    if (files)
        staged.files = std::move(files).value();
    else
        staged.failure = files.error();
}

ContainerRecordStore::StagedAhead::~StagedAhead()
{
    // The order matters: the task writes into this object, so it must end first, and the syncs
    // must be done with the files before those are discarded. After a modify has taken the files
    // over, the list is empty and nothing is discarded.
    done.waitForFinished();
    if (syncs)
        (void)syncs->wait();
    ContainerAssetFiles::discard(files);
    // Lowered last, when the files are gone. While the count is above 0, sweepAssets() leaves
    // incoming files alone.
    if (held)
        --*held;
}

// Records that the user holds the bytes, without counting a reference. A new or unreferenced asset
// gets the present time, so its grace period starts afresh; one that records refer to keeps NULL
// and is not considered by the sweep.
bool ContainerRecordStore::noteAssetOwner(const QString &user, const CloudAsset &asset)
{
    CloudStatement row(m_statements,
        "INSERT INTO assets(owner, sha256, size, refs, unreferenced_ms) VALUES(?1, ?2, ?3, 0, ?4)"
        " ON CONFLICT(owner, sha256) DO UPDATE SET"
        " unreferenced_ms = CASE WHEN refs = 0 THEN excluded.unreferenced_ms ELSE NULL END");
    row.bind(1, user);
    row.bindBlob(2, asset.sha256);
    row.bind(3, asset.size);
    row.bind(4, nowMs());
    return row.run();
}

// Counts one reference per record and digest, however many keys name it. Going from {A, B} to {B,
// C} adds one to C, takes one from A and leaves B alone. Both lists have to be sorted the same
// way, as std::set_difference requires.
bool ContainerRecordStore::adjustAssetRefs(
    const QString &owner, const CloudFieldMap &before, const CloudFieldMap &after, const QString &writer)
{
    const auto old = CloudModifyRules::assetDigests(before);
    const auto now = CloudModifyRules::assetDigests(after);
    std::vector<QByteArray> added;
    std::vector<QByteArray> removed;
    std::set_difference(now.begin(), now.end(), old.begin(), old.end(), std::back_inserter(added));
    std::set_difference(old.begin(), old.end(), now.begin(), now.end(), std::back_inserter(removed));
    for (const QByteArray &sha : added) {
        // The writer proved it holds the bytes by storing them; the zone's owner then holds them too.
        CloudStatement held(m_statements, "SELECT 1 FROM assets WHERE sha256 = ?1 AND owner IN (?2, ?3)");
        held.bindBlob(1, sha);
        held.bind(2, owner);
        held.bind(3, writer);
        // Looked up under the write lock even for assets resolveAssets() found held, because a
        // sweep may have dropped the row before the lock was taken.
        if (!held.step())
            return false;
        CloudStatement reference(m_statements,
            "INSERT INTO assets(owner, sha256, size, refs, unreferenced_ms) VALUES(?1, ?2, ?3, 1, NULL)"
            " ON CONFLICT(owner, sha256) DO UPDATE SET refs = refs + 1, unreferenced_ms = NULL");
        reference.bind(1, owner);
        reference.bindBlob(2, sha);
        reference.bind(3, assetSize(after, sha));
        if (!reference.run())
            return false;
    }
    for (const QByteArray &sha : removed) {
        // SQL evaluates the right-hand sides with the old row, so `refs <= 1` looks at the count
        // before the subtraction: 1 becomes 0 and gets a time, 2 becomes 1 and gets none. MAX
        // keeps the count from going below 0.
        CloudStatement release(m_statements,
            "UPDATE assets SET refs = MAX(refs - 1, 0),"
            " unreferenced_ms = CASE WHEN refs <= 1 THEN ?3 ELSE unreferenced_ms END"
            " WHERE owner = ?1 AND sha256 = ?2");
        release.bind(1, owner);
        release.bindBlob(2, sha);
        release.bind(3, nowMs());
        if (!release.run())
            return false;
    }
    return true;
}

// Saves one record inside the transaction of runLongLived() and a savepoint of applyModify(). It
// may return an error after some of its writes, since the savepoint undoes them.
CloudResult<CloudRecord> ContainerRecordStore::saveOne(
    const ContainerCaller &caller, const CloudRecord &record, CloudSavePolicy policy)
{
    const CloudRecordID &id = record.recordID();
    auto zone = resolveZone(caller, id.zoneID, true);
    if (!zone)
        return zone.error();
    const ZoneAccess access = ContainerShares::zoneAccess(m_db, zone->owner, zone->name, caller.user);
    if (access != ZoneAccess::owner && access != ZoneAccess::readWrite)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("you may not write in this zone"));
    // A participant changes only the records a share lets them change, and adds none.
    if (access != ZoneAccess::owner
        && ContainerShares::recordAccess(m_db, zone->id, zone->owner, id.recordName, caller.user)
            != ZoneAccess::readWrite)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("you may not write this record"));
    const auto stored = storedRecord(zone->id, id.recordName);
    const bool exists = stored && !stored->deleted;
    CloudFieldMap before;
    if (exists) {
        // A record's type is fixed while it exists. After a deletion the name may come back with
        // another type, since a tombstone does not count as existing here.
        if (stored->type != record.recordType())
            return error(
                CloudErrorCode::invalidArguments, QStringLiteral("the record exists with another type"));
        // The tag the caller last saw must still be the stored one. An empty tag means the caller
        // believed the record to be new, which is reported through the underlying error below. The
        // server's record goes along when it can be read, so that the caller can merge.
        if (policy == CloudSavePolicy::ifServerRecordUnchanged
            && record.recordChangeTag() != stored->changeTag) {
            const bool isNew = record.recordChangeTag().isEmpty();
            auto changed = error(CloudErrorCode::serverRecordChanged,
                isNew ? QStringLiteral("a record of that name exists")
                      : QStringLiteral("the record changed"));
            if (auto server = recordFrom(*stored, id, {}); server.ok())
                changed.serverRecord = std::make_shared<const CloudRecord>(std::move(server).value());
            if (isNew)
                changed.underlying
                    = CloudUnderlyingError { cloudInternalErrorDomain(), kCloudInternalRecordAlreadyExists };
            return changed;
        }
        // The other policies need the old values, so damaged ones stop the save. With allKeys the
        // save goes ahead from an empty map.
        auto decoded = ContainerFieldsCodec::decode(stored->fields);
        if (!decoded && policy != CloudSavePolicy::allKeys)
            return error(CloudErrorCode::internalError, QStringLiteral("the stored record is damaged"));
        before = decoded.value_or(CloudFieldMap {});
    } else if (policy == CloudSavePolicy::ifServerRecordUnchanged && !record.recordChangeTag().isEmpty()) {
        // A tag shows that the caller knew the record, so its absence means it was deleted in the
        // meantime. Without a tag the same policy creates it.
        return error(CloudErrorCode::unknownItem, QStringLiteral("the record was deleted"));
    }
    const CloudFieldMap after = CloudModifyRules::valuesAfterSave(before, record, policy);
    if (!adjustAssetRefs(zone->owner, before, after, caller.user))
        return error(CloudErrorCode::assetNotAvailable, QStringLiteral("the asset is not available"));
    const int64_t seq = appendChange(zone.value(), id.recordName);
    if (seq < 0)
        return databaseError(m_db);
    const int64_t now = nowMs();
    // The change tag comes from the sequence just logged. An existing record keeps its creation
    // time and its share; one made anew over a tombstone starts with neither.
    Stored written { record.recordType(), tagFor(seq), ContainerFieldsCodec::encode(after),
        exists ? stored->shareName : QString(), exists ? stored->createdMs : now, now, false };
    CloudStatement write(m_statements,
        "INSERT OR REPLACE INTO records(zone, name, type, change_tag, fields, share_name, created_ms,"
        " modified_ms, modified_by, size, seq, deleted) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "0)");
    write.bind(1, zone->id);
    write.bind(2, id.recordName);
    write.bind(3, written.type);
    write.bind(4, written.changeTag);
    write.bindBlob(5, written.fields);
    if (written.shareName.isEmpty())
        write.bindNull(6);
    else
        write.bind(6, written.shareName);
    write.bind(7, written.createdMs);
    write.bind(8, written.modifiedMs);
    write.bind(9, caller.user);
    write.bind(10, int64_t(written.fields.size()));
    write.bind(11, seq);
    if (!write.run())
        return databaseError(m_db);
    const auto targetsBefore = CloudModifyRules::cascadeTargets(before, zone->owner, zone->name, caller.user);
    // Both lists come from the same rule, so the cascade rows are rewritten only when the targets
    // differ, and an ordinary edit leaves them untouched.
    const auto targetsAfter = CloudModifyRules::cascadeTargets(after, zone->owner, zone->name, caller.user);
    // A tombstone kept the references of the record it was; the record made anew has its own.
    const bool revived = stored && stored->deleted;
    if ((targetsBefore != targetsAfter || revived) && !writeCascades(zone->id, id.recordName, targetsAfter))
        return databaseError(m_db);
    // Built from the bytes just written, so the caller gets what a later fetch would return, with
    // asset paths in the store.
    return recordFrom(written, id, {});
}

// Replaces the whole set of targets for one record. If b refers to a, the row has target a and
// name b, so deleteOne() finds b by asking for target a.
bool ContainerRecordStore::writeCascades(int64_t zone, const QString &name, const std::set<QString> &targets)
{
    CloudStatement clear(m_statements, "DELETE FROM cascades WHERE zone = ?1 AND name = ?2");
    clear.bind(1, zone);
    clear.bind(2, name);
    if (!clear.run())
        return false;
    for (const QString &target : targets) {
        CloudStatement insert(
            m_statements, "INSERT OR IGNORE INTO cascades(zone, target, name) VALUES(?1, ?2, ?3)");
        insert.bind(1, zone);
        insert.bind(2, target);
        insert.bind(3, name);
        if (!insert.run())
            return false;
    }
    return true;
}

// Returns false when there is no live record, which deleteOne() takes as the end of a branch and
// not as a failure. Deleting a name that was never there therefore succeeds.
CloudResult<bool> ContainerRecordStore::tombstone(const Zone &zone, const QString &name, const QString &user)
{
    const auto stored = storedRecord(zone.id, name);
    if (!stored || stored->deleted)
        return false;
    // Must come before the UPDATE below, which empties the fields that hold the digests.
    adjustAssetRefs(
        zone.owner, ContainerFieldsCodec::decode(stored->fields).value_or(CloudFieldMap {}), {}, user);
    const int64_t seq = appendChange(zone, name);
    // The type is left in the row because fetchZoneChanges() reports it along with the deleted
    // record's id.
    CloudStatement mark(m_statements,
        "UPDATE records SET deleted = 1, fields = x'', share_name = NULL, size = 0, change_tag = ?1, seq = "
        "?2,"
        " modified_ms = ?3, modified_by = ?4 WHERE zone = ?5 AND name = ?6");
    mark.bind(1, tagFor(seq));
    mark.bind(2, seq);
    mark.bind(3, nowMs());
    mark.bind(4, user);
    mark.bind(5, zone.id);
    mark.bind(6, name);
    // A deleted root takes its share along in the same write, so that nobody is left holding a
    // share of nothing and the participants lose the zone as when the share is deleted. The
    // tombstone keeps the record's own references: a record that hung from a shared one stays
    // in the share as its tombstone, so that the participants learn of its deletion (a cascade
    // that meets it again ends there, and a save of the name anew replaces them).
    if (seq < 0 || !mark.run() || !ContainerShares::dropShareOfRoot(m_db, m_writer, zone.id, name))
        return databaseError(m_db);
    return true;
}

CloudResult<void> ContainerRecordStore::deleteOne(const ContainerCaller &caller, const CloudRecordID &id)
{
    auto zone = resolveZone(caller, id.zoneID, true);
    if (!zone)
        return zone.error();
    if (ContainerShares::zoneAccess(m_db, zone->owner, zone->name, caller.user) != ZoneAccess::owner)
        return error(
            CloudErrorCode::permissionFailure, QStringLiteral("only the zone's owner deletes records"));
    // Records that refer to a deleted one with deleteSelf go with it, and so on down the chain,
    // each with its own tombstone. Whoever may delete the first may delete them: a cascade never
    // leaves the zone. A record already deleted ends its branch, so a cycle ends.
    std::vector<QString> pending { id.recordName };
    while (!pending.empty()) {
        const QString name = std::move(pending.back());
        pending.pop_back();
        std::vector<QString> referrers;
        {
            CloudStatement referring(
                m_statements, "SELECT name FROM cascades WHERE zone = ?1 AND target = ?2");
            referring.bind(1, zone->id);
            referring.bind(2, name);
            while (referring.step())
                referrers.push_back(referring.text(0));
        }
        auto deleted = tombstone(zone.value(), name, caller.user);
        if (!deleted)
            return deleted.error();
        // With b referring to a and a to b, deleting a pushes b, and deleting b pushes a again.
        // That second visit finds a tombstone, gives false and pushes nothing, so the loop runs
        // dry.
        if (deleted.value())
            pending.insert(pending.end(), referrers.begin(), referrers.end());
    }
    return {};
}

// Failures of single records are reported in the results, not as an error of this call, so
// runLongLived() still commits after a failed atomic batch whose record writes have been undone.
CloudResult<CloudModifyResults> ContainerRecordStore::applyModify(
    const ContainerCaller &caller, const CloudModifyRequest &request)
{
    CloudModifyResults results;
    bool failed = false;
    if (request.atomic)
        exec(m_db, "SAVEPOINT batch");
    // An item of a batch that is not atomic gets its own savepoint, so that its failure undoes
    // only its own writes. ROLLBACK TO keeps the savepoint on the stack, which is why RELEASE
    // follows in either case.
    const auto item = [&](auto &&work) {
        if (!request.atomic)
            exec(m_db, "SAVEPOINT item");
        auto outcome = work();
        if (!request.atomic) {
            if (!outcome.ok())
                exec(m_db, "ROLLBACK TO item");
            exec(m_db, "RELEASE item");
        }
        failed = failed || !outcome.ok();
        return outcome;
    };
    // An atomic batch is not cut short by a failure: the remaining items still run, so each has a
    // result of its own. Saves come before deletions, so a cascade already sees the references
    // saved in the same request.
    for (const CloudRecord &record : request.recordsToSave) {
        results.saveResults.emplace_back(
            record.recordID(), item([&] { return saveOne(caller, record, request.savePolicy); }));
    }
    for (const CloudRecordID &id : request.recordIDsToDelete)
        results.deleteResults.emplace_back(id, item([&] { return deleteOne(caller, id); }));
    if (request.atomic) {
        if (failed)
            exec(m_db, "ROLLBACK TO batch");
        exec(m_db, "RELEASE batch");
    }
    // The writes of items that had succeeded are undone by now, so their results must not stand as
    // successes.
    if (request.atomic && failed)
        CloudModifyRules::markBatchFailed(results);

    return results;
}

CloudResult<CloudModifyResults> ContainerRecordStore::modify(
    const ContainerCaller &caller, CloudModifyRequest request)
{
    return runLongLived(caller, QString(), std::move(request));
}

// Carries out a modify and, with an operation ID, stores its results for a later
// longLivedResult(). `staged` holds a request whose files were taken in beforehand; without it
// they are taken in here. An empty ID, as modify() passes, stores nothing.
CloudResult<CloudModifyResults> ContainerRecordStore::runLongLived(const ContainerCaller &caller,
    const QString &operationID, CloudModifyRequest request, StagedAhead *staged)
{
    if (staged) {
        // Waits for the files taken in ahead (mostly in already); the request is theirs.
        staged->done.waitForFinished();
        // Moved only after the wait, because the task's items point into this request.
        request = std::move(staged->request);
    }
    if (caller.user.isEmpty())
        return error(CloudErrorCode::notAuthenticated, QStringLiteral("nobody is signed in"));
    if (auto checked = checkRequest(request); !checked)
        return checked.error();
    // Files are copied in, and their syncs started, before the transaction, so that other writers
    // do not wait for them; they are renamed into place, and the caller holds them, in the
    // transaction that writes the records, which commits only once every file and folder sync is
    // done (the syncs run on while the records are written). A writer that dies in between leaves
    // files nobody holds, which the sweep finds.
    ContainerAssetFiles::Syncs ownSyncs(&m_syncPool, kSyncsInFlight);
    ContainerAssetFiles::Syncs &syncs = staged ? *staged->syncs : ownSyncs;
    // Discards the staged files on any early return before they are placed. Once they have been
    // handed over to `taken`, the list is empty and the destructor has nothing to do.
    struct Unplaced {
        std::vector<ContainerAssetFiles::Staged> files;
        ~Unplaced() { ContainerAssetFiles::discard(files); }
    } unplaced;
    if (staged) {
        if (staged->failure)
            return *staged->failure;
        unplaced.files = std::exchange(staged->files, {});
    } else {
        auto assets = resolveAssets(caller.user, request, syncs);
        if (!assets)
            return assets.error();
        unplaced.files = std::move(assets).value();
    }
    Transaction transaction(m_db, true);
    if (!transaction.isOpen())
        return databaseError(m_db);
    // However this ends, the syncs are done before the write lock goes.
    const auto syncedBeforeUnlock = qScopeGuard([&syncs] { (void)syncs.wait(); });
    auto placed = m_assets.placeStartingSyncs(unplaced.files, syncs);
    // Emptied even when placing failed, so that the destructor of `unplaced` does not touch files
    // that placing has dealt with.
    const std::vector<ContainerAssetFiles::Staged> taken = std::exchange(unplaced.files, {});
    if (!placed)
        return placed.error();
    // These rows must be there before applyModify(), since adjustAssetRefs() accepts a new digest
    // only if the writer or the zone's owner holds it.
    for (const auto &item : taken) {
        if (!noteAssetOwner(caller.user, item.asset))
            return databaseError(m_db);
    }
    if (!operationID.isEmpty()) {
        // Checked under the write lock, so two calls with the same ID cannot both find it free.
        CloudStatement existing(m_statements, "SELECT 1 FROM operations WHERE owner = ?1 AND id = ?2");
        existing.bind(1, caller.user);
        existing.bind(2, operationID);
        if (existing.step())
            return error(CloudErrorCode::constraintViolation, QStringLiteral("the operation exists already"));
    }
    // Taken after the asset rows were written, so that files alone do not count as a change to
    // announce.
    const int64_t changesBefore = sqlite3_total_changes64(m_db);
    auto results = applyModify(caller, request);
    if (!results)
        return results;
    if (!operationID.isEmpty()) {
        QByteArray names;
        // Holds just two counts, not the records: 2 saves and 1 deletion give eight bytes,
        // 00000002 and 00000001 in hexadecimal. The row is part of the same transaction as the
        // records, so a stored result exists exactly when the writes it tells of do.
        QDataStream out(&names, QIODevice::WriteOnly);
        out << quint32(request.recordsToSave.size()) << quint32(request.recordIDsToDelete.size());
        CloudStatement store(m_statements,
            "INSERT INTO operations(id, owner, scope, state, request, result, created_ms)"
            " VALUES(?1, ?2, ?3, 2, ?4, ?5, ?6)");
        store.bind(1, operationID);
        store.bind(2, caller.user);
        store.bind(3, int64_t(caller.scope));
        store.bindBlob(4, names);
        store.bindBlob(5, CloudModifyResultsCodec::encode(results.value()));
        store.bind(6, nowMs());
        if (!store.run())
            return databaseError(m_db);
    }
    // Nothing the records name may be lost in a crash once they are committed. A failed sync
    // takes back the names placed here, which nobody else has seen under the write lock.
    if (auto synced = syncs.wait(); !synced) {
        ContainerAssetFiles::unplace(placed.value());
        return synced.error();
    }
    // Everything is written and synced at this point, but nothing is visible to other connections
    // yet.
    if (m_beforeCommit)
        m_beforeCommit();
    const bool changed = sqlite3_total_changes64(m_db) != changesBefore;
    if (!transaction.commit())
        return databaseError(m_db);
    if (changed && m_committed)
        m_committed();
    return results;
}

namespace {

// Gives 0 before the first compaction, so no token counts as too old then.
int64_t compactedThrough(sqlite3 *db)
{
    CloudStatement statement(db, "SELECT value FROM meta WHERE key = 'compactedThrough'");
    return statement.step() ? statement.int64(0) : 0;
}

} // namespace

CloudResult<int64_t> ContainerRecordStore::positionAfter(const std::optional<CloudChangeToken> &since)
{
    // No token means reading from the start: sequences begin at 1, so position 0 lies before all
    // of them.
    if (!since)
        return int64_t(0);
    const auto seq = sequenceOf(*since);
    if (!seq)
        return error(
            CloudErrorCode::invalidArguments, QStringLiteral("not a change token of this container"));
    // Below the compaction mark the rows it stood for are gone; past the newest change it never
    // stood for a place in this log (a container put back from an older copy, say), and reading
    // on from it would pass over every change until the log got that far. Either way the reader
    // starts again from the beginning.
    if (*seq < compactedThrough(m_db) || *seq > lastSequence())
        return error(CloudErrorCode::changeTokenExpired, QStringLiteral("the change token has expired"));
    return *seq;
}

// SQLite keeps the highest number ever given out in sqlite_sequence, and it stays when compact()
// empties the log. MAX(seq) over the rows would drop instead, and valid tokens would look as if
// they lay past the end.
int64_t ContainerRecordStore::lastSequence()
{
    CloudStatement statement(m_statements, "SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
    return statement.step() ? statement.int64(0) : 0;
}

// Returns one page of a zone's changes after the token, oldest first, with a token for the next
// page. A limit of 0 or less means 400.
CloudResult<CloudZoneChanges> ContainerRecordStore::fetchZoneChanges(const ContainerCaller &caller,
    const CloudZoneID &zoneID, const std::optional<CloudChangeToken> &since, int limit)
{
    // The records, the shares and the newest sequence are read from one snapshot. Otherwise a
    // write in between could be covered by the returned token without being in the page.
    Transaction snapshot(m_db, false);
    auto zone = resolveZone(caller, zoneID, true);
    if (!zone)
        return zone.error();
    if (ContainerShares::zoneAccess(m_db, zone->owner, zone->name, caller.user) == ZoneAccess::none)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("the zone is not shared with you"));
    const auto position = positionAfter(since);
    if (!position)
        return position.error();
    const int64_t after = position.value();
    if (limit <= 0)
        limit = 400;
    // A participant's page holds only the records the shares hold. The set they read changes
    // without the records changing: a record a share accepted after the token holds is news to
    // them from the acceptance on (its place in their feed is the later of its write and that),
    // and one they no longer read through any share while still reading the zone comes as a
    // deletion from where they lost it (to a reader who has records from before). Records that come in at one
    // acceptance share its place, so a page never ends among them (it runs past the limit instead), and the
    // next page, which starts after that place, misses none.
    const bool owner = zone->owner == caller.user;
    // The owner's query asks for one row more than the limit, which shows that more is coming. The
    // participant's query has no LIMIT, since its page may run past the limit. There a record
    // written at 40 in a share accepted at 70 has place 70, so a reader with token 50 gets it.
    CloudStatement rows(m_statements,
        owner
            ? "SELECT name, type, change_tag, fields, share_name, created_ms, modified_ms, deleted, seq FROM "
              "records WHERE zone = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3"
            : "SELECT name, type, change_tag, fields, share_name, created_ms, modified_ms, deleted, at FROM ("
              " SELECT r.name, r.type, r.change_tag, r.fields, r.share_name, r.created_ms, r.modified_ms,"
              " r.deleted, MAX(r.seq, h.value) AS at"
              " FROM json_each(?4) h JOIN records r ON r.zone = ?1 AND r.name = h.key"
              " WHERE r.seq > ?2 OR (h.value > ?2 AND r.deleted = 0)"
              " UNION ALL"
              " SELECT e.name, MAX(e.type), '', x'', NULL, 0, 0, 1, MAX(e.seq) FROM record_exits e"
              " WHERE ?5 AND e.user = ?3 AND e.zone = ?1 AND e.seq > ?2"
              " AND NOT EXISTS (SELECT 1 FROM json_each(?4) h WHERE h.key = e.name) GROUP BY e.name)"
              " ORDER BY at, name");
    rows.bind(1, zone->id);
    rows.bind(2, after);
    if (owner) {
        rows.bind(3, int64_t(limit) + 1);
    } else {
        rows.bind(3, caller.user);
        rows.bind(4, entriesJson(ContainerShares::sharedRecordEntries(m_db, zone->id, caller.user)));
        // A reading from the start has nothing to lose.
        rows.bind(5, int64_t(since.has_value()));
    }
    CloudZoneChanges changes;
    int64_t last = after;
    int count = 0;
    while (rows.step()) {
        const int64_t at = rows.int64(8);
        // An owner's rows each have a sequence of their own, so the page ends right at the limit.
        // For a participant with limit 2 and rows at 70, 70, 70 and 75, three are returned and the
        // next page starts after 70.
        if (count >= limit && (owner || at != last)) {
            changes.moreComing = true;
            break;
        }
        ++count;
        last = at;
        const CloudRecordID id { rows.text(0), zoneID };
        if (rows.int64(7) != 0) {
            changes.deletedRecords.emplace_back(id, rows.text(1));
            continue;
        }
        const Stored stored { rows.text(1), rows.text(2), rows.blob(3),
            rows.isNull(4) ? QString() : rows.text(4), rows.int64(5), rows.int64(6), false };
        // A record that cannot be read is logged by recordFrom() and left out, so that the rest of
        // the page still arrives.
        if (auto record = recordFrom(stored, id, {}))
            changes.changedRecords.push_back(std::move(record).value());
    }
    // An unfinished page continues after its last row. A finished one jumps to the newest sequence
    // of the whole log, so changes in other zones do not leave this token behind until compaction
    // expires it.
    changes.token.data = tokenFor(changes.moreComing ? last : std::max(last, lastSequence()));
    return changes;
}

CloudResult<CloudDatabaseChanges> ContainerRecordStore::fetchDatabaseChanges(
    const ContainerCaller &caller, const std::optional<CloudChangeToken> &since)
{
    if (caller.user.isEmpty())
        return error(CloudErrorCode::notAuthenticated, QStringLiteral("nobody is signed in"));
    Transaction snapshot(m_db, false);
    const auto position = positionAfter(since);
    if (!position)
        return position.error();
    const int64_t after = position.value();
    CloudDatabaseChanges changes;
    if (caller.scope == CloudDatabaseScope::privateScope) {
        // A zone has one row that carries its latest sequence, so many changes in it show up as a
        // single entry, either changed or deleted.
        CloudStatement zones(
            m_db, "SELECT name, deleted FROM zones WHERE owner = ?1 AND seq > ?2 ORDER BY seq");
        zones.bind(1, caller.user);
        zones.bind(2, after);
        while (zones.step()) {
            const CloudZoneID zone { zones.text(0) };
            (zones.int64(1) != 0 ? changes.deletedZones : changes.changedZones).push_back(zone);
        }
    } else {
        // Zones this user could read at the token and no longer can are deleted for them; one
        // left and shared again since is changed, so that it is fetched afresh.
        std::set<std::pair<QString, QString>> exited;
        {
            CloudStatement exits(
                m_db, "SELECT DISTINCT owner, zone FROM zone_exits WHERE user = ?1 AND seq > ?2");
            exits.bind(1, caller.user);
            exits.bind(2, after);
            while (exits.step())
                exited.emplace(exits.text(0), exits.text(1));
        }
        for (const CloudZoneID &zone : ContainerShares::sharedZones(m_db, caller.user)) {
            CloudStatement seq(m_statements, "SELECT seq FROM zones WHERE owner = ?1 AND name = ?2");
            seq.bind(1, zone.ownerName);
            seq.bind(2, zone.zoneName);
            // Erasing serves two ends: it tells whether the zone was left and regained, and it
            // leaves in `exited` just the zones no longer readable, which the loop below reports
            // as deleted.
            const bool returned = exited.erase({ zone.ownerName, zone.zoneName }) > 0;
            if ((seq.step() && seq.int64(0) > after) || returned
                || readsOtherwiseSince(caller.user, zone, after))
                changes.changedZones.push_back(zone);
        }
        for (const auto &[owner, name] : exited)
            changes.deletedZones.push_back(CloudZoneID { name, owner });
    }
    changes.token.data = tokenFor(std::max(after, lastSequence()));
    return changes;
}

// Tells whether the user's view of a shared zone changed although the zone's own sequence did not
// move past the token.
bool ContainerRecordStore::readsOtherwiseSince(const QString &user, const CloudZoneID &zone, int64_t after)
{
    // A share accepted in the zone, or a record lost from it, after the token: the zone's own
    // position stays where its last record write left it.
    CloudStatement news(m_statements,
        "SELECT 1 FROM zones z WHERE z.owner = ?1 AND z.name = ?2 AND z.deleted = 0 AND ("
        " EXISTS (SELECT 1 FROM participants p WHERE p.zone = z.id AND p.user = ?3 AND p.acceptance = ?4"
        " AND p.entered > ?5)"
        " OR EXISTS (SELECT 1 FROM record_exits e WHERE e.user = ?3 AND e.zone = z.id AND e.seq > ?5))");
    news.bind(1, zone.ownerName);
    news.bind(2, zone.zoneName);
    news.bind(3, user);
    news.bind(4, CloudShareRules::acceptanceAccepted);
    news.bind(5, after);
    return news.step();
}

CloudResult<std::vector<CloudRecord>> ContainerRecordStore::performQuery(
    const ContainerCaller &caller, const CloudQuery &query)
{
    // Checked first, so a query by an unknown type or key is refused without touching the
    // database.
    if (!ContainerRecordSchema::isSortable(query.recordType, query.sortKey))
        return error(CloudErrorCode::invalidArguments,
            QStringLiteral("%1 is not a sortable field of %2").arg(query.sortKey, query.recordType));
    Transaction snapshot(m_db, false);
    auto zone = resolveZone(caller, query.zoneID, true);
    if (!zone)
        return zone.error();
    if (ContainerShares::zoneAccess(m_db, zone->owner, zone->name, caller.user) == ZoneAccess::none)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("the zone is not shared with you"));
    CloudStatement rows(m_statements,
        "SELECT name, type, change_tag, fields, share_name, created_ms, modified_ms FROM records"
        " WHERE zone = ?1 AND type = ?2 AND deleted = 0");
    rows.bind(1, zone->id);
    rows.bind(2, query.recordType);
    // A participant's answer holds only the records the shares hold.
    std::optional<std::map<QString, ZoneAccess>> held;
    if (zone->owner != caller.user)
        held = ContainerShares::sharedRecords(m_db, zone->id, caller.user);
    // The sort field lies inside the encoded values, so SQL cannot order by it. All records of the
    // type are decoded and sorted here, and the limit applies afterwards.
    std::vector<std::pair<std::optional<int64_t>, CloudRecord>> found;
    while (rows.step()) {
        if (held && held->count(rows.text(0)) == 0)
            continue;
        const Stored stored { rows.text(1), rows.text(2), rows.blob(3),
            rows.isNull(4) ? QString() : rows.text(4), rows.int64(5), rows.int64(6), false };
        auto record = recordFrom(stored, CloudRecordID { rows.text(0), query.zoneID }, {});
        if (!record)
            continue;
        const auto date = record->valueAs<CloudDate>(query.sortKey);
        found.emplace_back(
            date ? std::optional<int64_t>(date->msSinceEpoch) : std::nullopt, std::move(record).value());
    }
    // Records without the sort field come last either way.
    std::stable_sort(found.begin(), found.end(), [&](const auto &a, const auto &b) {
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        // Descending order swaps the operands instead of negating the result, so equal dates
        // compare false both ways, as the sort requires. Dates 5, none, 3 come out as 3, 5, none
        // ascending and 5, 3, none descending.
        return query.ascending ? a.first < b.first : b.first < a.first;
    });
    // A limit of 0 or less means 100.
    const size_t limit = query.limit > 0 ? size_t(query.limit) : 100;
    std::vector<CloudRecord> records;
    for (size_t i = 0; i < found.size() && i < limit; ++i) {
        CloudRecord &record = found[i].second;
        if (query.desiredKeys.isEmpty()) {
            records.push_back(std::move(record));
            continue;
        }
        // Trimmed only now, because the records were read with all their keys: the sort key may
        // not be among the desired ones. A desired key the record lacks is left out.
        CloudRecord trimmed(record.recordType(), record.recordID());
        for (const QString &key : query.desiredKeys) {
            if (const auto value = record.value(key))
                trimmed.setValue(key, *value);
        }
        trimmed.clearChangedKeys();
        trimmed.setRecordChangeTag(record.recordChangeTag());
        trimmed.setServerTimes(record.creationDate(), record.modificationDate());
        trimmed.setShareReference(record.shareReference());
        records.push_back(std::move(trimmed));
    }
    return records;
}

CloudResult<QStringList> ContainerRecordStore::longLivedOperationIDs(const ContainerCaller &caller)
{
    if (caller.user.isEmpty())
        return error(CloudErrorCode::notAuthenticated, QStringLiteral("nobody is signed in"));
    CloudStatement rows(
        m_db, "SELECT id FROM operations WHERE owner = ?1 AND scope = ?2 ORDER BY created_ms, id");
    rows.bind(1, caller.user);
    rows.bind(2, int64_t(caller.scope));
    QStringList ids;
    while (rows.step())
        ids.append(rows.text(0));
    return ids;
}

CloudResult<CloudModifyResults> ContainerRecordStore::longLivedResult(
    const ContainerCaller &caller, const QString &operationID)
{
    CloudStatement row(
        m_db, "SELECT result FROM operations WHERE owner = ?1 AND scope = ?2 AND id = ?3 AND state = 2");
    row.bind(1, caller.user);
    row.bind(2, int64_t(caller.scope));
    row.bind(3, operationID);
    if (!row.step())
        return error(CloudErrorCode::unknownItem, QStringLiteral("no such operation"));
    // Asset paths are worked out from their digests while decoding, as recordFrom() does for
    // stored records.
    auto results = CloudModifyResultsCodec::decode(
        row.blob(0), [this](const QByteArray &sha) { return m_assets.pathFor(sha); });
    if (!results)
        return error(
            CloudErrorCode::internalError, QStringLiteral("the operation's stored result is damaged"));
    return std::move(*results);
}

CloudResult<void> ContainerRecordStore::forgetLongLived(
    const ContainerCaller &caller, const QString &operationID)
{
    CloudStatement drop(m_statements, "DELETE FROM operations WHERE owner = ?1 AND scope = ?2 AND id = ?3");
    drop.bind(1, caller.user);
    drop.bind(2, int64_t(caller.scope));
    drop.bind(3, operationID);
    if (!drop.run())
        return databaseError(m_db);
    // Counts the rows of the DELETE just run, so it has to be read before another write on this
    // connection. Zero means that this user has no such operation in this scope.
    if (sqlite3_changes(m_db) == 0)
        return error(CloudErrorCode::unknownItem, QStringLiteral("no such operation"));
    return {};
}

// Stores a file before any record names it. The copy and the wait for the disk come before the
// write lock; under it there is only the placing and the owner's row.
CloudResult<CloudAsset> ContainerRecordStore::putAsset(const QString &user, const QString &filePath)
{
    if (user.isEmpty())
        return error(CloudErrorCode::notAuthenticated, QStringLiteral("nobody is signed in"));
    auto staged = m_assets.stage(filePath);
    if (!staged)
        return staged.error();
    const std::vector<ContainerAssetFiles::Staged> files { staged.value() };
    if (auto durable = m_assets.makeDurable(files); !durable) {
        ContainerAssetFiles::discard(files);
        return durable.error();
    }
    Transaction transaction(m_db, true);
    if (!transaction.isOpen()) {
        ContainerAssetFiles::discard(files);
        return databaseError(m_db);
    }
    if (auto placed = m_assets.place(files); !placed)
        return placed.error();
    // The row starts without references, so the grace period runs from here until a record names
    // the asset.
    if (!noteAssetOwner(user, staged->asset) || !transaction.commit())
        return databaseError(m_db);
    return staged->asset;
}

CloudResult<CloudAsset> ContainerRecordStore::openAsset(const QString &user, const QByteArray &sha256)
{
    CloudStatement row(m_statements, "SELECT size FROM assets WHERE owner = ?1 AND sha256 = ?2");
    row.bind(1, user);
    row.bindBlob(2, sha256);
    // An empty user must not get through: sweepAssets() files orphans under the owner '', and they
    // would match it.
    if (user.isEmpty() || sha256.size() != 32 || !row.step())
        return error(CloudErrorCode::assetNotAvailable, QStringLiteral("no such asset"));
    // A row alone is not enough, as the file may be missing or damaged. resolveAssets() relies on
    // this to take the bytes in again when the caller still has a path.
    if (!m_assets.matches(sha256))
        return error(
            CloudErrorCode::assetNotAvailable, QStringLiteral("the stored asset does not match its digest"));
    return CloudAsset { m_assets.pathFor(sha256), sha256, row.int64(0) };
}

int ContainerRecordStore::sweepAssets()
{
    Transaction transaction(m_db, true);
    if (!transaction.isOpen())
        return 0;
    // A file in place that no owner holds was left by a writer that died between its rename and
    // its commit (renames happen under this same lock, so no commit is in flight now). It is
    // held by nobody from now on and goes when the grace period has passed.
    std::set<QByteArray> heldDigests;
    {
        CloudStatement held(m_statements, "SELECT DISTINCT sha256 FROM assets");
        while (held.step())
            heldDigests.insert(held.blob(0));
    }
    for (const QByteArray &sha : m_assets.storedDigests()) {
        if (heldDigests.count(sha) != 0)
            continue;
        // The time is now, not the file's age, so an orphan outlives this sweep whenever the grace
        // period is longer than zero.
        CloudStatement orphan(
            m_db, "INSERT INTO assets(owner, sha256, size, refs, unreferenced_ms) VALUES('', ?1, 0, 0, ?2)");
        orphan.bindBlob(1, sha);
        orphan.bind(2, nowMs());
        if (!orphan.run())
            return 0;
    }
    // The comparison below includes the bound: an asset unreferenced for exactly the grace period
    // is dropped.
    const int64_t before = nowMs() - int64_t(m_limits.assetGracePeriod.count());
    std::set<QByteArray> dropped;
    {
        CloudStatement expired(m_statements,
            "SELECT sha256 FROM assets WHERE refs = 0 AND unreferenced_ms IS NOT NULL AND unreferenced_ms <= "
            "?1");
        expired.bind(1, before);
        while (expired.step())
            dropped.insert(expired.blob(0));
    }
    // Uses the condition of the SELECT above under the same lock, so it deletes just the rows
    // whose digests were collected.
    CloudStatement drop(
        m_db, "DELETE FROM assets WHERE refs = 0 AND unreferenced_ms IS NOT NULL AND unreferenced_ms <= ?1");
    drop.bind(1, before);
    if (!drop.run())
        return 0;
    std::vector<QByteArray> unused;
    for (const QByteArray &sha : dropped) {
        // Several owners may hold the same bytes in one file. It goes only when no row of any
        // owner is left, with or without references.
        CloudStatement held(m_statements, "SELECT 1 FROM assets WHERE sha256 = ?1");
        held.bindBlob(1, sha);
        if (!held.step())
            unused.push_back(sha);
    }
    if (!transaction.commit())
        return 0;
    // Files go after the commit. If the process dies in between, they are left without a row and
    // the next sweep finds them as orphans; the other order could leave rows whose files are gone.
    for (const QByteArray &sha : unused)
        m_assets.remove(sha);
    // Files staged ahead for a modify still waiting for its turn are nobody's yet either.
    if (!m_stagedAhead || m_stagedAhead->load() == 0)
        m_assets.removeAbandonedIncoming(m_clock.now().addMSecs(-int64_t(m_limits.assetGracePeriod.count())));
    // Counts removed assets only, not abandoned incoming files.
    return int(unused.size());
}

// Forgets deletions and log entries up to a sequence. Live records stay whatever their sequence,
// so a reader starting from the beginning still gets them.
CloudResult<void> ContainerRecordStore::compact(int64_t throughSeq)
{
    Transaction transaction(m_db, true);
    // The references a tombstone kept go with it.
    CloudStatement references(m_statements,
        "DELETE FROM cascades WHERE EXISTS (SELECT 1 FROM records r WHERE r.zone = cascades.zone"
        " AND r.name = cascades.name AND r.deleted = 1 AND r.seq <= ?1)");
    references.bind(1, throughSeq);
    CloudStatement records(m_statements, "DELETE FROM records WHERE deleted = 1 AND seq <= ?1");
    records.bind(1, throughSeq);
    CloudStatement log(m_statements, "DELETE FROM changes WHERE seq <= ?1");
    log.bind(1, throughSeq);
    CloudStatement exits(m_statements, "DELETE FROM zone_exits WHERE seq <= ?1");
    exits.bind(1, throughSeq);
    CloudStatement recordExits(m_statements, "DELETE FROM record_exits WHERE seq <= ?1");
    recordExits.bind(1, throughSeq);
    // The mark never goes back: compacting through 50 after 80 leaves it at 80. It is committed
    // with the deletions, so a token that would need the removed rows is refused as soon as they
    // are gone.
    CloudStatement mark(m_statements,
        "INSERT INTO meta(key, value) VALUES('compactedThrough', ?1)"
        " ON CONFLICT(key) DO UPDATE SET value = MAX(value, excluded.value)");
    mark.bind(1, throughSeq);
    // The statements above were only prepared and bound; the work begins here and stops at the
    // first failure.
    if (!transaction.isOpen() || !references.run() || !records.run() || !log.run() || !exits.run()
        || !recordExits.run() || !mark.run() || !transaction.commit())
        return databaseError(m_db);
    return {};
}

// Tells which of the user's databases other writers have changed since afterSeq, and moves
// afterSeq on to the last log row read, so the next call continues from there.
ContainerRemoteChanges ContainerRecordStore::remoteChangesSince(const QString &user, int64_t &afterSeq)
{
    ContainerRemoteChanges changes;
    if (const int64_t newest = lastSequence(); afterSeq > newest) {
        // The log is behind what was read of it (a container put back from an older copy): what
        // changed since is not known, so both databases are looked at again.
        afterSeq = newest;
        if (!user.isEmpty())
            changes.scopes = { CloudDatabaseScope::privateScope, CloudDatabaseScope::sharedScope };
        return changes;
    }
    {
        // A zone this user lost is no longer theirs to read; the loss itself is their news.
        CloudStatement exits(m_statements,
            "SELECT 1 FROM zone_exits e JOIN changes c ON c.seq = e.seq"
            " WHERE e.user = ?1 AND e.seq > ?2 AND c.writer <> ?3 LIMIT 1");
        exits.bind(1, user);
        exits.bind(2, afterSeq);
        exits.bind(3, m_writer);
        if (!user.isEmpty() && exits.step())
            changes.scopes.insert(CloudDatabaseScope::sharedScope);
    }
    CloudStatement rows(m_statements,
        "SELECT c.seq, c.owner, z.name, c.writer FROM changes c JOIN zones z ON z.id = c.zone"
        " WHERE c.seq > ?1 ORDER BY c.seq");
    rows.bind(1, afterSeq);
    // Access is asked once per zone and call, however many changes the zone has in the log.
    std::map<std::pair<QString, QString>, ZoneAccess> access;
    while (rows.step()) {
        // Moves on for this store's own changes and without a user too, so that skipped rows are
        // not read again.
        afterSeq = rows.int64(0);
        if (user.isEmpty() || rows.text(3) == m_writer)
            continue;
        const QString owner = rows.text(1);
        if (owner == user) {
            changes.scopes.insert(CloudDatabaseScope::privateScope);
            continue;
        }
        const auto key = std::make_pair(owner, rows.text(2));
        auto known = access.find(key);
        if (known == access.end())
            known = access.emplace(key, ContainerShares::zoneAccess(m_db, owner, key.second, user)).first;
        if (known->second != ZoneAccess::none)
            changes.scopes.insert(CloudDatabaseScope::sharedScope);
    }
    return changes;
}

} // namespace tessaly
