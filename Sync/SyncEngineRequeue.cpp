// Requeue of unsent records: the library database, not the cloud engine, decides what still has
// to upload. A pass hands every pending row back to the cloud engine, charges a failed attempt
// to rows the engine keeps dropping, and retries when the library limit cannot be read. Also
// the failed-attempt accounting, the stranded sweep and the row reads they share.

#include "Sync/SyncEngine.h"

#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/BulkUploadLane.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncBatchQueries.h"
#include "Sync/SyncErrorPredicates.h"
#include "Sync/SyncLogging.h"
#include "Sync/SyncUploadEligibility.h"

#include <QSettings>

namespace tessaly {

namespace {

// Without a reset of the attempts, only failed rows below this many attempts come back; a
// failure that reaches it is the row's last counted attempt.
constexpr int64_t attemptLimit = AppDatabase::uploadAttemptLimit;
// A stranded row fails once it carries this many strikes, the first at least this old.
constexpr int strandedStrikeLimit = 1;
constexpr std::chrono::milliseconds strandedMinimumAge { 30'000 };
constexpr std::chrono::milliseconds strandedSweepDelay { 30'000 };
constexpr std::chrono::milliseconds libraryLimitRetryDelay { 5'000 };

const QString rescueDoneKey = QStringLiteral("sync.hotLaneOriginalRescue.v2.done");

QStringList backlogRowNames(SqlConnection &db, const QString &syncState)
{
    QStringList names;
    SqlStatement statement
        = db.query(QStringLiteral("SELECT id FROM screenshot WHERE syncState = ? AND "
                                  "trashedAt IS NULL AND isPrivate = 0 AND isShared = 0 AND "
                                  "originalIsPlaceholder = 0 ORDER BY createdAt DESC"),
            syncState);
    while (statement.step())
        names.append(statement.text(0));
    return names;
}

SyncException asSyncException(std::exception_ptr error)
{
    return SyncException(SyncError::fromException(std::move(error)));
}

} // namespace

QCoro::Task<> SyncEngine::requeueUnsentRecords(
    CloudSyncEngine *engine, int generation, RequeueOptions options)
{
    const auto isCurrent = [this, engine, generation] {
        return m_engine && m_engine.get() == engine && m_startGeneration == generation;
    };
    if (!isCurrent())
        co_return;

    // Taken before the rows are read: a name the lane held then is the lane's to finish or give
    // back, even when it lets go while this pass waits. Its upload may have ended after the read
    // found the row pending, and the lane's marking the row uploaded comes before it lets go of
    // the name, so only the names held before the read tell such a row from an unsent one.
    const QSet<QString> laneNamesBeforeTheRead = bulkLaneNames();

    // 1. The rows, reviving retryable failed ones first in the same transaction.
    struct Rows {
        int64_t revived = 0;
        QStringList names;
    };
    Rows rows;
    std::exception_ptr rowsError;
    try {
        if (options.includeFailed) {
            const bool resetAttempts = options.resetAttempts;
            auto write = m_database->dbWriter().write([resetAttempts](SqlConnection &db) {
                Rows found;
                const QString condition = resetAttempts
                    ? QStringLiteral(
                        "syncState = 'failed' AND trashedAt IS NULL AND syncPermanentlyFailed = 0")
                    : QStringLiteral(
                        "syncState = 'failed' AND trashedAt IS NULL AND syncPermanentlyFailed = 0 "
                        "AND syncAttempts < %1")
                          .arg(attemptLimit);
                const QString assignments = resetAttempts
                    ? QStringLiteral("syncState = 'pending', syncAttempts = 0")
                    : QStringLiteral("syncState = 'pending'");
                found.revived = db.execute(
                    QStringLiteral("UPDATE screenshot SET %1 WHERE %2").arg(assignments, condition));
                found.names = pendingUploadNames(db);
                return found;
            });
            rows = co_await write;
        } else {
            auto read = m_database->dbWriter().read([](SqlConnection &db) {
                Rows found;
                found.names = pendingUploadNames(db);
                return found;
            });
            rows = co_await read;
        }
    } catch (...) {
        rowsError = std::current_exception();
    }
    if (rowsError)
        throw asSyncException(rowsError);

    if (!isCurrent())
        co_return;
    if (options.includeFailed && rows.revived > 0)
        fire(m_callbacks.onUploadFailureResolved, rows.revived);
    QStringList names = rows.names;
    qCDebug(lcSync, "requeueUnsentRecords: %ld rows before bulk filter", long(names.size()));
    // Names the bulk lane owns (or is taking), or held before the read, are its to send or give back.
    if (const QSet<QString> laneNames = bulkLaneNames() + laneNamesBeforeTheRead; !laneNames.isEmpty())
        names.removeIf([&laneNames](const QString &name) { return laneNames.contains(name); });

    // 2. The library limit.
    const AllowedUploadNames allowed = co_await readAllowedUploadNames();
    bool retryScheduled = false;
    switch (allowed.kind) {
    case AllowedUploadNames::Kind::allowed: {
        if (!isCurrent())
            co_return;
        QStringList kept;
        for (const QString &name : names) {
            if (allowed.names.contains(name))
                kept.append(name);
        }
        names = kept;
        break;
    }
    case AllowedUploadNames::Kind::noLimit:
        break;
    case AllowedUploadNames::Kind::failed: {
        const SyncError error = allowed.error.value_or(SyncError());
        const QString text = noteSyncError(error, QStringLiteral("requeueUnsentRecords.libraryLimit"), true);
        qCCritical(lcSync, "requeueUnsentRecords library-limit read failed: %s", qPrintable(text));
        names.clear();
        scheduleRequeueRetry(engine, generation);
        retryScheduled = true;
        break;
    }
    case AllowedUploadNames::Kind::keptChanging:
        qCDebug(lcSync, "requeueUnsentRecords: library limit kept changing — retrying the pass");
        names.clear();
        scheduleRequeueRetry(engine, generation);
        retryScheduled = true;
        break;
    }
    if (!isCurrent())
        co_return;

    // While the lane waits to retry, the engine's own sends wait as long: what the lane gave back
    // must not go up sooner through the engine.
    const int limitGeneration = m_libraryLimitGeneration;
    if (BulkUploadLane *lane = m_bulkLane.get()) {
        auto reading = lane->cooldowns();
        const BulkUploadLane::Cooldowns waits = co_await reading;
        if (!isCurrent())
            co_return;
        const QDateTime now = m_clock.now();
        if (waits.retryNotBefore && *waits.retryNotBefore > now)
            deferSends(double(now.msecsTo(*waits.retryNotBefore)) / 1000.0);
    }
    // A reset of the library limit while the lane answered: the names were chosen for the old
    // window. The pass runs again at once while its budget lasts, else 5 s later.
    if (m_libraryLimitGeneration != limitGeneration) {
        if (options.passBudget > 0) {
            co_await requeueUnsentRecords(
                engine, generation, RequeueOptions { false, false, options.passBudget - 1 });
            co_return;
        }
        scheduleRequeueRetry(engine, generation);
        co_return;
    }
    // Past this point only the stranded-row read suspends; the lane's names are filtered again at
    // the re-add.

    // 3. Rows the cloud engine dropped without an acknowledgement.
    if (!retryScheduled) {
        QSet<QString> accounted = m_pendingLaneTransfer;
        for (const CloudPendingRecordZoneChange &change : m_engine->state().pendingRecordZoneChanges()) {
            if (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord)
                accounted.insert(change.recordID.recordName);
        }
        StrandedStrikeEvaluation classified = evaluateStrandedStrikes(names, accounted, m_strandedStrikes,
            m_batchRequestSerial, strandedStrikeLimit, m_clock.now(), strandedMinimumAge);
        m_strandedStrikes = classified.strikes;
        names = classified.kept;

        if (!classified.stranded.isEmpty()) {
            const QHash<QString, Screenshot> settled = co_await fetchScreenshots(classified.stranded);
            if (!isCurrent())
                co_return;
            QStringList stillPending;
            for (const QString &name : classified.stranded) {
                const auto row = settled.constFind(name);
                if (row != settled.constEnd() && row->syncState == Screenshot::SyncState::pending)
                    stillPending.append(name);
            }
            if (stillPending.size() < classified.stranded.size()) {
                qCDebug(lcSync,
                    "requeueUnsentRecords: skipped %ld stranded row(s) already settled before the fail write",
                    long(classified.stranded.size() - stillPending.size()));
            }
            if (!stillPending.isEmpty()) {
                qCInfo(lcSync,
                    "requeueUnsentRecords: %ld pending row(s) dropped without an ack after a re-add — "
                    "marking failed",
                    long(stillPending.size()));
                co_await recordFailedAttempts(stillPending);
                if (!isCurrent())
                    co_return;
            }
        }
        if (!m_strandedStrikes.isEmpty())
            scheduleStrandedSweep();
    }

    // 4. Re-add (the lane may have taken names while this pass waited).
    if (const QSet<QString> laneNames = bulkLaneNames() + laneNamesBeforeTheRead; !laneNames.isEmpty())
        names.removeIf([&laneNames](const QString &name) { return laneNames.contains(name); });
    if (names.isEmpty())
        co_return;
    m_uploadWindow.admit(QSet<QString>(names.begin(), names.end()));
    std::vector<CloudPendingRecordZoneChange> saves;
    saves.reserve(size_t(names.size()));
    CloudSyncEngineState &state = m_engine->state();
    for (const QString &name : names) {
        // A save still pending is left as it is: adding it again would mark it changed since
        // the send that may be carrying it now, and that send would then not clear it, so the
        // same unchanged record would go up twice.
        auto save = CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, m_zoneID });
        if (!state.hasPendingRecordZoneChange(save))
            saves.push_back(std::move(save));
    }
    if (!saves.empty())
        state.addPendingRecordZoneChanges(saves);
    scheduleThrottledSend();
}

void SyncEngine::scheduleRequeueRetry(CloudSyncEngine *engine, int generation)
{
    // One waits at a time; a later request would come no earlier.
    if (m_requeueRetryTask.isPending())
        return;
    m_requeueRetryTask
        = m_clock.scheduleAfter(libraryLimitRetryDelay, m_executor.context(), [this, engine, generation] {
              m_executor.post([this, engine, generation] {
                  return requeueOnce(engine, generation, "requeueUnsentRecords library-limit retry failed");
              });
          });
}

void SyncEngine::scheduleStrandedSweep()
{
    if (m_strandedSweepTask.isPending() || m_strandedSweepQueued || !m_engine)
        return;
    CloudSyncEngine *engine = m_engine.get();
    const int generation = m_startGeneration;
    m_strandedSweepTask = m_clock.scheduleAfter(
        strandedSweepDelay, m_executor.context(), [this, engine, generation] {
            m_strandedSweepQueued = true;
            m_executor.post([this, engine, generation] { return sweepStrandedPending(engine, generation); });
        });
}

QCoro::Task<> SyncEngine::sweepStrandedPending(CloudSyncEngine *engine, int generation)
{
    m_strandedSweepTask = Clock::Handle();
    m_strandedSweepQueued = false;
    return requeueOnce(engine, generation, "stranded pending sweep failed");
}

QCoro::Task<> SyncEngine::requeueOnce(CloudSyncEngine *engine, int generation, const char *failureLine)
{
    // A pass of an engine start that has ended does nothing.
    if (m_engine.get() != engine || m_startGeneration != generation)
        co_return;
    std::exception_ptr failure;
    try {
        co_await requeueUnsentRecords(engine, generation, RequeueOptions { false, false, 1 });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCCritical(lcSync, "%s: %s", failureLine, qPrintable(asSyncException(failure).error().description()));
}


QCoro::Task<SyncEngine::ScreenshotsByName> SyncEngine::fetchScreenshots(QStringList names)
{
    return SyncBatchQueries::fetchScreenshots(std::move(names), m_database);
}

QCoro::Task<QStringList> SyncEngine::fetchBacklogRowNames(QString syncState)
{
    auto read = m_database->dbWriter().read(
        [syncState](SqlConnection &db) { return backlogRowNames(db, syncState); });
    QStringList names = co_await read;
    co_return names;
}

QCoro::Task<> SyncEngine::rescueHotLaneOriginalFailures()
{
    if (QSettings().value(rescueDoneKey).toBool())
        co_return;
    int64_t recovered = 0;
    std::exception_ptr failure;
    try {
        auto write = m_database->dbWriter().write([](SqlConnection &db) -> int64_t {
            // Record and thumbnail are on the server and the original was never on this machine:
            // the upload did not fail, only its second phase never had anything to send.
            const QString candidates = QStringLiteral("syncPermanentlyFailed = 1 AND thumbnailSynced = 1 AND "
                                                      "(originalPath IS NULL OR originalPath = '') "
                                                      "AND cloudRecordId IS NOT NULL");
            const int64_t count
                = db.fetchOne<int64_t>(
                        QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE %1").arg(candidates))
                      .value_or(0);
            if (count > 0) {
                db.execute(
                    QStringLiteral("UPDATE screenshot SET syncState = 'uploaded', syncPermanentlyFailed = 0, "
                                   "originalConfirmedOnServer = 0 WHERE %1")
                        .arg(candidates));
            }
            return count;
        });
        recovered = co_await write;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = noteSyncError(
            SyncError::fromException(failure), QStringLiteral("rescueHotLaneOriginalFailures"), true);
        qCCritical(lcSync, "rescueHotLaneOriginalFailures failed: %s", qPrintable(text));
        co_return;
    }
    QSettings().setValue(rescueDoneKey, true);
    if (recovered > 0) {
        qCInfo(lcSync,
            "rescueHotLaneOriginalFailures: recovered %lld rows killed by the pre-fix hot lane bug",
            static_cast<long long>(recovered));
    }
}

} // namespace tessaly
