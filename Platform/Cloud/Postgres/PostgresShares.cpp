/*
 * Keeps shares and their participants in the server's tables and works out from them who may read
 * or write a zone or a record. Creating, saving, deleting and accepting a share follow one path:
 * check the arguments, open a PostgresTransaction, look the share up, write through the smaller
 * helpers, and end in commit(). Those helpers run inside the caller's transaction and report
 * failure by their return value. While they write, m_touchedZones, m_zoneSeqs and m_lostReaders
 * gather what commit() must hand to the server before the transaction ends. A change that can take
 * access away needs readersOf() and readRecordsOf() before it, and noteZoneExits() and
 * noteRecordExits() after it, because an exit is the difference between the two looks.
 */
#include "Platform/Cloud/Postgres/PostgresShares.h"

#include "Platform/Cloud/CloudShareRules.h"
#include "Platform/Cloud/ContainerRecordSchema.h"
#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "Platform/Cloud/Postgres/PostgresStatement.h"

#include <QUuid>

#include <utility>

#include <algorithm>

namespace tessaly {

namespace {

CloudError failure(CloudErrorCode code, const QString &message)
{
    return CloudError::make(code, message);
}

// The one error for a failed write step, whichever step it was: the helpers return plain false, so
// the operation's name is the detail the caller can add.
CloudError storageError(const char *operation)
{
    return failure(CloudErrorCode::serviceUnavailable,
        QStringLiteral("%1: the server could not write the share").arg(QLatin1String(operation)));
}

// Spliced in front of a WHERE clause by joining string literals, so the trailing space matters.
// The column order is the field order of StoredShare: the readers below take 0 and 6 as integers
// and the rest as text, and a column moved here must move in each of them and in shareByToken().
#define SHARE_COLUMNS                                                                                        \
    "SELECT s.zone, z.owner, z.name, s.name, s.root, s.title, s.public_permission, s.url_token, "            \
    "s.change_tag FROM shares s JOIN zones z ON z.id = s.zone "

} // namespace

// Holds the connection by the reference it is given. The user is whom ownership and participation
// are tested against, while the writer is only passed on to the change log.
PostgresShares::PostgresShares(PostgresConnection &connection, QString user, QString writer)
    : m_connection(connection)
    , m_user(std::move(user))
    , m_writer(std::move(writer))
{
}

// Logs one change and returns its number, or -1 when the server gives no row. A caller that passes
// bumpZone as false still gets its zone notified at commit, but the zone's own row is not moved to
// the new number on its account.
int64_t PostgresShares::appendChange(int64_t zone, const QString &record, bool bumpZone)
{
    // The server numbers the row itself (under the log's lock, held until this transaction
    // ends, so the numbers readers see only ever grow) and names the writer from the session.
    PostgresStatement insert(
        m_connection, "SELECT seq FROM append_changes(ARRAY[$1::bigint], ARRAY[$2::text], $3::text)");
    insert.bind(1, zone);
    // A null name logs a row that belongs to the zone and not to a record, as the exits below do.
    // The test is isNull(), so an empty but non-null name would be bound as text.
    if (record.isNull())
        insert.bindNull(2);
    else
        insert.bind(2, record);
    insert.bind(3, m_writer);
    if (!insert.step())
        return -1;
    const int64_t seq = insert.int64(0);
    m_touchedZones.insert(zone);
    if (bumpZone) {
        // The zone's row moves once, at the commit, to the last number drawn for it: a row
        // updated for every record of a large modify grew a chain of versions in the transaction
        // that every later look at the zone (the policies ask it per row) walked to its end.
        // Numbers drawn in a transaction that did not commit are forgotten.
        if (m_zoneSeqsTransaction != m_connection.transactionsBegun()) {
            // The count of transactions begun tells whose numbers these are. A different count
            // means they were gathered in an earlier transaction, so they go before the first
            // number of this one is kept.
            m_zoneSeqs.clear();
            m_zoneSeqsTransaction = m_connection.transactionsBegun();
        }
        // A zone not seen yet starts at 0, so its first number wins. Draws of 41 and then 44 leave
        // 44, the value commit() sends.
        int64_t &last = m_zoneSeqs[zone];
        last = std::max(last, seq);
    }
    return seq;
}

// Logs many changes at once and returns their numbers in the order of the input. An empty result
// means either that nothing was asked or that the write failed, so a caller with a non-empty list
// must treat it as failure. It has no bumpZone choice: the zones named here move at the commit.
std::vector<int64_t> PostgresShares::appendChanges(const std::vector<Change> &changes)
{
    if (changes.empty())
        return {};
    // Two parallel arrays: entry i of both describes changes[i], and the server function pairs
    // them by position.
    std::vector<int64_t> zones;
    std::vector<QString> records;
    for (const Change &change : changes) {
        zones.push_back(change.zone);
        records.push_back(change.record);
    }
    // As appendChange, in one statement: the rows are numbered, and come back, in the order given.
    PostgresStatement insert(
        m_connection, "SELECT seq, record FROM append_changes($1::bigint[], $2::text[], $3::text)");
    insert.bindInt64s(1, zones);
    insert.bindTexts(2, records);
    insert.bind(3, m_writer);
    // The row count is checked before a row is read, so the loop below can index changes by the
    // numbers collected so far without running past its end.
    if (!insert.run() || insert.rowCount() != int(changes.size()))
        return {};
    std::vector<int64_t> seqs;
    seqs.reserve(changes.size());
    while (insert.step()) {
        // Each pass adds one number, so seqs.size() is the index of the current row. A name that
        // differs from the input at that place would tie numbers to the wrong records, and the
        // whole result is given up.
        if (insert.text(1) != changes[seqs.size()].record)
            return {};
        seqs.push_back(insert.int64(0));
    }
    // The shared state is touched only from here on, once the full answer has been checked, so a
    // failed call adds neither zones to notify nor numbers to move to.
    if (m_zoneSeqsTransaction != m_connection.transactionsBegun()) {
        m_zoneSeqs.clear();
        m_zoneSeqsTransaction = m_connection.transactionsBegun();
    }
    // A zone that occurs several times keeps its highest number: changes in zones 7, 7 and 9
    // numbered 20, 21 and 22 leave 21 for zone 7 and 22 for zone 9.
    for (size_t i = 0; i < changes.size(); ++i) {
        m_touchedZones.insert(changes[i].zone);
        int64_t &last = m_zoneSeqs[changes[i].zone];
        last = std::max(last, seqs[i]);
    }
    return seqs;
}

// Ends a write: moves the zones' rows, sends the notices, then commits, in that order so that the
// first two belong to the same transaction. An error from either returns before
// transaction.commit() is reached.
CloudResult<void> PostgresShares::commit(PostgresTransaction &transaction)
{
    // The three collections are emptied before anything can fail, so an early return below leaves
    // none of this write's zones or readers to be sent with the next one.
    const std::set<int64_t> zones = std::exchange(m_touchedZones, {});
    const QSet<QString> lost = std::exchange(m_lostReaders, {});
    const std::map<int64_t, int64_t> zoneSeqs = std::exchange(m_zoneSeqs, {});
    // Numbers left over from an earlier transaction fail this comparison and are dropped, since
    // they were already taken out of the member above.
    if (m_zoneSeqsTransaction == m_connection.transactionsBegun() && !zoneSeqs.empty()) {
        // Through the server, which moves a zone only forward and only to a number of its own log.
        std::vector<int64_t> ids;
        std::vector<int64_t> seqs;
        // One walk over the map fills both lists, which keeps each zone at the same position as
        // its number.
        for (const auto &[zone, seq] : zoneSeqs) {
            ids.push_back(zone);
            seqs.push_back(seq);
        }
        PostgresStatement zoneSeq(m_connection, "SELECT advance_zones($1::bigint[], $2::bigint[])");
        zoneSeq.bindInt64s(1, ids);
        zoneSeq.bindInt64s(2, seqs);
        if (!zoneSeq.run())
            return CloudError::make(
                CloudErrorCode::serviceUnavailable, QStringLiteral("cannot write the change log"));
    }
    // Readers who lost access are sent by name next to the zones. Either list alone is reason
    // enough to push, and both empty skips the statement.
    if (!zones.empty() || !lost.isEmpty()) {
        // The server sends the notices itself, to channels it alone knows: one statement for
        // the whole write, whatever the number of zones and recipients.
        PostgresStatement push(m_connection, "SELECT tessaly.push_changes($1::bigint[], $2::text[])");
        push.bindInt64s(1, std::vector<int64_t>(zones.begin(), zones.end()));
        push.bindTexts(2, std::vector<QString>(lost.begin(), lost.end()));
        if (!push.run())
            return CloudError::make(CloudErrorCode::serviceUnavailable, QStringLiteral("cannot notify"));
    }
    return transaction.commit();
}

QString PostgresShares::resolvedOwner(const QString &owner) const
{
    return owner == cloudCurrentUserOwnerName() ? m_user : owner;
}

// Finds a zone's numeric key from its owner and name. The owner must already be resolved. A zone
// marked deleted counts as absent, so callers report it as not found.
std::optional<int64_t> PostgresShares::liveZone(const QString &owner, const QString &zoneName)
{
    PostgresStatement find(
        m_connection, "SELECT id FROM zones WHERE owner = $1 AND name = $2 AND NOT deleted");
    find.bind(1, owner);
    find.bind(2, zoneName);
    if (find.step())
        return find.int64(0);
    return std::nullopt;
}

// A deleted record keeps its row with a flag, so the row's existence alone says nothing and the
// flag is part of the test.
bool PostgresShares::isLiveRecord(int64_t zone, const QString &name)
{
    PostgresStatement find(
        m_connection, "SELECT 1 FROM records WHERE zone = $1 AND name = $2 AND NOT deleted");
    find.bind(1, zone);
    find.bind(2, name);
    return find.step();
}

// The owner comes from the first argument, already resolved. The owner name inside shareID is not
// looked at, so passing the identifier alone is not enough when it uses the current-user name.
std::optional<PostgresShares::StoredShare> PostgresShares::shareByID(
    const QString &owner, const CloudRecordID &shareID)
{
    PostgresStatement find(
        m_connection, SHARE_COLUMNS "WHERE z.owner = $1 AND z.name = $2 AND NOT z.deleted AND s.name = $3");
    find.bind(1, owner);
    find.bind(2, shareID.zoneID.zoneName);
    find.bind(3, shareID.recordName);
    if (!find.step())
        return std::nullopt;
    return StoredShare { find.int64(0), find.text(1), find.text(2), find.text(3), find.text(4), find.text(5),
        find.int64(6), find.text(7), find.text(8) };
}

// Looks a share up by the record it hangs on. Unlike shareByID() it does not ask whether the zone
// is deleted: the caller brings the zone's key and has settled that.
std::optional<PostgresShares::StoredShare> PostgresShares::shareOfRoot(int64_t zone, const QString &root)
{
    PostgresStatement find(m_connection, SHARE_COLUMNS "WHERE s.zone = $1 AND s.root = $2");
    find.bind(1, zone);
    find.bind(2, root);
    if (!find.step())
        return std::nullopt;
    return StoredShare { find.int64(0), find.text(1), find.text(2), find.text(3), find.text(4), find.text(5),
        find.int64(6), find.text(7), find.text(8) };
}

// Finds a share by the secret part of its URL, whoever asks. The columns are listed by hand but in
// the same order as SHARE_COLUMNS, since the same StoredShare is filled from them.
std::optional<PostgresShares::StoredShare> PostgresShares::shareByToken(const QString &token)
{
    // Through the server's function: the policies show a share only to its owner and participants,
    // and whoever holds the URL is neither yet.
    PostgresStatement find(m_connection,
        "SELECT zone, owner, zone_name, name, root, title, public_permission, url_token, change_tag"
        " FROM share_by_token($1)");
    find.bind(1, token);
    if (!find.step())
        return std::nullopt;
    return StoredShare { find.int64(0), find.text(1), find.text(2), find.text(3), find.text(4), find.text(5),
        find.int64(6), find.text(7), find.text(8) };
}

#undef SHARE_COLUMNS

// The owner is not among these rows as written here, because applyParticipants() skips the owner.
// Sorting by name gives callers a stable order.
std::vector<PostgresShares::StoredParticipant> PostgresShares::participantsOf(const StoredShare &share)
{
    PostgresStatement list(m_connection,
        "SELECT user_name, role, permission, acceptance FROM participants WHERE zone = $1 AND share = $2"
        " ORDER BY user_name");
    list.bind(1, share.zone);
    list.bind(2, share.name);
    std::vector<StoredParticipant> participants;
    while (list.step())
        participants.push_back({ list.text(0), list.int64(1), list.int64(2), list.int64(3) });
    return participants;
}

// Reads the whole list and searches it, so a user hidden from m_user by the server's policies is
// not found either. The loop variable is a non-const reference so that the match can be moved out
// of the temporary list.
std::optional<PostgresShares::StoredParticipant> PostgresShares::participantOf(
    const StoredShare &share, const QString &user)
{
    for (StoredParticipant &participant : participantsOf(share)) {
        if (participant.user == user)
            return std::move(participant);
    }
    return std::nullopt;
}

// Builds the caller's view of a share and queries the participants as it does so. After a write it
// must therefore run once the participant rows are in place. The owner is put first, made up from
// the share and not read from a row.
CloudShare PostgresShares::toCloudShare(const StoredShare &stored)
{
    const CloudZoneID zone { stored.zoneName, stored.owner };
    CloudShare share;
    share.shareID = { stored.name, zone };
    share.rootRecordID = { stored.root, zone };
    share.title = stored.title;
    share.publicPermission = CloudSharePermission(stored.publicPermission);
    share.participants.push_back(ContainerShares::ownerParticipant(stored.owner));
    // For example, someone who joined by a link that granted 2 holds 1 as soon as the share's
    // public permission is 1, although 2 still stands in their row. A privately invited
    // participant keeps the permission in the row.
    for (const StoredParticipant &participant : participantsOf(stored)) {
        // A public-link participant holds whatever the link grants now, not what it granted then.
        const int64_t permission = participant.role == CloudShareRules::rolePublic ? stored.publicPermission
                                                                                   : participant.permission;
        share.participants.push_back({ participant.user, CloudParticipantRole(participant.role),
            CloudSharePermission(permission), CloudParticipantAcceptance(participant.acceptance) });
    }
    share.url = ContainerShares::shareUrl(stored.token);
    share.recordChangeTag = stored.tag;
    share.ownerName = stored.owner;
    return share;
}

// Ties the root record to its share or, with shared false, unties it. The record counts as
// changed: it gets a fresh number and a fresh change tag in one update, so that readers of the log
// and holders of the old tag both notice.
bool PostgresShares::setRootShare(const StoredShare &share, bool shared)
{
    // A root deleted meanwhile stays the tombstone it is.
    if (!isLiveRecord(share.zone, share.root))
        return true;
    // The number must be drawn first, since the record's row stores it as its seq.
    const int64_t seq = appendChange(share.zone, share.root, false);
    if (seq < 0)
        return false;
    PostgresStatement update(m_connection,
        "UPDATE records SET share_name = $1, change_tag = $2, seq = $3 WHERE zone = $4 AND name = $5 AND NOT "
        "deleted");
    // Null marks a record that is the root of no share.
    if (shared)
        update.bind(1, share.name);
    else
        update.bindNull(1);
    update.bind(2, ContainerShares::newChangeTag());
    update.bind(3, seq);
    update.bind(4, share.zone);
    update.bind(5, share.root);
    return update.run();
}

// Deletes a share with its participants, logs it and records who lost what. It leaves the root
// record's share_name alone: deleteShare() clears that with setRootShare() afterwards.
bool PostgresShares::removeShare(const StoredShare &share)
{
    // Both looks must come before the deletions. Afterwards the rows that name the readers are
    // gone and nothing could tell who had been one.
    const QSet<QString> readers = readersOf(share.zone);
    const ReadRecords read = readRecordsOf(share.zone);
    PostgresStatement participants(m_connection, "DELETE FROM participants WHERE zone = $1 AND share = $2");
    participants.bind(1, share.zone);
    participants.bind(2, share.name);
    PostgresStatement remove(m_connection, "DELETE FROM shares WHERE zone = $1 AND name = $2");
    remove.bind(1, share.zone);
    remove.bind(2, share.name);
    // The order of this chain counts. The exits compare the looks above with the tables as they
    // are now, so they come after both deletions, and the first failure stops the rest.
    return participants.run() && remove.run() && appendChange(share.zone, share.name, false) >= 0
        && noteZoneExits(share.zone, readers) && noteRecordExits(share.zone, read);
}

// Stores a share whose name, token and tag the caller has already made. The owner and zone name in
// StoredShare are not written, since reads take them from the zone's row by its key.
bool PostgresShares::insertShare(const StoredShare &share)
{
    PostgresStatement write(m_connection,
        "INSERT INTO shares(zone, name, root, title, public_permission, url_token, change_tag)"
        " VALUES($1, $2, $3, $4, $5, $6, $7)");
    write.bind(1, share.zone);
    write.bind(2, share.name);
    write.bind(3, share.root);
    write.bind(4, share.title);
    write.bind(5, share.publicPermission);
    write.bind(6, share.token);
    write.bind(7, share.tag);
    return write.run();
}

// Writes the share's own row and gives it a new change tag, which also replaces the one in the
// caller's copy so that what is returned matches the server. Callers use it for changes to
// participants too, as these are part of the share as clients see it.
bool PostgresShares::touchShare(StoredShare &share)
{
    // The owner's title and public permission are saved here. A participant who accepts skips this
    // block and gets only the new tag. Root and token are conditions and not assignments, so this
    // update cannot change either.
    if (m_user == share.owner) {
        PostgresStatement write(m_connection,
            "UPDATE shares SET title = $3, public_permission = $4"
            " WHERE zone = $1 AND name = $2 AND root = $5 AND url_token = $6");
        write.bind(1, share.zone);
        write.bind(2, share.name);
        write.bind(3, share.title);
        write.bind(4, share.publicPermission);
        write.bind(5, share.root);
        write.bind(6, share.token);
        if (!write.run())
            return false;
    }
    // The new change tag is the server's, as is the share's change-log row that goes with it.
    PostgresStatement touch(m_connection, "SELECT touch_share($1, $2, $3)");
    touch.bind(1, share.zone);
    touch.bind(2, share.name);
    touch.bind(3, m_writer);
    if (!touch.step() || touch.isNull(0))
        return false;
    share.tag = touch.text(0);
    // The log row was written by the server and not by appendChange(), so the zone has to be
    // entered by hand or commit() would send no notice for it.
    m_touchedZones.insert(share.zone);
    return true;
}

// Adds a participant or overwrites the role and permission of an existing one. Without an
// acceptance a new row gets 1 and an existing row keeps what it has: a row at 2 stays at 2 when
// only its permission changes, so nobody has to accept again.
bool PostgresShares::setParticipant(const StoredShare &share, const QString &user, int64_t role,
    int64_t permission, std::optional<int64_t> acceptance)
{
    PostgresStatement write(m_connection,
        "INSERT INTO participants(zone, share, user_name, role, permission, acceptance)"
        " VALUES($1, $2, $3, $4, $5, COALESCE($6::integer, 1))"
        " ON CONFLICT(zone, share, user_name) DO UPDATE SET role = EXCLUDED.role,"
        " permission = EXCLUDED.permission,"
        " acceptance = COALESCE($6::integer, participants.acceptance)");
    write.bind(1, share.zone);
    write.bind(2, share.name);
    write.bind(3, user);
    write.bind(4, role);
    write.bind(5, permission);
    // An absent value must reach the server as null, since both COALESCE calls in the statement
    // test for exactly that.
    if (acceptance)
        write.bind(6, *acceptance);
    else
        write.bindNull(6);
    return write.run();
}

bool PostgresShares::removeParticipant(const StoredShare &share, const QString &user)
{
    PostgresStatement remove(
        m_connection, "DELETE FROM participants WHERE zone = $1 AND share = $2 AND user_name = $3");
    remove.bind(1, share.zone);
    remove.bind(2, share.name);
    remove.bind(3, user);
    return remove.run();
}

// Makes the stored participants match the wanted list. With A and B stored and B and C wanted, C
// is added as pending, B is written only if something differs, and A is removed. The share passed
// in must already carry the new public permission, as the link participants are judged by it.
bool PostgresShares::applyParticipants(
    const StoredShare &share, const std::vector<CloudShareParticipant> &wanted)
{
    QSet<QString> kept;
    const std::vector<StoredParticipant> existing = participantsOf(share);
    // Searches the list as it was before any write, so it tells new names from old ones throughout
    // the loop.
    const auto stored = [&](const QString &user) {
        return std::find_if(existing.begin(), existing.end(), [&](const auto &p) { return p.user == user; });
    };
    for (const CloudShareParticipant &participant : wanted) {
        // Skipped by role and by name, so a list that gives the owner some other role cannot
        // create a row for them.
        if (participant.role == CloudParticipantRole::owner || participant.userName == share.owner)
            continue;
        const auto found = stored(participant.userName);
        // A list can keep link participants but not add them: they get in through acceptShare().
        // One who is stored stays only while the link still grants something. Once it is closed
        // the name is not kept, and the last loop deletes the row.
        if (participant.role == CloudParticipantRole::publicUser) {
            if (found != existing.end() && found->role == CloudShareRules::rolePublic
                && share.publicPermission != CloudShareRules::noPublicAccess)
                kept.insert(participant.userName);
            continue;
        }
        kept.insert(participant.userName);
        const int64_t permission = int64_t(participant.permission);
        // An unchanged private participant needs no write. Someone stored as a link participant
        // but now listed as private falls through, and gets the private role and a permission of
        // their own while keeping their acceptance.
        if (found != existing.end() && found->role == CloudShareRules::rolePrivate
            && found->permission == permission)
            continue;
        // New names are invited (pending until they accept); a changed permission keeps the answer.
        if (!setParticipant(share, participant.userName, CloudShareRules::rolePrivate, permission,
                found == existing.end() ? std::optional<int64_t>(CloudShareRules::acceptancePending)
                                        : std::nullopt))
            return false;
    }
    // Whoever was stored and was not kept above is removed. Leaving a name out of the wanted list
    // is thus how a participant is taken off a share.
    for (const StoredParticipant &participant : existing) {
        if (!kept.contains(participant.user) && !removeParticipant(share, participant.user))
            return false;
    }
    return true;
}

// Tells what m_user is, or could become, on a share, from the strongest claim down: owner, listed
// participant, then anyone at all if the link is open. Nothing is returned when none applies.
std::optional<CloudShareParticipant> PostgresShares::placeOn(const StoredShare &share)
{
    if (m_user == share.owner)
        return ContainerShares::ownerParticipant(m_user);
    if (const auto participant = participantOf(share, m_user)) {
        const int64_t permission = participant->role == CloudShareRules::rolePublic ? share.publicPermission
                                                                                    : participant->permission;
        return CloudShareParticipant { participant->user, CloudParticipantRole(participant->role),
            CloudSharePermission(permission), CloudParticipantAcceptance(participant->acceptance) };
    }
    // This place is an offer and has no row yet, hence pending. acceptShare() writes the row.
    if (share.publicPermission != CloudShareRules::noPublicAccess)
        return CloudShareParticipant { m_user, CloudParticipantRole::publicUser,
            CloudSharePermission(share.publicPermission), CloudParticipantAcceptance::pending };
    return std::nullopt;
}

// Lists the zones a user may enter through accepted shares, with the access to each. Several
// shares in one zone become one entry with the highest permission: 1 from one share and 2 from
// another give 2. The user's own zones are left out.
std::vector<std::pair<CloudZoneID, ZoneAccess>> PostgresShares::grantedZones(
    const QString &user, const std::optional<CloudZoneID> &only)
{
    PostgresStatement list(m_connection,
        "SELECT z.owner, z.name, MAX(CASE p.role WHEN $3 THEN s.public_permission ELSE p.permission END)"
        " FROM participants p"
        " JOIN shares s ON s.zone = p.zone AND s.name = p.share"
        " JOIN zones z ON z.id = p.zone"
        " WHERE p.user_name = $1 AND p.acceptance = $2 AND NOT z.deleted AND z.owner <> $1"
        " AND ($4::text IS NULL OR (z.owner = $4::text AND z.name = $5::text))"
        " GROUP BY z.owner, z.name ORDER BY z.owner, z.name");
    list.bind(1, user);
    list.bind(2, CloudShareRules::acceptanceAccepted);
    list.bind(3, CloudShareRules::rolePublic);
    // With null in $4 the condition on owner and name is true for each row, so the same statement
    // serves one zone or the whole list.
    if (only) {
        list.bind(4, only->ownerName);
        list.bind(5, only->zoneName);
    } else {
        list.bindNull(4);
        list.bindNull(5);
    }
    std::vector<std::pair<CloudZoneID, ZoneAccess>> zones;
    // The query returns owner before name while CloudZoneID takes the name first, which is why the
    // columns are read in reverse.
    while (list.step()) {
        // A public link whose permission was taken away grants nothing.
        if (const ZoneAccess access = ContainerShares::accessOf(list.int64(2)); access != ZoneAccess::none)
            zones.emplace_back(CloudZoneID { list.text(1), list.text(0) }, access);
    }
    return zones;
}

// The owner name can go to grantedZones() unresolved: the current-user name has already returned
// as owner in the line above that call. One owner and one name make at most one group, so the
// first entry is the whole answer.
ZoneAccess PostgresShares::zoneAccess(const QString &zoneOwner, const QString &zoneName)
{
    if (resolvedOwner(zoneOwner) == m_user)
        return ZoneAccess::owner;
    const auto granted = grantedZones(m_user, CloudZoneID { zoneName, zoneOwner });
    return granted.empty() ? ZoneAccess::none : granted.front().second;
}

// The access to a single record, which may be held through a share although the rest of the zone
// is not meant. The server's function takes no user, so the answer is for the user of the session.
ZoneAccess PostgresShares::recordAccess(int64_t zone, const QString &zoneOwner, const QString &record)
{
    if (resolvedOwner(zoneOwner) == m_user)
        return ZoneAccess::owner;
    PostgresStatement held(
        m_connection, "SELECT max(permission) FROM shared_records() WHERE zone = $1 AND name = $2");
    held.bind(1, zone);
    held.bind(2, record);
    // max() over no rows still gives one row holding null. Without the null test, a record that is
    // not shared would be read as a number.
    if (!held.step() || held.isNull(0))
        return ZoneAccess::none;
    return ContainerShares::accessOf(held.int64(0));
}

// Zones whose shares grant nothing are already missing from grantedZones(), so the access can be
// dropped here.
std::vector<CloudZoneID> PostgresShares::sharedZones()
{
    std::vector<CloudZoneID> zones;
    for (const auto &[zone, access] : grantedZones(m_user))
        zones.push_back(zone);
    return zones;
}

// Names the users, other than the owner, who can read a zone at this moment. The answer depends on
// when it is asked, so callers take it before a change and noteZoneExits() takes it again after.
// An unknown or deleted zone gives an empty set.
QSet<QString> PostgresShares::readersOf(int64_t zone)
{
    PostgresStatement place(m_connection, "SELECT owner FROM zones WHERE id = $1");
    place.bind(1, zone);
    if (!place.step())
        return {};
    const QString owner = place.text(0);
    // Everyone who reads the zone (while it lives) through a share that grants anything.
    PostgresStatement readers(m_connection,
        "SELECT DISTINCT p.user_name FROM participants p JOIN shares s ON s.zone = p.zone AND s.name = "
        "p.share"
        " JOIN zones z ON z.id = p.zone AND NOT z.deleted WHERE p.zone = $1 AND p.acceptance = $2 AND "
        "p.user_name <> $3"
        " AND (CASE p.role WHEN $4 THEN s.public_permission ELSE p.permission END) <> $5");
    readers.bind(1, zone);
    readers.bind(2, CloudShareRules::acceptanceAccepted);
    readers.bind(3, owner);
    readers.bind(4, CloudShareRules::rolePublic);
    // Compared with the permission in force, which is the link's for link participants and the
    // row's for the others. Closing a link thus drops its joiners from this set even while their
    // rows still exist.
    readers.bind(5, CloudShareRules::noPublicAccess);
    QSet<QString> users;
    while (readers.step())
        users.insert(readers.text(0));
    return users;
}

// Records who could read the zone before a change and no longer can. With A and B before and only
// B now, A gets an exit. Nothing is logged when nobody lost access, and users who gained it do not
// matter here.
bool PostgresShares::noteZoneExits(int64_t zone, const QSet<QString> &before)
{
    const QSet<QString> gone = before - readersOf(zone);
    if (gone.isEmpty())
        return true;
    PostgresStatement place(m_connection, "SELECT owner, name FROM zones WHERE id = $1");
    place.bind(1, zone);
    if (!place.step())
        return false;
    const QString owner = place.text(0);
    const QString name = place.text(1);
    // One zone-wide log row is drawn for the whole group, and each lost reader's exit carries its
    // number, which places the exits in the order of the log.
    const int64_t seq = appendChange(zone, QString(), false);
    if (seq < 0)
        return false;
    // Kept for commit(), which names these users to the server in addition to the zone, as they
    // are no longer among its readers.
    m_lostReaders.unite(gone);
    for (const QString &user : gone) {
        PostgresStatement exit(
            m_connection, "INSERT INTO zone_exits(seq, user_name, owner, zone) VALUES($1, $2, $3, $4)");
        exit.bind(1, seq);
        exit.bind(2, user);
        exit.bind(3, owner);
        exit.bind(4, name);
        if (!exit.run())
            return false;
    }
    return true;
}

// Maps each reader to the records they hold. If A hangs from root R and B hangs from A, a share of
// R gives R, A and B. UNION drops pairs already found, which joins overlapping shares and also
// ends the recursion should the links form a circle.
PostgresShares::ReadRecords PostgresShares::readRecordsOf(int64_t zone)
{
    // As the server's shared_records() answers each of them, from the owner's own rows: each
    // accepted share that grants anything holds its root and what hangs from it.
    PostgresStatement held(m_connection,
        "WITH RECURSIVE held(user_name, name) AS ("
        " SELECT p.user_name, s.root FROM participants p JOIN shares s ON s.zone = p.zone AND s.name = "
        "p.share"
        " JOIN zones z ON z.id = s.zone AND NOT z.deleted"
        " WHERE p.zone = $1 AND p.acceptance = $2 AND p.user_name <> z.owner"
        " AND (CASE p.role WHEN $3 THEN s.public_permission ELSE p.permission END) <> $4"
        " UNION"
        " SELECT h.user_name, c.name FROM cascades c JOIN held h ON c.zone = $1 AND c.target = h.name)"
        " SELECT user_name, name FROM held");
    held.bind(1, zone);
    held.bind(2, CloudShareRules::acceptanceAccepted);
    held.bind(3, CloudShareRules::rolePublic);
    held.bind(4, CloudShareRules::noPublicAccess);
    ReadRecords read;
    while (held.step())
        read[held.text(0)].insert(held.text(1));
    return read;
}

// Records which records a remaining reader lost. With R, A and B before and R and A now, the
// reader gets an exit for B. It must run after the change, with the map taken before it.
bool PostgresShares::noteRecordExits(int64_t zone, const ReadRecords &before)
{
    // Those who lost the zone altogether learn it from its exit; those who still read it learn
    // of each record they no longer do.
    std::vector<QString> users;
    // Grows in step with users, one entry in each for a lost record, because unnest() pairs the
    // two lists by position.
    std::vector<QString> names;
    for (const auto &[user, now] : readRecordsOf(zone)) {
        // A user with no earlier entry has just gained access and can have lost nothing.
        const auto earlier = before.find(user);
        if (earlier == before.end())
            continue;
        for (const QString &name : earlier->second - now) {
            users.push_back(user);
            names.push_back(name);
        }
    }
    if (users.empty())
        return true;
    // Drawn only once there is something to report, and shared by all the exits of this call.
    const int64_t seq = appendChange(zone, QString(), false);
    if (seq < 0)
        return false;
    // The join adds the record's type, which the lists do not carry. A name without a row in
    // records finds no partner and gets no exit.
    PostgresStatement exits(m_connection,
        "INSERT INTO record_exits(seq, user_name, zone, name, type)"
        " SELECT $1, u.user_name, $2, r.name, r.type FROM unnest($3::text[], $4::text[]) AS u(user_name, "
        "name)"
        " JOIN records r ON r.zone = $2 AND r.name = u.name");
    exits.bind(1, seq);
    exits.bind(2, zone);
    exits.bindTexts(3, users);
    exits.bindTexts(4, names);
    return exits.run();
}

// No share on the root counts as success, so it can be called for a record without asking first.
// It neither opens nor commits a transaction: that is the caller's part.
bool PostgresShares::dropShareOfRoot(int64_t zone, const QString &root)
{
    const auto stored = shareOfRoot(zone, root);
    return !stored || removeShare(*stored);
}

// Clears a zone's shares in bulk. It writes no log row and notes no exits, so a caller that has to
// tell the readers must collect them with readersOf() before calling.
bool PostgresShares::dropSharesOfZone(int64_t zone)
{
    PostgresStatement participants(m_connection, "DELETE FROM participants WHERE zone = $1");
    participants.bind(1, zone);
    PostgresStatement shares(m_connection, "DELETE FROM shares WHERE zone = $1");
    shares.bind(1, zone);
    return participants.run() && shares.run();
}

// Shares a record of the user's own and returns the share as stored. The arguments and the owner
// are checked before a transaction is opened, since they need nothing from the server.
CloudResult<CloudShare> PostgresShares::createShare(
    const CloudRecordID &root, const QString &title, CloudSharePermission publicPermission)
{
    if (!ContainerRecordSchema::isValidRecordName(root.recordName)
        || !ContainerShares::isValidPublicPermission(publicPermission))
        return failure(
            CloudErrorCode::invalidArguments, QStringLiteral("createShare: invalid root or permission"));
    const QString owner = resolvedOwner(root.zoneID.ownerName);
    if (owner != m_user)
        return CloudShareRules::notOwner("createShare");
    PostgresTransaction transaction(m_connection);
    if (!transaction.begun())
        return transaction.begun().error();
    const auto zone = liveZone(owner, root.zoneID.zoneName);
    if (!zone)
        return failure(CloudErrorCode::zoneNotFound, QStringLiteral("createShare: no such zone"));
    if (!isLiveRecord(*zone, root.recordName))
        return failure(CloudErrorCode::unknownItem, QStringLiteral("createShare: no such root record"));
    // A root carries one share at a time, so a second request is refused and the existing share is
    // neither returned nor changed.
    if (shareOfRoot(*zone, root.recordName))
        return failure(
            CloudErrorCode::alreadyShared, QStringLiteral("createShare: the record is already shared"));
    // Filled by position in the field order of StoredShare. The name is a new UUID with a prefix,
    // so it does not depend on the record's name.
    const StoredShare share { *zone, owner, root.zoneID.zoneName,
        QStringLiteral("share-") + QUuid::createUuid().toString(QUuid::WithoutBraces), root.recordName, title,
        int64_t(publicPermission), ContainerShares::newUrlToken(), ContainerShares::newChangeTag() };
    // The share and its root are logged as two separate changes. The share's row is written before
    // the root is made to point to it, and a failure at any step ends in the same error.
    if (!insertShare(share) || appendChange(share.zone, share.name, false) < 0 || !setRootShare(share, true))
        return storageError("createShare");
    if (auto committed = commit(transaction); !committed)
        return committed.error();
    return toCloudShare(share);
}

// Replaces a share's title, public permission and participants with those given. The root stays
// fixed, and only the zone's owner may save.
CloudResult<CloudShare> PostgresShares::saveShare(const CloudShare &share)
{
    const QString owner = resolvedOwner(share.shareID.zoneID.ownerName);
    if (owner != m_user)
        return CloudShareRules::notOwner("saveShare");
    if (const auto invalid = ContainerShares::invalidShareChange(share, owner))
        return *invalid;
    PostgresTransaction transaction(m_connection);
    if (!transaction.begun())
        return transaction.begun().error();
    auto stored = shareByID(owner, share.shareID);
    if (!stored)
        return CloudShareRules::unknownShare("saveShare");
    // The tag guards against overwriting someone else's change: if the caller read tag X and the
    // share now has Y, the save is refused. An empty tag skips the check, and the save then
    // applies to whatever is stored.
    if (!share.recordChangeTag.isEmpty() && share.recordChangeTag != stored->tag)
        return failure(CloudErrorCode::serverRecordChanged,
            QStringLiteral("saveShare: the share changed since it was read"));
    // An empty root name means the caller did not state one and is accepted. A different one is
    // refused.
    if (!share.rootRecordID.recordName.isEmpty() && share.rootRecordID.recordName != stored->root)
        return failure(
            CloudErrorCode::invalidArguments, QStringLiteral("saveShare: a share keeps its root record"));
    // Set in memory first, because applyParticipants() decides by the new public permission who
    // may stay through the link. The table still holds the old value until touchShare().
    stored->title = share.title;
    stored->publicPermission = int64_t(share.publicPermission);
    // Taken from the tables, which are still unchanged at this point, and so these are the readers
    // from before the save.
    const QSet<QString> readers = readersOf(stored->zone);
    const ReadRecords read = readRecordsOf(stored->zone);
    // The exits come after touchShare() and not just after the participants, because that is where
    // the new public permission reaches the table. Compared any sooner, readers lost by closing
    // the link would still count as readers.
    if (!applyParticipants(*stored, share.participants) || !touchShare(*stored)
        || !noteZoneExits(stored->zone, readers) || !noteRecordExits(stored->zone, read))
        return storageError("saveShare");
    if (auto committed = commit(transaction); !committed)
        return committed.error();
    return toCloudShare(*stored);
}

// Removes a share from a zone of the user's own. The root record itself is kept and only loses its
// tie to the share.
CloudResult<void> PostgresShares::deleteShare(const CloudRecordID &shareID)
{
    const QString owner = resolvedOwner(shareID.zoneID.ownerName);
    if (owner != m_user)
        return CloudShareRules::notOwner("deleteShare");
    PostgresTransaction transaction(m_connection);
    if (!transaction.begun())
        return transaction.begun().error();
    const auto stored = shareByID(owner, shareID);
    if (!stored)
        return CloudShareRules::unknownShare("deleteShare");
    // The copy in stored outlives the deleted row, and setRootShare() takes the zone and root from
    // it.
    if (!removeShare(*stored) || !setRootShare(*stored, false))
        return storageError("deleteShare");
    return commit(transaction);
}

// Reads a share without a transaction, as nothing is written. The owner gets a plain not-found
// error when it is missing.
CloudResult<CloudShare> PostgresShares::fetchShare(const CloudRecordID &shareID)
{
    const QString owner = resolvedOwner(shareID.zoneID.ownerName);
    const auto stored = shareByID(owner, shareID);
    if (owner == m_user)
        return stored ? CloudResult<CloudShare>(toCloudShare(*stored))
                      : CloudShareRules::unknownShare("fetchShare");
    // Others learn nothing, not even whether the share exists.
    if (!stored || !participantOf(*stored, m_user))
        return failure(CloudErrorCode::permissionFailure, QStringLiteral("fetchShare: not a participant"));
    return toCloudShare(*stored);
}

// Shows the holder of a URL what they would be accepting. It changes nothing: a visitor through an
// open link is described as a pending participant, and becomes one in the table only through
// acceptShare().
CloudResult<CloudShareMetadata> PostgresShares::fetchShareMetadata(const QUrl &url)
{
    const auto token = ContainerShares::shareToken(url, "fetchShareMetadata");
    if (!token)
        return token.error();
    const auto stored = shareByToken(token.value());
    if (!stored)
        return CloudShareRules::unknownShare("fetchShareMetadata");
    const auto place = placeOn(*stored);
    if (!place)
        return failure(CloudErrorCode::permissionFailure,
            QStringLiteral("fetchShareMetadata: the share was not shared with this account"));
    return CloudShareMetadata { toCloudShare(*stored), ContainerShares::containerIdentifier(), *place };
}

// Makes the current user an accepted participant. An invited user has their row updated and a
// visitor with an open link gets a new one, while anybody else is refused.
CloudResult<CloudShare> PostgresShares::acceptShare(const CloudShareMetadata &metadata)
{
    // An empty identifier is let through, since there is nothing to compare. Letter case does not
    // count.
    if (!metadata.containerIdentifier.isEmpty()
        && metadata.containerIdentifier.compare(ContainerShares::containerIdentifier(), Qt::CaseInsensitive)
            != 0)
        return failure(CloudErrorCode::badContainer,
            QStringLiteral("acceptShare: the share belongs to another container"));
    PostgresTransaction transaction(m_connection);
    if (!transaction.begun())
        return transaction.begun().error();
    // By its URL when it has one (the URL is what was handed out); only the URL itself lets
    // someone in through a public link, since a share's identifier is no secret among its
    // participants.
    std::optional<StoredShare> found;
    // Remembers how the share was found, because the lookup result looks the same either way and
    // the link branch below depends on it.
    bool throughLink = false;
    if (metadata.share.url.isEmpty()) {
        found = shareByID(resolvedOwner(metadata.share.shareID.zoneID.ownerName), metadata.share.shareID);
    } else {
        const auto token = ContainerShares::shareToken(metadata.share.url, "acceptShare");
        if (!token)
            return token.error();
        found = shareByToken(token.value());
        throughLink = true;
    }
    if (!found)
        return CloudShareRules::unknownShare("acceptShare");
    StoredShare &share = *found;
    // Looked up once, before any write, since it decides between the three outcomes below. The
    // first of them returns without a commit, as nothing has been written by then.
    const auto participant = participantOf(share, m_user);
    // The owner, and anyone who accepted before, are in already.
    if (m_user == share.owner
        || (participant && participant->acceptance == CloudShareRules::acceptanceAccepted))
        return toCloudShare(share);
    bool ok = false;
    if (participant) {
        // Only the acceptance: the server lets a participant change nothing else of their row.
        PostgresStatement accept(m_connection,
            "UPDATE participants SET acceptance = $4 WHERE zone = $1 AND share = $2 AND user_name = $3");
        accept.bind(1, share.zone);
        accept.bind(2, share.name);
        accept.bind(3, m_user);
        accept.bind(4, CloudShareRules::acceptanceAccepted);
        // An update that matches no row is still a successful statement. The count is what shows
        // that the acceptance was really stored, for example when the owner removed the
        // participant in the meantime.
        ok = accept.run() && accept.affectedRows() == 1;
    } else if (share.publicPermission != CloudShareRules::noPublicAccess && throughLink) {
        // A plain insert: one that would update on a conflict must also leave a row its writer
        // sees, and a joiner sees the share's participants only once they are one of them.
        PostgresStatement join(m_connection,
            "INSERT INTO participants(zone, share, user_name, role, permission, acceptance)"
            " VALUES($1, $2, $3, $4, $5, $6)");
        join.bind(1, share.zone);
        join.bind(2, share.name);
        join.bind(3, m_user);
        join.bind(4, CloudShareRules::rolePublic);
        // What the link grants at the moment of joining. Later reads use the share's current
        // public permission for this role instead.
        join.bind(5, share.publicPermission);
        join.bind(6, CloudShareRules::acceptanceAccepted);
        ok = join.run();
    } else
        return failure(CloudErrorCode::permissionFailure,
            QStringLiteral("acceptShare: the share was not shared with this account"));
    // The owner has returned earlier, so touchShare() skips its update of the share's row here and
    // only has the server issue a new tag and log row.
    if (!ok || !touchShare(share))
        return storageError("acceptShare");
    if (auto committed = commit(transaction); !committed)
        return committed.error();
    // Built after the join is committed, so the participants it reads include the user who has
    // just accepted.
    return toCloudShare(share);
}

} // namespace tessaly
