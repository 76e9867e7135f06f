#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudShare.h"
#include "Platform/Cloud/ContainerShares.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tessaly {

class PostgresConnection;
class PostgresTransaction;

// Shares, participants, share URLs and acceptance on the server, and the rule of who may do
// what in a zone: the same rules as the embedded container's (ContainerShares), on one
// connection of the back-end's thread. `user` is the role the connection logged in as; an owner
// name of cloudCurrentUserOwnerName() stands for it. The share calls run in a transaction of
// their own; the others join the caller's.
class PostgresShares {
public:
    PostgresShares(PostgresConnection &connection, QString user, QString writer);

    // Has the server write the change log's row of a write of `record` (none: the zone itself)
    // in the zone: it draws the number under the log's advisory lock (held until the transaction
    // ends, so numbers follow commit order), names the zone's owner and this user and instance
    // as the writer, and refuses anyone but the owner and, for a record a share lets them
    // change, its participant. bumpZone moves the zone's own position too, at the commit (a
    // record or zone write). -1 on failure.
    int64_t appendChange(int64_t zone, const QString &record, bool bumpZone);
    // The same for a batch of record writes in one statement: a number for each (zone, record),
    // in the order given, each zone's position moved; empty on failure.
    struct Change {
        int64_t zone = 0;
        QString record;
    };
    std::vector<int64_t> appendChanges(const std::vector<Change> &changes);

    // Commits a write: first has the server tell each recipient, on their own channel, that the
    // zones it touched changed (the owner their private database, the participants their shared
    // one, those who lost a zone their shared one). The server delivers them at commit, and not
    // at all when the commit fails.
    CloudResult<void> commit(PostgresTransaction &transaction);

    ZoneAccess zoneAccess(const QString &zoneOwner, const QString &zoneName);
    // What this user may do to one record of the zone (its row id): owner in their own zones;
    // elsewhere what the shares they accepted that hold the record grant (none when none does).
    ZoneAccess recordAccess(int64_t zone, const QString &zoneOwner, const QString &record);
    std::vector<CloudZoneID> sharedZones();
    QSet<QString> readersOf(int64_t zone);
    bool noteZoneExits(int64_t zone, const QSet<QString> &before);
    // Each reader of the zone (its row id) with the records they read through its shares.
    using ReadRecords = std::map<QString, QSet<QString>>;
    ReadRecords readRecordsOf(int64_t zone);
    // Writes down, at a new number of the log, every record of `before` that a reader who still
    // reads the zone no longer reads through any share, so that their change fetch reports it
    // deleted. Inside the write that took the access away, with readRecordsOf() from before it.
    bool noteRecordExits(int64_t zone, const ReadRecords &before);
    bool dropShareOfRoot(int64_t zone, const QString &root);
    bool dropSharesOfZone(int64_t zone);

    CloudResult<CloudShare> createShare(
        const CloudRecordID &root, const QString &title, CloudSharePermission publicPermission);
    CloudResult<CloudShare> saveShare(const CloudShare &share);
    CloudResult<void> deleteShare(const CloudRecordID &shareID);
    CloudResult<CloudShare> fetchShare(const CloudRecordID &shareID);
    CloudResult<CloudShareMetadata> fetchShareMetadata(const QUrl &url);
    CloudResult<CloudShare> acceptShare(const CloudShareMetadata &metadata);

private:
    struct StoredShare {
        int64_t zone = 0;
        QString owner;
        QString zoneName;
        QString name;
        QString root;
        QString title;
        int64_t publicPermission = 1;
        QString token;
        QString tag;
    };
    struct StoredParticipant {
        QString user;
        int64_t role = 0;
        int64_t permission = 0;
        int64_t acceptance = 0;
    };

    QString resolvedOwner(const QString &owner) const;
    std::optional<int64_t> liveZone(const QString &owner, const QString &zoneName);
    bool isLiveRecord(int64_t zone, const QString &name);
    std::optional<StoredShare> shareByID(const QString &owner, const CloudRecordID &shareID);
    std::optional<StoredShare> shareOfRoot(int64_t zone, const QString &root);
    std::optional<StoredShare> shareByToken(const QString &token);
    std::vector<StoredParticipant> participantsOf(const StoredShare &share);
    std::optional<StoredParticipant> participantOf(const StoredShare &share, const QString &user);
    CloudShare toCloudShare(const StoredShare &stored);
    bool setRootShare(const StoredShare &share, bool shared);
    bool removeShare(const StoredShare &share);
    bool insertShare(const StoredShare &share);
    // Records a write of the share: the owner's title and public permission, a new change tag
    // and its change-log row (the server's), for the owner and for a participant accepting.
    bool touchShare(StoredShare &share);
    bool setParticipant(const StoredShare &share, const QString &user, int64_t role, int64_t permission,
        std::optional<int64_t> acceptance);
    bool removeParticipant(const StoredShare &share, const QString &user);
    bool applyParticipants(const StoredShare &share, const std::vector<CloudShareParticipant> &wanted);
    std::optional<CloudShareParticipant> placeOn(const StoredShare &share);
    std::vector<std::pair<CloudZoneID, ZoneAccess>> grantedZones(
        const QString &user, const std::optional<CloudZoneID> &only = std::nullopt);

    PostgresConnection &m_connection;
    QString m_user;
    QString m_writer;
    // What the running write touched, for its pushes.
    std::set<int64_t> m_touchedZones;
    QSet<QString> m_lostReaders;
    // The last change number the running write drew per zone, written to the zone's row once at
    // the commit; of the transaction numbered m_zoneSeqsTransaction (the connection's count).
    std::map<int64_t, int64_t> m_zoneSeqs;
    uint64_t m_zoneSeqsTransaction = 0;
};

} // namespace tessaly
