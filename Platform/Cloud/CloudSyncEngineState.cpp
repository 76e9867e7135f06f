/*
 * Holds the outstanding work of a sync in memory and turns it into JSON bytes and back. Pending
 * record changes sit in an ordered list and in a set used for lookups; both must hold the same
 * changes, so each edit updates the two together. List entries carry serials from a counter that
 * only grows, which is how clearing sent changes spares an entry added again in the meantime.
 * Adding or removing pending changes ends in the callback, while clearing sent changes, moving
 * tokens, editing the zones to fetch and resetting stay silent. Reading takes a state whole or not
 * at all, and neither serials nor the callback are part of the bytes.
 */
#include "Platform/Cloud/CloudSyncEngineState.h"

#include "Core/Json.h"
#include "Core/JsonString.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace tessaly {

namespace {

// Bumped whenever the layout changes; a state of another version is not read (the engine then
// starts afresh and fetches everything again, which is always safe).
constexpr int64_t kStateVersion = 1;

// The limit counts UTF-8 bytes, not characters: 127 two-byte letters make 254 bytes and pass, 128
// make 256 and are refused. It is checked on reading only; serialize() writes names as they are,
// so a name has to meet it for the state to be read back.
bool validName(const QString &name)
{
    return !name.isEmpty() && name.toUtf8().size() <= 255 && !name.contains(QChar(0));
}

// `{"zone":…,"owner":…` after a comma unless first, closed unless more members follow.
void appendZone(QByteArray &out, const CloudZoneID &zone, bool first, bool close)
{
    out.append(first ? "{\"zone\":" : ",{\"zone\":");
    appendJsonString(out, zone.zoneName);
    out.append(",\"owner\":");
    appendJsonString(out, zone.ownerName);
    if (close)
        out.append('}');
}

// Looks only at the two zone members and ignores others, so it also serves entries that carry a
// token, an op or a record name in the same object.
std::optional<CloudZoneID> zoneFrom(const JsonValue &value)
{
    const JsonValue *zone = value.find(u"zone");
    const JsonValue *owner = value.find(u"owner");
    if (!zone || !owner || !zone->toString() || !owner->toString())
        return std::nullopt;
    CloudZoneID id { *zone->toString(), *owner->toString() };
    if (!validName(id.zoneName) || !validName(id.ownerName))
        return std::nullopt;
    return id;
}

// A token as a JSON string (Base64 needs no escapes).
QByteArray tokenJson(const CloudChangeToken &token)
{
    return '"' + token.data.toBase64() + '"';
}

// Takes a pointer so that the result of find() can be passed straight in; a missing member then
// counts as malformed. Callers for which a token is optional must check that it is there first.
std::optional<CloudChangeToken> tokenFrom(const JsonValue *value)
{
    if (!value || !value->toString())
        return std::nullopt;
    // Without the abort option the decoder skips characters outside the Base64 alphabet, and a
    // damaged token would come back as a different one instead of being refused.
    const auto decoded = QByteArray::fromBase64Encoding(
        value->toString()->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return CloudChangeToken { *decoded };
}

// Reads an array member whose every element `read` accepts; none when the member is missing,
// not an array or holds one element `read` refuses.
template<class T, class Read>
std::optional<std::vector<T>> readArray(const JsonValue &root, QStringView key, Read read)
{
    const JsonValue *member = root.find(key);
    if (!member || !member->toArray())
        return std::nullopt;
    std::vector<T> items;
    for (const JsonValue &element : *member->toArray()) {
        std::optional<T> item = read(element);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    // An empty array gives an empty vector, which is a valid result and distinct from none.
    return items;
}

std::optional<CloudPendingRecordZoneChange> recordChangeFrom(const JsonValue &value)
{
    const JsonValue *op = value.find(u"op");
    const JsonValue *name = value.find(u"record");
    const std::optional<CloudZoneID> zone = zoneFrom(value);
    if (!op || !name || !zone || !name->toString() || !validName(*name->toString()))
        return std::nullopt;
    const CloudRecordID id { *name->toString(), *zone };
    // An op that is not a string gives an empty optional, which equals neither word, so it falls
    // through to the refusal below just like an unknown op.
    if (op->toString() == QStringLiteral("save"))
        return CloudPendingRecordZoneChange::saveRecord(id);
    if (op->toString() == QStringLiteral("delete"))
        return CloudPendingRecordZoneChange::deleteRecord(id);
    return std::nullopt;
}

std::optional<CloudPendingDatabaseChange> databaseChangeFrom(const JsonValue &value)
{
    const JsonValue *op = value.find(u"op");
    const std::optional<CloudZoneID> zone = zoneFrom(value);
    if (!op || !zone)
        return std::nullopt;
    if (op->toString() == QStringLiteral("saveZone"))
        return CloudPendingDatabaseChange::saveZone(*zone);
    if (op->toString() == QStringLiteral("deleteZone"))
        return CloudPendingDatabaseChange::deleteZone(*zone);
    return std::nullopt;
}

Error garbage(const QString &why)
{
    return Error { QStringLiteral("unreadable sync engine state: ") + why };
}

} // namespace

Result<CloudSyncEngineState> CloudSyncEngineState::deserialize(const QByteArray &json)
{
    const Result<JsonValue> parsed = parseJson(json, 16);
    if (!parsed)
        return garbage(parsed.error().message);
    const JsonValue &root = *parsed;
    if (!root.isObject())
        return garbage(QStringLiteral("not an object"));
    const JsonValue *version = root.find(u"version");
    // A version that is not an integer gives an empty optional, which also compares unequal and is
    // refused here.
    if (!version || version->toInt() != kStateVersion)
        return garbage(QStringLiteral("unknown version"));

    // Filled locally and returned only at the end, so a failure halfway hands out nothing. The
    // callback is not restored: a state that was read stays silent until setOnPendingChange() is
    // called on it.
    CloudSyncEngineState state;
    if (const JsonValue *account = root.find(u"account")) {
        if (!account->toString() || !validName(*account->toString()))
            return garbage(QStringLiteral("account"));
        state.m_account = *account->toString();
    }
    // Absent means there is no token yet; present but unreadable refuses the whole state. The
    // account above follows the same rule.
    if (root.contains(u"databaseToken")) {
        state.m_databaseToken = tokenFrom(root.find(u"databaseToken"));
        if (!state.m_databaseToken)
            return garbage(QStringLiteral("database token"));
    }
    const auto zoneTokens = readArray<std::pair<CloudZoneID, CloudChangeToken>>(root, u"zoneTokens",
        [](const JsonValue &value) -> std::optional<std::pair<CloudZoneID, CloudChangeToken>> {
            const auto zone = zoneFrom(value);
            const auto token = tokenFrom(value.find(u"token"));
            if (!zone || !token)
                return std::nullopt;
            return std::pair { *zone, *token };
        });
    const auto zonesToFetch = readArray<CloudZoneID>(root, u"zonesToFetch", zoneFrom);
    const auto records
        = readArray<CloudPendingRecordZoneChange>(root, u"pendingRecordZoneChanges", recordChangeFrom);
    const auto database
        = readArray<CloudPendingDatabaseChange>(root, u"pendingDatabaseChanges", databaseChangeFrom);
    // Unlike the account and the database token, the four lists are required even when empty;
    // serialize() always writes them.
    if (!zoneTokens || !zonesToFetch || !records || !database)
        return garbage(QStringLiteral("malformed lists"));
    for (const auto &[zone, token] : *zoneTokens)
        state.m_zoneTokens.insert(zone, token);
    state.m_zonesToFetch = *zonesToFetch;
    state.m_pendingIndex.reserve(qsizetype(records->size()));
    for (const CloudPendingRecordZoneChange &change : *records) {
        // Skipping repeats keeps list and index one to one. Serials are handed out anew: a stored
        // list of A, B, A becomes A with serial 1 and B with serial 2, and the next addition gets
        // 3.
        if (!state.hasPendingRecordZoneChange(change)) {
            state.m_pendingIndex.insert(change);
            state.m_pendingRecords.push_back({ change, state.m_nextSerial++ });
        }
    }
    state.m_pendingDatabase = *database;
    return state;
}

QByteArray CloudSyncEngineState::serialize() const
{
    // Written straight into its bytes: the state goes out after every batch, and building a
    // JSON value for each pending change first cost several times the writing.
    QByteArray out;
    // Only an estimate to avoid regrowing: 1000 pending changes reserve 112128 bytes, and longer
    // output still fits because the array grows.
    out.reserve(qsizetype(128 + 112 * m_pendingRecords.size()));
    out.append("{\"version\":").append(QByteArray::number(kStateVersion));
    if (m_account) {
        out.append(",\"account\":");
        appendJsonString(out, *m_account);
    }
    if (m_databaseToken)
        out.append(",\"databaseToken\":").append(tokenJson(*m_databaseToken));

    // Zones in name order, so that one state always serialises to the same bytes.
    std::vector<CloudZoneID> zones(m_zoneTokens.keyBegin(), m_zoneTokens.keyEnd());
    // The owner decides and the zone name breaks ties. The sort is needed because a QHash iterates
    // in no fixed order.
    std::sort(zones.begin(), zones.end(), [](const CloudZoneID &a, const CloudZoneID &b) {
        return std::pair(a.ownerName, a.zoneName) < std::pair(b.ownerName, b.zoneName);
    });
    out.append(",\"zoneTokens\":[");
    for (size_t i = 0; i < zones.size(); ++i) {
        // The object is left open so that the token lands inside it, before the closing brace
        // appended on the next line.
        appendZone(out, zones[i], i == 0, false);
        out.append(",\"token\":").append(tokenJson(m_zoneTokens.value(zones[i]))).append('}');
    }
    out.append("],\"zonesToFetch\":[");
    for (size_t i = 0; i < m_zonesToFetch.size(); ++i)
        appendZone(out, m_zonesToFetch[i], i == 0, true);

    out.append("],\"pendingRecordZoneChanges\":[");
    // The changes of one zone follow each other: its part of an entry is written once.
    const CloudZoneID *writtenZone = nullptr;
    QByteArray zonePart;
    for (size_t i = 0; i < m_pendingRecords.size(); ++i) {
        const CloudPendingRecordZoneChange &change = m_pendingRecords[i].change;
        out.append(i == 0 ? "{\"op\":" : ",{\"op\":")
            .append(change.kind == CloudPendingRecordZoneChange::Kind::saveRecord ? "\"save\"" : "\"delete\"")
            .append(",\"record\":");
        appendJsonString(out, change.recordID.recordName);
        // Compared by value, since each change holds its own copy of the zone. With a and b in one
        // zone and c in another, the part is built for a, reused for b and rebuilt for c. A zone
        // that turns up again later is just built again, so grouping affects speed, not the
        // result. The pointer stays valid because the list does not change during the loop.
        if (!writtenZone || !(*writtenZone == change.recordID.zoneID)) {
            writtenZone = &change.recordID.zoneID;
            zonePart = ",\"zone\":";
            appendJsonString(zonePart, writtenZone->zoneName);
            zonePart.append(",\"owner\":");
            appendJsonString(zonePart, writtenZone->ownerName);
            zonePart.append('}');
        }
        out.append(zonePart);
    }

    out.append("],\"pendingDatabaseChanges\":[");
    for (size_t i = 0; i < m_pendingDatabase.size(); ++i) {
        const CloudPendingDatabaseChange &change = m_pendingDatabase[i];
        // Here the op follows the zone, while record entries start with it; reading finds members
        // by name, so the order does not matter.
        appendZone(out, change.zoneID, i == 0, false);
        out.append(",\"op\":")
            .append(
                change.kind == CloudPendingDatabaseChange::Kind::saveZone ? "\"saveZone\"" : "\"deleteZone\"")
            .append('}');
    }
    out.append("]}");
    return out;
}

// Returns a copy without the serials, so a caller may edit the state while walking the result.
std::vector<CloudPendingRecordZoneChange> CloudSyncEngineState::pendingRecordZoneChanges() const
{
    std::vector<CloudPendingRecordZoneChange> changes;
    changes.reserve(m_pendingRecords.size());
    for (const TrackedChange &tracked : m_pendingRecords)
        changes.push_back(tracked.change);
    return changes;
}

bool CloudSyncEngineState::hasPendingRecordZoneChange(const CloudPendingRecordZoneChange &change) const
{
    return m_pendingIndex.contains(change);
}

template<class Drop> void CloudSyncEngineState::erasePendingRecords(Drop drop)
{
    // The index entry goes while the tracked change is still intact, before later elements are
    // moved over it. Removing it outright is right only because each change is in the list once; a
    // second copy would stay listed yet no longer be found.
    std::erase_if(m_pendingRecords, [&](const TrackedChange &tracked) {
        if (!drop(tracked))
            return false;
        m_pendingIndex.remove(tracked.change);
        return true;
    });
}

void CloudSyncEngineState::addPendingRecordZoneChanges(
    const std::vector<CloudPendingRecordZoneChange> &changes)
{
    // Where each pending change sits, so that adding many to a long list stays linear.
    QHash<CloudPendingRecordZoneChange, size_t> positions;
    positions.reserve(qsizetype(m_pendingRecords.size() + changes.size()));
    for (size_t i = 0; i < m_pendingRecords.size(); ++i) {
        if (!positions.contains(m_pendingRecords[i].change))
            positions.insert(m_pendingRecords[i].change, i);
    }
    for (const CloudPendingRecordZoneChange &change : changes) {
        const auto found = positions.constFind(change);
        if (found != positions.cend()) {
            // The new serial marks the change as newer than any snapshot taken for a send. If A
            // was taken with serial 1 and is added again as 2, removeSentChanges() with A and 1
            // leaves it pending.
            m_pendingRecords[*found].serial = m_nextSerial++;
        } else {
            // The position is the size before the push, so this must come first. Recording it also
            // catches repeats within one call: adding A twice to an empty state gives one entry,
            // with serial 2.
            positions.insert(change, m_pendingRecords.size());
            m_pendingIndex.insert(change);
            m_pendingRecords.push_back({ change, m_nextSerial++ });
        }
    }
    // Called once, after list and index agree again, so the callback sees a consistent state. It
    // also runs when the given list was empty.
    notifyPendingChange(true);
}

void CloudSyncEngineState::removePendingRecordZoneChanges(
    const std::vector<CloudPendingRecordZoneChange> &changes)
{
    const QSet<CloudPendingRecordZoneChange> removed(changes.begin(), changes.end());
    // Matches on the change alone, whatever its serial, so a change added again during a send is
    // dropped too.
    erasePendingRecords([&](const TrackedChange &tracked) { return removed.contains(tracked.change); });
    notifyPendingChange(false);
}

void CloudSyncEngineState::removeSentChanges(const std::vector<TrackedChange> &sent)
{
    // Change and serial together form the key; matching the change alone would lose an edit made
    // while the request was under way.
    QSet<std::pair<CloudPendingRecordZoneChange, uint64_t>> sentEntries;
    sentEntries.reserve(qsizetype(sent.size()));
    for (const TrackedChange &done : sent)
        sentEntries.insert({ done.change, done.serial });
    erasePendingRecords(
        [&](const TrackedChange &tracked) { return sentEntries.contains({ tracked.change, tracked.serial }); });
}

void CloudSyncEngineState::addPendingDatabaseChanges(const std::vector<CloudPendingDatabaseChange> &changes)
{
    for (const CloudPendingDatabaseChange &change : changes) {
        // Database changes carry no serial, so adding one already pending alters nothing, though
        // the callback still runs.
        if (std::find(m_pendingDatabase.begin(), m_pendingDatabase.end(), change) == m_pendingDatabase.end())
            m_pendingDatabase.push_back(change);
    }
    notifyPendingChange(true);
}

void CloudSyncEngineState::removePendingDatabaseChanges(
    const std::vector<CloudPendingDatabaseChange> &changes)
{
    std::erase_if(m_pendingDatabase, [&](const CloudPendingDatabaseChange &pending) {
        return std::find(changes.begin(), changes.end(), pending) != changes.end();
    });
    notifyPendingChange(false);
}

std::optional<CloudChangeToken> CloudSyncEngineState::zoneToken(const CloudZoneID &zone) const
{
    const auto found = m_zoneTokens.constFind(zone);
    if (found == m_zoneTokens.cend())
        return std::nullopt;
    return *found;
}

// Passing none removes the entry, so the next zoneToken() answers none and the zone drops out of
// the serialised tokens.
void CloudSyncEngineState::setZoneToken(const CloudZoneID &zone, std::optional<CloudChangeToken> token)
{
    if (token)
        m_zoneTokens.insert(zone, *token);
    else
        m_zoneTokens.remove(zone);
}

void CloudSyncEngineState::addZonesToFetch(const std::vector<CloudZoneID> &zones)
{
    for (const CloudZoneID &zone : zones) {
        // Searches the growing list, so repeats within the argument are dropped as well: A, B, A
        // adds A and B.
        if (std::find(m_zonesToFetch.begin(), m_zonesToFetch.end(), zone) == m_zonesToFetch.end())
            m_zonesToFetch.push_back(zone);
    }
}

// The argument must not refer to an element of zonesToFetch(): erasing moves elements while still
// comparing against it. A zone not listed is ignored.
void CloudSyncEngineState::removeZoneToFetch(const CloudZoneID &zone)
{
    std::erase(m_zonesToFetch, zone);
}

// The account, the callback and the serial counter stay. Because the counter goes on, a snapshot
// from before the reset, say A with serial 5, cannot clear an A added afterwards under a higher
// serial.
void CloudSyncEngineState::resetSyncData()
{
    m_pendingRecords.clear();
    m_pendingIndex.clear();
    m_pendingDatabase.clear();
    m_databaseToken.reset();
    m_zoneTokens.clear();
    m_zonesToFetch.clear();
}

void CloudSyncEngineState::notifyPendingChange(bool added) const
{
    if (m_onPendingChange)
        m_onPendingChange(added);
}

} // namespace tessaly
