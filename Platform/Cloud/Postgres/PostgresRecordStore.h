#pragma once

#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/ContainerFieldsCodec.h"
#include "Platform/Cloud/ContainerRecordSchema.h"
#include "Platform/Cloud/ContainerRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresShares.h"

#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tessaly {

class Clock;
class PostgresConnection;
class PostgresConnectionPool;
class PostgresStatement;

// The records of the server back-end as synchronous calls on one connection (the back-end's
// thread owns it): zones, records, the change log, queries, long-lived operations and assets.
// The signed-in account is the server role the connection logged in as.
//
// Writes follow the server's own rules for losing nothing: a save with a change tag is one
// UPDATE ... WHERE change_tag = $n, so two writers of one record cannot both win; change numbers
// are drawn under the log's advisory lock held until commit, so they are handed out in commit
// order; a modify is one transaction, retried a few times on a serialization failure or
// deadlock before it answers zoneBusy.
class PostgresRecordStore {
public:
    PostgresRecordStore(PostgresConnection &connection, QString user, QString writerId, QString assetCache,
        Clock &clock, ContainerLimits limits);

    const QString &user() const { return m_user; }

    // The statement that reads the chunks of a group of assets ($1 the owner, $2 their digests,
    // each once), the digests in their order and each one's chunks in order. Public for the test
    // of its plan.
    static const char *chunksOfDigestsSql();

    CloudResult<void> saveZone(CloudDatabaseScope scope, const CloudZoneID &zone);
    CloudResult<void> deleteZone(CloudDatabaseScope scope, const CloudZoneID &zone);
    CloudResult<std::vector<CloudZoneID>> fetchAllZones(CloudDatabaseScope scope);
    CloudResult<CloudRecord> fetchRecord(
        CloudDatabaseScope scope, const CloudRecordID &id, const QStringList &desiredKeys);
    // uploaded: the request's assets went up already (uploadAssets(), on another store of this
    // user), and these are the digests of the local copies that call just made or checked.
    CloudResult<CloudModifyResults> modify(CloudDatabaseScope scope, CloudModifyRequest request,
        const QString &operationID = {}, const std::vector<QByteArray> *uploaded = nullptr);
    // What modify() does first: the request's assets go up (those the server holds already are
    // not sent again) and each record's asset then names its local copy. The digests of the
    // copies made or checked come back, for the store that writes the records to hand out
    // without hashing them again.
    CloudResult<std::vector<QByteArray>> uploadAssets(CloudModifyRequest &request);
    CloudResult<CloudZoneChanges> fetchZoneChanges(CloudDatabaseScope scope, const CloudZoneID &zone,
        const std::optional<CloudChangeToken> &since, int limit);
    CloudResult<CloudDatabaseChanges> fetchDatabaseChanges(
        CloudDatabaseScope scope, const std::optional<CloudChangeToken> &since);
    CloudResult<std::vector<CloudRecord>> performQuery(CloudDatabaseScope scope, const CloudQuery &query);

    CloudResult<QStringList> longLivedOperationIDs(CloudDatabaseScope scope);
    CloudResult<void> forgetLongLived(CloudDatabaseScope scope, const QString &operationID);
    // The stored result of a completed operation; unknownItem when there is none.
    CloudResult<CloudModifyResults> longLivedResult(CloudDatabaseScope scope, const QString &operationID);

    // Shares (the owner's side) and their acceptance.
    CloudResult<CloudShare> createShare(CloudDatabaseScope scope, const CloudRecordID &root,
        const QString &title, CloudSharePermission publicPermission);
    CloudResult<CloudShare> saveShare(CloudDatabaseScope scope, const CloudShare &share);
    CloudResult<void> deleteShare(CloudDatabaseScope scope, const CloudRecordID &shareID);
    CloudResult<CloudShare> fetchShare(CloudDatabaseScope scope, const CloudRecordID &shareID);
    CloudResult<CloudShareMetadata> fetchShareMetadata(const QUrl &url);
    CloudResult<CloudShare> acceptShare(const CloudShareMetadata &metadata);

    // A new asset that takes the owner past their quota (quotas.limit_bytes, set by the
    // administrator; none: no limit) answers quotaExceeded (25) and is not stored.
    CloudResult<CloudAsset> putAsset(const QString &filePath);
    CloudResult<CloudAsset> openAsset(const QByteArray &sha256);

    // Connections besides this store's own that a modify's new assets are put through side by
    // side, a transaction each, so that the server stores them on several of its processes at
    // once; none (the default): they go through the store's connection one group after another.
    void setPutConnections(PostgresConnectionPool *pool);

    // The newest change number this connection can see.
    int64_t lastSequence();
    // Whether another writer changed something of this user's after afterSeq; moves afterSeq.
    std::set<CloudDatabaseScope> remoteChangesSince(int64_t &afterSeq);

private:
    // Inside the transaction of storeAssets on that connection, after the assets' rows went in.
    CloudResult<void> checkQuota(PostgresConnection &connection);
    // The file an asset's bytes were read from, as it stood when they were read.
    struct SourceFile {
        QString path;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t modifiedNs = 0;
    };
    // An asset file's bytes and their digest, from one read; with the file when its local copy
    // may be another name of it (FileLink::isLinkable, as the library's files are).
    struct AssetBytes {
        QByteArray sha256;
        QByteArray bytes;
        std::optional<SourceFile> source;
    };
    CloudResult<AssetBytes> readAsset(const QString &filePath) const;
    // Stores the assets this owner does not hold yet, in one transaction on that connection,
    // checked against the quota under the owner's quota lock; quotaExceeded (and none of them
    // stored) when they take the owner past the quota. Safe on a thread of its own while the
    // store's thread waits: it touches nothing of the store's but its settings.
    CloudResult<void> storeAssets(
        PostgresConnection &connection, const std::vector<AssetBytes> &assets, int64_t nowMs);

    struct Zone {
        int64_t id = 0;
        QString owner;
        QString name;
    };
    struct Stored {
        QString type;
        QString changeTag;
        QByteArray fields;
        QString shareName;
        int64_t createdMs = 0;
        int64_t modifiedMs = 0;
        bool deleted = false;
    };

    CloudResult<Zone> resolveZone(CloudDatabaseScope scope, const CloudZoneID &zone, bool mustExist);
    // forWrite locks the row (a save or delete about to replace it) until the transaction ends.
    // The row of that name; none when there is none, or when the server refused the read, which
    // `failure` (when given) then holds.
    std::optional<Stored> storedRecord(int64_t zone, const QString &name, bool forWrite = false,
        std::optional<CloudError> *failure = nullptr);
    // serverRecordChanged over an existing record of that name, with it and the underlying
    // "already exists".
    CloudError alreadyExists(const Stored &stored, const Zone &zone, const CloudRecordID &id);
    // A record of the zone as stored; its assets' local copies are of the zone owner's assets
    // (those a share's participant reads are the ones the share's records name).
    CloudResult<CloudRecord> recordFrom(
        const Stored &stored, const Zone &zone, const CloudRecordID &id, const QStringList &desiredKeys);
    CloudRecord recordWith(const Stored &stored, const CloudFieldMap &fields, const Zone &zone,
        const CloudRecordID &id, const QStringList &desiredKeys);
    // A record read with its fields decoded, before its assets have local copies.
    struct Decoded {
        CloudRecordID id;
        Stored stored;
        CloudFieldMap fields;
    };
    // The row's record from columns 0 to 6 (name, type, change tag, fields, share, created,
    // modified); none for a damaged one, which is reported and left out.
    static std::optional<Decoded> decodedRow(const PostgresStatement &rows, const CloudZoneID &zone);
    // A row's stored columns (name first, then the columns `Stored` holds), not yet decoded.
    static Stored storedRow(const PostgresStatement &rows);
    // The record's fields decoded; nothing (and a warning) for a record that cannot be read.
    static std::optional<Decoded> decodedRecord(CloudRecordID id, Stored stored);
    // The records with the local copies of their assets (of the keys, or all), fetched together.
    std::vector<CloudRecord> recordsWith(
        const std::vector<Decoded> &decoded, const Zone &zone, const QStringList &desiredKeys);
    CloudResult<void> checkRequest(const CloudModifyRequest &request) const;
    CloudResult<void> storeIncomingAssets(CloudModifyRequest &request);
    // Which of these digests this owner's assets hold.
    CloudResult<QSet<QByteArray>> storedAmong(const std::vector<QByteArray> &digests);
    CloudResult<CloudModifyResults> applyModify(CloudDatabaseScope scope, const CloudModifyRequest &request);
    // The saves of a request in a few statements for the whole batch, instead of a handful per
    // record; nothing when the request needs the per-record path of applyModify: found before
    // anything is written, or (*spoiled) after, when the transaction must be rolled back first.
    CloudResult<std::optional<CloudModifyResults>> applySavesTogether(
        CloudDatabaseScope scope, const CloudModifyRequest &request, bool &spoiled);
    // Moves the counts of the owner's assets by the digests a write added and removed; false
    // when an added one is not there (or the server failed).
    bool moveAssetRefs(
        const QString &owner, const std::vector<QByteArray> &added, const std::vector<QByteArray> &removed);
    CloudResult<CloudRecord> saveOne(
        CloudDatabaseScope scope, const CloudRecord &record, CloudSavePolicy policy);
    CloudResult<void> deleteOne(CloudDatabaseScope scope, const CloudRecordID &id);
    CloudResult<bool> tombstone(const Zone &zone, const QString &name);
    bool writeCascades(int64_t zone, const QString &name, const std::set<QString> &targets);
    bool adjustAssetRefs(const QString &owner, const CloudFieldMap &before, const CloudFieldMap &after);
    // Draws the next change number under the log's lock and writes the log row; -1 on failure.
    int64_t appendChange(const Zone &zone, const QString &record);
    ZoneAccess accessTo(const Zone &zone) { return m_shares.zoneAccess(zone.owner, zone.name); }
    // Where a change token stands in the log, and the newest change of it this snapshot can see
    // (the most a token handed out now stands for): changeTokenExpired for a token below the
    // compaction mark, or beyond the newest change.
    struct LogPosition {
        int64_t after = 0;
        int64_t newest = 0;
    };
    CloudResult<LogPosition> positionAfter(const std::optional<CloudChangeToken> &since);
    // The local read-only copy of an asset of that owner's (this user's own, or one a share lets
    // them read), fetched when missing or changed (made from *known, the asset's bytes, when given).
    CloudResult<QString> localCopy(
        const QString &owner, const QByteArray &sha256, int64_t size, const QByteArray *known = nullptr);
    // The local copy of bytes just read from a file: the one there already (checked as
    // localCopy() checks it), else another name of that file while it still holds them (no bytes
    // written), else one written from the bytes. *made: whether there was none before.
    CloudResult<QString> copyOfRead(const AssetBytes &asset, bool *made = nullptr);
    bool linkCopy(const AssetBytes &asset);
    // The cache's folder, there and private to its owner; false when it cannot be made.
    bool makeCacheFolder() const;
    // Fetches the missing local copies of the records' assets (of the keys, or all; the owner's)
    // together.
    void fetchCopies(
        const std::vector<const CloudFieldMap *> &records, const QString &owner, const QStringList &keys);
    QString copyPath(const QByteArray &sha256) const;
    bool writeCopy(const QByteArray &sha256, const QByteArray &bytes);
    int64_t nowMs() const;
    template<class F>
    auto retried(F f) -> decltype(f());

    PostgresConnection &m_connection;
    QString m_user;
    QString m_writer;
    QString m_assetCache;
    Clock &m_clock;
    ContainerLimits m_limits;
    PostgresShares m_shares;
    // Copies fetchCopies() (or a modify's upload) just wrote and checked, handed out without
    // hashing them again; cleared when the call that made them ends.
    QSet<QByteArray> m_freshCopies;
    // While a modify's items run: the zones they named, by owner and name.
    std::optional<std::map<std::pair<QString, QString>, Zone>> m_batchZones;
    // A modify's asset files are read and hashed, and their local copies written, a few at a
    // time on these threads, while the bytes read before go up. The reads touch only the files;
    // the copies the cache's folder and m_freshCopies, which the calling thread writes only once
    // they are done. The calling thread waits for all of it before the upload ends.
    QThreadPool m_fileWork;
    // The puts of storeIncomingAssets, each on a connection of the pool, while the store's thread
    // reads the next group.
    PostgresConnectionPool *m_putConnections = nullptr;
    QThreadPool m_putWork;
};

} // namespace tessaly
