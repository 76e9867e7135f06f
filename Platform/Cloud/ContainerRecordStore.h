#pragma once

#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudStatement.h"
#include "Platform/Cloud/ContainerAssetFiles.h"
#include "Platform/Cloud/ContainerFieldsCodec.h"
#include "Platform/Cloud/ContainerRecordSchema.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

struct sqlite3;

namespace tessaly {

class Clock;

// What one container takes per call. Tests lower them to reach them cheaply.
struct ContainerLimits {
    int maxRecordsPerModify = 400;
    // The values of all records of one modify, as stored (asset files not counted).
    int64_t maxRequestBytes = 16 * 1024 * 1024;
    int64_t maxAssetBytes = 256 * 1024 * 1024;
    // How long an asset no record names any more stays readable.
    std::chrono::milliseconds assetGracePeriod = std::chrono::hours(24);
    // Record types accepted besides the program's own. The program declares none; the
    // conformance suite declares one with a reference, a kind none of the program's types holds.
    ContainerRecordSchema::Types extraRecordTypes;
};

// Who calls, and in which database.
struct ContainerCaller {
    QString user;
    CloudDatabaseScope scope = CloudDatabaseScope::privateScope;
};

// A remote change found in the change log: the scope it belongs to for this instance's user.
struct ContainerRemoteChanges {
    std::set<CloudDatabaseScope> scopes;
};

// The record store of a container, as synchronous calls on one SQLite connection: zones, records,
// the change log, queries, long-lived operations and the assets' reference counts. The record
// thread owns one of these; nothing here is thread-safe.
class ContainerRecordStore {
public:
    ContainerRecordStore(sqlite3 *db, QString writerId, const ContainerAssetFiles &assets, Clock &clock,
        ContainerLimits limits);

    sqlite3 *connection() const { return m_db; }
    const ContainerAssetFiles &assetFiles() const { return m_assets; }
    const ContainerLimits &limits() const { return m_limits; }
    QString writerId() const { return m_writer; }
    // Called after every commit that changed something, on the record thread.
    void setCommittedHandler(std::function<void()> handler) { m_committed = std::move(handler); }
    // For writes made on this connection outside the store (shares): tells the others.
    template<class T>
    T announced(T result)
    {
        if (result.ok() && m_committed)
            m_committed();
        return result;
    }
    // Runs inside the write transaction of every modify, just before it commits; lets a test stop
    // a writer at the one moment where a crash must lose everything.
    void setBeforeCommitHook(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

    CloudResult<void> saveZone(const ContainerCaller &caller, const CloudZoneID &zone);
    CloudResult<void> deleteZone(const ContainerCaller &caller, const CloudZoneID &zone);
    CloudResult<std::vector<CloudZoneID>> fetchAllZones(const ContainerCaller &caller);

    CloudResult<CloudRecord> fetchRecord(
        const ContainerCaller &caller, const CloudRecordID &id, const QStringList &desiredKeys);
    CloudResult<CloudModifyResults> modify(const ContainerCaller &caller, CloudModifyRequest request);
    CloudResult<CloudZoneChanges> fetchZoneChanges(const ContainerCaller &caller, const CloudZoneID &zone,
        const std::optional<CloudChangeToken> &since, int limit);
    CloudResult<CloudDatabaseChanges> fetchDatabaseChanges(
        const ContainerCaller &caller, const std::optional<CloudChangeToken> &since);
    CloudResult<std::vector<CloudRecord>> performQuery(
        const ContainerCaller &caller, const CloudQuery &query);

    // The files of a long-lived modify taken in (copied or linked, hashed, their syncs started)
    // on pools of their own while the calls before it still run on the record thread, so that
    // the thread finds them ready when its turn comes. Nothing names them until that turn: the
    // transaction places them and commits only once their syncs are done, as for files taken in
    // on the thread itself. Whoever drops one unplaced waits for its staging and removes its
    // files.
    struct StagedAhead {
        CloudModifyRequest request; // its assets point at where they will be placed
        std::optional<CloudError> failure;
        std::vector<ContainerAssetFiles::Staged> files;
        std::unique_ptr<ContainerAssetFiles::Syncs> syncs;
        QFuture<void> done;
        // How many are held, for the sweep, which leaves their temporary files alone meanwhile.
        std::shared_ptr<std::atomic<int>> held;
        ~StagedAhead();
    };
    // Whether the request's files can be taken in apart from the record thread: every new asset
    // names a file and no digest (a given digest is first looked up in the database).
    static bool canStageAhead(const CloudModifyRequest &request);
    // Takes the files of `staged.request` in; safe on any thread (it touches only the files).
    static void stageAhead(StagedAhead &staged, const ContainerAssetFiles &assets, QThreadPool &filePool);
    // The sweep leaves temporary files alone while `held` counts a staged-ahead modify.
    void setStagedAheadCount(std::shared_ptr<std::atomic<int>> held) { m_stagedAhead = std::move(held); }

    // Long-lived modify: applies the request and stores its result in one transaction under
    // (user, operationID), so that after a crash the operation is complete or was never applied.
    // With `staged`, its files were taken in ahead and `request` is not read.
    CloudResult<CloudModifyResults> runLongLived(const ContainerCaller &caller, const QString &operationID,
        CloudModifyRequest request, StagedAhead *staged = nullptr);
    CloudResult<QStringList> longLivedOperationIDs(const ContainerCaller &caller);
    // The stored result of a completed operation; unknownItem when there is none.
    CloudResult<CloudModifyResults> longLivedResult(
        const ContainerCaller &caller, const QString &operationID);
    // Forgets the operation (its result was delivered, or the caller cancelled it).
    CloudResult<void> forgetLongLived(const ContainerCaller &caller, const QString &operationID);

    // Puts a file into the caller's assets, and opens a digest the caller stored.
    CloudResult<CloudAsset> putAsset(const QString &user, const QString &filePath);
    CloudResult<CloudAsset> openAsset(const QString &user, const QByteArray &sha256);
    // Drops assets unreferenced for longer than the grace period, and their files once no owner
    // holds them. Returns how many files were removed.
    int sweepAssets();

    // Drops tombstones and change-log rows up to throughSeq; tokens below it answer
    // changeTokenExpired.
    CloudResult<void> compact(int64_t throughSeq);

    // The newest change-log sequence.
    int64_t lastSequence();
    // Scopes of `user` touched by other writers after `afterSeq`; moves afterSeq to the newest row read.
    ContainerRemoteChanges remoteChangesSince(const QString &user, int64_t &afterSeq);

private:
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

    CloudResult<Zone> resolveZone(const ContainerCaller &caller, const CloudZoneID &zone, bool mustExist);
    std::optional<Stored> storedRecord(int64_t zone, const QString &name);
    CloudResult<CloudRecord> recordFrom(
        const Stored &stored, const CloudRecordID &id, const QStringList &desiredKeys) const;
    CloudResult<void> checkRequest(const CloudModifyRequest &request) const;
    // Copies in the files of the request's new assets and starts their syncs, and points the
    // records at where they will be; placing them is the transaction's business.
    CloudResult<std::vector<ContainerAssetFiles::Staged>> resolveAssets(
        const QString &user, CloudModifyRequest &request, ContainerAssetFiles::Syncs &syncs);
    bool noteAssetOwner(const QString &user, const CloudAsset &asset);
    CloudResult<CloudModifyResults> applyModify(
        const ContainerCaller &caller, const CloudModifyRequest &request);
    CloudResult<CloudRecord> saveOne(
        const ContainerCaller &caller, const CloudRecord &record, CloudSavePolicy policy);
    CloudResult<void> deleteOne(const ContainerCaller &caller, const CloudRecordID &id);
    // Marks one record deleted (true), or finds it deleted already (false).
    CloudResult<bool> tombstone(const Zone &zone, const QString &name, const QString &user);
    // The records `name` refers to with deleteSelf become `targets`.
    bool writeCascades(int64_t zone, const QString &name, const std::set<QString> &targets);
    int64_t appendChange(const Zone &zone, const QString &record);
    bool adjustAssetRefs(
        const QString &owner, const CloudFieldMap &before, const CloudFieldMap &after, const QString &writer);
    int64_t nowMs() const;
    // The log position a token stands for: invalidArguments for a token not ours,
    // changeTokenExpired for one below the last compaction.
    CloudResult<int64_t> positionAfter(const std::optional<CloudChangeToken> &since);
    // Whether `user` came to read records of the zone, or stopped reading some, after `after`
    // while the records stayed as they were.
    bool readsOtherwiseSince(const QString &user, const CloudZoneID &zone, int64_t after);

    sqlite3 *m_db;
    CloudStatementCache m_statements { m_db };
    QString m_writer;
    const ContainerAssetFiles &m_assets;
    Clock &m_clock;
    ContainerLimits m_limits;
    std::function<void()> m_committed;
    std::function<void()> m_beforeCommit;
    // Copying and hashing (as many as there are cores), and the syncs, which wait for the disk
    // only and are best many at once.
    QThreadPool m_filePool;
    QThreadPool m_syncPool;
    std::shared_ptr<std::atomic<int>> m_stagedAhead;
};

} // namespace tessaly
