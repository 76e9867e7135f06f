// Edits of editable shared screenshots going up to the owner's zone: queued by id, gathered into
// one send after a short delay, built from the rows, and settled from the send's results.
#include "Sharing/SharedSyncEngine.h"

#include "Core/ErrorDescription.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Sharing/SharedSyncEngineLogging.h"
#include "Sync/FailedSaveTriage.h"
#include "Sync/ScreenshotRecordBuilder.h"
#include "Sync/SyncDeliveryStage.h"
#include "Sync/SyncErrorClassification.h"
#include "Sync/SyncMerge.h"
#include "Sync/SyncStageTelemetry.h"

namespace tessaly {

namespace {

// A name that is no UUID is dropped, and a name given twice is looked up once.
QSet<QUuid> idsOf(const QStringList &names)
{
    QSet<QUuid> ids;
    for (const QString &name : names) {
        if (const std::optional<QUuid> id = parseUuid(name))
            ids.insert(*id);
    }
    return ids;
}

// The rows a send may carry: shared with this user, editable, and (unless asked otherwise) live.
QHash<QString, Screenshot> editableSharedRows(SqlConnection &db, const QStringList &names, bool liveOnly)
{
    QHash<QString, Screenshot> rows;
    for (Screenshot &row : screenshotsWithIDs(db, idsOf(names))) {
        // A row with sharedOut set is left out too, even when it is also marked shared. Trashed
        // rows pass for enqueueNow, which asks with liveOnly false, but not for nextBatchNow,
        // which then takes their changes off the queue.
        if (!row.isShared || row.sharedOut || !row.sharedCanEdit || (liveOnly && row.trashedAt))
            continue;
        // The key is the id in its text form, because nextBatchNow looks rows up by record name.
        rows.insert(uuidText(row.id()), std::move(row));
    }
    return rows;
}

// The failures after which handleSentRecordZoneChanges queues the save again. A changed server
// record is settled before this test, and a save that fails with any other code is not queued
// again there.
bool isResentCode(CloudErrorCode code)
{
    switch (code) {
    case CloudErrorCode::internalError:
    case CloudErrorCode::networkUnavailable:
    case CloudErrorCode::networkFailure:
    case CloudErrorCode::serviceUnavailable:
    case CloudErrorCode::requestRateLimited:
    case CloudErrorCode::unknownItem:
    case CloudErrorCode::operationCancelled:
    case CloudErrorCode::batchRequestFailed:
    case CloudErrorCode::zoneBusy:
    case CloudErrorCode::notAuthenticated:
    case CloudErrorCode::quotaExceeded:
        return true;
    default:
        return false;
    }
}

} // namespace

QCoro::Task<> SharedSyncEngine::enqueue(std::vector<QUuid> ids)
{
    return m_executor.run([this, ids = std::move(ids)]() -> QCoro::Task<> {
        auto queueing = enqueueNow(ids);
        co_await queueing;
    });
}

QCoro::Task<> SharedSyncEngine::enqueueNow(std::vector<QUuid> ids)
{
    if (!m_engine || ids.empty())
        co_return;
    // Kept to notice a restart during the read below: the changes must go into the queue of the
    // engine they were meant for.
    CloudSyncEngine *engine = m_engine.get();
    QStringList names;
    for (const QUuid &id : ids)
        names.push_back(uuidText(id));
    QHash<QString, Screenshot> rows;
    try {
        auto reading = m_database->dbWriter().read(
            [names](SqlConnection &db) { return editableSharedRows(db, names, false); });
        rows = co_await reading;
    } catch (...) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("enqueue failed: %1").arg(describeError(std::current_exception()));
        co_return;
    }
    if (m_engine.get() != engine)
        co_return;
    std::vector<CloudPendingRecordZoneChange> saves;
    for (const Screenshot &row : rows) {
        // The record ID, with the owner's zone in it, exists only in the stored system fields. A
        // row without them, or with fields that can't be decoded, has no known place to go and is
        // passed over.
        if (!row.ckSystemFields)
            continue;
        if (const std::optional<CloudRecord> fields = decodeSystemFields(*row.ckSystemFields))
            saves.push_back(CloudPendingRecordZoneChange::saveRecord(fields->recordID()));
    }
    if (saves.empty())
        co_return;
    engine->state().addPendingRecordZoneChanges(saves);
    qCDebug(lcSharedSync).noquote()
        << QStringLiteral("enqueue: %1 shared row(s) queued for upload").arg(saves.size());
    // During a back-off this does nothing, but the changes stay in the engine's queue and go up
    // with the send that ends it.
    scheduleSend();
}

void SharedSyncEngine::scheduleSend()
{
    // A back-off schedules its own send when it ends.
    if (!m_engine || isBackingOff())
        return;
    const QDateTime now = m_clock.now();
    const QDateTime deadline = now.addMSecs(kSendDelay.count());
    // The first edit of a burst sets the time and later ones join it. An edit at 0 ms sets the
    // deadline to 400; one at 250 works out 650, finds 400 still pending and returns, so both go
    // at 400. Steady typing therefore can't put the send off for ever. A pending deadline is
    // replaced only when it lies later than the new one, as after the clock was set back.
    if (m_pendingSendDeadline && m_pendingSendTask.isPending() && *m_pendingSendDeadline <= deadline)
        return;
    const int generation = m_startGeneration;
    m_pendingSendDeadline = deadline;
    m_pendingSendTask.cancel();
    m_pendingSendTask
        = m_clock.scheduleAfter(std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(deadline))),
            m_executor.context(), [this, generation] {
                // The timer only posts. The send itself runs as work of the actor, where the
                // generation is checked again.
                m_executor.post([this, generation]() -> QCoro::Task<> {
                    auto sending = runScheduledSend(generation);
                    co_await sending;
                });
            });
}

QCoro::Task<> SharedSyncEngine::runScheduledSend(int generation)
{
    // A timer set before a stop or restart may still have its work waiting on the executor.
    if (generation != m_startGeneration)
        co_return;
    // Cleared before the send starts, so that an edit made while it runs sets a timer of its own
    // instead of joining one that has already fired.
    m_pendingSendDeadline.reset();
    m_pendingSendTask = {};
    auto sending = sendChanges(SyncTrigger::interleave, generation);
    co_await sending;
}

QCoro::Task<> SharedSyncEngine::sendNow(SyncTrigger trigger)
{
    return m_executor.run([this, trigger]() -> QCoro::Task<> {
        // The generation is read on the actor, at the moment the send begins. If another send is
        // running, this call returns at once and leaves its changes to the follow-up.
        auto sending = sendChanges(trigger, m_startGeneration);
        co_await sending;
    });
}

QCoro::Task<> SharedSyncEngine::sendChanges(SyncTrigger trigger, int generation)
{
    if (generation != m_startGeneration || !m_engine)
        co_return;
    // One flag stands for however many requests come in during a send: three of them lead to a
    // single follow-up.
    if (m_sendInFlight) {
        m_sendAgain = true;
        co_return;
    }
    // Held back after quotaExceeded or notAuthenticated: the end of the back-off sends.
    if (isBackingOff())
        co_return;
    m_sendInFlight = true;
    // Other work runs on the actor during this await, among it the nextBatch and handleEvent calls
    // with which the cloud engine carries out this very send.
    auto sending = m_engine->sendChanges(CloudSyncOptions { sharedOperationGroup(trigger) });
    const CloudResult<void> sent = co_await sending;
    // After a restart the in-flight flag may belong to a send of the new generation. Clearing it
    // here would let two sends overlap.
    if (generation != m_startGeneration)
        co_return;
    if (!sent.ok()) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("sendChanges failed: %1").arg(sent.error().description());
        noteSyncError(SyncError::fromCloud(sent.error()), QStringLiteral("shared.sendChanges"));
    }
    m_sendInFlight = false;
    if (m_sendAgain) {
        m_sendAgain = false;
        // The follow-up goes through the usual delay, and through the back-off check, instead of
        // sending again at once.
        scheduleSend();
    }
}

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> SharedSyncEngine::nextBatch(
    CloudSyncContext context, CloudSyncEngine *engine)
{
    return m_executor.run(
        [this, context, engine]() -> QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> {
            auto building = nextBatchNow(context, engine);
            co_return co_await building;
        });
}

QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> SharedSyncEngine::nextBatchNow(
    CloudSyncContext, CloudSyncEngine *engine)
{
    // During a back-off the engine is offered nothing, whoever started the send, and its queue is
    // left as it is.
    if (!m_engine || m_engine.get() != engine || isBackingOff())
        co_return std::nullopt;
    const std::vector<CloudPendingRecordZoneChange> pending = engine->state().pendingRecordZoneChanges();
    if (pending.empty())
        co_return std::nullopt;
    QStringList names;
    for (const CloudPendingRecordZoneChange &change : pending) {
        if (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord)
            names.push_back(change.recordID.recordName);
    }
    QHash<QString, Screenshot> rows;
    try {
        auto reading = m_database->dbWriter().read(
            [names](SqlConnection &db) { return editableSharedRows(db, names, true); });
        rows = co_await reading;
    } catch (...) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("nextBatch failed: %1").arg(describeError(std::current_exception()));
        // A failed read says nothing about the rows, so no change is dropped from the queue.
        co_return std::nullopt;
    }
    if (m_engine.get() != engine)
        co_return std::nullopt;
    // Rows are judged again because they may have been trashed or lost their edit permission since
    // they were queued. With a save of an editable row A, a save of a trashed row B and a deletion
    // C pending, A is live while B and C are stale. Stale changes are removed, or they would come
    // back with each batch.
    std::vector<CloudPendingRecordZoneChange> stale;
    std::vector<CloudPendingRecordZoneChange> live;
    for (const CloudPendingRecordZoneChange &change : pending) {
        const bool isLiveSave = change.kind == CloudPendingRecordZoneChange::Kind::saveRecord
            && rows.contains(change.recordID.recordName);
        (isLiveSave ? live : stale).push_back(change);
    }
    if (!stale.empty())
        engine->state().removePendingRecordZoneChanges(stale);
    if (live.empty())
        co_return std::nullopt;
    // Builds each record from the rows read above, so that one batch reflects one read. The zone
    // comes from the pending change, which enqueueNow took from the system fields. The lambda is a
    // coroutine with captures, so it is held in a local until the batch has been made.
    auto provider = [rows](CloudRecordID id) -> QCoro::Task<std::optional<CloudRecord>> {
        const auto row = rows.constFind(id.recordName);
        if (row == rows.constEnd())
            co_return std::nullopt;
        co_return makeRecord(*row, id.zoneID, true, std::nullopt, std::nullopt, 0);
    };
    auto making = CloudRecordZoneChangeBatch::make(live, provider, engine->recordsPerBatch());
    co_return co_await making;
}

QCoro::Task<> SharedSyncEngine::handleSentRecordZoneChanges(
    CloudSyncEvents::SentRecordZoneChanges sent, CloudSyncEngine *engine)
{
    const int64_t stageCount
        = int64_t(sent.savedRecords.size() + sent.failedRecordSaves.size() + sent.deletedRecordIDs.size());
    // The new system fields are stored before anything is queued again, so that the next save of
    // these rows starts from the version the server has now.
    auto persisting = persistSystemFields(sent.savedRecords);
    co_await persisting;
    auto confirming = SyncEngine::confirmOriginals(sent.savedRecords, m_database);
    co_await confirming;
    std::vector<CloudPendingRecordZoneChange> again;
    for (const CloudSyncEvents::FailedRecordSave &failed : sent.failedRecordSaves) {
        noteSyncError(SyncError::fromCloud(failed.error), QStringLiteral("shared.sentRecords"));
        // A failure without a cloud code has been noted above but can't be sorted further, so its
        // save is not queued again.
        const std::optional<CloudErrorCode> code = failed.error.cloudCode();
        if (!code)
            continue;
        // A conflict is never resent blindly: handleFailedSave either names the record to send
        // again or takes the server's version into the library.
        if (*code == CloudErrorCode::serverRecordChanged) {
            auto resolving = handleFailedSave(failed);
            if (const std::optional<CloudRecordID> resend = co_await resolving)
                again.push_back(CloudPendingRecordZoneChange::saveRecord(*resend));
            continue;
        }
        if (!isResentCode(*code))
            continue;
        // Must come before the scheduleSend below, which then finds the back-off and sets no
        // timer. The save is still queued and waits for the end of the hold.
        if (*code == CloudErrorCode::notAuthenticated || *code == CloudErrorCode::quotaExceeded)
            backOff(failed.error);
        again.push_back(CloudPendingRecordZoneChange::saveRecord(failed.record.recordID()));
    }
    // The awaits above leave room for a restart, and the changes belong only in the queue of the
    // engine that sent them.
    if (!again.empty() && m_engine && m_engine.get() == engine) {
        m_engine->state().addPendingRecordZoneChanges(again);
        scheduleSend();
    }
    [[maybe_unused]] auto recorded = SyncStageTelemetry::shared().record(SyncDeliveryStage::sentRecord,
        QStringLiteral("shared"), stageCount, SyncTrigger::launch, m_clock.now());
}

// Settles a save that met a newer server record. Returns the record to send again when the local
// edit wins, and null when the server's version was taken or the error carried no server record.
QCoro::Task<std::optional<CloudRecordID>> SharedSyncEngine::handleFailedSave(
    CloudSyncEvents::FailedRecordSave failed)
{
    const QString name = failed.record.recordID().recordName;
    if (!failed.error.serverRecord) {
        qCWarning(lcSharedSync).noquote()
            << QStringLiteral("shared serverRecordChanged with nil serverRecord %1").arg(name);
        co_return std::nullopt;
    }
    const CloudRecord server = *failed.error.serverRecord;
    const std::optional<QDateTime> serverEditedAt = recordDate(server, QStringLiteral("editedAt"));
    // This is the date of the edit as it was sent. The row may have been edited again since, which
    // is why it is read below as well.
    const std::optional<QDateTime> localEditedAt = recordDate(failed.record, QStringLiteral("editedAt"));
    std::optional<Screenshot> row;
    try {
        auto reading = m_database->dbWriter().read([name](SqlConnection &db) -> std::optional<Screenshot> {
            std::vector<Screenshot> rows = screenshotsWithIDs(db, idsOf({ name }));
            if (rows.empty())
                return std::nullopt;
            return std::move(rows.front());
        });
        row = co_await reading;
    } catch (...) {
        row.reset(); // a failed read counts as no row
    }
    // Either the edit that was sent or the row as it stands now can win. Sent at 10:05 against
    // 10:03 on the server wins by the first test; with equal times that test fails and only the
    // row can still decide.
    const bool localWins = (localEditedAt && (!serverEditedAt || *localEditedAt > *serverEditedAt))
        || isSharedLocalEditNewer(row ? &*row : nullptr, serverEditedAt);
    if (localWins) {
        // The server's system fields are adopted before the resend. With the old ones the save
        // would claim a version the server has left behind and meet the same conflict again.
        auto persisting = persistSystemFields({ server });
        co_await persisting;
        co_return failed.record.recordID();
    }
    // The server's version takes the path of a fetched record: staged files, then one guarded
    // write.
    auto preparing = prepareItem(server, row ? row->editedAt : std::nullopt);
    std::optional<SharedUpsertItem> item = co_await preparing;
    if (item) {
        std::vector<SharedUpsertItem> items;
        items.push_back(std::move(*item));
        auto upserting = batchUpsert(std::move(items));
        co_await upserting;
    }
    co_return std::nullopt;
}

// A resend would meet the same answer until the account or the quota changes: the sends wait
// for the error's retry-after (an hour when it names none), and after notAuthenticated for an
// account change as well.
void SharedSyncEngine::backOff(const CloudError &error)
{
    double seconds = retryAfterSeconds(error);
    if (seconds <= 0)
        seconds = kAccountOrQuotaBackoffSeconds;
    const QDateTime until = m_clock.now().addMSecs(qint64(seconds * 1000));
    // The hold is only ever lengthened. If it lasts until 11:00, a second error that asks for
    // 10:30 leaves 11:00, so the failures of one batch can't shorten each other's wait.
    if (!m_sendNotBefore || *m_sendNotBefore < until)
        m_sendNotBefore = until;
    if (error.is(CloudErrorCode::notAuthenticated))
        m_waitingForAccount = true;
    qCInfo(lcSharedSync).noquote() << QStringLiteral("sentRecords: %1 — holding shared sends for %2 s%3")
                                          .arg(error.description())
                                          .arg(seconds, 0, 'f', 0)
                                          .arg(m_waitingForAccount
                                                  ? QStringLiteral(" and until the account changes")
                                                  : QString());
    // A send already scheduled would only run into the back-off, so its timer goes and the one
    // below takes over.
    m_pendingSendTask.cancel();
    m_pendingSendTask = {};
    m_pendingSendDeadline.reset();
    m_backOffEnd.cancel();
    const int generation = m_startGeneration;
    // Measured to the stored end, which may lie later than the one this error asked for.
    m_backOffEnd = m_clock.scheduleAfter(std::chrono::milliseconds(m_clock.now().msecsTo(*m_sendNotBefore)),
        m_executor.context(), [this, generation] {
            m_executor.post([this, generation] {
                if (generation != m_startGeneration)
                    return;
                // Only the time limit ends here. After notAuthenticated the account flag is still
                // set, so scheduleSend returns without a timer until endBackOff clears it.
                m_sendNotBefore.reset();
                scheduleSend();
            });
        });
}

bool SharedSyncEngine::isBackingOff() const
{
    // The account flag holds sends back without any time limit. A time limit that has passed no
    // longer counts, even if its timer has not run yet.
    return m_waitingForAccount || (m_sendNotBefore && m_clock.now() < *m_sendNotBefore);
}

void SharedSyncEngine::endBackOff()
{
    // Read before the fields are cleared, and they are cleared before scheduleSend, which would
    // otherwise still see a back-off and do nothing. When no hold was in place, no send is
    // scheduled.
    const bool wasBackingOff = m_waitingForAccount || m_sendNotBefore;
    m_waitingForAccount = false;
    m_sendNotBefore.reset();
    m_backOffEnd.cancel();
    if (wasBackingOff)
        scheduleSend();
}

} // namespace tessaly
