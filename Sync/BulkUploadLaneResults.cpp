// What the lane does with a finished operation: honours a cancellation, splits an operation
// that was too large, hands failures back with their delay, and finishes saved records.
#include "Sync/BulkUploadLane.h"

#include "Sync/SyncErrorClassification.h"
#include "Sync/SyncStageTelemetry.h"
#include "Telemetry/TelemetryService.h"

namespace tessaly {

// Last step of every path through handleOperationResult. The entry leaves the table before the
// claim goes, because reattachNow skips the operation as long as the claim stands.
void BulkUploadLane::finishOperation(const QString &operationID)
{
    m_inflight.erase(operationID);
    persistInflight();
    BulkOperationClaims::shared().remove(operationID);
}

// Returns true when it has taken the names over, in which case the caller only has to finish the
// old operation.
QCoro::Task<bool> BulkUploadLane::splitAndRetry(
    std::optional<CloudError> error, QStringList names, BulkPhase phase, Engine engine, QString operationLabel)
{
    // A single name cannot be halved, so limitExceeded on it falls through to the ordinary failure
    // handling.
    if (!error || !error->is(CloudErrorCode::limitExceeded) || names.size() <= 1)
        co_return false;
    qCInfo(lcBulk, "bulk %s: op %s hit limitExceeded with %lld records — splitting in half and retrying",
        qPrintable(bulkPhaseName(phase)), qPrintable(operationLabel.left(8)), qlonglong(names.size()));
    // Integer division puts the odd name in the second half: five names become two and three. With
    // at least two names neither half is empty, and a half that is still too large is split again
    // when its own result arrives.
    const qsizetype half = names.size() / 2;
    // runPhase returns once its half is submitted, not once it is uploaded. The old entry covers
    // all the names until both calls are through, since the caller finishes the operation
    // afterwards.
    co_await runPhase(phase, names.mid(0, half), engine);
    co_await runPhase(phase, names.mid(half), engine);
    co_return true;
}

// Works through the result in a fixed order: cancellation, split, failures, names without a
// result, conflicts, saved records. The in-flight entry is erased last, so a kill part-way leaves
// it in the persisted table for the next launch to find.
QCoro::Task<> BulkUploadLane::handleOperationResult(QString operationID, QStringList names,
    PerRecordAccumulator::Snapshot outcome, std::optional<CloudError> operationError, BulkPhase phase, Engine engine)
{
    m_activeOperations.remove(operationID);
    const auto entry = m_inflight.find(operationID);
    if (entry != m_inflight.end() && entry->second.cancellationRequested.value_or(false)) {
        // Its names went back when the cancellation was asked for; nothing of it applies. The
        // release is written with the table's entry leaving it, in one write.
        releaseOwned(entry->second.recordNames);
        finishOperation(operationID);
        co_return;
    }
    if (co_await splitAndRetry(operationError, names, phase, engine, operationID)) {
        finishOperation(operationID);
        co_return;
    }

    const QString phaseName = bulkPhaseName(phase);
    qCDebug(lcBulk, "bulk %s result: %lld saved, %lld failed, %lld conflicts of %lld total", qPrintable(phaseName),
        qlonglong(outcome.saved.size()), qlonglong(outcome.failed.size()), qlonglong(outcome.conflicts.size()),
        qlonglong(names.size()));
    TelemetryService::track(QStringLiteral("upload_phase_completed"),
        {
            { QStringLiteral("phase"), phaseName },
            { QStringLiteral("saved_bucket"), SyncStageTelemetry::countBucket(int64_t(outcome.saved.size())) },
            { QStringLiteral("failed_bucket"), SyncStageTelemetry::countBucket(int64_t(outcome.failed.size())) },
            { QStringLiteral("conflicts_bucket"), SyncStageTelemetry::countBucket(int64_t(outcome.conflicts.size())) },
        });

    if (isAccountUnavailable(outcome.failed, operationError) && m_callbacks.onAccountUnavailable)
        m_callbacks.onAccountUnavailable();

    const double operationDelay = operationError ? retryAfterSeconds(*operationError) : 0;
    handBackFailures(outcome.failed, operationError, engine);

    // Whatever is in none of the three result groups got no answer. Of ten names with six saved,
    // one failed and one in conflict, two are unaccounted and go back to the engine.
    QSet<QString> accounted;
    for (const CloudRecord &record : outcome.saved)
        accounted.insert(record.recordID().recordName);
    for (const auto &[name, error] : outcome.failed)
        accounted.insert(name);
    for (const auto &[name, error] : outcome.conflicts)
        accounted.insert(name);
    QStringList unaccounted;
    for (const QString &name : names) {
        if (!accounted.contains(name))
            unaccounted.append(name);
    }
    if (!unaccounted.isEmpty()) {
        qCInfo(lcBulk, "bulk %s: %lld unaccounted record(s) (op-level failure) — returning to CKSyncEngine",
            qPrintable(phaseName), qlonglong(unaccounted.size()));
        const double delay = std::max(kDefaultRetrySeconds, operationDelay);
        // The failure list is passed empty because handBackFailures has already judged the
        // per-record errors; only the operation's own error counts here.
        if (hitsAccountOrQuota({}, operationError))
            armAccountBackoff();
        extendRetryNotBeforeNow(m_clock.now(), delay);
        returnOwnershipNow(unaccounted, engine, true, delay);
    }

    // Comes before the early return below, so an operation that produced nothing but conflicts
    // still gets them merged.
    if (!outcome.conflicts.empty()) {
        QCoro::Task<> merging = mergeConflictRecords(outcome.conflicts, phase, engine);
        co_await merging;
    }

    if (outcome.saved.empty()) {
        finishOperation(operationID);
        co_return;
    }
    // Stored before the phase is completed: phase 1 may start phase 2 for the same records, and
    // saving those with system fields from before this upload would be refused as a conflict with
    // the lane's own save.
    QCoro::Task<> persisting = persistSystemFields(outcome.saved);
    co_await persisting;
    if (phase == BulkPhase::phase1)
        co_await completeSavedPhase1(outcome.saved, engine);
    else
        co_await completeSavedPhase2(outcome.saved, engine);
    finishOperation(operationID);
}

// The failed names go back together under one delay, the largest of the default, each record's and
// the operation's. Records asking for 30 and 90 seconds all wait 90, or longer if one of the other
// two is larger.
void BulkUploadLane::handBackFailures(const std::map<QString, std::optional<CloudError>> &failures,
    const std::optional<CloudError> &operationError, const Engine &engine)
{
    if (failures.empty())
        return;
    const double operationDelay = operationError ? retryAfterSeconds(*operationError) : 0;
    double recordDelay = 0;
    QStringList failedNames;
    for (const auto &[name, error] : failures) {
        failedNames.append(name);
        // A failure without a cloud error adds no delay of its own, and the default still applies.
        if (error)
            recordDelay = std::max(recordDelay, retryAfterSeconds(*error));
    }
    const double delay = std::max({ kDefaultRetrySeconds, recordDelay, operationDelay });
    if (hitsAccountOrQuota(failures, operationError))
        armAccountBackoff();
    extendRetryNotBeforeNow(m_clock.now(), delay);
    returnOwnershipNow(failedNames, engine, true, delay);
}

QCoro::Task<> BulkUploadLane::persistSystemFields(std::vector<CloudRecord> saved)
{
    if (saved.empty())
        co_return;
    // Counted before the vector is moved into the store call, as the error log needs it
    // afterwards.
    const qsizetype count = qsizetype(saved.size());
    QCoro::Task<Result<void>> writing = m_store.persistSystemFields(std::move(saved));
    const Result<void> written = co_await writing;
    if (!written) {
        qCCritical(lcBulk, "persistSystemFields %lld records failed: %s", qlonglong(count),
            qPrintable(written.error().message));
        // The failure ends here: the caller is not told and goes on to complete the saved records.
        co_return;
    }
    if (m_callbacks.onRowCommitted)
        m_callbacks.onRowCommitted();
}

// Returns whether the rows were marked, and the callers decide on that whether the names move on
// or go back. An empty list counts as success.
QCoro::Task<bool> BulkUploadLane::setThumbnailSynced(QStringList names)
{
    if (names.isEmpty())
        co_return true;
    const qsizetype count = names.size();
    QCoro::Task<Result<void>> marking = m_store.setThumbnailSynced(std::move(names));
    const Result<void> marked = co_await marking;
    if (!marked) {
        qCCritical(lcBulk, "setThumbnailSynced %lld records failed: %s", qlonglong(count),
            qPrintable(marked.error().message));
        co_return false;
    }
    if (m_callbacks.onRowCommitted)
        m_callbacks.onRowCommitted();
    co_return true;
}

// Splits the records by whether the saved copy carries an original. Those that do are finished
// after this one operation; the others have only their thumbnail up and go on to phase 2. Either
// way the thumbnail must be marked first, and a failed write returns that group to the engine.
QCoro::Task<> BulkUploadLane::completeSavedPhase1(std::vector<CloudRecord> saved, Engine engine)
{
    QStringList withOriginal;
    QStringList thumbnailOnly;
    for (const CloudRecord &record : saved)
        (record.hasValue(QStringLiteral("original")) ? withOriginal : thumbnailOnly).append(record.recordID().recordName);

    if (!withOriginal.isEmpty()) {
        QCoro::Task<bool> marking = setThumbnailSynced(withOriginal);
        if (!co_await marking) {
            returnOwnershipNow(withOriginal, engine, false, std::nullopt);
        } else {
            // The pointer refers to this coroutine's own copy of the records, which lives until
            // the awaited task is done.
            QCoro::Task<> uploading = markUploadedOrGiveBack(withOriginal, &saved, engine);
            co_await uploading;
        }
    }
    if (!thumbnailOnly.isEmpty()) {
        QCoro::Task<bool> marking = setThumbnailSynced(thumbnailOnly);
        // The names are still owned at this point, and runPhase reads their rows afresh, so
        // anything changed since phase 1 is taken into account.
        if (co_await marking)
            co_await runPhase(BulkPhase::phase2, thumbnailOnly, engine);
        else
            returnOwnershipNow(thumbnailOnly, engine, false, std::nullopt);
    }
}

QCoro::Task<> BulkUploadLane::completeSavedPhase2(std::vector<CloudRecord> saved, Engine engine)
{
    QStringList withOriginal;
    QStringList others;
    for (const CloudRecord &record : saved)
        (record.hasValue(QStringLiteral("original")) ? withOriginal : others).append(record.recordID().recordName);

    if (!withOriginal.isEmpty()) {
        QCoro::Task<> marking = markUploadedOrGiveBack(withOriginal, &saved, engine);
        co_await marking;
    }
    // includesOriginal leaves the original out of a phase 2 record when the server already has it
    // confirmed. Such rows only need marking, hence the null pointer in place of records to
    // confirm.
    if (!others.isEmpty()) {
        QCoro::Task<> marking = markUploadedOrGiveBack(others, nullptr, engine);
        co_await marking;
    }
}

// Names whose records the server saved become uploaded rows, leave the lane and count as
// completed; where the saved records carry originals, those are confirmed too. A row write that
// fails hands the names back to the engine, which sends them again.
QCoro::Task<> BulkUploadLane::markUploadedOrGiveBack(
    QStringList names, const std::vector<CloudRecord> *savedWithOriginals, Engine engine)
{
    // The row write decides everything after it: until it succeeds no original is confirmed, no
    // name leaves the lane and no completion is counted.
    QCoro::Task<bool> marking = m_store.markUploaded(names);
    const bool marked = co_await marking;
    if (!marked) {
        returnOwnershipNow(names, engine, false, std::nullopt);
        co_return;
    }
    if (m_callbacks.onRowCommitted)
        m_callbacks.onRowCommitted();
    if (savedWithOriginals) {
        QCoro::Task<> confirming = m_store.confirmOriginals(*savedWithOriginals);
        co_await confirming;
    }
    // Written with the in-flight table when the operation finishes (or sooner, with any other
    // settings write): the rows are marked uploaded already, and a kill before the write leaves
    // the names owned, to be reclaimed at the next launch, as a kill just before this line did.
    releaseOwned(names);
    if (m_callbacks.onUploadCompleted)
        m_callbacks.onUploadCompleted(int(names.size()));
    resetThermalBackoffIfNominalNow();
}

} // namespace tessaly
