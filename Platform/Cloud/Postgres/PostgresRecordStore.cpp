#include "Platform/Cloud/Postgres/PostgresRecordStore.h"

#include "Platform/Cloud/CloudModifyResultsCodec.h"
#include "Platform/Cloud/CloudModifyRules.h"
#include "Platform/Cloud/CloudShareRules.h"
#include "Platform/Cloud/ContainerShares.h"
#include "Platform/Cloud/Postgres/PostgresConnection.h"
#include "Platform/Cloud/Postgres/PostgresStatement.h"

#include "Core/Clock.h"
#include "Core/FileLink.h"
#include "Core/Logging.h"
#include "Core/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <numeric>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

TESSALY_LOGGING_CATEGORY(lcPostgresRecords, "cloud")

// Assets travel and rest in chunks of this size, so no single value nears the server's limits.
constexpr int64_t kChunkBytes = 1024 * 1024;
// A transaction that met a serialization failure or a deadlock runs again this many times.
constexpr int kAttempts = 4;
// Local copies fetched in one statement: at most this many assets, and about this many bytes.
constexpr int kCopiesPerStatement = 200;
constexpr int64_t kCopyBytesPerStatement = 32 * 1024 * 1024;
// New assets of one modify stored in one transaction: about this many bytes, so that a large
// upload's groups go up side by side and the bytes in hand stay bounded (a group for each put
// connection, and the files read ahead).
constexpr int64_t kPutBytesPerTransaction = 8 * 1024 * 1024;
// Asset bytes in one statement of such a transaction, about.
constexpr int64_t kBytesPerStatement = 4 * 1024 * 1024;
// A modify's asset files read ahead together, on the store's file threads: at most this many,
// and about this many bytes.
constexpr size_t kFilesReadAhead = 64;
constexpr int64_t kBytesReadAhead = 16 * 1024 * 1024;
constexpr int kFileThreads = 4;

CloudError error(CloudErrorCode code, const QString &message)
{
    return CloudError::make(code, message);
}

int64_t modifiedNsOf(const struct stat &info)
{
    return int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

QByteArray tokenFor(int64_t seq)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian<qint64>(seq, bytes.data());
    return bytes;
}

QString tagFor(int64_t seq)
{
    return QString::number(seq, 36);
}

bool failsTheWholeCall(const CloudError &failure)
{
    if (isRetryable(failure))
        return true;
    switch (failure.cloudCode().value_or(CloudErrorCode::internalError)) {
    case CloudErrorCode::networkUnavailable:
    case CloudErrorCode::networkFailure:
    case CloudErrorCode::serviceUnavailable:
    case CloudErrorCode::notAuthenticated:
    case CloudErrorCode::zoneBusy:
        return true;
    default:
        return false;
    }
}

} // namespace

PostgresRecordStore::PostgresRecordStore(PostgresConnection &connection, QString user, QString writerId,
    QString assetCache, Clock &clock, ContainerLimits limits)
    : m_connection(connection)
    , m_user(std::move(user))
    , m_writer(std::move(writerId))
    , m_assetCache(std::move(assetCache))
    , m_clock(clock)
    , m_limits(std::move(limits))
    , m_shares(connection, m_user, m_writer)
{
    m_fileWork.setMaxThreadCount(std::min(kFileThreads, std::max(1, QThread::idealThreadCount())));
}

void PostgresRecordStore::setPutConnections(PostgresConnectionPool *pool)
{
    m_putConnections = pool;
    if (pool)
        m_putWork.setMaxThreadCount(pool->size());
}

int64_t PostgresRecordStore::nowMs() const
{
    return m_clock.now().toMSecsSinceEpoch();
}

template<class F>
auto PostgresRecordStore::retried(F f) -> decltype(f())
{
    for (int attempt = 1;; ++attempt) {
        auto outcome = f();
        if (outcome.ok() || !isRetryable(outcome.error()) || attempt == kAttempts)
            return outcome;
        qCDebug(lcPostgresRecords) << "modify: a conflicting transaction won; running again, attempt"
                                   << attempt + 1;
    }
}

CloudResult<PostgresRecordStore::Zone> PostgresRecordStore::resolveZone(
    CloudDatabaseScope scope, const CloudZoneID &zone, bool mustExist)
{
    if (!zone.isValid() || !ContainerRecordSchema::isValidRecordName(zone.zoneName))
        return error(CloudErrorCode::invalidArguments, QStringLiteral("invalid zone"));
    const bool mine = zone.ownerName == cloudCurrentUserOwnerName() || zone.ownerName == m_user;
    if ((scope == CloudDatabaseScope::privateScope) != mine)
        return error(CloudErrorCode::zoneNotFound, QStringLiteral("no such zone in this database"));
    Zone resolved { 0, mine ? m_user : zone.ownerName, zone.zoneName };
    const std::pair<QString, QString> key { resolved.owner, resolved.name };
    if (m_batchZones)
        if (const auto found = m_batchZones->find(key); found != m_batchZones->end())
            return found->second;
    PostgresStatement statement(
        m_connection, "SELECT id FROM zones WHERE owner = $1 AND name = $2 AND NOT deleted");
    statement.bind(1, resolved.owner);
    statement.bind(2, resolved.name);
    if (!statement.run())
        return statement.error();
    if (statement.step()) {
        resolved.id = statement.int64(0);
        if (m_batchZones)
            m_batchZones->emplace(key, resolved);
    } else if (mustExist && !mine)
        // The server shows another owner's zone only to those it is shared with: a zone not found
        // may as well exist, and its owner's business it stays.
        return error(CloudErrorCode::permissionFailure, QStringLiteral("the zone is not shared with you"));
    else if (mustExist)
        return error(CloudErrorCode::zoneNotFound, QStringLiteral("zone %1 not found").arg(zone.zoneName));
    return resolved;
}

int64_t PostgresRecordStore::appendChange(const Zone &zone, const QString &record)
{
    return m_shares.appendChange(zone.id, record, true);
}

CloudResult<void> PostgresRecordStore::saveZone(CloudDatabaseScope scope, const CloudZoneID &zoneID)
{
    if (scope != CloudDatabaseScope::privateScope)
        return error(
            CloudErrorCode::permissionFailure, QStringLiteral("zones are made in the private database"));
    return retried([&]() -> CloudResult<void> {
        PostgresTransaction transaction(m_connection);
        if (!transaction.begun())
            return transaction.begun().error();
        auto zone = resolveZone(scope, zoneID, false);
        if (!zone)
            return zone.error();
        if (zone->id != 0)
            return {};
        PostgresStatement insert(m_connection,
            "INSERT INTO zones(owner, name, seq, deleted) VALUES($1, $2, 0, false)"
            " ON CONFLICT(owner, name) DO UPDATE SET deleted = false RETURNING id");
        insert.bind(1, zone->owner);
        insert.bind(2, zone->name);
        if (!insert.step())
            return insert.error();
        zone->id = insert.int64(0);
        if (appendChange(zone.value(), QString()) < 0)
            return error(CloudErrorCode::serviceUnavailable, QStringLiteral("cannot write the change log"));
        return m_shares.commit(transaction);
    });
}

CloudResult<void> PostgresRecordStore::deleteZone(CloudDatabaseScope scope, const CloudZoneID &zoneID)
{
    if (scope != CloudDatabaseScope::privateScope)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("only the owner deletes a zone"));
    return retried([&]() -> CloudResult<void> {
        PostgresTransaction transaction(m_connection);
        if (!transaction.begun())
            return transaction.begun().error();
        auto zone = resolveZone(scope, zoneID, true);
        if (!zone)
            return zone.error();
        // The zone's shares go with it: a zone of the same name made later starts unshared, and
        // those who read this one see it deleted in their shared database.
        const QSet<QString> readers = m_shares.readersOf(zone->id);
        {
            PostgresStatement records(
                m_connection, "SELECT fields FROM records WHERE zone = $1 AND NOT deleted");
            records.bind(1, zone->id);
            while (records.step()) {
                if (const auto fields = ContainerFieldsCodec::decode(records.bytes(0)))
                    adjustAssetRefs(zone->owner, *fields, {});
            }
        }
        PostgresStatement drop(m_connection, "DELETE FROM records WHERE zone = $1");
        drop.bind(1, zone->id);
        PostgresStatement cascades(m_connection, "DELETE FROM cascades WHERE zone = $1");
        cascades.bind(1, zone->id);
        PostgresStatement mark(m_connection, "UPDATE zones SET deleted = true WHERE id = $1");
        mark.bind(1, zone->id);
        if (!drop.run())
            return drop.error();
        if (!cascades.run() || !mark.run() || appendChange(zone.value(), QString()) < 0
            || !m_shares.noteZoneExits(zone->id, readers) || !m_shares.dropSharesOfZone(zone->id))
            return error(CloudErrorCode::serviceUnavailable, QStringLiteral("cannot delete the zone"));
        return m_shares.commit(transaction);
    });
}

CloudResult<std::vector<CloudZoneID>> PostgresRecordStore::fetchAllZones(CloudDatabaseScope scope)
{
    if (scope == CloudDatabaseScope::sharedScope)
        return m_shares.sharedZones();
    PostgresStatement statement(
        m_connection, "SELECT name FROM zones WHERE owner = $1 AND NOT deleted ORDER BY name");
    statement.bind(1, m_user);
    if (!statement.run())
        return statement.error();
    std::vector<CloudZoneID> zones;
    while (statement.step())
        zones.push_back(CloudZoneID { statement.text(0) });
    return zones;
}

std::optional<PostgresRecordStore::Stored> PostgresRecordStore::storedRecord(
    int64_t zone, const QString &name, bool forWrite, std::optional<CloudError> *failure)
{
    PostgresStatement statement(m_connection,
        forWrite
            ? "SELECT type, change_tag, fields, share_name, created_ms, modified_ms, deleted FROM records"
              " WHERE zone = $1 AND name = $2 FOR UPDATE"
            : "SELECT type, change_tag, fields, share_name, created_ms, modified_ms, deleted FROM records"
              " WHERE zone = $1 AND name = $2");
    statement.bind(1, zone);
    statement.bind(2, name);
    if (!statement.step()) {
        if (failure && !statement.sqlState().isEmpty())
            *failure = statement.error();
        return std::nullopt;
    }
    return Stored { statement.text(0), statement.text(1), statement.bytes(2),
        statement.isNull(3) ? QString() : statement.text(3), statement.int64(4), statement.int64(5),
        statement.boolean(6) };
}

CloudResult<CloudRecord> PostgresRecordStore::recordFrom(
    const Stored &stored, const Zone &zone, const CloudRecordID &id, const QStringList &desiredKeys)
{
    const auto fields = ContainerFieldsCodec::decode(stored.fields);
    if (!fields) {
        qCWarning(lcPostgresRecords) << "fetch: a stored record cannot be read; it is reported damaged";
        return error(CloudErrorCode::internalError, QStringLiteral("the stored record is damaged"));
    }
    return recordWith(stored, *fields, zone, id, desiredKeys);
}

CloudRecord PostgresRecordStore::recordWith(const Stored &stored, const CloudFieldMap &fields,
    const Zone &zone, const CloudRecordID &id, const QStringList &desiredKeys)
{
    CloudRecord record(stored.type, id);
    for (const auto &[key, value] : fields) {
        if (!desiredKeys.isEmpty() && !desiredKeys.contains(key))
            continue;
        if (const auto *asset = std::get_if<CloudAsset>(&value)) {
            auto path = localCopy(zone.owner, asset->sha256, asset->size);
            record.setValue(
                key, CloudAsset { path.ok() ? path.value() : QString(), asset->sha256, asset->size });
            continue;
        }
        record.setValue(key, value);
    }
    record.clearChangedKeys();
    record.setRecordChangeTag(stored.changeTag);
    record.setServerTimes(CloudDate { stored.createdMs }, CloudDate { stored.modifiedMs });
    if (!stored.shareName.isEmpty())
        record.setShareReference(CloudRecordID { stored.shareName, id.zoneID });
    return record;
}

PostgresRecordStore::Stored PostgresRecordStore::storedRow(const PostgresStatement &rows)
{
    return Stored { rows.text(1), rows.text(2), rows.bytes(3), rows.isNull(4) ? QString() : rows.text(4),
        rows.int64(5), rows.int64(6), false };
}

std::optional<PostgresRecordStore::Decoded> PostgresRecordStore::decodedRecord(
    CloudRecordID id, Stored stored)
{
    auto fields = ContainerFieldsCodec::decode(stored.fields);
    if (!fields) {
        qCWarning(lcPostgresRecords) << "fetch: a stored record cannot be read; it is reported damaged";
        return std::nullopt;
    }
    return Decoded { std::move(id), std::move(stored), std::move(*fields) };
}

std::optional<PostgresRecordStore::Decoded> PostgresRecordStore::decodedRow(
    const PostgresStatement &rows, const CloudZoneID &zone)
{
    return decodedRecord(CloudRecordID { rows.text(0), zone }, storedRow(rows));
}

std::vector<CloudRecord> PostgresRecordStore::recordsWith(
    const std::vector<Decoded> &decoded, const Zone &zone, const QStringList &desiredKeys)
{
    std::vector<const CloudFieldMap *> fields;
    for (const Decoded &record : decoded)
        fields.push_back(&record.fields);
    fetchCopies(fields, zone.owner, desiredKeys);
    std::vector<CloudRecord> records;
    for (const Decoded &record : decoded)
        records.push_back(recordWith(record.stored, record.fields, zone, record.id, desiredKeys));
    m_freshCopies.clear();
    return records;
}

CloudResult<CloudRecord> PostgresRecordStore::fetchRecord(
    CloudDatabaseScope scope, const CloudRecordID &id, const QStringList &desiredKeys)
{
    if (!ContainerRecordSchema::isValidRecordName(id.recordName))
        return error(CloudErrorCode::invalidArguments, QStringLiteral("invalid record name"));
    auto zone = resolveZone(scope, id.zoneID, true);
    if (!zone)
        return zone.error();
    if (accessTo(zone.value()) == ZoneAccess::none)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("the zone is not shared with you"));
    const auto stored = storedRecord(zone->id, id.recordName);
    if (!stored || stored->deleted)
        return error(CloudErrorCode::unknownItem, QStringLiteral("record not found"));
    return recordFrom(*stored, zone.value(), id, desiredKeys);
}

CloudResult<void> PostgresRecordStore::checkRequest(const CloudModifyRequest &request) const
{
    return CloudModifyRules::checkRequest(request, m_limits);
}

CloudResult<void> PostgresRecordStore::storeIncomingAssets(CloudModifyRequest &request)
{
    // The assets to send, each file read once: its digest, checked against the one the record
    // names, is taken of the very bytes that go up. They go a group at a time, each group in one
    // transaction, instead of a transaction (and its round trips) per asset.
    struct Outgoing {
        CloudRecord *record;
        QString key;
        qsizetype read; // index in the group's assets
    };
    // A group on its way: its put (on a connection of the pool, or done already on this
    // store's), and its local copies from the bytes in hand, so that nothing travels back from
    // the server for them. Written (or checked) from bytes whose digest was just taken, they are
    // handed out in this call's results without being read and hashed again. They are written
    // side by side on the file threads while the same bytes go up, so the disk and the server
    // work at once.
    struct Put {
        std::vector<AssetBytes> assets;
        std::vector<Outgoing> outgoing;
        std::vector<CloudResult<QString>> copies;
        // Which copies this group made (none was there before), to take back if the put fails.
        std::vector<char> made;
        std::vector<size_t> indexes;
        QFuture<void> writing;
        QFuture<CloudResult<void>> putting;
        CloudResult<void> stored;
        // The pool could open no connection for it (a server at its connection limit): it goes
        // through the store's own instead, after the groups before it.
        bool unconnected = false;
        int64_t nowMs = 0;
    };
    std::vector<Outgoing> outgoing;
    std::vector<AssetBytes> group;
    QHash<QByteArray, qsizetype> inGroup;
    int64_t groupBytes = 0;
    // Groups still going, oldest first: with a pool, as many as it has connections, each on a
    // server process of its own, while this thread reads the next group.
    std::deque<std::unique_ptr<Put>> going;
    // The copies the groups made, noted as fresh once no group is writing any more: the copies
    // of a later group read that set on the file threads.
    std::vector<QByteArray> freshened;
    const size_t inFlight = m_putConnections ? size_t(m_putConnections->size()) : 0;
    // Waits for a group's put and copies; bytes that did not go up get no copy from this call,
    // as if it had never written one.
    bool warnedUnconnected = false;
    const auto settle = [&](Put &put, bool putHere) -> const CloudResult<void> & {
        if (put.putting.isValid()) {
            put.putting.waitForFinished();
            put.stored = put.putting.result();
            put.putting = {};
            if (put.unconnected && putHere && !put.stored.error().is(CloudErrorCode::operationCancelled)) {
                if (!std::exchange(warnedUnconnected, true))
                    qCWarning(lcPostgresRecords).noquote()
                        << "modify: no more connections to the server for the upload ("
                            + put.stored.error().description() + "); its files go up one group at a time";
                put.stored = storeAssets(m_connection, put.assets, put.nowMs);
            }
        }
        put.writing.waitForFinished();
        if (!put.stored)
            for (size_t i = 0; i < put.assets.size(); ++i)
                if (put.made[i] && put.copies[i])
                    QFile::remove(put.copies[i].value());
        return put.stored;
    };
    // Groups a failure leaves going are waited for before this returns: they write into their
    // own state, and may still be putting bytes a later modify finds stored.
    const auto stopPutting = qScopeGuard([&] {
        for (const std::unique_ptr<Put> &put : going)
            settle(*put, false);
    });
    // The oldest group settled and its assets handed to their records: the first failure in
    // the records' order answers, as when the groups went one after another.
    const auto finishOldest = [&]() -> CloudResult<void> {
        const std::unique_ptr<Put> put = std::move(going.front());
        going.pop_front();
        if (const CloudResult<void> &stored = settle(*put, true); !stored)
            return stored.error();
        for (const Outgoing &out : put->outgoing) {
            const AssetBytes &asset = put->assets[size_t(out.read)];
            const CloudResult<QString> &path = put->copies[size_t(out.read)];
            if (!path)
                return path.error();
            freshened.push_back(asset.sha256);
            out.record->setValue(out.key, CloudAsset { path.value(), asset.sha256, asset.bytes.size() });
        }
        return {};
    };
    const auto sendGroup = [&]() -> CloudResult<void> {
        if (group.empty())
            return {};
        auto put = std::make_unique<Put>();
        put->assets = std::move(group);
        put->outgoing = std::move(outgoing);
        group.clear();
        outgoing.clear();
        inGroup.clear();
        groupBytes = 0;
        const size_t count = put->assets.size();
        put->copies.assign(count, CloudResult<QString>(QString()));
        put->made.assign(count, 0);
        put->indexes.resize(count);
        std::iota(put->indexes.begin(), put->indexes.end(), size_t(0));
        Put *p = put.get();
        p->writing = QtConcurrent::map(&m_fileWork, p->indexes, [this, p](size_t i) {
            bool made = false;
            p->copies[i] = copyOfRead(p->assets[i], &made);
            p->made[i] = made;
        });
        p->nowMs = nowMs();
        if (m_putConnections) {
            p->putting = QtConcurrent::run(&m_putWork, [this, p]() -> CloudResult<void> {
                auto connection = m_putConnections->take();
                if (!connection) {
                    p->unconnected = true;
                    return connection.error();
                }
                CloudResult<void> stored = storeAssets(*connection.value(), p->assets, p->nowMs);
                m_putConnections->giveBack(std::move(connection).value());
                return stored;
            });
        } else {
            p->stored = storeAssets(m_connection, p->assets, p->nowMs);
        }
        going.push_back(std::move(put));
        while (going.size() > inFlight)
            if (auto finished = finishOldest(); !finished)
                return finished;
        return {};
    };
    const auto sendRest = [&]() -> CloudResult<void> {
        if (auto sent = sendGroup(); !sent)
            return sent;
        while (!going.empty())
            if (auto finished = finishOldest(); !finished)
                return finished;
        for (const QByteArray &sha256 : freshened)
            m_freshCopies.insert(sha256);
        return {};
    };
    // Bytes the server holds already are not sent again (nor read here to find out): which
    // those are is asked once for the whole request.
    std::vector<QByteArray> named;
    for (const CloudRecord &record : request.recordsToSave) {
        for (const QString &key : record.allKeys()) {
            const auto asset = record.valueAs<CloudAsset>(key);
            if (asset && asset->sha256.size() == Sha256::digestLength)
                named.push_back(asset->sha256);
        }
    }
    auto held = storedAmong(named);
    if (!held)
        return held.error();
    struct Wanted {
        CloudRecord *record;
        QString key;
        CloudAsset asset;
    };
    std::vector<Wanted> wanted;
    for (CloudRecord &record : request.recordsToSave) {
        for (const QString &key : record.allKeys()) {
            const auto asset = record.valueAs<CloudAsset>(key);
            if (!asset || (asset->sha256.size() == Sha256::digestLength && held->contains(asset->sha256)))
                continue;
            wanted.push_back(Wanted { &record, key, *asset });
        }
    }
    // The files are read and hashed a window at a time, side by side, and then taken in the
    // records' order exactly as if each were read in turn: the same checks, the same first
    // failure, the same groups. The next window is read while this one's bytes are put, so the
    // files and the server work at once. Reading a little past a file that fails changes
    // nothing.
    struct Window {
        size_t from = 0;
        std::vector<std::optional<CloudResult<AssetBytes>>> reads;
        std::vector<size_t> indexes;
        QFuture<void> reading;
    };
    const auto startReading = [&](size_t from) {
        size_t to = from;
        int64_t windowBytes = 0;
        while (to < wanted.size()
            && (to == from || (to - from < kFilesReadAhead && windowBytes < kBytesReadAhead))) {
            windowBytes += std::max<int64_t>(wanted[to].asset.size, 0);
            ++to;
        }
        auto window = std::make_unique<Window>();
        window->from = from;
        window->reads.resize(to - from);
        window->indexes.resize(to - from);
        std::iota(window->indexes.begin(), window->indexes.end(), size_t(0));
        Window *w = window.get();
        window->reading = QtConcurrent::map(&m_fileWork, window->indexes, [this, w, &wanted](size_t i) {
            const CloudAsset &asset = wanted[w->from + i].asset;
            if (!asset.filePath.isEmpty())
                w->reads[i] = readAsset(asset.filePath);
        });
        return window;
    };
    std::unique_ptr<Window> next = wanted.empty() ? nullptr : startReading(0);
    // A window still being read when this returns early is waited for: its reads write into it.
    const auto stopReading = qScopeGuard([&] {
        if (next)
            next->reading.waitForFinished();
    });
    while (next) {
        const std::unique_ptr<Window> current = std::move(next);
        current->reading.waitForFinished();
        const size_t from = current->from;
        std::vector<std::optional<CloudResult<AssetBytes>>> &reads = current->reads;
        if (from + reads.size() < wanted.size())
            next = startReading(from + reads.size());
        for (size_t i = 0; i < reads.size(); ++i) {
            const Wanted &item = wanted[from + i];
            if (item.asset.filePath.isEmpty())
                return error(CloudErrorCode::assetNotAvailable, QStringLiteral("the asset is not available"));
            CloudResult<AssetBytes> &read = *reads[i];
            if (!read)
                return read.error();
            if (!item.asset.sha256.isEmpty() && read->sha256 != item.asset.sha256)
                return error(CloudErrorCode::assetNotAvailable,
                    QStringLiteral("the asset's bytes do not match its digest"));
            auto known = inGroup.constFind(read->sha256);
            if (known == inGroup.cend()) {
                groupBytes += read->bytes.size();
                known = inGroup.insert(read->sha256, qsizetype(group.size()));
                group.push_back(std::move(read.value()));
            }
            outgoing.push_back(Outgoing { item.record, item.key, known.value() });
            // The bytes of this read are in the group now (or were a duplicate): let them go.
            reads[i].reset();
            if (groupBytes >= kPutBytesPerTransaction)
                if (auto sent = sendGroup(); !sent)
                    return sent;
        }
    }
    return sendRest();
}

bool PostgresRecordStore::adjustAssetRefs(
    const QString &owner, const CloudFieldMap &before, const CloudFieldMap &after)
{
    const auto old = CloudModifyRules::assetDigests(before);
    const auto now = CloudModifyRules::assetDigests(after);
    std::vector<QByteArray> added;
    std::vector<QByteArray> removed;
    std::set_difference(now.begin(), now.end(), old.begin(), old.end(), std::back_inserter(added));
    std::set_difference(old.begin(), old.end(), now.begin(), now.end(), std::back_inserter(removed));
    return moveAssetRefs(owner, added, removed);
}

bool PostgresRecordStore::moveAssetRefs(
    const QString &owner, const std::vector<QByteArray> &added, const std::vector<QByteArray> &removed)
{
    // The digests by how many times the list names them, and one statement for each such number
    // (nearly always just 1): a statement over a single table, which no estimate of the server's
    // can turn into comparing each of the owner's assets with each digest of the batch, as a join
    // with the batch's counts could become while the table is new and its sizes unknown.
    const auto byTimes = [](const std::vector<QByteArray> &digests) {
        std::map<QByteArray, int64_t> times;
        for (const QByteArray &digest : digests)
            ++times[digest];
        std::map<int64_t, std::vector<QByteArray>> grouped;
        for (auto &[digest, n] : times)
            grouped[n].push_back(digest);
        return grouped;
    };
    // Every added one must be there.
    for (const auto &[times, digests] : byTimes(added)) {
        PostgresStatement reference(m_connection,
            "UPDATE assets SET refs = refs + $3::integer, unreferenced_ms = NULL"
            " WHERE owner = $1 AND sha256 = ANY($2::bytea[])");
        reference.bind(1, owner);
        reference.bindByteArrays(2, digests);
        reference.bind(3, times);
        if (!reference.run() || reference.affectedRows() != int64_t(digests.size()))
            return false;
    }
    // As n releases one after another: the count stops at 0, and the grace period starts when
    // one of them took it to 0.
    for (const auto &[times, digests] : byTimes(removed)) {
        PostgresStatement release(m_connection,
            "UPDATE assets SET refs = GREATEST(refs - $3::integer, 0),"
            " unreferenced_ms = CASE WHEN refs <= $3::integer THEN $4::bigint ELSE unreferenced_ms END"
            " WHERE owner = $1 AND sha256 = ANY($2::bytea[])");
        release.bind(1, owner);
        release.bindByteArrays(2, digests);
        release.bind(3, times);
        release.bind(4, nowMs());
        if (!release.run())
            return false;
    }
    return true;
}

CloudError PostgresRecordStore::alreadyExists(const Stored &stored, const Zone &zone, const CloudRecordID &id)
{
    // A save that expects a new record meets a live one: the server's record travels with the
    // answer, as the embedded container gives it.
    auto changed = error(CloudErrorCode::serverRecordChanged, QStringLiteral("a record of that name exists"));
    if (auto server = recordFrom(stored, zone, id, {}); server.ok())
        changed.serverRecord = std::make_shared<const CloudRecord>(std::move(server).value());
    changed.underlying
        = CloudUnderlyingError { cloudInternalErrorDomain(), kCloudInternalRecordAlreadyExists };
    return changed;
}

CloudResult<CloudRecord> PostgresRecordStore::saveOne(
    CloudDatabaseScope scope, const CloudRecord &record, CloudSavePolicy policy)
{
    const CloudRecordID &id = record.recordID();
    auto zone = resolveZone(scope, id.zoneID, true);
    if (!zone)
        return zone.error();
    const ZoneAccess access = accessTo(zone.value());
    if (access != ZoneAccess::owner && access != ZoneAccess::readWrite)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("you may not write in this zone"));
    // A participant changes only the records a share lets them change, and adds none.
    if (access != ZoneAccess::owner
        && m_shares.recordAccess(zone->id, zone->owner, id.recordName) != ZoneAccess::readWrite)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("you may not write this record"));
    // Locked until the commit: the values merged onto and the asset counts moved from are those
    // of the row this save replaces, not of one another writer replaced meanwhile.
    // A read the server refused (no right to lock the row) is this save's failure, not a record
    // that is not there.
    std::optional<CloudError> unreadable;
    const auto stored = storedRecord(zone->id, id.recordName, true, &unreadable);
    if (unreadable)
        return *unreadable;
    const bool exists = stored && !stored->deleted;
    CloudFieldMap before;
    if (exists) {
        if (stored->type != record.recordType())
            return error(
                CloudErrorCode::invalidArguments, QStringLiteral("the record exists with another type"));
        if (policy == CloudSavePolicy::ifServerRecordUnchanged && record.recordChangeTag().isEmpty()) {
            return alreadyExists(*stored, zone.value(), id);
        }
        auto decoded = ContainerFieldsCodec::decode(stored->fields);
        if (!decoded && policy != CloudSavePolicy::allKeys)
            return error(CloudErrorCode::internalError, QStringLiteral("the stored record is damaged"));
        before = decoded.value_or(CloudFieldMap {});
    } else if (policy == CloudSavePolicy::ifServerRecordUnchanged && !record.recordChangeTag().isEmpty()) {
        return error(CloudErrorCode::unknownItem, QStringLiteral("the record was deleted"));
    }
    const CloudFieldMap after = CloudModifyRules::valuesAfterSave(before, record, policy);
    if (!adjustAssetRefs(zone->owner, before, after))
        return error(CloudErrorCode::assetNotAvailable, QStringLiteral("the asset is not available"));
    const int64_t seq = appendChange(zone.value(), id.recordName);
    if (seq < 0)
        return error(CloudErrorCode::serviceUnavailable, QStringLiteral("cannot write the change log"));
    const int64_t now = nowMs();
    const QByteArray fields = ContainerFieldsCodec::encode(after);
    // A live record is replaced by an UPDATE whose own condition is the tag: of two writers
    // holding one tag, the second finds no row, whatever happened between our read above and
    // this write. The other policies name the tag of the row read (and locked) above.
    const bool replacing = exists;
    PostgresStatement write(m_connection,
        replacing
            ? "UPDATE records SET fields = $4, change_tag = $5, modified_ms = $6, modified_by = $7,"
              " size = $8, seq = $9, digests = $10 WHERE zone = $1 AND name = $2 AND change_tag = $3"
              " AND NOT deleted RETURNING created_ms, share_name"
            : "INSERT INTO records(zone, name, type, change_tag, fields, share_name, created_ms, modified_ms,"
              " modified_by, size, seq, deleted, digests)"
              " VALUES($1, $2, $3, $5, $4, NULL, $6, $6, $7, $8, $9, false, $10)"
              " ON CONFLICT(zone, name) DO UPDATE SET type = EXCLUDED.type, change_tag = EXCLUDED.change_tag,"
              " fields = EXCLUDED.fields, modified_ms = EXCLUDED.modified_ms,"
              " modified_by = EXCLUDED.modified_by, size = EXCLUDED.size, seq = EXCLUDED.seq,"
              " share_name = NULL, created_ms = EXCLUDED.created_ms, deleted = false,"
              " digests = EXCLUDED.digests WHERE records.deleted RETURNING created_ms, share_name");
    write.bind(1, zone->id);
    write.bind(2, id.recordName);
    write.bind(3,
        !replacing                                               ? record.recordType()
            : policy == CloudSavePolicy::ifServerRecordUnchanged ? record.recordChangeTag()
                                                                 : stored->changeTag);
    write.bindBytes(4, fields);
    write.bind(5, tagFor(seq));
    write.bind(6, now);
    write.bind(7, m_user);
    write.bind(8, int64_t(fields.size()));
    write.bind(9, seq);
    write.bindBytes(10, ContainerFieldsCodec::packedAssetDigests(after));
    if (!write.run())
        return write.error();
    if (!write.step() && !replacing) {
        // No row: the name was free (or a tombstone) when read, and another writer has made it a
        // live record since; it is not overwritten. A save that expects a new record answers as
        // if that one had been there all along; the others start again and merge onto it.
        const auto current = storedRecord(zone->id, id.recordName);
        if (!current || current->deleted || policy != CloudSavePolicy::ifServerRecordUnchanged)
            return retryableConflict(QStringLiteral("another writer saved the record meanwhile"));
        return alreadyExists(*current, zone.value(), id);
    }
    if (write.rowCount() == 0) {
        // No row: someone else saved since the tag was read. Answer with what they wrote.
        auto changed = error(CloudErrorCode::serverRecordChanged, QStringLiteral("the record changed"));
        if (const auto current = storedRecord(zone->id, id.recordName); current && !current->deleted) {
            if (auto server = recordFrom(*current, zone.value(), id, {}); server.ok())
                changed.serverRecord = std::make_shared<const CloudRecord>(std::move(server).value());
        } else {
            return error(CloudErrorCode::unknownItem, QStringLiteral("the record was deleted"));
        }
        return changed;
    }
    const Stored written { record.recordType(), tagFor(seq), fields,
        write.isNull(1) ? QString() : write.text(1), write.int64(0), now, false };
    const auto targetsBefore = CloudModifyRules::cascadeTargets(before, zone->owner, zone->name, m_user);
    const auto targetsAfter = CloudModifyRules::cascadeTargets(after, zone->owner, zone->name, m_user);
    // A tombstone kept the references of the record it was; the record made anew has its own.
    const bool revived = stored && stored->deleted;
    if ((targetsBefore != targetsAfter || revived) && !writeCascades(zone->id, id.recordName, targetsAfter))
        return error(CloudErrorCode::serviceUnavailable, QStringLiteral("cannot write the references"));
    return recordFrom(written, zone.value(), id, {});
}

bool PostgresRecordStore::writeCascades(int64_t zone, const QString &name, const std::set<QString> &targets)
{
    PostgresStatement clear(m_connection, "DELETE FROM cascades WHERE zone = $1 AND name = $2");
    clear.bind(1, zone);
    clear.bind(2, name);
    if (!clear.run())
        return false;
    for (const QString &target : targets) {
        PostgresStatement insert(m_connection,
            "INSERT INTO cascades(zone, target, name) VALUES($1, $2, $3) ON CONFLICT DO NOTHING");
        insert.bind(1, zone);
        insert.bind(2, target);
        insert.bind(3, name);
        if (!insert.run())
            return false;
    }
    return true;
}

CloudResult<bool> PostgresRecordStore::tombstone(const Zone &zone, const QString &name)
{
    std::optional<CloudError> unreadable;
    const auto stored = storedRecord(zone.id, name, true, &unreadable);
    if (unreadable)
        return *unreadable;
    if (!stored || stored->deleted)
        return false;
    adjustAssetRefs(zone.owner, ContainerFieldsCodec::decode(stored->fields).value_or(CloudFieldMap {}), {});
    const int64_t seq = appendChange(zone, name);
    PostgresStatement mark(m_connection,
        "UPDATE records SET deleted = true, fields = ''::bytea, share_name = NULL, size = 0, change_tag = $1,"
        " seq = $2, modified_ms = $3, modified_by = $4, digests = ''::bytea WHERE zone = $5 AND name = $6");
    mark.bind(1, tagFor(seq));
    mark.bind(2, seq);
    mark.bind(3, nowMs());
    mark.bind(4, m_user);
    mark.bind(5, zone.id);
    mark.bind(6, name);
    // A deleted root takes its share along in the same write, so that nobody is left holding a
    // share of nothing and the participants lose the zone as when the share is deleted. The
    // tombstone keeps the record's own references: a record that hung from a shared one stays
    // in the share as its tombstone, so that the participants learn of its deletion (a cascade
    // that meets it again ends there, and a save of the name anew replaces them).
    if (seq < 0 || !mark.run() || !m_shares.dropShareOfRoot(zone.id, name))
        return error(CloudErrorCode::serviceUnavailable, QStringLiteral("cannot delete the record"));
    return true;
}

CloudResult<void> PostgresRecordStore::deleteOne(CloudDatabaseScope scope, const CloudRecordID &id)
{
    auto zone = resolveZone(scope, id.zoneID, true);
    if (!zone)
        return zone.error();
    if (accessTo(zone.value()) != ZoneAccess::owner)
        return error(
            CloudErrorCode::permissionFailure, QStringLiteral("only the zone's owner deletes records"));
    // Records that refer to a deleted one with deleteSelf go with it, down the chain, each with
    // its own tombstone; a record already deleted ends its branch, so a cycle ends.
    std::vector<QString> pending { id.recordName };
    while (!pending.empty()) {
        const QString name = std::move(pending.back());
        pending.pop_back();
        std::vector<QString> referrers;
        {
            PostgresStatement referring(
                m_connection, "SELECT name FROM cascades WHERE zone = $1 AND target = $2");
            referring.bind(1, zone->id);
            referring.bind(2, name);
            while (referring.step())
                referrers.push_back(referring.text(0));
        }
        auto deleted = tombstone(zone.value(), name);
        if (!deleted)
            return deleted.error();
        if (deleted.value())
            pending.insert(pending.end(), referrers.begin(), referrers.end());
    }
    return {};
}

CloudResult<CloudModifyResults> PostgresRecordStore::applyModify(
    CloudDatabaseScope scope, const CloudModifyRequest &request)
{
    CloudModifyResults results;
    bool failed = false;
    // A failed statement spoils the whole transaction on this server; each item runs in a
    // savepoint of its own so that a non-atomic batch keeps the others. One item's savepoint is
    // released in the same round trip that opens the next one's.
    bool savepointOpen = false;
    const auto item = [&](auto &&work) {
        (void)m_connection.exec(savepointOpen ? "RELEASE SAVEPOINT item; SAVEPOINT item" : "SAVEPOINT item");
        savepointOpen = true;
        auto outcome = work();
        if (!outcome.ok() || (request.atomic && failed))
            (void)m_connection.exec("ROLLBACK TO SAVEPOINT item");
        failed = failed || !outcome.ok();
        return outcome;
    };
    // The zones the items name are looked up once for the batch: nothing in it moves or
    // removes a zone.
    m_batchZones.emplace();
    for (const CloudRecord &record : request.recordsToSave)
        results.saveResults.emplace_back(
            record.recordID(), item([&] { return saveOne(scope, record, request.savePolicy); }));
    for (const CloudRecordID &id : request.recordIDsToDelete)
        results.deleteResults.emplace_back(id, item([&] { return deleteOne(scope, id); }));
    m_batchZones.reset();
    if (savepointOpen)
        (void)m_connection.exec("RELEASE SAVEPOINT item");
    // A failure of the server or the connection is the whole call's, not one record's: the
    // transaction is lost with it (and a conflict between transactions is run again).
    for (const auto &[id, result] : results.saveResults) {
        if (!result.ok() && failsTheWholeCall(result.error()))
            return result.error();
    }
    for (const auto &[id, result] : results.deleteResults) {
        if (!result.ok() && failsTheWholeCall(result.error()))
            return result.error();
    }
    if (request.atomic && failed)
        CloudModifyRules::markBatchFailed(results);
    return results;
}

CloudResult<std::optional<CloudModifyResults>> PostgresRecordStore::applySavesTogether(
    CloudDatabaseScope scope, const CloudModifyRequest &request, bool &spoiled)
{
    using Outcome = std::optional<CloudModifyResults>;
    spoiled = false;
    const std::vector<CloudRecord> &records = request.recordsToSave;
    // Saves only, of the user's own zones: deletes cascade, and another owner's zone asks the
    // shares; those go one by one.
    if (scope != CloudDatabaseScope::privateScope || !request.recordIDsToDelete.empty() || records.empty())
        return Outcome {};
    struct Item {
        Zone zone;
        std::optional<Stored> stored;
        bool exists = false;
        QByteArray fields;
        QByteArray digests;
        int64_t seq = 0;
    };
    // A statement the server refused for this user or these records (a right taken away, a
    // value it rejects) leaves the answers to the one-by-one path, which gives each record its
    // own; only a failure of the server or the connection is the whole call's.
    const auto oneByOne = [&spoiled](const CloudError &failure) -> CloudResult<Outcome> {
        if (failsTheWholeCall(failure))
            return failure;
        spoiled = true;
        return Outcome {};
    };
    std::vector<Item> items;
    items.reserve(records.size());
    {
        m_batchZones.emplace();
        std::set<std::pair<int64_t, QString>> names;
        for (const CloudRecord &record : records) {
            auto zone = resolveZone(scope, record.recordID().zoneID, true);
            if (!zone) {
                m_batchZones.reset();
                if (failsTheWholeCall(zone.error()))
                    return zone.error();
                return Outcome {};
            }
            // A record named twice is saved twice, the second over the first: one by one.
            if (accessTo(zone.value()) != ZoneAccess::owner
                || !names.emplace(zone->id, record.recordID().recordName).second) {
                m_batchZones.reset();
                return Outcome {};
            }
            items.push_back(Item { zone.value(), std::nullopt, false, {}, {}, 0 });
        }
        m_batchZones.reset();
    }

    // The stored rows, locked until the commit: what each save merges onto and moves asset
    // counts from is the row it replaces. Locked in the order of their names, so that two
    // machines saving overlapping batches do not each wait for the other.
    {
        std::vector<int64_t> zones;
        std::vector<QString> names;
        for (size_t i = 0; i < records.size(); ++i) {
            zones.push_back(items[i].zone.id);
            names.push_back(records[i].recordID().recordName);
        }
        PostgresStatement rows(m_connection,
            "SELECT r.zone, r.name, r.type, r.change_tag, r.fields, r.share_name, r.created_ms, "
            "r.modified_ms,"
            " r.deleted FROM records r JOIN unnest($1::bigint[], $2::text[]) AS u(zone, name)"
            " ON r.zone = u.zone AND r.name = u.name ORDER BY r.zone, r.name FOR UPDATE OF r");
        rows.bindInt64s(1, zones);
        rows.bindTexts(2, names);
        if (!rows.run())
            return oneByOne(rows.error());
        std::map<std::pair<int64_t, QString>, Stored> found;
        while (rows.step())
            found.emplace(std::pair { rows.int64(0), rows.text(1) },
                Stored { rows.text(2), rows.text(3), rows.bytes(4), rows.isNull(5) ? QString() : rows.text(5),
                    rows.int64(6), rows.int64(7), rows.boolean(8) });
        for (size_t i = 0; i < records.size(); ++i) {
            if (const auto hit = found.find({ items[i].zone.id, records[i].recordID().recordName });
                hit != found.end())
                items[i].stored = std::move(hit->second);
        }
    }

    // Each save's values, decided as saveOne decides them. A save that would not simply be
    // written (a conflict, a changed type, a damaged row, references that change) sends the
    // whole request one by one: nothing has been written yet.
    const bool checkedPolicy = request.savePolicy == CloudSavePolicy::ifServerRecordUnchanged;
    std::vector<QByteArray> added;
    std::vector<QByteArray> removed;
    for (size_t i = 0; i < records.size(); ++i) {
        const CloudRecord &record = records[i];
        Item &item = items[i];
        item.exists = item.stored && !item.stored->deleted;
        CloudFieldMap before;
        if (item.exists) {
            if (item.stored->type != record.recordType())
                return Outcome {};
            if (checkedPolicy && record.recordChangeTag() != item.stored->changeTag)
                return Outcome {};
            auto decoded = ContainerFieldsCodec::decode(item.stored->fields);
            if (!decoded)
                return Outcome {};
            before = std::move(*decoded);
        } else if (checkedPolicy && !record.recordChangeTag().isEmpty()) {
            return Outcome {};
        }
        const CloudFieldMap after = CloudModifyRules::valuesAfterSave(before, record, request.savePolicy);
        const QString &zoneOwner = item.zone.owner;
        if (CloudModifyRules::cascadeTargets(before, zoneOwner, item.zone.name, m_user)
            != CloudModifyRules::cascadeTargets(after, zoneOwner, item.zone.name, m_user))
            return Outcome {};
        const auto old = CloudModifyRules::assetDigests(before);
        const auto now = CloudModifyRules::assetDigests(after);
        std::set_difference(now.begin(), now.end(), old.begin(), old.end(), std::back_inserter(added));
        std::set_difference(old.begin(), old.end(), now.begin(), now.end(), std::back_inserter(removed));
        item.fields = ContainerFieldsCodec::encode(after);
        item.digests = ContainerFieldsCodec::packedAssetDigests(after);
    }
    // The counts move together only when no digest is both gained and released in the batch:
    // then the order of the saves cannot change where a count passes through 0.
    {
        const std::set<QByteArray> gained(added.begin(), added.end());
        if (std::any_of(
                removed.begin(), removed.end(), [&](const QByteArray &d) { return gained.count(d) > 0; }))
            return Outcome {};
    }
    if (!moveAssetRefs(m_user, added, removed)) {
        // An asset gone since it was stored: which save names it is told one by one.
        spoiled = true;
        return Outcome {};
    }

    std::vector<PostgresShares::Change> changes;
    changes.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        changes.push_back(PostgresShares::Change { items[i].zone.id, records[i].recordID().recordName });
    const std::vector<int64_t> seqs = m_shares.appendChanges(changes);
    if (seqs.size() != records.size())
        return error(CloudErrorCode::serviceUnavailable, QStringLiteral("cannot write the change log"));
    for (size_t i = 0; i < records.size(); ++i)
        items[i].seq = seqs[i];

    const int64_t now = nowMs();
    // Written rows by zone and name: their creation time and share.
    std::map<std::pair<int64_t, QString>, std::pair<int64_t, QString>> written;
    std::vector<int64_t> zones;
    std::vector<QString> names;
    std::vector<QString> typesOrTags;
    std::vector<QString> tags;
    std::vector<QByteArray> fields;
    std::vector<int64_t> numbers;
    std::vector<QByteArray> digests;
    const auto collect = [&](bool existing) {
        zones.clear();
        names.clear();
        typesOrTags.clear();
        tags.clear();
        fields.clear();
        numbers.clear();
        digests.clear();
        for (size_t i = 0; i < records.size(); ++i) {
            if (items[i].exists != existing)
                continue;
            zones.push_back(items[i].zone.id);
            names.push_back(records[i].recordID().recordName);
            typesOrTags.push_back(existing ? items[i].stored->changeTag : records[i].recordType());
            tags.push_back(tagFor(items[i].seq));
            fields.push_back(items[i].fields);
            numbers.push_back(items[i].seq);
            digests.push_back(items[i].digests);
        }
        return zones.size();
    };
    // One of the two writes over the collected values; false when it did not write exactly the
    // rows expected.
    const auto writeCollected = [&](const char *sql, size_t expected) -> CloudResult<bool> {
        PostgresStatement write(m_connection, sql);
        write.bindInt64s(1, zones);
        write.bindTexts(2, names);
        write.bindTexts(3, typesOrTags);
        write.bindTexts(4, tags);
        write.bindByteArrays(5, fields);
        write.bindInt64s(6, numbers);
        write.bind(7, now);
        write.bind(8, m_user);
        write.bindByteArrays(9, digests);
        if (!write.run())
            return write.error();
        const size_t before = written.size();
        while (write.step())
            written.emplace(std::pair { write.int64(0), write.text(1) },
                std::pair { write.int64(2), write.isNull(3) ? QString() : write.text(3) });
        return size_t(write.rowCount()) == expected && written.size() == before + expected;
    };
    // New names and tombstones: the insert replaces only a tombstone, so a live record another
    // writer made since the read above comes back missing.
    static const char *const insertNew
        = "INSERT INTO records(zone, name, type, change_tag, fields, share_name, created_ms, modified_ms,"
          " modified_by, size, seq, deleted, digests)"
          " SELECT u.zone, u.name, u.type, u.tag, u.fields, NULL, $7, $7, $8, octet_length(u.fields), "
          "u.seq, false, u.digests"
          " FROM unnest($1::bigint[], $2::text[], $3::text[], $4::text[], $5::bytea[], $6::bigint[],"
          " $9::bytea[]) AS u(zone, name, type, tag, fields, seq, digests)"
          " ON CONFLICT(zone, name) DO UPDATE SET type = EXCLUDED.type, change_tag = EXCLUDED.change_tag,"
          " fields = EXCLUDED.fields, modified_ms = EXCLUDED.modified_ms,"
          " modified_by = EXCLUDED.modified_by, size = EXCLUDED.size, seq = EXCLUDED.seq,"
          " share_name = NULL, created_ms = EXCLUDED.created_ms, deleted = false, digests = EXCLUDED.digests"
          " WHERE records.deleted RETURNING zone, name, created_ms, share_name";
    // Live records, under the tag read (and locked) above: the UPDATE's own condition.
    static const char *const updateLive
        = "UPDATE records r SET fields = u.fields, change_tag = u.tag, modified_ms = $7, modified_by = $8,"
          " size = octet_length(u.fields), seq = u.seq, digests = u.digests"
          " FROM unnest($1::bigint[], $2::text[], $3::text[], $4::text[], $5::bytea[], $6::bigint[],"
          " $9::bytea[]) AS u(zone, name, old_tag, tag, fields, seq, digests)"
          " WHERE r.zone = u.zone AND r.name = u.name AND r.change_tag = u.old_tag AND NOT r.deleted"
          " RETURNING r.zone, r.name, r.created_ms, r.share_name";
    for (const bool existing : { false, true }) {
        const size_t expected = collect(existing);
        if (expected == 0)
            continue;
        auto wrote = writeCollected(existing ? updateLive : insertNew, expected);
        if (!wrote)
            return oneByOne(wrote.error());
        if (!wrote.value()) {
            spoiled = true;
            return Outcome {};
        }
    }
    if (written.size() != records.size()) {
        spoiled = true;
        return Outcome {};
    }
    // Tombstones made records again leave the references they kept behind (these saves have
    // none of their own): one statement for those of the batch, when there are any.
    {
        std::vector<int64_t> revivedZones;
        std::vector<QString> revivedNames;
        for (size_t i = 0; i < records.size(); ++i) {
            if (items[i].stored && items[i].stored->deleted) {
                revivedZones.push_back(items[i].zone.id);
                revivedNames.push_back(records[i].recordID().recordName);
            }
        }
        if (!revivedZones.empty()) {
            PostgresStatement clear(m_connection,
                "DELETE FROM cascades c USING unnest($1::bigint[], $2::text[]) AS u(zone, name)"
                " WHERE c.zone = u.zone AND c.name = u.name");
            clear.bindInt64s(1, revivedZones);
            clear.bindTexts(2, revivedNames);
            if (!clear.run())
                return oneByOne(clear.error());
        }
    }

    CloudModifyResults results;
    for (size_t i = 0; i < records.size(); ++i) {
        const CloudRecordID &id = records[i].recordID();
        const auto &[created, share] = written.at({ items[i].zone.id, id.recordName });
        const Stored stored { records[i].recordType(), tagFor(items[i].seq), items[i].fields, share, created,
            now, false };
        results.saveResults.emplace_back(id, recordFrom(stored, items[i].zone, id, {}));
    }
    return Outcome { std::move(results) };
}

CloudResult<std::vector<QByteArray>> PostgresRecordStore::uploadAssets(CloudModifyRequest &request)
{
    if (auto checked = checkRequest(request); !checked)
        return checked.error();
    const auto forgetFreshCopies = qScopeGuard([this] { m_freshCopies.clear(); });
    if (auto assets = storeIncomingAssets(request); !assets)
        return assets.error();
    return std::vector<QByteArray>(m_freshCopies.cbegin(), m_freshCopies.cend());
}

CloudResult<CloudModifyResults> PostgresRecordStore::modify(CloudDatabaseScope scope,
    CloudModifyRequest request, const QString &operationID, const std::vector<QByteArray> *uploaded)
{
    if (auto checked = checkRequest(request); !checked)
        return checked.error();
    const auto forgetFreshCopies = qScopeGuard([this] { m_freshCopies.clear(); });
    // The bytes go up before the records' transaction, so it does not hold the log's lock while
    // they travel; assets no record names yet are collected after the grace period.
    if (uploaded)
        m_freshCopies.unite(QSet<QByteArray>(uploaded->cbegin(), uploaded->cend()));
    else if (auto assets = storeIncomingAssets(request); !assets)
        return assets.error();
    // Saves go together while nothing calls for the per-record path; once something did, the
    // request (and any run of it again) goes one by one.
    bool together = true;
    return retried([&]() -> CloudResult<CloudModifyResults> {
        for (;;) {
            PostgresTransaction transaction(m_connection);
            if (!transaction.begun())
                return transaction.begun().error();
            if (!operationID.isEmpty()) {
                PostgresStatement existing(
                    m_connection, "SELECT 1 FROM operations WHERE owner = $1 AND id = $2");
                existing.bind(1, m_user);
                existing.bind(2, operationID);
                if (existing.step())
                    return error(
                        CloudErrorCode::constraintViolation, QStringLiteral("the operation exists already"));
            }
            std::optional<CloudModifyResults> batch;
            if (together) {
                bool spoiled = false;
                auto attempt = applySavesTogether(scope, request, spoiled);
                if (!attempt)
                    return attempt.error();
                batch = std::move(attempt).value();
                if (!batch) {
                    together = false;
                    // What the batch wrote goes with the transaction; the next one starts afresh.
                    if (spoiled)
                        continue;
                }
            }
            auto results
                = batch ? CloudResult<CloudModifyResults>(std::move(*batch)) : applyModify(scope, request);
            if (!results)
                return results;
            if (request.atomic) {
                // Nothing of a failed atomic batch stays: roll the whole transaction back.
                const bool anyFailed = std::any_of(results->saveResults.begin(), results->saveResults.end(),
                                           [](const auto &r) { return !r.second.ok(); })
                    || std::any_of(results->deleteResults.begin(), results->deleteResults.end(),
                        [](const auto &r) { return !r.second.ok(); });
                if (anyFailed)
                    return results;
            }
            if (!operationID.isEmpty()) {
                PostgresStatement store(m_connection,
                    "INSERT INTO operations(id, owner, scope, state, result, created_ms) VALUES($1, $2, $3, "
                    "2, "
                    "$4, $5)");
                store.bind(1, operationID);
                store.bind(2, m_user);
                store.bind(3, int64_t(scope));
                store.bindBytes(4, CloudModifyResultsCodec::encode(results.value()));
                store.bind(5, nowMs());
                if (!store.run())
                    return store.error();
            }
            if (auto committed = m_shares.commit(transaction); !committed)
                return committed.error();
            return results;
        }
    });
}

CloudResult<PostgresRecordStore::LogPosition> PostgresRecordStore::positionAfter(
    const std::optional<CloudChangeToken> &since)
{
    if (since && since->data.size() != 8)
        return error(CloudErrorCode::invalidArguments, QStringLiteral("not a change token of this server"));
    PostgresStatement log(m_connection,
        "SELECT COALESCE((SELECT value FROM meta WHERE key = 'compacted_through'), 0), newest_change()");
    if (!log.step())
        return log.error();
    const LogPosition position { since ? int64_t(qFromBigEndian<qint64>(since->data.constData())) : 0,
        log.int64(1) };
    // Below the compaction mark the rows it stood for are gone; past the newest change it never
    // stood for a place in this log (whoever made it), and reading on from it would pass over
    // every change until the log got that far. Either way the reader starts again from the
    // beginning.
    if (since && (position.after < 0 || position.after < log.int64(0) || position.after > position.newest))
        return error(CloudErrorCode::changeTokenExpired, QStringLiteral("the change token has expired"));
    return position;
}

int64_t PostgresRecordStore::lastSequence()
{
    // The newest committed number this snapshot sees, of those the server drew itself; never the
    // sequence's own position, which a transaction still running may have drawn.
    PostgresStatement statement(m_connection, "SELECT newest_change()");
    return statement.step() ? statement.int64(0) : 0;
}

CloudResult<CloudZoneChanges> PostgresRecordStore::fetchZoneChanges(CloudDatabaseScope scope,
    const CloudZoneID &zoneID, const std::optional<CloudChangeToken> &since, int limit)
{
    PostgresTransaction snapshot(m_connection, PostgresTransaction::Kind::snapshot);
    if (!snapshot.begun())
        return snapshot.begun().error();
    auto zone = resolveZone(scope, zoneID, true);
    if (!zone)
        return zone.error();
    if (accessTo(zone.value()) == ZoneAccess::none)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("the zone is not shared with you"));
    const auto position = positionAfter(since);
    if (!position)
        return position.error();
    const int64_t after = position->after;
    if (limit <= 0)
        limit = 400;
    // A participant's set of records changes without the records changing: a record a share
    // accepted after the token holds is news to them from the acceptance on (its place in their
    // feed is the later of its write and that), and one they no longer read through any share
    // while still reading the zone comes as a deletion from where they lost it (to a reader who
    // has records from before). Records that come in at one acceptance share its place, so a
    // page never ends among them (it runs past the limit instead), and the next page, which
    // starts after that place, misses none. The owner reads the zone's rows by their numbers.
    const bool owner = zone->owner == m_user;
    PostgresStatement rows(m_connection,
        owner
            ? "SELECT name, type, change_tag, fields, share_name, created_ms, modified_ms, deleted, seq FROM "
              "records"
              " WHERE zone = $1 AND seq > $2 ORDER BY seq LIMIT $3"
            : "SELECT name, type, change_tag, fields, share_name, created_ms, modified_ms, deleted, at FROM ("
              " SELECT r.name, r.type, r.change_tag, r.fields, r.share_name, r.created_ms, r.modified_ms,"
              " r.deleted, GREATEST(r.seq, h.entered) AS at"
              " FROM shared_entries($1) h JOIN records r ON r.zone = $1 AND r.name = h.name"
              " WHERE r.seq > $2 OR (h.entered > $2 AND NOT r.deleted)"
              " UNION ALL"
              " SELECT e.name, max(e.type), '', '\\x'::bytea, NULL, 0, 0, true, max(e.seq)"
              " FROM record_exits e"
              " WHERE $4 AND e.user_name = $3 AND e.zone = $1 AND e.seq > $2"
              " AND NOT EXISTS (SELECT 1 FROM shared_entries($1) h WHERE h.name = e.name) GROUP BY e.name) q"
              " ORDER BY at, name");
    rows.bind(1, zone->id);
    rows.bind(2, after);
    if (owner) {
        rows.bind(3, int64_t(limit) + 1);
    } else {
        rows.bind(3, m_user);
        rows.bindBool(4, since.has_value());
    }
    if (!rows.run())
        return rows.error();
    CloudZoneChanges changes;
    int64_t last = after;
    int count = 0;
    std::vector<Decoded> changed;
    while (rows.step()) {
        const int64_t at = rows.int64(8);
        if (count >= limit && (owner || at != last)) {
            changes.moreComing = true;
            break;
        }
        ++count;
        last = at;
        const CloudRecordID id { rows.text(0), zoneID };
        if (rows.boolean(7)) {
            changes.deletedRecords.emplace_back(id, rows.text(1));
            continue;
        }
        if (auto decoded = decodedRow(rows, zoneID))
            changed.push_back(std::move(*decoded));
    }
    changes.changedRecords = recordsWith(changed, zone.value(), {});
    changes.token.data = tokenFor(changes.moreComing ? last : std::max(last, position->newest));
    return changes;
}

CloudResult<CloudDatabaseChanges> PostgresRecordStore::fetchDatabaseChanges(
    CloudDatabaseScope scope, const std::optional<CloudChangeToken> &since)
{
    PostgresTransaction snapshot(m_connection, PostgresTransaction::Kind::snapshot);
    if (!snapshot.begun())
        return snapshot.begun().error();
    const auto position = positionAfter(since);
    if (!position)
        return position.error();
    const int64_t after = position->after;
    CloudDatabaseChanges changes;
    if (scope == CloudDatabaseScope::privateScope) {
        PostgresStatement zones(
            m_connection, "SELECT name, deleted FROM zones WHERE owner = $1 AND seq > $2 ORDER BY seq");
        zones.bind(1, m_user);
        zones.bind(2, after);
        if (!zones.run())
            return zones.error();
        while (zones.step())
            (zones.boolean(1) ? changes.deletedZones : changes.changedZones)
                .push_back(CloudZoneID { zones.text(0) });
    } else {
        // Zones this user could read at the token and no longer can are deleted for them; one
        // left and shared again since is changed, so that it is fetched afresh.
        std::set<std::pair<QString, QString>> exited;
        {
            PostgresStatement exits(m_connection,
                "SELECT DISTINCT owner, zone FROM zone_exits WHERE user_name = $1 AND seq > $2");
            exits.bind(1, m_user);
            exits.bind(2, after);
            if (!exits.run())
                return exits.error();
            while (exits.step())
                exited.emplace(exits.text(0), exits.text(1));
        }
        for (const CloudZoneID &zone : m_shares.sharedZones()) {
            PostgresStatement seq(
                m_connection, "SELECT seq FROM zones WHERE owner = $1 AND name = $2 AND NOT deleted");
            seq.bind(1, zone.ownerName);
            seq.bind(2, zone.zoneName);
            const bool returned = exited.erase({ zone.ownerName, zone.zoneName }) > 0;
            if ((seq.step() && seq.int64(0) > after) || returned) {
                changes.changedZones.push_back(zone);
                continue;
            }
            // A share accepted in the zone, or a record lost from it, after the token: the
            // zone's own position stays where its last record write left it.
            PostgresStatement news(m_connection,
                "SELECT 1 FROM zones z WHERE z.owner = $1 AND z.name = $2 AND NOT z.deleted AND ("
                " EXISTS (SELECT 1 FROM participants p WHERE p.zone = z.id AND p.user_name = $3"
                " AND p.acceptance = $4 AND p.entered > $5)"
                " OR EXISTS (SELECT 1 FROM record_exits e WHERE e.user_name = $3 AND e.zone = z.id"
                " AND e.seq > $5))");
            news.bind(1, zone.ownerName);
            news.bind(2, zone.zoneName);
            news.bind(3, m_user);
            news.bind(4, CloudShareRules::acceptanceAccepted);
            news.bind(5, after);
            if (!news.run())
                return news.error();
            if (news.step())
                changes.changedZones.push_back(zone);
        }
        for (const auto &[owner, name] : exited)
            changes.deletedZones.push_back(CloudZoneID { name, owner });
    }
    changes.token.data = tokenFor(std::max(after, position->newest));
    return changes;
}

CloudResult<std::vector<CloudRecord>> PostgresRecordStore::performQuery(
    CloudDatabaseScope scope, const CloudQuery &query)
{
    if (!ContainerRecordSchema::isSortable(query.recordType, query.sortKey))
        return error(CloudErrorCode::invalidArguments,
            QStringLiteral("%1 is not a sortable field of %2").arg(query.sortKey, query.recordType));
    PostgresTransaction snapshot(m_connection, PostgresTransaction::Kind::snapshot);
    auto zone = resolveZone(scope, query.zoneID, true);
    if (!zone)
        return zone.error();
    if (accessTo(zone.value()) == ZoneAccess::none)
        return error(CloudErrorCode::permissionFailure, QStringLiteral("the zone is not shared with you"));
    PostgresStatement rows(m_connection,
        "SELECT name, type, change_tag, fields, share_name, created_ms, modified_ms FROM records"
        " WHERE zone = $1 AND type = $2 AND NOT deleted");
    rows.bind(1, zone->id);
    rows.bind(2, query.recordType);
    if (!rows.run())
        return rows.error();
    // Only the sort key is read from every row; the rows of the answer are decoded in full
    // afterwards, in their order, a damaged one making room for the next (as if it had never
    // been among them). A library's newest-first query read and decoded every record of the zone
    // for the fifty it answers with, on the thread the fetch's pages wait for. (A record that
    // decodes has each key once, so the key read here is the one the whole record holds.)
    struct Candidate {
        std::optional<int64_t> date;
        QString name;
        Stored stored;
    };
    std::vector<Candidate> found;
    while (rows.step()) {
        Candidate candidate { std::nullopt, rows.text(0), storedRow(rows) };
        // The sort key is read from the whole record, also when it is not among the keys asked.
        if (const auto value = ContainerFieldsCodec::valueOf(candidate.stored.fields, query.sortKey))
            if (const auto *d = std::get_if<CloudDate>(&*value))
                candidate.date = d->msSinceEpoch;
        found.push_back(std::move(candidate));
    }
    std::stable_sort(found.begin(), found.end(), [&](const Candidate &a, const Candidate &b) {
        if (a.date.has_value() != b.date.has_value())
            return a.date.has_value();
        return query.ascending ? a.date < b.date : b.date < a.date;
    });
    // Only the records the answer holds get their assets' local copies.
    const size_t limit = query.limit > 0 ? size_t(query.limit) : 100;
    std::vector<Decoded> answer;
    for (size_t i = 0; i < found.size() && answer.size() < limit; ++i) {
        if (auto decoded
            = decodedRecord(CloudRecordID { found[i].name, query.zoneID }, std::move(found[i].stored)))
            answer.push_back(std::move(*decoded));
    }
    return recordsWith(answer, zone.value(), query.desiredKeys);
}

CloudResult<QStringList> PostgresRecordStore::longLivedOperationIDs(CloudDatabaseScope scope)
{
    PostgresStatement rows(
        m_connection, "SELECT id FROM operations WHERE owner = $1 AND scope = $2 ORDER BY created_ms, id");
    rows.bind(1, m_user);
    rows.bind(2, int64_t(scope));
    if (!rows.run())
        return rows.error();
    QStringList ids;
    while (rows.step())
        ids.append(rows.text(0));
    return ids;
}

CloudResult<void> PostgresRecordStore::forgetLongLived(CloudDatabaseScope scope, const QString &operationID)
{
    PostgresStatement drop(
        m_connection, "DELETE FROM operations WHERE owner = $1 AND scope = $2 AND id = $3");
    drop.bind(1, m_user);
    drop.bind(2, int64_t(scope));
    drop.bind(3, operationID);
    if (!drop.run())
        return drop.error();
    if (drop.affectedRows() == 0)
        return error(CloudErrorCode::unknownItem, QStringLiteral("no such operation"));
    return {};
}

CloudResult<CloudModifyResults> PostgresRecordStore::longLivedResult(
    CloudDatabaseScope scope, const QString &operationID)
{
    PostgresStatement row(m_connection,
        "SELECT result FROM operations WHERE owner = $1 AND scope = $2 AND id = $3 AND state = 2");
    row.bind(1, m_user);
    row.bind(2, int64_t(scope));
    row.bind(3, operationID);
    if (!row.run())
        return row.error();
    if (!row.step())
        return error(CloudErrorCode::unknownItem, QStringLiteral("no such operation"));
    auto results = CloudModifyResultsCodec::decode(row.bytes(0), [this](const QByteArray &sha) {
        auto path = localCopy(m_user, sha, -1);
        return path.ok() ? path.value() : QString();
    });
    if (!results)
        return error(
            CloudErrorCode::internalError, QStringLiteral("the operation's stored result is damaged"));
    return std::move(*results);
}

CloudResult<PostgresRecordStore::AssetBytes> PostgresRecordStore::readAsset(const QString &filePath) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return error(CloudErrorCode::assetFileNotFound, QStringLiteral("the asset file cannot be read"));
    const int64_t size = file.size();
    if (size > m_limits.maxAssetBytes)
        return error(CloudErrorCode::limitExceeded, QStringLiteral("the asset is larger than the limit"));
    QByteArray bytes = file.read(size + 1);
    if (int64_t(bytes.size()) != size)
        return error(
            CloudErrorCode::assetFileModified, QStringLiteral("the asset file changed while it was read"));
    QByteArray sha = Sha256::hash(bytes);
    std::optional<SourceFile> source;
    struct stat info { };
    if (::fstat(file.handle(), &info) == 0 && FileLink::isLinkable(info) && int64_t(info.st_size) == size)
        source = SourceFile { filePath, uint64_t(info.st_dev), uint64_t(info.st_ino), modifiedNsOf(info) };
    return AssetBytes { std::move(sha), std::move(bytes), std::move(source) };
}

CloudResult<void> PostgresRecordStore::storeAssets(
    PostgresConnection &connection, const std::vector<AssetBytes> &assets, int64_t nowMs)
{
    return retried([&]() -> CloudResult<void> {
        PostgresTransaction transaction(connection);
        if (!transaction.begun())
            return transaction.begun().error();
        // The assets' rows first, digests and sizes only, in one statement: the digests that
        // come back are those that were new, and only their bytes go up. No chunk goes in for
        // bytes this owner holds already. In the digests' order, so that two puts of the same
        // owner that share digests (side by side, or from two machines) wait for each other's
        // rows in one order and never each for the other.
        QSet<QByteArray> fresh;
        {
            std::vector<const AssetBytes *> sorted;
            sorted.reserve(assets.size());
            for (const AssetBytes &asset : assets)
                sorted.push_back(&asset);
            std::sort(sorted.begin(), sorted.end(),
                [](const AssetBytes *a, const AssetBytes *b) { return a->sha256 < b->sha256; });
            std::vector<QByteArray> digests;
            std::vector<int64_t> sizes;
            digests.reserve(sorted.size());
            sizes.reserve(sorted.size());
            for (const AssetBytes *asset : sorted) {
                digests.push_back(asset->sha256);
                sizes.push_back(asset->bytes.size());
            }
            PostgresStatement rows(connection,
                "INSERT INTO assets(owner, sha256, size, refs, unreferenced_ms)"
                " SELECT $1, g.sha256, g.size, 0, $4 FROM unnest($2::bytea[], $3::bigint[]) AS g(sha256, "
                "size)"
                " ON CONFLICT(owner, sha256) DO NOTHING RETURNING sha256");
            rows.bind(1, m_user);
            rows.bindByteArrays(2, digests);
            rows.bindInt64s(3, sizes);
            rows.bind(4, nowMs);
            if (!rows.run())
                return rows.error();
            while (rows.step())
                fresh.insert(rows.bytes(0));
        }
        const bool added = !fresh.isEmpty();
        // The new assets' chunks, about kBytesPerStatement a statement. The arrays are unnested
        // in the select list, not in FROM: the server then inserts each row as it takes it from
        // the arrays, instead of first copying every chunk into a row store of its own (which
        // spills to a temporary file past a few MiB) and reading it back.
        // The statements go in a pipeline: the server inserts one statement's chunks while the
        // next one's travel. Their answers are read together at the end; a failed one spoils the
        // transaction, which is then rolled back as before.
        static const char *const insertChunks
            = "INSERT INTO asset_chunks(owner, sha256, idx, bytes)"
              " SELECT $1, unnest($2::bytea[]), unnest($3::bigint[]), unnest($4::bytea[])";
        CloudError refused;
        if (added && !PostgresPipeline::prepare(connection, insertChunks, &refused))
            return refused;
        std::vector<QByteArray> chunkDigests;
        std::vector<int64_t> chunkIndexes;
        std::vector<QByteArray> chunkBytes;
        std::vector<int64_t> expectedRows;
        int64_t pending = 0;
        std::optional<PostgresPipeline> pipeline;
        const auto sendChunks = [&]() -> bool {
            if (chunkDigests.empty())
                return true;
            if (!pipeline)
                pipeline.emplace(connection);
            PostgresStatement chunks(connection, insertChunks);
            chunks.bind(1, m_user);
            chunks.bindByteArrays(2, chunkDigests);
            chunks.bindInt64s(3, chunkIndexes);
            chunks.bindByteArrays(4, chunkBytes);
            expectedRows.push_back(int64_t(chunkDigests.size()));
            chunkDigests.clear();
            chunkIndexes.clear();
            chunkBytes.clear();
            pending = 0;
            return pipeline->send(chunks);
        };
        bool sent = true;
        for (const AssetBytes &asset : assets) {
            if (!sent)
                break;
            // Only once: a digest listed twice came back once.
            if (!fresh.remove(asset.sha256))
                continue; // this owner holds these bytes already
            const int64_t size = asset.bytes.size();
            // An empty asset has one empty chunk, as every asset has a first one.
            for (int64_t offset = 0, index = 0; index == 0 || offset < size; offset += kChunkBytes, ++index) {
                const int64_t length = std::min(size - offset, kChunkBytes);
                chunkDigests.push_back(asset.sha256);
                chunkIndexes.push_back(index);
                chunkBytes.push_back(
                    QByteArray::fromRawData(asset.bytes.constData() + offset, qsizetype(length)));
                pending += length;
                if (pending >= kBytesPerStatement && !(sent = sendChunks()))
                    break;
            }
        }
        if (sent)
            sent = sendChunks();
        if (pipeline) {
            const CloudResult<std::vector<int64_t>> inserted = pipeline->finish();
            pipeline.reset();
            if (!inserted)
                return inserted.error();
            if (!sent || inserted.value() != expectedRows)
                return error(
                    CloudErrorCode::internalError, QStringLiteral("the asset's chunks did not all go in"));
        }
        // The new assets together against the quota: over it, none of them stays. One owner's
        // puts, from all their machines, are checked one at a time: the lock is held from here
        // to the commit, so the next one's check (a statement of its own, which sees what
        // committed before it) counts these. The bytes before it go in side by side.
        if (added) {
            PostgresStatement quotaLock(connection, "SELECT pg_advisory_xact_lock(7300119, hashtext($1))");
            quotaLock.bind(1, m_user);
            if (!quotaLock.run())
                return quotaLock.error();
            if (auto within = checkQuota(connection); !within)
                return within.error();
        }
        return transaction.commit();
    });
}

CloudResult<CloudAsset> PostgresRecordStore::putAsset(const QString &filePath)
{
    auto read = readAsset(filePath);
    if (!read)
        return read.error();
    const std::vector<AssetBytes> assets { std::move(read.value()) };
    if (auto stored = storeAssets(m_connection, assets, nowMs()); !stored)
        return stored.error();
    const AssetBytes &asset = assets.front();
    // The local copy from the bytes in hand: nothing travels back from the server for it.
    auto path = copyOfRead(asset);
    if (!path)
        return path.error();
    return CloudAsset { path.value(), asset.sha256, asset.bytes.size() };
}

CloudResult<void> PostgresRecordStore::checkQuota(PostgresConnection &connection)
{
    // Every asset the owner holds counts, those in their grace period too; no row in quotas is
    // no limit.
    PostgresStatement usage(connection,
        "SELECT q.limit_bytes, (SELECT COALESCE(sum(a.size), 0) FROM assets a WHERE a.owner = $1)::bigint"
        " FROM quotas q WHERE q.owner = $1");
    usage.bind(1, m_user);
    if (!usage.run())
        return usage.error();
    if (usage.step() && usage.int64(1) > usage.int64(0))
        return error(CloudErrorCode::quotaExceeded, QStringLiteral("the account's storage quota is used up"));
    return {};
}

CloudResult<QSet<QByteArray>> PostgresRecordStore::storedAmong(const std::vector<QByteArray> &digests)
{
    QSet<QByteArray> held;
    if (digests.empty())
        return held;
    PostgresStatement rows(
        m_connection, "SELECT sha256 FROM assets WHERE owner = $1 AND sha256 = ANY($2::bytea[])");
    rows.bind(1, m_user);
    rows.bindByteArrays(2, digests);
    if (!rows.run())
        return rows.error();
    while (rows.step())
        held.insert(rows.bytes(0));
    return held;
}

CloudResult<CloudAsset> PostgresRecordStore::openAsset(const QByteArray &sha256)
{
    if (sha256.size() != Sha256::digestLength)
        return error(CloudErrorCode::assetNotAvailable, QStringLiteral("no such asset"));
    PostgresStatement row(m_connection, "SELECT size FROM assets WHERE owner = $1 AND sha256 = $2");
    row.bind(1, m_user);
    row.bindBytes(2, sha256);
    if (!row.step())
        return error(CloudErrorCode::assetNotAvailable, QStringLiteral("no such asset"));
    const int64_t size = row.int64(0);
    auto path = localCopy(m_user, sha256, size);
    if (!path)
        return path.error();
    return CloudAsset { path.value(), sha256, size };
}

QString PostgresRecordStore::copyPath(const QByteArray &sha256) const
{
    return m_assetCache + QLatin1Char('/') + QString::fromLatin1(sha256.toHex());
}

bool PostgresRecordStore::writeCopy(const QByteArray &sha256, const QByteArray &bytes)
{
    // A copy is checked against its digest every time it is handed out again, so it need not
    // reach the disk before it is used: one a crash cut short is found out, removed and fetched
    // afresh by the open after.
    // Written under a name of its own and renamed, so no reader ever sees half of it.
    makeCacheFolder();
    const QString path = copyPath(sha256);
    QTemporaryFile out(path + QStringLiteral(".part-XXXXXX"));
    if (!out.open() || out.write(bytes) != bytes.size()
        || !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || !out.flush())
        return false;
    // Renamed over an older copy of the same bytes, if one came in meanwhile.
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    out.setAutoRemove(false);
    return true;
}

bool PostgresRecordStore::makeCacheFolder() const
{
    return QDir().mkpath(m_assetCache)
        && QFile::setPermissions(m_assetCache, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

CloudResult<QString> PostgresRecordStore::copyOfRead(const AssetBytes &asset, bool *made)
{
    const bool there = QFile::exists(copyPath(asset.sha256));
    if (made)
        *made = !there;
    if (!there && asset.source && linkCopy(asset))
        return copyPath(asset.sha256);
    return localCopy(m_user, asset.sha256, asset.bytes.size(), &asset.bytes);
}

bool PostgresRecordStore::linkCopy(const AssetBytes &asset)
{
    // An upload's copy is the file it was read from under a second name when that file is on
    // this disk and as private as a copy: the bytes are not written a second time, which for a
    // large upload doubled what the disk had to take. Only while the file is still the one read
    // (the same inode, size and modification time); a copy whose bytes change later anyway is
    // found out by the digest check of the next hand-out, as a written one would be.
    const SourceFile &source = *asset.source;
    if (!makeCacheFolder())
        return false;
    const QString path = copyPath(asset.sha256);
    const QByteArray temporary = QFile::encodeName(
        path + QStringLiteral(".link-") + QString::number(QRandomGenerator::global()->generate64(), 16));
    if (!FileLink::link(QFile::encodeName(source.path), temporary))
        return false;
    struct stat info { };
    const bool same = ::lstat(temporary.constData(), &info) == 0 && uint64_t(info.st_dev) == source.device
        && uint64_t(info.st_ino) == source.inode && int64_t(info.st_size) == int64_t(asset.bytes.size())
        && modifiedNsOf(info) == source.modifiedNs;
    if (!same || !FileLink::renameOver(temporary, QFile::encodeName(path))) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

CloudResult<QString> PostgresRecordStore::localCopy(
    const QString &owner, const QByteArray &sha256, int64_t size, const QByteArray *known)
{
    const QString path = copyPath(sha256);
    if (QFile::exists(path)) {
        // A copy handed out is read-only to its readers; one whose bytes changed anyway is not
        // handed out again, and goes, so that the next open fetches it afresh.
        if (m_freshCopies.contains(sha256))
            return path;
        auto digest = Sha256::hashFile(path);
        if (digest && digest.value() == sha256)
            return path;
        QFile::remove(path);
        qCWarning(lcPostgresRecords).noquote()
            << "localCopy: the copy of asset" << QString::fromLatin1(sha256.toHex().left(12))
            << "does not match its digest; not handed out";
        return error(
            CloudErrorCode::assetNotAvailable, QStringLiteral("the stored asset does not match its digest"));
    }
    QByteArray fetched;
    if (!known) {
        PostgresStatement chunks(
            m_connection, "SELECT bytes FROM asset_chunks WHERE owner = $1 AND sha256 = $2 ORDER BY idx");
        chunks.bind(1, owner);
        chunks.bindBytes(2, sha256);
        if (!chunks.run())
            return chunks.error();
        fetched.reserve(qsizetype(std::max<int64_t>(size, 0)));
        while (chunks.step())
            fetched.append(chunks.bytes(0));
    }
    // Known bytes are those the digest was just taken of.
    const QByteArray &bytes = known ? *known : fetched;
    if (!known && Sha256::hash(bytes) != sha256) {
        qCWarning(lcPostgresRecords).noquote()
            << "localCopy: the stored bytes of asset" << QString::fromLatin1(sha256.toHex().left(12))
            << "do not match its digest; not handed out";
        return error(
            CloudErrorCode::assetNotAvailable, QStringLiteral("the stored asset does not match its digest"));
    }
    if (!writeCopy(sha256, bytes))
        return error(
            CloudErrorCode::assetNotAvailable, QStringLiteral("cannot write the asset's local copy"));
    return path;
}

const char *PostgresRecordStore::chunksOfDigestsSql()
{
    // One probe of the key per digest, in the digests' order: a plan that is right without
    // statistics, as the tables are never analysed for us. Asked as `sha256 = ANY($2)`, the
    // prepared statement's plan, made once while the table was still small, walked every chunk
    // of the owner and compared each with the whole list: a statement took longer the more the
    // owner had stored.
    return "SELECT w.sha256, c.bytes FROM unnest($2::bytea[]) WITH ORDINALITY AS w(sha256, n)"
           " CROSS JOIN LATERAL (SELECT idx, bytes FROM asset_chunks"
           " WHERE owner = $1 AND sha256 = w.sha256 ORDER BY idx) c"
           " ORDER BY w.n, c.idx";
}

void PostgresRecordStore::fetchCopies(
    const std::vector<const CloudFieldMap *> &records, const QString &owner, const QStringList &keys)
{
    // The assets of these records that have no local copy, fetched a group at a time in one
    // statement each instead of one statement per asset. Best effort: an asset that does not
    // come this way is asked for on its own as the record is built.
    struct Group {
        std::vector<QByteArray> digests;
        // Those whose copy was written (and checked against its digest); set by the group's
        // own work, read here once it is done.
        std::vector<QByteArray> written;
        bool fetched = false;
    };
    std::vector<std::unique_ptr<Group>> groups;
    {
        QSet<QByteArray> seen;
        int64_t groupBytes = 0;
        // With connections of the pool the groups are smaller, so that a page's bytes come
        // through several of them at once: the server reads and sends each group's chunks in a
        // process of its own.
        const int64_t bytesPerGroup = m_putConnections ? kPutBytesPerTransaction : kCopyBytesPerStatement;
        for (const CloudFieldMap *fields : records) {
            for (const auto &[key, value] : *fields) {
                const auto *asset = std::get_if<CloudAsset>(&value);
                if (!asset || (!keys.isEmpty() && !keys.contains(key))
                    || asset->sha256.size() != Sha256::digestLength || seen.contains(asset->sha256)
                    || QFile::exists(copyPath(asset->sha256)))
                    continue;
                seen.insert(asset->sha256);
                if (groups.empty() || int(groups.back()->digests.size()) >= kCopiesPerStatement
                    || groupBytes >= bytesPerGroup) {
                    groups.push_back(std::make_unique<Group>());
                    groupBytes = 0;
                }
                groups.back()->digests.push_back(asset->sha256);
                groupBytes += std::max<int64_t>(asset->size, 0);
            }
        }
    }
    if (groups.empty())
        return;
    // Each asset's bytes, whole (the statement's result freed before they are written); then
    // checked against their digest and written side by side, as a modify writes the copies of
    // what it sends: checking and writing them in turn took longer than the statement that
    // brought them.
    const auto fetchGroup = [this, &owner](PostgresConnection &connection, Group &group) {
        std::vector<AssetBytes> fetched;
        {
            PostgresStatement chunks(connection, chunksOfDigestsSql());
            chunks.bind(1, owner);
            chunks.bindByteArrays(2, group.digests);
            // Refused or cut off (the connection lost, say): the store's own tries it once more.
            if (!chunks.run())
                return;
            while (chunks.step()) {
                const QByteArray sha = chunks.bytes(0);
                if (fetched.empty() || fetched.back().sha256 != sha)
                    fetched.push_back(AssetBytes { sha, {} });
                fetched.back().bytes.append(chunks.bytes(1));
            }
        }
        group.fetched = true;
        std::vector<char> written(fetched.size(), 0);
        std::vector<size_t> indexes(fetched.size());
        std::iota(indexes.begin(), indexes.end(), size_t(0));
        QtConcurrent::blockingMap(&m_fileWork, indexes, [&](size_t i) {
            const AssetBytes &asset = fetched[i];
            written[i] = Sha256::hash(asset.bytes) == asset.sha256 && writeCopy(asset.sha256, asset.bytes);
        });
        for (size_t i = 0; i < fetched.size(); ++i) {
            if (written[i])
                group.written.push_back(fetched[i].sha256);
        }
    };
    // Side by side on the pool's connections, while there is more than one group; each group
    // reads only its own state. A group no connection could be had for comes through the store's
    // own afterwards.
    if (m_putConnections && groups.size() > 1) {
        std::vector<QFuture<void>> going;
        going.reserve(groups.size());
        for (const std::unique_ptr<Group> &group : groups) {
            Group *g = group.get();
            going.push_back(QtConcurrent::run(&m_putWork, [this, g, &fetchGroup] {
                auto connection = m_putConnections->take();
                if (!connection)
                    return;
                fetchGroup(*connection.value(), *g);
                m_putConnections->giveBack(std::move(connection).value());
            }));
        }
        for (QFuture<void> &future : going)
            future.waitForFinished();
    }
    for (const std::unique_ptr<Group> &group : groups) {
        if (!group->fetched)
            fetchGroup(m_connection, *group);
        for (const QByteArray &sha256 : group->written)
            m_freshCopies.insert(sha256);
    }
}

std::set<CloudDatabaseScope> PostgresRecordStore::remoteChangesSince(int64_t &afterSeq)
{
    std::set<CloudDatabaseScope> scopes;
    PostgresStatement rows(
        m_connection, "SELECT seq, owner, writer FROM changes WHERE seq > $1 ORDER BY seq");
    rows.bind(1, afterSeq);
    while (rows.step()) {
        afterSeq = rows.int64(0);
        if (rows.text(2) != m_user + QLatin1Char(':') + m_writer && rows.text(1) == m_user)
            scopes.insert(CloudDatabaseScope::privateScope);
    }
    return scopes;
}

} // namespace tessaly

namespace tessaly {

CloudResult<CloudShare> PostgresRecordStore::createShare(CloudDatabaseScope, const CloudRecordID &root,
    const QString &title, CloudSharePermission publicPermission)
{
    return retried([&] { return m_shares.createShare(root, title, publicPermission); });
}

CloudResult<CloudShare> PostgresRecordStore::saveShare(CloudDatabaseScope, const CloudShare &share)
{
    return retried([&] { return m_shares.saveShare(share); });
}

CloudResult<void> PostgresRecordStore::deleteShare(CloudDatabaseScope, const CloudRecordID &shareID)
{
    return retried([&] { return m_shares.deleteShare(shareID); });
}

CloudResult<CloudShare> PostgresRecordStore::fetchShare(CloudDatabaseScope, const CloudRecordID &shareID)
{
    return m_shares.fetchShare(shareID);
}

CloudResult<CloudShareMetadata> PostgresRecordStore::fetchShareMetadata(const QUrl &url)
{
    return m_shares.fetchShareMetadata(url);
}

CloudResult<CloudShare> PostgresRecordStore::acceptShare(const CloudShareMetadata &metadata)
{
    return retried([&] { return m_shares.acceptShare(metadata); });
}

} // namespace tessaly
