/*
 * Turns database calls into jobs for one PostgresWorker, each carrying copies of the scope and the
 * arguments and ending in a PostgresRecordStore call. Record changes take the worker's modify path
 * instead of run. Long-lived modifications also share mutex-guarded sets of operation IDs between
 * the submitting coroutine, the callback handed to the worker and the cancel call. Once their
 * results have been delivered, a second job makes the store forget them.
 */
#include "Platform/Cloud/Postgres/PostgresCloudDatabase.h"

#include "Platform/Cloud/Postgres/PostgresRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresWorker.h"

namespace tessaly {

PostgresCloudDatabase::PostgresCloudDatabase(CloudDatabaseScope scope, PostgresWorker &worker)
    : m_scope(scope)
    , m_worker(worker)
{
}

QCoro::Task<CloudResult<void>> PostgresCloudDatabase::saveZone(CloudZoneID zone)
{
    // The captures are copies, the scope included: the task is returned at once, so a job that
    // runs later could not read the parameter by reference, and capturing this would tie the job
    // to the object's lifetime.
    return m_worker.run([s = m_scope, zone](PostgresRecordStore &store) { return store.saveZone(s, zone); });
}

QCoro::Task<CloudResult<void>> PostgresCloudDatabase::deleteZone(CloudZoneID zone)
{
    return m_worker.run(
        [s = m_scope, zone](PostgresRecordStore &store) { return store.deleteZone(s, zone); });
}

QCoro::Task<CloudResult<std::vector<CloudZoneID>>> PostgresCloudDatabase::fetchAllZones()
{
    return m_worker.run([s = m_scope](PostgresRecordStore &store) { return store.fetchAllZones(s); });
}

QCoro::Task<CloudResult<CloudRecord>> PostgresCloudDatabase::fetchRecord(
    CloudRecordID id, QStringList desiredKeys)
{
    return m_worker.run([s = m_scope, id, desiredKeys](
                            PostgresRecordStore &store) { return store.fetchRecord(s, id, desiredKeys); });
}

QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>>
PostgresCloudDatabase::fetchRecords(std::vector<CloudRecordID> ids, QStringList desiredKeys)
{
    using Results = std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>;
    // The whole batch is one job, and a failed lookup does not end it: the error sits in that ID's
    // pair while the outer result stays a success. Three IDs of which the second fails give three
    // pairs in the order asked. A repeated ID is fetched again, and an empty list gives an empty
    // result.
    return m_worker.run([s = m_scope, ids, desiredKeys](PostgresRecordStore &store) -> CloudResult<Results> {
        Results results;
        for (const CloudRecordID &id : ids)
            results.emplace_back(id, store.fetchRecord(s, id, desiredKeys));
        return results;
    });
}

QCoro::Task<CloudResult<CloudModifyResults>> PostgresCloudDatabase::modifyRecords(CloudModifyRequest request)
{
    // Passes no operation ID and no callback, so m_pending is not involved and
    // cancelLongLivedOperation has nothing to match.
    return m_worker.modify(m_scope, std::move(request));
}

QCoro::Task<CloudResult<CloudZoneChanges>> PostgresCloudDatabase::fetchZoneChanges(
    CloudZoneID zone, std::optional<CloudChangeToken> since, int limit)
{
    return m_worker.run([s = m_scope, zone, since, limit](PostgresRecordStore &store) {
        return store.fetchZoneChanges(s, zone, since, limit);
    });
}

QCoro::Task<CloudResult<CloudDatabaseChanges>> PostgresCloudDatabase::fetchDatabaseChanges(
    std::optional<CloudChangeToken> since)
{
    return m_worker.run(
        [s = m_scope, since](PostgresRecordStore &store) { return store.fetchDatabaseChanges(s, since); });
}

QCoro::Task<CloudResult<std::vector<CloudRecord>>> PostgresCloudDatabase::performQuery(CloudQuery query)
{
    return m_worker.run(
        [s = m_scope, query](PostgresRecordStore &store) { return store.performQuery(s, query); });
}

QCoro::Task<CloudResult<CloudShare>> PostgresCloudDatabase::createShare(
    CloudRecordID root, QString title, CloudSharePermission publicPermission)
{
    return m_worker.run([s = m_scope, root, title, publicPermission](PostgresRecordStore &store) {
        return store.createShare(s, root, title, publicPermission);
    });
}

QCoro::Task<CloudResult<CloudShare>> PostgresCloudDatabase::saveShare(CloudShare share)
{
    return m_worker.run(
        [s = m_scope, share](PostgresRecordStore &store) { return store.saveShare(s, share); });
}

QCoro::Task<CloudResult<void>> PostgresCloudDatabase::deleteShare(CloudRecordID shareID)
{
    return m_worker.run(
        [s = m_scope, shareID](PostgresRecordStore &store) { return store.deleteShare(s, shareID); });
}

QCoro::Task<CloudResult<CloudShare>> PostgresCloudDatabase::fetchShare(CloudRecordID shareID)
{
    return m_worker.run(
        [s = m_scope, shareID](PostgresRecordStore &store) { return store.fetchShare(s, shareID); });
}

QCoro::Task<CloudResult<void>> PostgresCloudDatabase::submitLongLivedModify(
    QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks)
{
    // Refused before m_pending is touched and without calling the callbacks: the caller learns of
    // it from the returned error alone.
    if (operationID.isEmpty())
        co_return CloudError::make(
            CloudErrorCode::invalidArguments, QStringLiteral("an operation needs an ID"));
    {
        // Entered before the work is handed over, so that an early cancel already finds the ID.
        // The block releases the lock before co_await: held across a suspension, it could keep a
        // cancel waiting or be unlocked on another thread.
        std::lock_guard lock(m_pending->mutex);
        m_pending->submitted.insert(operationID);
    }
    // Cancellable until its records are about to be written; one cancelled before its upload
    // sends nothing.
    auto work = m_worker.modify(m_scope, std::move(request), operationID,
        [operationID, pending = m_pending](bool settled) {
            // Returning true reports a cancel. With settled false and no cancel, the ID stays
            // submitted, so a later cancel still counts; with a cancel, both sets drop it. With
            // settled true it leaves submitted either way, and a cancel from then on goes to the
            // store. QSet::remove says whether the ID was present, so the last line both cleans up
            // and answers.
            std::lock_guard lock(pending->mutex);
            if (!settled && !pending->cancelled.contains(operationID))
                return false;
            pending->submitted.remove(operationID);
            return pending->cancelled.remove(operationID);
        });
    CloudResult<CloudModifyResults> results = co_await work;
    // Failures are delivered too, unlike in reattachLongLivedOperation, but they return before the
    // forget job.
    callbacks.deliver(results);
    if (!results.ok())
        co_return results.error();
    // Delivered: the operation is no longer kept.
    auto forget = m_worker.run([s = m_scope, operationID](PostgresRecordStore &store) {
        return store.forgetLongLived(s, operationID);
    });
    // The forget job's own result is not looked at: the results are already delivered, so the call
    // reports success either way.
    co_await forget;
    co_return CloudResult<void>();
}

QCoro::Task<CloudResult<QStringList>> PostgresCloudDatabase::fetchAllLongLivedOperationIDs()
{
    return m_worker.run([s = m_scope](PostgresRecordStore &store) { return store.longLivedOperationIDs(s); });
}

QCoro::Task<CloudResult<void>> PostgresCloudDatabase::reattachLongLivedOperation(
    QString operationID, CloudLongLivedCallbacks callbacks)
{
    auto stored = m_worker.run([s = m_scope, operationID](PostgresRecordStore &store) {
        return store.longLivedResult(s, operationID);
    });
    CloudResult<CloudModifyResults> results = co_await stored;
    // Without stored results the callbacks are not called and nothing is forgotten.
    if (!results.ok())
        co_return results.error();
    // Delivery comes before forgetting: the other way round, a process that ended between the two
    // would leave the results neither delivered nor stored.
    callbacks.deliver(results);
    auto forget = m_worker.run([s = m_scope, operationID](PostgresRecordStore &store) {
        return store.forgetLongLived(s, operationID);
    });
    co_await forget;
    co_return CloudResult<void>();
}

QCoro::Task<CloudResult<void>> PostgresCloudDatabase::cancelLongLivedOperation(QString operationID)
{
    {
        // Lookup and mark share one lock, so the callback cannot settle the ID in between. A mark
        // made after settling would stay behind and cancel a later submission under the same ID.
        // Success here means the cancel is noted, not that the work has stopped.
        std::lock_guard lock(m_pending->mutex);
        if (m_pending->submitted.contains(operationID)) {
            m_pending->cancelled.insert(operationID);
            co_return CloudResult<void>();
        }
    }
    // Reached when the ID is not pending in this object, for example because it has already
    // settled.
    auto forget = m_worker.run([s = m_scope, operationID](PostgresRecordStore &store) {
        return store.forgetLongLived(s, operationID);
    });
    co_return co_await forget;
}

} // namespace tessaly
