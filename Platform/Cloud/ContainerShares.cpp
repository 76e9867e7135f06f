/*
 * Creates, changes, accepts and removes shares of single records, and works out who may read or
 * write what in a zone. The calls that create, save, delete or accept a share open a transaction,
 * read the stored rows inside it, write, append to the change log and commit; a failure on the way
 * returns without committing. Access is not stored as such but computed from role, acceptance,
 * permission and what the public link grants now. A change that can take access away is therefore
 * framed by a snapshot of the readers before it and a comparison after it, which writes the exit
 * rows.
 */
#include "Platform/Cloud/ContainerShares.h"

#include "Platform/Cloud/CloudShareRules.h"
#include "Platform/Cloud/CloudStatement.h"
#include "Platform/Cloud/ContainerAccounts.h"
#include "Platform/Cloud/ContainerTransaction.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>

namespace tessaly::ContainerShares {

namespace {

// Random bytes as unpadded base64url.
QString randomText(int words)
{
    // The count is in 32-bit words: 4 give 16 bytes and 22 characters, 3 give 12 bytes and 16
    // characters.
    QByteArray raw(words * int(sizeof(quint32)), Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), words);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Counted in UTF-8 bytes, not in characters: 127 two-byte letters make 254 and pass, 128 make 256
// and are refused.
constexpr qsizetype kMaxRecordNameBytes = 255;

// A share as the shares table holds it, with its zone's owner and name.
struct StoredShare {
    int64_t zone = 0;
    QString owner;
    QString zoneName;
    QString name;
    QString root;
    QString title;
    int64_t publicPermission = CloudShareRules::noPublicAccess;
    // Set when the share is created; the update in touchShare leaves it alone, so the URL stays
    // the same across edits and acceptances.
    QString token;
    // Replaced by every touchShare. saveShare compares it with the caller's tag to notice a change
    // made since the caller read the share.
    QString tag;
};

// A row of the participants table. The owner has none: toCloudShare and placeOn make up the
// owner's entry with ownerParticipant.
struct StoredParticipant {
    QString user;
    int64_t role = CloudShareRules::rolePrivate;
    int64_t permission = int64_t(CloudSharePermission::readOnly);
    int64_t acceptance = CloudShareRules::acceptancePending;
};

CloudError failure(CloudErrorCode code, const QString &message)
{
    return CloudError::make(code, message);
}

CloudError notSignedIn(const char *operation)
{
    return failure(CloudErrorCode::notAuthenticated,
        QStringLiteral("%1: nobody is signed in").arg(QLatin1String(operation)));
}

// Turns the placeholder for the caller's own zones into the caller's name, so that both spellings
// find the same row. Other owners pass through unchanged.
QString resolvedOwner(const QString &owner, const QString &user)
{
    return owner == cloudCurrentUserOwnerName() ? user : owner;
}

bool isValidRecordName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QChar(0)) && name.toUtf8().size() <= kMaxRecordNameBytes;
}

// A zone marked deleted counts as absent, which createShare reports as zoneNotFound.
std::optional<int64_t> liveZone(sqlite3 *db, const QString &owner, const QString &zoneName)
{
    CloudStatement find(db, "SELECT id FROM zones WHERE owner = ?1 AND name = ?2 AND deleted = 0");
    find.bind(1, owner);
    find.bind(2, zoneName);
    if (find.step())
        return find.int64(0);
    return std::nullopt;
}

// The column order is the one readShare reads by position, so the two must change together. The
// text ends in a space because each user appends its own WHERE clause.
#define SHARE_COLUMNS                                                                                        \
    "SELECT s.zone, z.owner, z.name, s.name, s.root, s.title, s.public_permission, s.url_token, "            \
    "s.change_tag FROM shares s JOIN zones z ON z.id = s.zone "

std::optional<StoredShare> readShare(CloudStatement &statement)
{
    if (!statement.step())
        return std::nullopt;
    return StoredShare { statement.int64(0), statement.text(1), statement.text(2), statement.text(3),
        statement.text(4), statement.text(5), statement.int64(6), statement.text(7), statement.text(8) };
}

std::optional<StoredShare> shareByID(sqlite3 *db, const QString &owner, const CloudRecordID &shareID)
{
    CloudStatement find(
        db, SHARE_COLUMNS "WHERE z.owner = ?1 AND z.name = ?2 AND z.deleted = 0 AND s.name = ?3");
    find.bind(1, owner);
    find.bind(2, shareID.zoneID.zoneName);
    find.bind(3, shareID.recordName);
    return readShare(find);
}

// Takes a zone id the caller has resolved already, so unlike the two other lookups it does not ask
// whether the zone is live.
std::optional<StoredShare> shareOfRoot(sqlite3 *db, int64_t zone, const QString &root)
{
    CloudStatement find(db, SHARE_COLUMNS "WHERE s.zone = ?1 AND s.root = ?2");
    find.bind(1, zone);
    find.bind(2, root);
    return readShare(find);
}

// The token alone finds the share, whoever owns it. Whether the caller may have it is decided
// afterwards, by placeOn or acceptShare.
std::optional<StoredShare> shareByToken(sqlite3 *db, const QString &token)
{
    CloudStatement find(db, SHARE_COLUMNS "WHERE s.url_token = ?1 AND z.deleted = 0");
    find.bind(1, token);
    return readShare(find);
}

#undef SHARE_COLUMNS

std::vector<StoredParticipant> participantsOf(sqlite3 *db, const StoredShare &share)
{
    CloudStatement list(db,
        "SELECT user, role, permission, acceptance FROM participants WHERE zone = ?1 AND share = ?2 "
        "ORDER BY user");
    list.bind(1, share.zone);
    list.bind(2, share.name);
    std::vector<StoredParticipant> participants;
    while (list.step())
        participants.push_back({ list.text(0), list.int64(1), list.int64(2), list.int64(3) });
    return participants;
}

std::optional<StoredParticipant> participantOf(sqlite3 *db, const StoredShare &share, const QString &user)
{
    for (StoredParticipant &participant : participantsOf(db, share)) {
        if (participant.user == user)
            return std::move(participant);
    }
    return std::nullopt;
}

// If someone joined through a readWrite link that the owner later lowered to readOnly, the row
// still says readWrite, but the answer here is readOnly. Invited participants keep the permission
// of their own row.
CloudShareParticipant toParticipant(const StoredParticipant &stored, int64_t publicPermission)
{
    // A public-link participant holds whatever the link grants now, not what it granted then.
    const int64_t permission
        = stored.role == CloudShareRules::rolePublic ? publicPermission : stored.permission;
    return { stored.user, CloudParticipantRole(stored.role), CloudSharePermission(permission),
        CloudParticipantAcceptance(stored.acceptance) };
}

CloudShare toCloudShare(sqlite3 *db, const StoredShare &stored)
{
    // The ids carry the owner's name as stored, not the placeholder, so that a participant's copy
    // points at the owner's zone and not at one of their own.
    const CloudZoneID zone { stored.zoneName, stored.owner };
    CloudShare share;
    share.shareID = { stored.name, zone };
    share.rootRecordID = { stored.root, zone };
    share.title = stored.title;
    share.publicPermission = CloudSharePermission(stored.publicPermission);
    // The owner comes first, followed by the stored participants in order of user name.
    share.participants.push_back(ownerParticipant(stored.owner));
    for (const StoredParticipant &participant : participantsOf(db, stored))
        share.participants.push_back(toParticipant(participant, stored.publicPermission));
    share.url = shareUrl(stored.token);
    share.recordChangeTag = stored.tag;
    share.ownerName = stored.owner;
    return share;
}

// Appends the change-log row of a write of `record` in the zone; its sequence, or none.
std::optional<int64_t> appendChange(
    sqlite3 *db, const StoredShare &share, const QString &record, const QString &writer)
{
    CloudStatement append(db, "INSERT INTO changes(zone, owner, record, writer) VALUES(?1, ?2, ?3, ?4)");
    append.bind(1, share.zone);
    append.bind(2, share.owner);
    append.bind(3, record);
    append.bind(4, writer);
    if (!append.run())
        return std::nullopt;
    // The rowid just given out serves as the sequence. It must be read before anything else is
    // inserted on this connection.
    return int64_t(sqlite3_last_insert_rowid(db));
}

bool isLiveRecord(sqlite3 *db, int64_t zone, const QString &name)
{
    CloudStatement find(db, "SELECT 1 FROM records WHERE zone = ?1 AND name = ?2 AND deleted = 0");
    find.bind(1, zone);
    find.bind(2, name);
    return find.step();
}

// Points the share's root record at the share (or at none): a write of the root, with a new
// change tag and its own change-log row, so that readers of the zone see the new share reference.
// A root deleted meanwhile stays the tombstone it is.
bool setRootShare(sqlite3 *db, const StoredShare &share, const QString &writer, bool shared)
{
    if (!isLiveRecord(db, share.zone, share.root))
        return true;
    // The log row is written first because its sequence goes into the record's own row below.
    const auto seq = appendChange(db, share, share.root, writer);
    if (!seq)
        return false;
    CloudStatement update(db,
        "UPDATE records SET share_name = ?1, change_tag = ?2, seq = ?3 "
        "WHERE zone = ?4 AND name = ?5 AND deleted = 0");
    if (shared)
        update.bind(1, share.name);
    else
        update.bindNull(1);
    update.bind(2, newChangeTag());
    update.bind(3, *seq);
    update.bind(4, share.zone);
    update.bind(5, share.root);
    return update.run();
}

// Removes the share and its participants, marks its deletion in the change log, and writes down
// who could read the zone only through it. The root's reference is the caller's business.
bool removeShare(sqlite3 *db, const QString &writer, const StoredShare &share)
{
    // Both snapshots must come before the deletes: once the rows are gone, nobody can tell who was
    // reading through this share.
    const QSet<QString> readers = readersOf(db, share.zone);
    const ReadRecords read = readRecordsOf(db, share.zone);
    CloudStatement participants(db, "DELETE FROM participants WHERE zone = ?1 AND share = ?2");
    participants.bind(1, share.zone);
    participants.bind(2, share.name);
    CloudStatement remove(db, "DELETE FROM shares WHERE zone = ?1 AND name = ?2");
    remove.bind(1, share.zone);
    remove.bind(2, share.name);
    // The exits come last, since they compare the snapshots with the rows as they stand after the
    // deletes. A failure stops the chain and answers false, and the caller must then not commit.
    return participants.run() && remove.run() && appendChange(db, share, share.name, writer)
        && noteZoneExits(db, writer, share.zone, readers) && noteRecordExits(db, writer, share.zone, read);
}

// Runs an insert or update of the shares table whose parameters are its columns in order:
// zone, name, root, title, public_permission, url_token, change_tag.
bool writeShare(sqlite3 *db, const StoredShare &share, const char *sql)
{
    // All seven values are bound whatever the statement uses. touchShare's update skips ?3 and ?6,
    // which works because SQLite counts parameters up to the highest number, here ?7; a statement
    // with a lower highest number would refuse the later binds.
    CloudStatement write(db, sql);
    write.bind(1, share.zone);
    write.bind(2, share.name);
    write.bind(3, share.root);
    write.bind(4, share.title);
    write.bind(5, share.publicPermission);
    write.bind(6, share.token);
    write.bind(7, share.tag);
    return write.run();
}

// Records a write of the share itself: a new change tag and a change-log row, whose sequence
// comes back (none when the write failed).
std::optional<int64_t> touchShare(sqlite3 *db, StoredShare &share, const QString &writer)
{
    // The caller's copy gets the new tag too, so that the share built from it afterwards carries
    // the tag that is stored. Title and public permission are written from that copy as well,
    // which is how saveShare gets its changes into the table.
    share.tag = newChangeTag();
    if (!writeShare(db, share,
            "UPDATE shares SET title = ?4, public_permission = ?5, change_tag = ?7 "
            "WHERE zone = ?1 AND name = ?2"))
        return std::nullopt;
    return appendChange(db, share, share.name, writer);
}

// Runs a statement on one participant: ?1 to ?3 are zone, share and user in each of them, and the
// two optional numbers fill ?4 and ?5 where the statement has them.
bool execute(sqlite3 *db, const char *sql, const StoredShare &share, const QString &user,
    std::optional<int64_t> first = std::nullopt, std::optional<int64_t> second = std::nullopt)
{
    CloudStatement statement(db, sql);
    statement.bind(1, share.zone);
    statement.bind(2, share.name);
    statement.bind(3, user);
    if (first)
        statement.bind(4, *first);
    if (second)
        statement.bind(5, *second);
    return statement.run();
}

// Brings the stored participants to the owner's list: invites names that are new (pending until
// they accept), changes permissions, removes anyone the list dropped. Public-link participants
// stay while the list names them and the share still has a public permission.
bool applyParticipants(
    sqlite3 *db, const StoredShare &share, const std::vector<CloudShareParticipant> &wanted)
{
    // The names that survive: an existing participant not in this set at the end is deleted by the
    // last loop.
    QSet<QString> kept;
    const std::vector<StoredParticipant> existing = participantsOf(db, share);
    const auto stored = [&](const QString &user) {
        return std::find_if(existing.begin(), existing.end(), [&](const auto &p) { return p.user == user; });
    };
    for (const CloudShareParticipant &participant : wanted) {
        // The owner gets no row, whatever the list says about them.
        if (participant.role == CloudParticipantRole::owner || participant.userName == share.owner)
            continue;
        const auto found = stored(participant.userName);
        if (participant.role == CloudParticipantRole::publicUser) {
            // The owner's list can keep a public-link participant but not add one, since joining
            // by link is that person's own step in acceptShare. The share passed in already holds
            // the new public permission, so setting it to none leaves such participants out of the
            // set and the last loop deletes them.
            if (found != existing.end() && found->role == CloudShareRules::rolePublic
                && share.publicPermission != CloudShareRules::noPublicAccess)
                kept.insert(participant.userName);
            continue;
        }
        kept.insert(participant.userName);
        const int64_t permission = int64_t(participant.permission);
        bool ok = true;
        // A known participant is written only when role or permission differs. The update leaves
        // acceptance alone, so someone who joined through the link and is now invited by name does
        // not have to accept again.
        if (found == existing.end())
            ok = execute(db,
                "INSERT INTO participants(zone, share, user, role, permission, acceptance) "
                "VALUES(?1, ?2, ?3, ?4, ?5, 1)",
                share, participant.userName, CloudShareRules::rolePrivate, permission);
        else if (found->role != CloudShareRules::rolePrivate || found->permission != permission)
            ok = execute(db,
                "UPDATE participants SET role = ?4, permission = ?5 "
                "WHERE zone = ?1 AND share = ?2 AND user = ?3",
                share, participant.userName, CloudShareRules::rolePrivate, permission);
        if (!ok)
            return false;
    }
    for (const StoredParticipant &participant : existing) {
        if (!kept.contains(participant.user)
            && !execute(db, "DELETE FROM participants WHERE zone = ?1 AND share = ?2 AND user = ?3", share,
                participant.user))
            return false;
    }
    return true;
}

// The caller's place on a share: the owner, an invited or public-link participant, someone the
// public link would let in, or nobody (none).
std::optional<CloudShareParticipant> placeOn(sqlite3 *db, const StoredShare &share, const QString &user)
{
    // The order decides: a stored row comes before the link, so someone invited with readOnly
    // stays at readOnly even when the link grants readWrite.
    if (user == share.owner)
        return ownerParticipant(user);
    if (const auto participant = participantOf(db, share, user))
        return toParticipant(*participant, share.publicPermission);
    // Nothing is stored for this person. The pending entry only says that acceptShare would let
    // them in through the link.
    if (share.publicPermission != CloudShareRules::noPublicAccess)
        return CloudShareParticipant { user, CloudParticipantRole::publicUser,
            CloudSharePermission(share.publicPermission), CloudParticipantAcceptance::pending };
    return std::nullopt;
}

// The share a metadata names: by its URL when it has one (the URL is what was handed out),
// else by its identifier. throughLink tells which: only the URL itself lets someone in through
// a public link, since a share's identifier is no secret among its participants.
struct NamedShare {
    std::optional<StoredShare> share;
    bool throughLink = false;
};

CloudResult<NamedShare> shareOfMetadata(sqlite3 *db, const QString &user, const CloudShareMetadata &metadata)
{
    // An empty container identifier passes as not given; a given one must be ours, whatever its
    // case.
    if (!metadata.containerIdentifier.isEmpty()
        && metadata.containerIdentifier.compare(containerIdentifier(), Qt::CaseInsensitive) != 0)
        return failure(CloudErrorCode::badContainer,
            QStringLiteral("acceptShare: the share belongs to another container"));
    // Without a URL the placeholder owner means the caller's own zones, so a metadata for somebody
    // else's share must spell out that owner's name.
    if (metadata.share.url.isEmpty())
        return NamedShare { shareByID(db, resolvedOwner(metadata.share.shareID.zoneID.ownerName, user),
                                metadata.share.shareID),
            false };
    // Once there is a URL, the identifier in the metadata is not looked at, even if it names a
    // different share.
    const auto token = shareToken(metadata.share.url, "acceptShare");
    if (!token)
        return token.error();
    return NamedShare { shareByToken(db, token.value()), true };
}

// The zones of other owners that `user` accepted a share in, with the access the share grants
// (the best of several): all of them, or the one zone asked for.
std::vector<std::pair<CloudZoneID, ZoneAccess>> grantedZones(
    sqlite3 *db, const QString &user, const std::optional<CloudZoneID> &only = std::nullopt)
{
    // MAX relies on the permission numbers growing with the access they give. With readOnly
    // through one share and readWrite through another in the same zone, the zone comes out once,
    // as readWrite. The CASE replaces a public-link participant's own permission by what the link
    // grants now.
    CloudStatement list(db,
        "SELECT z.owner, z.name, MAX(CASE p.role WHEN ?3 THEN s.public_permission ELSE p.permission END) "
        "FROM participants p "
        "JOIN shares s ON s.zone = p.zone AND s.name = p.share "
        "JOIN zones z ON z.id = p.zone "
        "WHERE p.user = ?1 AND p.acceptance = ?2 AND z.deleted = 0 AND z.owner <> ?1 "
        "AND (?4 IS NULL OR (z.owner = ?4 AND z.name = ?5)) "
        "GROUP BY z.owner, z.name ORDER BY z.owner, z.name");
    list.bind(1, user);
    list.bind(2, CloudShareRules::acceptanceAccepted);
    list.bind(3, CloudShareRules::rolePublic);
    // Left unbound, ?4 is NULL and the filter lets every zone through. When it is given, the owner
    // must be the real name, since the placeholder matches no row.
    if (only) {
        list.bind(4, only->ownerName);
        list.bind(5, only->zoneName);
    }
    std::vector<std::pair<CloudZoneID, ZoneAccess>> zones;
    // The columns come owner first, while CloudZoneID takes the zone name first.
    while (list.step()) {
        // A public link whose permission was taken away grants nothing.
        if (const ZoneAccess access = accessOf(list.int64(2)); access != ZoneAccess::none)
            zones.emplace_back(CloudZoneID { list.text(1), list.text(0) }, access);
    }
    return zones;
}

} // namespace

// 128 bits: the URL is all a public link needs, so it must not be guessable.
QString newUrlToken()
{
    // These 22 characters are the length that the pattern in shareToken demands; changing one
    // without the other would make new URLs unreadable.
    return randomText(4);
}

QString newChangeTag()
{
    // Tags are compared for equality only; being random, they say nothing about which write came
    // later.
    return randomText(3);
}

// The counterpart of shareToken, which takes apart what is put together here: scheme, container as
// host, token at the end of the path. A change to one needs the same change in the other.
QUrl shareUrl(const QString &token)
{
    QUrl url;
    url.setScheme(QStringLiteral("tessaly-cloud"));
    url.setHost(containerIdentifier());
    url.setPath(QStringLiteral("/share/") + token);
    return url;
}

bool isValidPublicPermission(CloudSharePermission permission)
{
    // The values are listed one by one because an enum cast from a number can hold something that
    // is none of them.
    return permission == CloudSharePermission::none || permission == CloudSharePermission::readOnly
        || permission == CloudSharePermission::readWrite;
}

bool isParticipantPermission(CloudSharePermission permission)
{
    // None is not accepted here: an owner takes an invited person's access away by leaving the
    // name out of the list.
    return permission == CloudSharePermission::readOnly || permission == CloudSharePermission::readWrite;
}

CloudShareParticipant ownerParticipant(const QString &owner)
{
    return { owner, CloudParticipantRole::owner, CloudSharePermission::readWrite,
        CloudParticipantAcceptance::accepted };
}

std::optional<CloudError> invalidShareChange(const CloudShare &share, const QString &owner)
{
    if (!isValidPublicPermission(share.publicPermission))
        return failure(
            CloudErrorCode::invalidArguments, QStringLiteral("saveShare: no such public permission"));
    for (const CloudShareParticipant &participant : share.participants) {
        // applyParticipants skips the same entries, so what the list says about the owner is
        // neither checked nor stored.
        if (participant.role == CloudParticipantRole::owner || participant.userName == owner)
            continue;
        if (!ContainerAccounts::isValidUserName(participant.userName))
            return failure(
                CloudErrorCode::invalidArguments, QStringLiteral("saveShare: invalid participant name"));
        // Public-link entries need no permission of their own, since theirs comes from the share.
        if (participant.role == CloudParticipantRole::privateUser
            && !isParticipantPermission(participant.permission))
            return failure(CloudErrorCode::invalidArguments,
                QStringLiteral("saveShare: a participant needs a permission"));
    }
    return std::nullopt;
}

ZoneAccess accessOf(int64_t permission)
{
    switch (CloudSharePermission(permission)) {
    case CloudSharePermission::readWrite:
        return ZoneAccess::readWrite;
    case CloudSharePermission::readOnly:
        return ZoneAccess::readOnly;
    case CloudSharePermission::none:
        break;
    }
    // A number that is no known permission ends up here too and grants nothing.
    return ZoneAccess::none;
}

CloudResult<QString> shareToken(const QUrl &url, const char *operation)
{
    static const QRegularExpression path(QStringLiteral("^/share/([A-Za-z0-9_-]{22})$"));
    if (!url.isValid() || url.scheme().compare(QLatin1String("tessaly-cloud"), Qt::CaseInsensitive) != 0)
        return failure(CloudErrorCode::invalidArguments,
            QStringLiteral("%1: not a share URL").arg(QLatin1String(operation)));
    // QUrl keeps hosts in lower case while the identifier has a capital letter, so an exact
    // comparison would refuse the URLs made by shareUrl. The host is checked before the path, so a
    // share of another container is reported as such even if its path does not fit.
    if (url.host().compare(containerIdentifier(), Qt::CaseInsensitive) != 0)
        return failure(CloudErrorCode::badContainer,
            QStringLiteral("%1: the share belongs to another container").arg(QLatin1String(operation)));
    const QRegularExpressionMatch match = path.match(url.path());
    // A query, fragment, user name or port is something shareUrl does not produce, so a URL with
    // one of them is refused and not trimmed.
    if (!match.hasMatch() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()
        || url.port() != -1)
        return failure(CloudErrorCode::invalidArguments,
            QStringLiteral("%1: not a share URL").arg(QLatin1String(operation)));
    return match.captured(1);
}

QString containerIdentifier()
{
    return QStringLiteral("iCloud.halvrn7.tessaly");
}

ZoneAccess zoneAccess(sqlite3 *db, const QString &zoneOwner, const QString &zoneName, const QString &user)
{
    if (user.isEmpty())
        return ZoneAccess::none;
    // Answered from the names alone, without looking the zone up: the caller is owner even of a
    // zone that does not exist, and has to find the zone separately.
    if (resolvedOwner(zoneOwner, user) == user)
        return ZoneAccess::owner;
    // The query groups by owner and name, so asking for one zone gives one entry at most.
    const auto granted = grantedZones(db, user, CloudZoneID { zoneName, zoneOwner });
    return granted.empty() ? ZoneAccess::none : granted.front().second;
}

// Finds the records of the zone that the user holds through accepted shares. The query starts at
// the root of each such share and follows the cascades table from a target to the records that
// refer to it, so what hangs below a root is held with it: with A shared, B referring to A and C
// to B, all three come out with the permission of A. UNION, unlike UNION ALL, drops rows found
// before, which ends the walk when references form a circle.
std::map<QString, SharedRecord> sharedRecordEntries(sqlite3 *db, int64_t zone, const QString &user)
{
    // A public link whose permission was taken away grants nothing, and lets nothing in.
    CloudStatement held(db,
        "WITH RECURSIVE held(name, permission, entered) AS ("
        " SELECT s.root, CASE p.role WHEN ?3 THEN s.public_permission ELSE p.permission END,"
        " COALESCE(p.entered, 0)"
        " FROM participants p JOIN shares s ON s.zone = p.zone AND s.name = p.share"
        " JOIN zones z ON z.id = s.zone"
        " WHERE s.zone = ?1 AND p.user = ?2 AND p.acceptance = ?4 AND z.deleted = 0 AND z.owner <> ?2"
        " AND CASE p.role WHEN ?3 THEN s.public_permission ELSE p.permission END <> ?5"
        " UNION"
        " SELECT c.name, h.permission, h.entered FROM cascades c JOIN held h ON c.target = h.name"
        " WHERE c.zone = ?1)"
        " SELECT name, MAX(permission), MIN(entered) FROM held GROUP BY name");
    held.bind(1, zone);
    held.bind(2, user);
    held.bind(3, CloudShareRules::rolePublic);
    held.bind(4, CloudShareRules::acceptanceAccepted);
    held.bind(5, CloudShareRules::noPublicAccess);
    std::map<QString, SharedRecord> records;
    // A record reached through several shares has the highest permission and the earliest entry,
    // which may come from different shares: readOnly entered at 40 and readWrite entered at 90
    // make readWrite from 40. A participant row without an entry sequence counts as 0.
    while (held.step()) {
        if (const ZoneAccess access = accessOf(held.int64(1)); access != ZoneAccess::none)
            records.emplace(held.text(0), SharedRecord { access, held.int64(2) });
    }
    return records;
}

std::map<QString, ZoneAccess> sharedRecords(sqlite3 *db, int64_t zone, const QString &user)
{
    std::map<QString, ZoneAccess> records;
    for (const auto &[name, held] : sharedRecordEntries(db, zone, user))
        records.emplace(name, held.access);
    return records;
}

ZoneAccess recordAccess(
    sqlite3 *db, int64_t zone, const QString &zoneOwner, const QString &record, const QString &user)
{
    if (user.isEmpty())
        return ZoneAccess::none;
    if (resolvedOwner(zoneOwner, user) == user)
        return ZoneAccess::owner;
    // Access can come down a chain of references, so everything the user holds in the zone is
    // worked out to answer for one record. For many records, one call of sharedRecords does the
    // same work once.
    const std::map<QString, ZoneAccess> held = sharedRecords(db, zone, user);
    const auto found = held.find(record);
    return found == held.end() ? ZoneAccess::none : found->second;
}

CloudResult<CloudShare> createShare(sqlite3 *db, const QString &writer, const QString &user,
    const CloudRecordID &root, const QString &title, CloudSharePermission publicPermission)
{
    if (user.isEmpty())
        return notSignedIn("createShare");
    if (!isValidRecordName(root.recordName) || !isValidPublicPermission(publicPermission))
        return failure(
            CloudErrorCode::invalidArguments, QStringLiteral("createShare: invalid root or permission"));
    const QString owner = resolvedOwner(root.zoneID.ownerName, user);
    if (owner != user)
        return CloudShareRules::notOwner("createShare");
    // The zone, the root and an earlier share are looked up inside the transaction, so that the
    // insert rests on the state it is written into.
    ContainerTransaction transaction(db);
    if (!transaction.isOpen())
        return containerStorageError(db, "createShare");
    const auto zone = liveZone(db, owner, root.zoneID.zoneName);
    if (!zone)
        return failure(CloudErrorCode::zoneNotFound, QStringLiteral("createShare: no such zone"));
    if (!isLiveRecord(db, *zone, root.recordName))
        return failure(CloudErrorCode::unknownItem, QStringLiteral("createShare: no such root record"));
    // A record is the root of one share at most, which is why shareOfRoot can answer with a single
    // row.
    CloudStatement shared(db, "SELECT 1 FROM shares WHERE zone = ?1 AND root = ?2");
    shared.bind(1, *zone);
    shared.bind(2, root.recordName);
    if (shared.step())
        return failure(
            CloudErrorCode::alreadyShared, QStringLiteral("createShare: the record is already shared"));

    const StoredShare share { *zone, owner, root.zoneID.zoneName,
        QStringLiteral("share-") + QUuid::createUuid().toString(QUuid::WithoutBraces), root.recordName, title,
        int64_t(publicPermission), newUrlToken(), newChangeTag() };
    // Creating a share adds two rows to the change log, one under the share's name and one for the
    // root, whose reference to the share is new.
    if (!writeShare(db, share,
            "INSERT INTO shares(zone, name, root, title, public_permission, url_token, change_tag) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        || !appendChange(db, share, share.name, writer) || !setRootShare(db, share, writer, true)
        || !transaction.commit())
        return containerStorageError(db, "createShare");
    return toCloudShare(db, share);
}

CloudResult<CloudShare> saveShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudShare &share)
{
    if (user.isEmpty())
        return notSignedIn("saveShare");
    const QString owner = resolvedOwner(share.shareID.zoneID.ownerName, user);
    if (owner != user)
        return CloudShareRules::notOwner("saveShare");
    if (const auto invalid = invalidShareChange(share, owner))
        return *invalid;
    ContainerTransaction transaction(db);
    if (!transaction.isOpen())
        return containerStorageError(db, "saveShare");
    auto stored = shareByID(db, owner, share.shareID);
    if (!stored)
        return CloudShareRules::unknownShare("saveShare");
    // An empty tag skips this check, and the save then overwrites whatever is stored.
    if (!share.recordChangeTag.isEmpty() && share.recordChangeTag != stored->tag)
        return failure(CloudErrorCode::serverRecordChanged,
            QStringLiteral("saveShare: the share changed since it was read"));
    if (!share.rootRecordID.recordName.isEmpty() && share.rootRecordID.recordName != stored->root)
        return failure(
            CloudErrorCode::invalidArguments, QStringLiteral("saveShare: a share keeps its root record"));
    // These two lines change only the copy in memory. The snapshots that follow read the tables,
    // where the old participants and permission still stand, so they show who could read before
    // the save.
    stored->title = share.title;
    stored->publicPermission = int64_t(share.publicPermission);
    const QSet<QString> readers = readersOf(db, stored->zone);
    const ReadRecords read = readRecordsOf(db, stored->zone);
    // touchShare has to run before the exits are noted, since it stores the new public permission.
    // Before that, someone who read only through a link now set to none would still count as a
    // reader and get no exit row.
    if (!applyParticipants(db, *stored, share.participants) || !touchShare(db, *stored, writer)
        || !noteZoneExits(db, writer, stored->zone, readers)
        || !noteRecordExits(db, writer, stored->zone, read) || !transaction.commit())
        return containerStorageError(db, "saveShare");
    return toCloudShare(db, *stored);
}

CloudResult<void> deleteShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudRecordID &shareID)
{
    if (user.isEmpty())
        return notSignedIn("deleteShare");
    const QString owner = resolvedOwner(shareID.zoneID.ownerName, user);
    if (owner != user)
        return CloudShareRules::notOwner("deleteShare");
    ContainerTransaction transaction(db);
    if (!transaction.isOpen())
        return containerStorageError(db, "deleteShare");
    const auto stored = shareByID(db, owner, shareID);
    if (!stored)
        return CloudShareRules::unknownShare("deleteShare");
    // removeShare does not touch the root record, so its reference is cleared here in the same
    // transaction. This gives the root a new tag and a log row of its own.
    if (!removeShare(db, writer, *stored) || !setRootShare(db, *stored, writer, false)
        || !transaction.commit())
        return containerStorageError(db, "deleteShare");
    return {};
}

// Opens no transaction: the removal takes effect with the caller's, which must not commit after
// false. The root's reference to the share stays as it is. A root without a share counts as
// success.
bool dropShareOfRoot(sqlite3 *db, const QString &writer, int64_t zone, const QString &root)
{
    const auto stored = shareOfRoot(db, zone, root);
    return !stored || removeShare(db, writer, *stored);
}

CloudResult<CloudShare> fetchShare(sqlite3 *db, const QString &user, const CloudRecordID &shareID)
{
    if (user.isEmpty())
        return notSignedIn("fetchShare");
    const QString owner = resolvedOwner(shareID.zoneID.ownerName, user);
    const auto stored = shareByID(db, owner, shareID);
    // Only the owner is told that a share does not exist. Of the others, a participant whose
    // invitation is still pending may read the share too.
    if (owner == user)
        return stored ? CloudResult<CloudShare>(toCloudShare(db, *stored))
                      : CloudShareRules::unknownShare("fetchShare");
    // Others learn nothing, not even whether the share exists.
    if (!stored || !participantOf(db, *stored, user))
        return failure(CloudErrorCode::permissionFailure, QStringLiteral("fetchShare: not a participant"));
    return toCloudShare(db, *stored);
}

CloudResult<CloudShareMetadata> fetchShareMetadata(sqlite3 *db, const QString &user, const QUrl &url)
{
    const auto token = shareToken(url, "fetchShareMetadata");
    if (!token)
        return token.error();
    if (user.isEmpty())
        return notSignedIn("fetchShareMetadata");
    const auto stored = shareByToken(db, token.value());
    if (!stored)
        return CloudShareRules::unknownShare("fetchShareMetadata");
    // Only reads: someone the link would let in gets a pending place in the metadata, but no
    // participant row, and the share's own list does not name them until they accept.
    const auto place = placeOn(db, *stored, user);
    if (!place)
        return failure(CloudErrorCode::permissionFailure,
            QStringLiteral("fetchShareMetadata: the share was not shared with this account"));
    return CloudShareMetadata { toCloudShare(db, *stored), containerIdentifier(), *place };
}

CloudResult<CloudShare> acceptShare(
    sqlite3 *db, const QString &writer, const QString &user, const CloudShareMetadata &metadata)
{
    if (user.isEmpty())
        return notSignedIn("acceptShare");
    ContainerTransaction transaction(db);
    if (!transaction.isOpen())
        return containerStorageError(db, "acceptShare");
    auto found = shareOfMetadata(db, user, metadata);
    if (!found)
        return found.error();
    if (!found->share)
        return CloudShareRules::unknownShare("acceptShare");
    StoredShare &share = *found->share;
    // Accepting a second time returns the share as it is, without a new tag or log row.
    const auto participant = participantOf(db, share, user);
    // The owner, and anyone who accepted before, are in already.
    if (user == share.owner
        || (participant && participant->acceptance == CloudShareRules::acceptanceAccepted))
        return toCloudShare(db, share);
    // An invitation comes before the link: an invited person who arrives by a public URL keeps the
    // role and permission of the invitation. Without one, both a public permission and the URL
    // itself are needed.
    bool ok = false;
    if (participant)
        ok = execute(db,
            "UPDATE participants SET acceptance = ?4 WHERE zone = ?1 AND share = ?2 AND user = ?3", share,
            user, CloudShareRules::acceptanceAccepted);
    else if (share.publicPermission != CloudShareRules::noPublicAccess && found->throughLink)
        ok = execute(db,
            "INSERT INTO participants(zone, share, user, role, permission, acceptance) "
            "VALUES(?1, ?2, ?3, ?4, ?5, 2)",
            share, user, CloudShareRules::rolePublic, share.publicPermission);
    else
        return failure(CloudErrorCode::permissionFailure,
            QStringLiteral("acceptShare: the share was not shared with this account"));
    if (!ok)
        return containerStorageError(db, "acceptShare");
    // The share's records are news to this participant from the acceptance on, however long
    // ago they were written: their change fetch gives them from here.
    const auto entered = touchShare(db, share, writer);
    // The sequence of the acceptance becomes the entry point: if touchShare returns 512,
    // sharedRecordEntries reports 512 for the root and all below it, unless an earlier share holds
    // them too. The new tag also means that an owner's save based on the tag from before the
    // acceptance is answered with serverRecordChanged.
    if (!entered
        || !execute(db, "UPDATE participants SET entered = ?4 WHERE zone = ?1 AND share = ?2 AND user = ?3",
            share, user, *entered)
        || !transaction.commit())
        return containerStorageError(db, "acceptShare");
    return toCloudShare(db, share);
}

QSet<QString> readersOf(sqlite3 *db, int64_t zone)
{
    CloudStatement place(db, "SELECT owner, name FROM zones WHERE id = ?1");
    place.bind(1, zone);
    if (!place.step())
        return {};
    const QString owner = place.text(0);
    const QString name = place.text(1);
    CloudStatement accepted(
        db, "SELECT DISTINCT user FROM participants WHERE zone = ?1 AND acceptance = ?2 AND user <> ?3");
    accepted.bind(1, zone);
    accepted.bind(2, CloudShareRules::acceptanceAccepted);
    accepted.bind(3, owner);
    QSet<QString> readers;
    while (accepted.step()) {
        const QString user = accepted.text(0);
        // An accepted row is not enough. zoneAccess leaves out those whose only hold is a public
        // link without a permission, and everyone when the zone is marked deleted.
        if (zoneAccess(db, owner, name, user) != ZoneAccess::none)
            readers.insert(user);
    }
    return readers;
}

// Call it after the change and in the same transaction, with the readersOf snapshot from before
// it. With {a, b} before and {b} now, a gets an exit row; readers who are new do not matter here.
bool noteZoneExits(sqlite3 *db, const QString &writer, int64_t zone, const QSet<QString> &before)
{
    const QSet<QString> gone = before - readersOf(db, zone);
    if (gone.isEmpty())
        return true;
    CloudStatement place(db, "SELECT owner, name FROM zones WHERE id = ?1");
    place.bind(1, zone);
    if (!place.step())
        return false;
    const QString owner = place.text(0);
    const QString name = place.text(1);
    // The record is NULL because the row is about the zone. Everyone who lost the zone shares this
    // one row, and its sequence tells from which point on they are out.
    CloudStatement append(db, "INSERT INTO changes(zone, owner, record, writer) VALUES(?1, ?2, NULL, ?3)");
    append.bind(1, zone);
    append.bind(2, owner);
    append.bind(3, writer);
    if (!append.run())
        return false;
    const int64_t seq = sqlite3_last_insert_rowid(db);
    for (const QString &user : gone) {
        CloudStatement exit(db, "INSERT INTO zone_exits(seq, user, owner, zone) VALUES(?1, ?2, ?3, ?4)");
        exit.bind(1, seq);
        exit.bind(2, user);
        exit.bind(3, owner);
        exit.bind(4, name);
        if (!exit.run())
            return false;
    }
    return true;
}

ReadRecords readRecordsOf(sqlite3 *db, int64_t zone)
{
    ReadRecords read;
    for (const QString &user : readersOf(db, zone)) {
        // The entry is made before any name goes in, so that each reader is in the map:
        // noteRecordExits takes a missing one for somebody who was no reader before.
        QSet<QString> &names = read[user];
        for (const auto &[name, held] : sharedRecordEntries(db, zone, user))
            names.insert(name);
    }
    return read;
}

bool noteRecordExits(sqlite3 *db, const QString &writer, int64_t zone, const ReadRecords &before)
{
    // Those who lost the zone altogether learn it from its exit; those who still read it learn
    // of each record they no longer do.
    std::vector<std::pair<QString, QString>> lost;
    for (const auto &[user, names] : readRecordsOf(db, zone)) {
        const auto earlier = before.find(user);
        if (earlier == before.end())
            continue;
        // If a reader held A and B through one share and C through another that is now gone, only
        // C is left over here. Records newly gained do not show in this difference.
        for (const QString &name : earlier->second - names)
            lost.emplace_back(user, name);
    }
    if (lost.empty())
        return true;
    CloudStatement place(db, "SELECT owner FROM zones WHERE id = ?1");
    place.bind(1, zone);
    if (!place.step())
        return false;
    // As with zone exits, one row without a record carries the sequence for the whole list.
    CloudStatement append(db, "INSERT INTO changes(zone, owner, record, writer) VALUES(?1, ?2, NULL, ?3)");
    append.bind(1, zone);
    append.bind(2, place.text(0));
    append.bind(3, writer);
    if (!append.run())
        return false;
    const int64_t seq = sqlite3_last_insert_rowid(db);
    for (const auto &[user, name] : lost) {
        // Name and type are copied from the records table without asking whether the record is
        // deleted, so a record that is by now a tombstone still gets its exit. A name without a
        // row there adds nothing.
        CloudStatement exit(db,
            "INSERT INTO record_exits(seq, user, zone, name, type)"
            " SELECT ?1, ?2, ?3, name, type FROM records WHERE zone = ?3 AND name = ?4");
        exit.bind(1, seq);
        exit.bind(2, user);
        exit.bind(3, zone);
        exit.bind(4, name);
        if (!exit.run())
            return false;
    }
    return true;
}

// Only deletes the rows: neither a log row nor an exit is written here. A caller that has to tell
// the readers takes the readersOf snapshot before this and calls noteZoneExits after it.
bool dropSharesOfZone(sqlite3 *db, int64_t zone)
{
    CloudStatement participants(db, "DELETE FROM participants WHERE zone = ?1");
    participants.bind(1, zone);
    CloudStatement shares(db, "DELETE FROM shares WHERE zone = ?1");
    shares.bind(1, zone);
    return participants.run() && shares.run();
}

std::vector<CloudZoneID> sharedZones(sqlite3 *db, const QString &user)
{
    std::vector<CloudZoneID> zones;
    // Zones where a withdrawn public link is all the user has are left out by grantedZones
    // already.
    for (const auto &[zone, access] : grantedZones(db, user))
        zones.push_back(zone);
    return zones;
}

} // namespace tessaly::ContainerShares
