// One upload phase: one batch of owned names becomes one long-lived modify operation, recorded
// in the persisted in-flight table before it is submitted.
#include "Sync/BulkUploadLane.h"

#include <QFileInfo>
#include <QUuid>

namespace tessaly {

namespace {

QStringList withoutNames(const QStringList &names, const QSet<QString> &drop)
{
    QStringList kept;
    for (const QString &name : names) {
        if (!drop.contains(name))
            kept.append(name);
    }
    return kept;
}

} // namespace

// Undoes the claim runPhase takes on its names. Every exit of runPhase after the claim passes the
// full claimed list here, not the shrinking working list: a name filtered out along the way would
// otherwise stay claimed, and later phases and reclaimStrandedOwnedNow would keep skipping it.
void BulkUploadLane::releaseClaim(const QStringList &names)
{
    if (m_claiming.isEmpty())
        return;
    for (const QString &name : names)
        m_claiming.remove(name);
}

// True when the row still owes the server its original and no file is there to send. A stored path
// starting with "/" is used as it stands; anything else is taken relative to the originals
// directory, so "a.png" is looked up as originalsDirectory()/a.png.
bool BulkUploadLane::missesOriginal(const Screenshot &row) const
{
    if (row.originalConfirmedOnServer)
        return false;
    if (!row.originalPath || row.originalPath->isEmpty())
        return true;
    const QString &stored = *row.originalPath;
    const QString resolved
        = stored.startsWith(QLatin1Char('/')) ? stored : m_store.originalsDirectory() + QLatin1Char('/') + stored;
    return !QFileInfo::exists(resolved);
}

bool BulkUploadLane::includesOriginal(const Screenshot &row, BulkPhase phase) const
{
    // A confirmed original gives false whatever the phase. An unconfirmed one in phase 2 gives
    // true without a look at the disk, because runPhase has by then handed back the rows whose
    // file is missing.
    if (phase == BulkPhase::phase2 || row.originalConfirmedOnServer)
        return !row.originalConfirmedOnServer;
    // An unconfirmed original rides along outside phase 2 only if it is no placeholder and its
    // path resolves; otherwise the record is built without it and completeSavedPhase1 sends the
    // name on to phase 2.
    return !row.originalIsPlaceholder && row.originalPath && m_store.resolveOriginalPath(*row.originalPath).has_value();
}

// Narrows the batch step by step. A name that drops out is removed from the lane, returned to the
// engine or, when the thermal wait runs out, left owned; the rest end up in one in-flight entry.
// State is checked again after suspensions, since other work on the lane may have run meanwhile.
QCoro::Task<> BulkUploadLane::runPhase(BulkPhase phase, QStringList names, Engine engine)
{
    const QString phaseName = bulkPhaseName(phase);
    if (m_paused)
        co_return;
    // Names outside the allowed set leave the lane for good rather than going back to the engine.
    // Without a set there is no limit, whereas an empty set drops every name.
    const auto dropOutsideAllowed = [this](QStringList &working) {
        if (!m_allowedNames)
            return;
        QStringList outside;
        QStringList inside;
        for (const QString &name : working)
            (m_allowedNames->contains(name) ? inside : outside).append(name);
        if (!outside.isEmpty())
            removeOwned(outside);
        working = inside;
    };
    QStringList working = names;
    dropOutsideAllowed(working);
    // Names another phase is preparing are skipped without a hand-back, because that phase already
    // answers for them.
    working = withoutNames(working, m_claiming);
    if (working.isEmpty())
        co_return;

    // Claimed before the first suspension: another phase started meanwhile must not prepare
    // the same names.
    const QStringList claimed = working;
    for (const QString &name : claimed)
        m_claiming.insert(name);

    co_await waitBeforeNextPhase();
    if (cancelled()) {
        returnOwnershipNow(working, engine, false, std::nullopt);
        releaseClaim(claimed);
        co_return;
    }
    const ThermalWaitOutcome thermal = co_await deferIfHotNow();
    if (thermal == ThermalWaitOutcome::cancelled) {
        returnOwnershipNow(working, engine, false, std::nullopt);
        releaseClaim(claimed);
        co_return;
    }
    if (thermal == ThermalWaitOutcome::exhausted) {
        releaseClaim(claimed); // the names stay owned for a later reclaim
        co_return;
    }

    const QDateTime now = m_clock.now();
    if (const std::optional<double> remaining = cooldownRemainingNow(now)) {
        // Only picks the wording of the log line; both kinds of wait hand the names back with the
        // same remaining seconds.
        const bool account = m_accountOrQuotaBackoffUntil && *m_accountOrQuotaBackoffUntil > now;
        qCInfo(lcBulk, "bulk %s: %s — returning %lld record(s) to CKSyncEngine, retry in %llds", qPrintable(phaseName),
            account ? "account/quota backoff" : "retry cooldown active", qlonglong(working.size()),
            qlonglong(*remaining));
        returnOwnershipNow(working, engine, true, *remaining);
        releaseClaim(claimed);
        co_return;
    }
    if (!m_database) {
        returnOwnershipNow(working, engine, false, std::nullopt);
        releaseClaim(claimed);
        co_return;
    }

    // The read sorts the names three ways: a row was found, the row is unreadable, or neither,
    // which means the row is gone. Names of gone rows stay in the working list past the filters
    // below.
    const BulkLaneStore::Rows read = co_await m_store.fetchScreenshots(working);
    QStringList unreadable;
    for (const QString &name : working) {
        if (read.unreadable.contains(name))
            unreadable.append(name);
    }
    // A failed read says nothing about the row, so these names must not be taken for deleted ones
    // and dropped; the engine gets them back to try again.
    if (!unreadable.isEmpty()) {
        qCInfo(lcBulk, "bulk %s: %lld record(s) unreadable (DB read failed) — returning to CKSyncEngine",
            qPrintable(phaseName), qlonglong(unreadable.size()));
        returnOwnershipNow(unreadable, engine, true, std::nullopt);
        working = withoutNames(working, QSet<QString>(unreadable.begin(), unreadable.end()));
    }
    // Again: the allowed names may have changed while the rows were read.
    dropOutsideAllowed(working);
    // A row made private while the lane held it never goes up: it leaves the lane (taken back out
    // of the Private list, it is enqueued again).
    QSet<QString> madePrivate;
    for (const QString &name : working) {
        const auto row = read.rows.constFind(name);
        if (row != read.rows.constEnd() && row->isPrivate)
            madePrivate.insert(name);
    }
    if (!madePrivate.isEmpty()) {
        qCInfo(lcBulk, "bulk %s: %lld record(s) made private — leaving the lane", qPrintable(phaseName),
            qlonglong(madePrivate.size()));
        const QStringList leaving(madePrivate.begin(), madePrivate.end());
        removeOwned(leaving);
        working = withoutNames(working, madePrivate);
    }
    if (working.isEmpty()) {
        releaseClaim(claimed);
        co_return;
    }

    // Phase 2 is there to deliver the original, so a row without its file has nothing to send in
    // it. Other phases need no such filter, as includesOriginal simply leaves the original out.
    if (phase == BulkPhase::phase2) {
        QStringList missing;
        for (const QString &name : working) {
            const auto row = read.rows.constFind(name);
            if (row != read.rows.constEnd() && missesOriginal(*row))
                missing.append(name);
        }
        if (!missing.isEmpty()) {
            qCInfo(lcBulk, "bulk phase2: %lld record(s) missing original — returning to CKSyncEngine for .failed marking",
                qlonglong(missing.size()));
            returnOwnershipNow(missing, engine, true, std::nullopt);
            working = withoutNames(working, QSet<QString>(missing.begin(), missing.end()));
        }
    }

    std::vector<BulkLaneStore::RecordRequest> requests;
    // Gone rows get no request, yet their names stay in the operation's list. With ten names and
    // one gone row, nine requests are made, and the tenth name later turns up as unaccounted in
    // handleOperationResult.
    for (const QString &name : working) {
        const auto row = read.rows.constFind(name);
        if (row != read.rows.constEnd())
            requests.push_back({ *row, includesOriginal(*row, phase) });
    }
    std::vector<CloudRecord> records;
    if (!requests.empty()) {
        QCoro::Task<BulkLaneStore::BuiltRecords> building = m_store.makeRecords(std::move(requests));
        records = (co_await building).records;
    }
    if (records.empty()) {
        // Every remaining row is gone: nothing to send, nothing left to own.
        if (m_callbacks.onUploadCompleted)
            m_callbacks.onUploadCompleted(int(working.size()));
        removeOwned(working);
        releaseClaim(claimed);
        co_return;
    }

    const QString operationID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // From here on the in-flight entry covers the names, so releaseOrphans and
    // reclaimStrandedOwnedNow leave them alone. That is why the claim can be released at the end
    // without a moment in which the names look stranded.
    m_inflight[operationID] = BulkOperationInfo { operationID, working, phase, std::nullopt };
    if (!persistInflight()) {
        // Submitted without its entry on disk, the operation would be lost to a kill: its
        // results applied by nobody, its names uploaded again. The names go back instead.
        m_inflight.erase(operationID);
        returnOwnershipNow(working, engine, true, std::nullopt);
        releaseClaim(claimed);
        co_return;
    }
    CloudLongLivedCallbacks callbacks = makeOperationCallbacks(operationID, working, phase, engine);
    m_activeOperations.insert(operationID);

    // The registration is how reattachNow tells an operation added in this process from one left
    // by an earlier run. A refusal takes back the active mark and the persisted entry before the
    // names return to the engine, since an entry left behind would keep counting them as covered.
    if (!BulkOperationClaims::shared().registerOnce(operationID)) {
        qCInfo(lcBulk, "bulk %s: op %s was already submitted in this process — returning its records",
            qPrintable(phaseName), qPrintable(operationID.left(8)));
        m_activeOperations.remove(operationID);
        m_inflight.erase(operationID);
        persistInflight();
        returnOwnershipNow(working, engine, true, std::nullopt);
        releaseClaim(claimed);
        co_return;
    }
    CloudModifyRequest request;
    request.recordsToSave = std::move(records);
    // A record that changed on the server since the row's last sync is refused with
    // serverRecordChanged instead of being overwritten, and so reaches the merge as a conflict.
    request.savePolicy = CloudSavePolicy::ifServerRecordUnchanged;
    // Records succeed or fail one by one; an atomic request would let a single conflict sink the
    // whole batch.
    request.atomic = false;
    request.operationGroup = m_foregroundHint ? QStringLiteral("bulk.userInitiated") : QStringLiteral("bulk.default");
    // Taken now, because the request is moved into the work item below and the log line still
    // needs the number.
    const qsizetype count = qsizetype(request.recordsToSave.size());
    // The operation runs on as its own work item: the phase returns once it is submitted, and
    // its outcome comes back through the callbacks (in this process, or after a relaunch).
    CloudDatabase *database = m_database;
    // The work item captures the database pointer and its own copies, not the lane, so it does not
    // need the lane while it waits for the submission.
    m_executor.post([database, operationID, request = std::move(request), callbacks]() mutable -> QCoro::Task<> {
        const CloudResult<void> answer = co_await database->submitLongLivedModify(operationID, std::move(request), callbacks);
        if (!answer.ok() && callbacks.completion)
            callbacks.completion(answer.error()); // a refused submit is an operation-level failure
    });
    qCDebug(lcBulk, "bulk %s: %lld records, op=%s", qPrintable(phaseName), qlonglong(count),
        qPrintable(operationID.left(8)));
    releaseClaim(claimed);
}

CloudLongLivedCallbacks BulkUploadLane::makeOperationCallbacks(
    const QString &operationID, const QStringList &names, BulkPhase phase, const Engine &engine)
{
    // Shared by both callbacks: perRecordSave fills it record by record, and completion takes a
    // snapshot of it. The completion's own result is used only for an operation-level error.
    auto accumulator = std::make_shared<PerRecordAccumulator>();
    auto completed = std::make_shared<std::atomic<bool>>(false);
    // The callbacks can outlive the lane, so they hold a weak reference and look for the lane only
    // on completion.
    std::weak_ptr<Life> life = m_life;
    CloudLongLivedCallbacks callbacks;
    // Sorts each answer into saved, conflict or failure. An error from outside the cloud's domain
    // is kept as a failure without details, so handBackFailures reads no retry delay from it.
    callbacks.perRecordSave = [accumulator](const CloudRecordID &id, const CloudResult<CloudRecord> &result) {
        if (result.ok())
            accumulator->addSaved(result.value());
        else if (result.error().is(CloudErrorCode::serverRecordChanged))
            accumulator->addConflict(result.error(), id.recordName);
        else if (result.error().domain == cloudErrorDomain())
            accumulator->addFailure(result.error(), id.recordName);
        else
            accumulator->addFailure(std::nullopt, id.recordName);
    };
    callbacks.completion = [accumulator, completed, life, operationID, names, phase, engine](
                               const CloudResult<CloudModifyResults> &result) {
        // Once only, also when a refused submit reports after the container already did.
        if (completed->exchange(true))
            return;
        // Marks the time between the container's answer and finishOperation. A reattach in that
        // window sees the mark and leaves the operation alone.
        BulkOperationClaims::shared().markTerminalPending(operationID);
        PerRecordAccumulator::Snapshot outcome = accumulator->snapshot();
        std::optional<CloudError> operationError;
        // An error from another domain is not passed on; the names it left without a result are
        // still caught as unaccounted.
        if (!result.ok() && result.error().domain == cloudErrorDomain())
            operationError = result.error();
        const std::shared_ptr<Life> alive = life.lock();
        // With no lane to apply the result, only the claim is removed. The persisted entry stays,
        // so a later lane's reattachNow is free to take the operation up again.
        if (!alive || !alive->lane) {
            BulkOperationClaims::shared().remove(operationID);
            return;
        }
        BulkUploadLane *lane = alive->lane;
        lane->m_executor.post([lane, operationID, names, outcome = std::move(outcome), operationError, phase,
                                  engine]() -> QCoro::Task<> {
            co_await lane->handleOperationResult(operationID, names, outcome, operationError, phase, engine);
        });
    };
    return callbacks;
}

} // namespace tessaly
