// SyncEngine: the answer to the cloud engine's request for the next batch of changes to send
// (which saves and deletes, in which order, under the library limit), the record provider that
// builds each record when the cloud engine asks for it, and the reads of the allowed set.

#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "CloudConfig/CloudConfig.h"
#include "Core/ErrorDescription.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlWriteJobs.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncIndexPayloads.h"
#include "Sync/SyncUploadEligibility.h"

#include <QLoggingCategory>

#include <algorithm>
#include <limits>

namespace tessaly {

namespace {

// Saves per batch; every pending delete rides along whatever their number.
constexpr int batchSaveLimit = 100;
// Attempts of the allowed-set read while the library limit keeps changing under it.
constexpr int allowedSetReadAttempts = 3;

QByteArray shortName(const QString &name)
{
    return name.left(8).toUtf8();
}

bool isSaveIn(const CloudPendingRecordZoneChange &change, const CloudZoneID &zone)
{
    return change.kind == CloudPendingRecordZoneChange::Kind::saveRecord && change.recordID.zoneID == zone;
}

// What the record provider holds: fixed when the batch is made, read outside the actor. The
// upload window is the engine's own object (it outlives every batch request) and is read under
// its lock at the moment a record is asked for.
struct ProviderInputs {
    const SyncUploadWindow *window = nullptr;
    QHash<QString, CloudRecord> conflictRecords;
    QHash<QString, Screenshot> frozenShotsByID;
    CloudZoneID zone;
    QHash<QString, SyncEngine::OutgoingIndexPayload> payloads;
    QHash<QString, SyncBatchQueries::IndexStash> stashStates;
    decltype(SyncEngine::RecordOperations::makeRecord) makeRecord;
};

std::optional<CloudRecord> provideRecord(const ProviderInputs &inputs, const CloudRecordID &id)
{
    const QString &name = id.recordName;
    if (!inputs.window->allows(name)) {
        qCInfo(lcSync, "[off-by-one] record provider: %s outside uploadWindow — nil",
            shortName(name).constData());
        return std::nullopt;
    }
    // The row is checked before a conflict record goes out: a row dropped from this request
    // (made private or shared, its original gone, trashed) must not reach the server through
    // a record prepared before that happened.
    const auto row = inputs.frozenShotsByID.constFind(name);
    if (row == inputs.frozenShotsByID.cend()) {
        qCInfo(lcSync, "[off-by-one] record provider: %s not in frozenShotsByID — nil",
            shortName(name).constData());
        return std::nullopt;
    }
    if (const auto conflict = inputs.conflictRecords.constFind(name);
        conflict != inputs.conflictRecords.cend())
        return *conflict;
    const bool includeOriginal = includesOriginal(*row);
    const std::optional<SyncEngine::OutgoingIndexPayload> payload
        = inputs.payloads.contains(name) ? std::optional(inputs.payloads.value(name)) : std::nullopt;
    std::optional<ScreenshotIndexSync::State> stashState;
    int64_t stashKey = 0;
    if (const auto stash = inputs.stashStates.constFind(name); stash != inputs.stashStates.cend()) {
        stashState = stash->first;
        stashKey = stash->second;
    }
    if (inputs.makeRecord)
        return inputs.makeRecord(*row, inputs.zone, includeOriginal, payload, stashState, stashKey);
    return makeRecord(*row, inputs.zone, includeOriginal, payload, stashState, stashKey);
}

QCoro::Task<std::optional<CloudRecord>> provideRecordTask(
    std::shared_ptr<const ProviderInputs> inputs, CloudRecordID id)
{
    co_return provideRecord(*inputs, id);
}

} // namespace

// The values one request hands from its selection to its assembly.
struct SyncEngine::BatchCandidates {
    std::vector<CloudPendingRecordZoneChange> snapshot;
    CloudZoneID zone;
    int generation = 0;
    int libraryLimitGeneration = 0;
    // Record names of the snapshot's saves still in this request, in snapshot order.
    QStringList eligible;
    std::vector<CloudPendingRecordZoneChange> deletes;
    QHash<QString, Screenshot> frozenShotsByID;
    // Read with the rows, in their snapshot: the index payloads stored for them and their
    // stash states.
    QHash<QString, OutgoingIndexRow> storedPayloads;
    QHash<QString, SyncBatchQueries::IndexStash> stashStates;
    // The names the rows were read for, and those this request took out of the engine state.
    QStringList priority;
    QStringList backlog;
    QSet<QString> dropped;
};

struct SyncEngine::BatchReadAhead {
    int generation = 0;
    // What the read was made for: the request that follows must ask for the same names.
    QStringList priority;
    QStringList backlog;
    // The batch being sent meanwhile: the only rows its saved-batch write may change.
    QSet<QString> taken;
    // Once the read is back.
    std::optional<SyncBatchQueries::BatchRows> rows;
    // Writer jobs finished when the saved batch's write began.
    std::optional<uint64_t> savedBatchWritesBefore;
};

void SyncEngine::startBatchReadAhead(
    QStringList priority, QStringList backlog, QSet<QString> taken, int generation)
{
    auto ahead = std::make_shared<BatchReadAhead>();
    ahead->generation = generation;
    ahead->priority = std::move(priority);
    ahead->backlog = std::move(backlog);
    ahead->taken = std::move(taken);
    m_batchReadAhead = ahead;
    // Only the slot and the database are touched: a request that no longer wants the rows
    // drops the slot, and the read fills one nobody looks at.
    m_executor.post([ahead, database = m_database]() -> QCoro::Task<> {
        auto reading
            = SyncBatchQueries::fetchBatchRows(ahead->priority, ahead->backlog, batchSaveLimit, database);
        ahead->rows = co_await reading;
    });
}

void SyncEngine::noteSavedBatchWrite(const QStringList &names, uint64_t writesBefore)
{
    if (!m_batchReadAhead || m_batchReadAhead->savedBatchWritesBefore)
        return;
    for (const QString &name : names) {
        if (!m_batchReadAhead->taken.contains(name)) {
            m_batchReadAhead.reset();
            return;
        }
    }
    m_batchReadAhead->savedBatchWritesBefore = writesBefore;
}

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> SyncEngine::nextBatch(
    CloudSyncContext context, CloudSyncEngine *engine)
{
    return m_executor.run([this, context, engine] { return nextBatchNow(context, engine); });
}

bool SyncEngine::batchRequestIsStale(const CloudSyncEngine *engine, int generation) const
{
    return !m_engine || m_engine.get() != engine || m_startGeneration != generation;
}

void SyncEngine::removePendingSaves(CloudSyncEngine *engine, const QStringList &names) const
{
    if (names.isEmpty())
        return;
    std::vector<CloudPendingRecordZoneChange> saves;
    saves.reserve(size_t(names.size()));
    for (const QString &name : names)
        saves.push_back(CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, m_zoneID }));
    engine->state().removePendingRecordZoneChanges(saves);
}

QSet<QString> SyncEngine::pendingSaveNames(const CloudSyncEngine &engine) const
{
    QSet<QString> names;
    for (const CloudPendingRecordZoneChange &change : engine.state().pendingRecordZoneChanges()) {
        if (isSaveIn(change, m_zoneID))
            names.insert(change.recordID.recordName);
    }
    return names;
}

void SyncEngine::forgetUploadNames(const QStringList &names, bool priorityAndLane)
{
    for (const QString &name : names) {
        if (priorityAndLane) {
            m_priorityNames.remove(name);
            m_pendingLaneTransfer.remove(name);
        }
        m_conflictResolvedRecords.remove(name);
    }
}

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> SyncEngine::nextBatchNow(
    CloudSyncContext, CloudSyncEngine *engine)
{
    if (!m_engine || m_engine.get() != engine) {
        qCDebug(lcSync, "ignoring batch request from stale CKSyncEngine");
        co_return std::nullopt;
    }
    if (m_uploadsPaused) {
        qCDebug(lcSync, "nextBatch: paused (library-cap trim in progress)");
        co_return std::nullopt;
    }
    if (m_batchesHeldForHandOff == m_startGeneration) {
        qCDebug(lcSync, "nextBatch: held until the start has handed its backlog to the bulk lane");
        co_return std::nullopt;
    }
    ++m_batchRequestSerial;
    auto candidates = std::make_shared<BatchCandidates>();
    BatchCandidates &c = *candidates;
    c.generation = m_startGeneration;
    c.libraryLimitGeneration = m_libraryLimitGeneration;
    c.snapshot = engine->state().pendingRecordZoneChanges();
    // The changes of a request the database still works on go once: they leave the pending
    // changes only with its event, and a later request takes them when they failed.
    if (const QSet<CloudPendingRecordZoneChange> &inFlight = engine->changesInFlight(); !inFlight.isEmpty())
        std::erase_if(c.snapshot, [&inFlight](const CloudPendingRecordZoneChange &change) {
            return inFlight.contains(change);
        });
    qCDebug(lcSync, "nextBatch: entry state.pending=%ld", long(c.snapshot.size()));
    if (c.snapshot.empty())
        co_return std::nullopt;
    c.zone = m_zoneID;
    // A record waiting for its deletion does not go up: a screenshot out of Private whose
    // withdrawal is on its way goes up as a new record once the deletion is confirmed.
    for (const CloudPendingRecordZoneChange &change : c.snapshot) {
        if (isSaveIn(change, c.zone) && !m_pendingLaneTransfer.contains(change.recordID.recordName)
            && !m_pendingDeleteNames.contains(change.recordID.recordName))
            c.eligible.append(change.recordID.recordName);
    }

    if (m_libraryLimit) {
        std::optional<QSet<QString>> allowed;
        QString failure = QStringLiteral("the library limit changed during the read");
        try {
            auto reading = readAllowedUploadNamesOnce();
            allowed = co_await reading;
        } catch (...) {
            failure = describeError(std::current_exception());
        }
        if (!allowed) {
            qCCritical(lcSync, "nextBatch library-limit read failed: %s", qPrintable(failure));
            c.eligible.clear();
        } else {
            if (batchRequestIsStale(engine, c.generation))
                co_return std::nullopt;
            QStringList outside;
            QStringList inside;
            for (const QString &name : std::as_const(c.eligible))
                (allowed->contains(name) ? inside : outside).append(name);
            if (!outside.isEmpty()) {
                removePendingSaves(engine, outside);
                forgetUploadNames(outside, true);
            }
            c.eligible = inside;
        }
    }

    for (const CloudPendingRecordZoneChange &change : c.snapshot) {
        if (change.kind == CloudPendingRecordZoneChange::Kind::deleteRecord)
            c.deletes.push_back(change);
    }
    if (c.eligible.isEmpty() && c.deletes.empty())
        co_return std::nullopt;

    for (const QString &name : std::as_const(c.eligible))
        (m_priorityNames.contains(name) ? c.priority : c.backlog).append(name);
    // The rows read ahead serve when they were read for these very names and, since their
    // snapshot, the writer wrote nothing but the saved batch's rows, which are none of them: a
    // row changed meanwhile is read again, so that it goes up in its newest form.
    const std::shared_ptr<BatchReadAhead> ahead = std::exchange(m_batchReadAhead, nullptr);
    std::optional<SyncBatchQueries::BatchRows> read;
    if (ahead && ahead->generation == c.generation && ahead->rows && ahead->rows->complete
        && ahead->savedBatchWritesBefore && *ahead->savedBatchWritesBefore == ahead->rows->writesBefore
        && finishedSqlWriteJobs() == ahead->rows->writesBefore + 1
        && ahead->priority == c.priority && ahead->backlog == c.backlog)
        read = std::move(ahead->rows);
    if (!read) {
        auto reading = SyncBatchQueries::fetchBatchRows(c.priority, c.backlog, batchSaveLimit, m_database);
        read = co_await reading;
        if (batchRequestIsStale(engine, c.generation))
            co_return std::nullopt;
    }
    c.frozenShotsByID = std::move(read->rows);
    c.storedPayloads = std::move(read->storedPayloads);
    c.stashStates = std::move(read->stashStates);

    // Rows that must not go up leave the request, their saves the engine state, and their
    // names the conflict-resolved records (a record prepared earlier must not carry them up).
    const auto namesOfRows = [&c](bool (*matches)(const Screenshot &)) {
        QStringList names;
        for (auto it = c.frozenShotsByID.cbegin(); it != c.frozenShotsByID.cend(); ++it) {
            if (matches(*it))
                names.append(it.key());
        }
        return names;
    };
    const auto dropRows = [this, &c, engine](const QStringList &names) {
        removePendingSaves(engine, names);
        for (const QString &name : names) {
            c.frozenShotsByID.remove(name);
            c.dropped.insert(name);
        }
        forgetUploadNames(names, false);
    };

    // Private rows leave before the missing-original check: a private row is kept from the
    // server, never failed for good because its original is gone.
    const QStringList privateNames = namesOfRows([](const Screenshot &row) { return row.isPrivate; });
    if (!privateNames.isEmpty()) {
        qCDebug(
            lcSync, "nextBatch: excluding %ld private screenshots from upload", long(privateNames.size()));
        dropRows(privateNames);
    }

    QStringList missing;
    for (const QString &name : std::as_const(c.eligible)) {
        const auto row = c.frozenShotsByID.constFind(name);
        if (row == c.frozenShotsByID.cend() || !row->thumbnailSynced || row->originalConfirmedOnServer)
            continue;
        const bool gone = row->originalPath
            ? !AppFileLocations::resolveOriginalPath(*row->originalPath).has_value()
            : !row->cloudRecordId.has_value();
        if (gone)
            missing.append(name);
    }
    if (!missing.isEmpty()) {
        qCInfo(lcSync,
            "nextBatch: %ld phase-2 record(s) missing original — marking .failed, excluding from batch",
            long(missing.size()));
        auto marking = markMissingOriginalFailed(missing);
        co_await marking;
        if (batchRequestIsStale(engine, c.generation))
            co_return std::nullopt;
        dropRows(missing);
    }

    const QStringList sharedNames = namesOfRows([](const Screenshot &row) { return row.isShared; });
    if (!sharedNames.isEmpty()) {
        qCDebug(lcSync, "nextBatch: excluding %ld shared screenshots from upload", long(sharedNames.size()));
        dropRows(sharedNames);
    }

    auto assembling = assembleBatch(std::move(candidates), engine);
    co_return co_await assembling;
}

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> SyncEngine::assembleBatch(
    std::shared_ptr<BatchCandidates> candidates, CloudSyncEngine *engine)
{
    BatchCandidates &c = *candidates;
    // Only the rows still in the request get their payloads built (a large one is written to a
    // file here).
    QHash<QString, OutgoingIndexPayload> payloads
        = outgoingIndexPayloadsFrom(c.frozenShotsByID, c.storedPayloads);

    // Priority names first, then newest first; names without a row last within their group;
    // snapshot order among equals. Only the batch's first places are sorted out.
    struct Candidate {
        bool priority;
        qint64 createdAt;
        qsizetype position;
    };
    std::vector<Candidate> order;
    order.reserve(size_t(c.eligible.size()));
    for (qsizetype i = 0; i < c.eligible.size(); ++i) {
        const QString &name = c.eligible[i];
        const auto row = c.frozenShotsByID.constFind(name);
        order.push_back({ m_priorityNames.contains(name),
                row == c.frozenShotsByID.cend() ? std::numeric_limits<qint64>::min()
                                            : row->createdAt.toMSecsSinceEpoch(),
            i });
    }
    const size_t taken = std::min(order.size(), size_t(batchSaveLimit));
    std::partial_sort(order.begin(), order.begin() + qsizetype(taken), order.end(),
        [](const Candidate &a, const Candidate &b) {
            if (a.priority != b.priority)
                return a.priority;
            if (a.createdAt != b.createdAt)
                return a.createdAt > b.createdAt;
            return a.position < b.position;
    });
    QStringList batchList;
    batchList.reserve(qsizetype(taken));
    // A name handed to the bulk lane while the rows were read is the lane's to send.
    const QSet<QString> laneNames = bulkLaneNames();
    for (size_t i = 0; i < taken; ++i) {
        const QString &name = c.eligible[order[i].position];
        if (!laneNames.contains(name))
            batchList.append(name);
    }
    const QSet<QString> batchNames(batchList.begin(), batchList.end());
    m_lastBatchNames = batchNames;

    std::vector<CloudPendingRecordZoneChange> changes = batchSaveChanges(c.snapshot, batchNames);
    changes.insert(changes.end(), c.deletes.begin(), c.deletes.end());
    if (order.size() > taken) {
        qCInfo(lcSync, "[off-by-one] nextBatch parked %ld save(s) behind this batch's %ld",
            long(order.size() - taken), long(taken));
    }

    QHash<QString, CloudRecord> conflictRecords;
    for (const QString &name : batchList) {
        if (auto found = m_conflictResolvedRecords.find(name); found != m_conflictResolvedRecords.end()) {
            conflictRecords.insert(name, *found);
            m_conflictResolvedRecords.erase(found);
        }
    }
    if (m_libraryLimitGeneration != c.libraryLimitGeneration)
        co_return std::nullopt;

    // A conflict record does not spare its name this check: the record provider sends it only
    // with a live row, so a trashed or deleted row's save would otherwise linger.
    QStringList withoutRow;
    for (const QString &name : batchList) {
        if (!c.frozenShotsByID.contains(name))
            withoutRow.append(name);
    }
    if (!withoutRow.isEmpty()) {
        auto checking = staleRecordNames(withoutRow, m_database);
        const QSet<QString> gone = co_await checking;
        if (batchRequestIsStale(engine, c.generation))
            co_return std::nullopt;
        if (!gone.isEmpty()) {
            qCInfo(lcSync,
                "nextBatch: %ld pending save(s) resolved to no local row (trashed or deleted) — removing "
                "from pending",
                long(gone.size()));
            QStringList goneNames;
            for (const QString &name : withoutRow) {
                if (gone.contains(name))
                    goneNames.append(name);
            }
            removePendingSaves(engine, goneNames);
            forgetUploadNames(goneNames, true);
            for (const QString &name : std::as_const(goneNames))
                c.dropped.insert(name);
        }
    }

    qCDebug(lcSync,
        "nextBatch: %ld pending, %ld priority, batch=%ld saves + %ld deletes, %ld conflict-resolved",
        long(c.snapshot.size()), long(m_priorityNames.size()), long(batchNames.size()),
        long(c.deletes.size()), long(conflictRecords.size()));
    if (batchRequestIsStale(engine, c.generation))
        co_return std::nullopt;

    // A send pass asks for the next batch as soon as this one is saved: what it will ask for,
    // unless something changes meanwhile, is read now, while the container works on this one.
    // A cloud engine that overlaps its requests asks for the next batch as soon as this one is
    // handed over, before such a read could serve it: there the read would only hold up the
    // writer's thread that the next request reads on.
    if (m_sendInFlight && order.size() > taken && !engine->overlapsSends()) {
        const auto remaining = [&c, &batchNames](const QStringList &names) {
            QStringList left;
            left.reserve(names.size());
            for (const QString &name : names) {
                if (!batchNames.contains(name) && !c.dropped.contains(name))
                    left.append(name);
            }
            return left;
        };
        QStringList nextPriority = remaining(c.priority);
        QStringList nextBacklog = remaining(c.backlog);
        if (!nextPriority.isEmpty() || !nextBacklog.isEmpty())
            startBatchReadAhead(std::move(nextPriority), std::move(nextBacklog), batchNames, c.generation);
    }

    auto inputs = std::make_shared<ProviderInputs>();
    inputs->window = &m_uploadWindow;
    inputs->conflictRecords = std::move(conflictRecords);
    inputs->frozenShotsByID = std::move(c.frozenShotsByID);
    inputs->zone = c.zone;
    inputs->payloads = std::move(payloads);
    inputs->stashStates = std::move(c.stashStates);
    inputs->makeRecord = m_recordOperations.makeRecord;
    std::shared_ptr<const ProviderInputs> held = std::move(inputs);
    CloudRecordZoneChangeBatch::RecordProvider provider
        = [held](CloudRecordID id) { return provideRecordTask(held, std::move(id)); };
    // The cloud engine takes what one request to its database may carry; the rest of the
    // deletes come with its next request of the same pass.
    auto making = CloudRecordZoneChangeBatch::make(
        std::move(changes), std::move(provider), engine->recordsPerBatch());
    co_return co_await making;
}

QCoro::Task<std::optional<QSet<QString>>> SyncEngine::readAllowedUploadNamesOnce()
{
    if (!m_libraryLimit)
        co_return std::nullopt;
    const int64_t limit = *m_libraryLimit;
    const int generation = m_libraryLimitGeneration;
    auto reading = m_database->dbWriter().read(
        [limit](SqlConnection &db) { return SyncBatchQueries::newestAllowedNames(db, limit); });
    QSet<QString> names = co_await reading;
    if (m_libraryLimitGeneration != generation || m_libraryLimit != limit)
        co_return std::nullopt;
    co_return names;
}

QCoro::Task<SyncEngine::AllowedUploadNames> SyncEngine::readAllowedUploadNames()
{
    AllowedUploadNames outcome;
    // No limit: every row may upload, and there is nothing to read.
    if (!m_libraryLimit)
        co_return outcome;
    for (int attempt = 1; attempt <= allowedSetReadAttempts; ++attempt) {
        std::optional<QSet<QString>> names;
        try {
            auto reading = readAllowedUploadNamesOnce();
            names = co_await reading;
        } catch (...) {
            outcome.kind = AllowedUploadNames::Kind::failed;
            outcome.error = SyncError::fromException(std::current_exception());
            co_return outcome;
        }
        if (names) {
            outcome.kind = AllowedUploadNames::Kind::allowed;
            outcome.names = *names;
            co_return outcome;
        }
        qCDebug(lcSync, "library limit changed during allowed-set read (attempt %ld) — re-reading",
            long(attempt));
        if (!m_libraryLimit) {
            outcome.kind = AllowedUploadNames::Kind::noLimit;
            co_return outcome;
        }
    }
    outcome.kind = AllowedUploadNames::Kind::keptChanging;
    co_return outcome;
}


} // namespace tessaly
