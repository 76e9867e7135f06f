#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudShare.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

struct sqlite3;

namespace tessaly {

enum class ZoneAccess { none, readOnly, readWrite, owner };

// Shares, participants, share URLs and acceptance of the embedded cloud container, and the rule
// of who may do what in a zone. Synchronous functions on a given connection of the container's
// database (the record store calls them on its own thread); each write runs in its own
// transaction (a savepoint when the caller is inside one) and is all or nothing.
//
// `user` is the signed-in account (empty: nobody, notAuthenticated); an owner name of
// cloudCurrentUserOwnerName() in an identifier stands for `user`. `writer` is the writing
// instance's id, written into the change log so that it can tell its own changes apart.
namespace ContainerShares {

// The identifier of the embedded container, the host part of its share URLs
// ("tessaly-cloud://<identifier>/share/<token>").
QString containerIdentifier();

// The random part of a share URL of this container: badContainer for a URL of another
// container, invalidArguments for anything that is not a share URL. operation names the caller
// in the message.
CloudResult<QString> shareToken(const QUrl &url, const char *operation);

// A new share's URL token (128 random bits: a public link needs nothing else, so it must not be
// guessable), a new change tag of a share, and the URL of a token.
QString newUrlToken();
QString newChangeTag();
QUrl shareUrl(const QString &token);
bool isValidPublicPermission(CloudSharePermission permission);
bool isParticipantPermission(CloudSharePermission permission);
// The owner as the first participant of every share.
CloudShareParticipant ownerParticipant(const QString &owner);
// Why the owner's change of a share is refused (invalidArguments), if it is.
std::optional<CloudError> invalidShareChange(const CloudShare &share, const QString &owner);
// The access a share's permission grants.
ZoneAccess accessOf(int64_t permission);

// What `user` may do in the zone (owner name, zone name): owner for the zone's owner,
// readWrite/readOnly for an accepted participant of a share in that zone (a public-link
// participant gets the share's public permission), else none.
ZoneAccess zoneAccess(sqlite3 *db, const QString &zoneOwner, const QString &zoneName, const QString &user);

// The records of the zone (its row id) that `user` reads through the shares of others they
// accepted: each share's root and every record that hangs from one it holds (refers to it with
// deleteSelf, and so goes when it goes), with what the shares let them do to it (the most where
// several hold it). A share's participant reads these and nothing else of the zone.
std::map<QString, ZoneAccess> sharedRecords(sqlite3 *db, int64_t zone, const QString &user);
// A record `user` reads through the shares: what they may do to it, and the change-log sequence
// from which it is news to them (the earliest acceptance of the shares that hold it; 0 when
// they read it from before the container kept that).
struct SharedRecord {
    ZoneAccess access = ZoneAccess::none;
    int64_t entered = 0;
};
// sharedRecords() with the sequence from which each record is news to the reader.
std::map<QString, SharedRecord> sharedRecordEntries(sqlite3 *db, int64_t zone, const QString &user);
// What `user` may do to one record of the zone: owner in their own zone, else what the shares
// that hold it grant (none when none does).
ZoneAccess recordAccess(
    sqlite3 *db, int64_t zone, const QString &zoneOwner, const QString &record, const QString &user);

// The share methods of CloudDatabase (private scope) and of CloudService. Only the zone's owner
// creates, changes or deletes a share (else permissionFailure); a root that has a share answers
// alreadyShared, a root that does not exist unknownItem. saveShare answers serverRecordChanged
// when the share carries a change tag that is no longer the stored one, so that a participant
// list read before someone accepted never drops them.
CloudResult<CloudShare> createShare(sqlite3 *db, const QString &writer, const QString &user,
    const CloudRecordID &root, const QString &title, CloudSharePermission publicPermission);
CloudResult<CloudShare> saveShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudShare &share);
CloudResult<void> deleteShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudRecordID &shareID);
// For the owner and the share's participants; others get permissionFailure.
CloudResult<CloudShare> fetchShare(sqlite3 *db, const QString &user, const CloudRecordID &shareID);
// A URL of another container answers badContainer, one that is not a share URL
// invalidArguments, an unknown share unknownItem; someone neither invited nor let in by a public
// link gets permissionFailure. Nothing of the share's records is read.
CloudResult<CloudShareMetadata> fetchShareMetadata(sqlite3 *db, const QString &user, const QUrl &url);
// Only an invited participant or, when the share has a public permission, anyone with its URL;
// accepting again changes nothing.
CloudResult<CloudShare> acceptShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudShareMetadata &metadata);
// The accounts that read the zone (its row id) through one of its shares now.
QSet<QString> readersOf(sqlite3 *db, int64_t zone);
// Writes down, at a new change-log position, every account of `before` that can no longer read
// the zone, so that its shared database reports the zone deleted. Call it inside the write that
// took the access away, with readersOf() from before that write.
bool noteZoneExits(sqlite3 *db, const QString &writer, int64_t zone, const QSet<QString> &before);
// Each reader of the zone (its row id) with the records they read through its shares.
using ReadRecords = std::map<QString, QSet<QString>>;
ReadRecords readRecordsOf(sqlite3 *db, int64_t zone);
// Writes down, at a new change-log position, every record of `before` that a reader who still
// reads the zone no longer reads through any share, so that their change fetch reports it
// deleted. Call it inside the write that took the access away, with readRecordsOf() from before
// that write.
bool noteRecordExits(sqlite3 *db, const QString &writer, int64_t zone, const ReadRecords &before);
// The root record `root` of the zone (its row id) is being deleted in the caller's transaction:
// its share goes with it, with its own change-log row, and whoever read the zone only through
// that share loses the zone as when the share is deleted. A record that roots no share changes
// nothing.
bool dropShareOfRoot(sqlite3 *db, const QString &writer, int64_t zone, const QString &root);
// Drops every share of the zone and its participants (the zone itself is being deleted).
bool dropSharesOfZone(sqlite3 *db, int64_t zone);

// Zones shared with `user` and accepted (the shared database's zones), by owner and name.
std::vector<CloudZoneID> sharedZones(sqlite3 *db, const QString &user);

} // namespace ContainerShares
} // namespace tessaly
