/*
 * Turns database calls into jobs for the record thread: the arguments, and the caller where one is
 * needed, are captured by value on the calling thread, and the job passes them to the record store
 * or to ContainerShares. Long-lived operations take more steps. Submitting registers the ID and
 * has the files staged, the job runs the operation, and deliver() hands the results to the
 * callbacks before the store forgets them; reattaching joins at deliver() with the results the
 * store kept. Until its job starts, an operation is cancelled through the shared Pending sets,
 * afterwards through the store.
 */
#include "Platform/Cloud/ContainerCloudDatabase.h"

#include "Platform/Cloud/ContainerRecordThread.h"
#include "Platform/Cloud/ContainerShares.h"

namespace tessaly {

ContainerCloudDatabase::ContainerCloudDatabase(
    CloudDatabaseScope scope, ContainerRecordThread &thread, std::function<QString()> signedInUser)
    : m_scope(scope)
    , m_thread(thread)
    , m_signedInUser(std::move(signedInUser))
{
}

QCoro::Task<CloudResult<void>> ContainerCloudDatabase::saveZone(CloudZoneID zone)
{
    return m_thread.run(
        [c = caller(), zone](ContainerRecordStore &store) { return store.saveZone(c, zone); });
}

QCoro::Task<CloudResult<void>> ContainerCloudDatabase::deleteZone(CloudZoneID zone)
{
    return m_thread.run(
        [c = caller(), zone](ContainerRecordStore &store) { return store.deleteZone(c, zone); });
}

QCoro::Task<CloudResult<std::vector<CloudZoneID>>> ContainerCloudDatabase::fetchAllZones()
{
    return m_thread.run([c = caller()](ContainerRecordStore &store) { return store.fetchAllZones(c); });
}

QCoro::Task<CloudResult<CloudRecord>> ContainerCloudDatabase::fetchRecord(
    CloudRecordID id, QStringList desiredKeys)
{
    return m_thread.run([c = caller(), id, desiredKeys](
                            ContainerRecordStore &store) { return store.fetchRecord(c, id, desiredKeys); });
}

QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>>
ContainerCloudDatabase::fetchRecords(std::vector<CloudRecordID> ids, QStringList desiredKeys)
{
    using Results = std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>;
    // One job reads the whole list, and a record that cannot be fetched puts its error in its own
    // pair while the call as a whole still succeeds. Pairs follow the order of ids and repeats are
    // fetched again: ids {a, b, a} gives three pairs, an empty list gives none.
    return m_thread.run(
        [c = caller(), ids, desiredKeys](ContainerRecordStore &store) -> CloudResult<Results> {
            Results results;
            for (const CloudRecordID &id : ids)
                results.emplace_back(id, store.fetchRecord(c, id, desiredKeys));
            return results;
        });
}

QCoro::Task<CloudResult<CloudModifyResults>> ContainerCloudDatabase::modifyRecords(CloudModifyRequest request)
{
    // The lambda is mutable so that the captured request can be moved on into the store instead of
    // copied; the job can therefore run only once.
    return m_thread.run([c = caller(), request = std::move(request)](ContainerRecordStore &store) mutable {
        return store.modify(c, std::move(request));
    });
}

QCoro::Task<CloudResult<CloudZoneChanges>> ContainerCloudDatabase::fetchZoneChanges(
    CloudZoneID zone, std::optional<CloudChangeToken> since, int limit)
{
    return m_thread.run([c = caller(), zone, since, limit](ContainerRecordStore &store) {
        return store.fetchZoneChanges(c, zone, since, limit);
    });
}

QCoro::Task<CloudResult<CloudDatabaseChanges>> ContainerCloudDatabase::fetchDatabaseChanges(
    std::optional<CloudChangeToken> since)
{
    return m_thread.run(
        [c = caller(), since](ContainerRecordStore &store) { return store.fetchDatabaseChanges(c, since); });
}

QCoro::Task<CloudResult<std::vector<CloudRecord>>> ContainerCloudDatabase::performQuery(CloudQuery query)
{
    return m_thread.run(
        [c = caller(), query](ContainerRecordStore &store) { return store.performQuery(c, query); });
}

QCoro::Task<CloudResult<CloudShare>> ContainerCloudDatabase::createShare(
    CloudRecordID root, QString title, CloudSharePermission publicPermission)
{
    // ContainerShares works on the bare connection, so the result of a share write goes through
    // store.announced(), as in saveShare() and deleteShare() below.
    return m_thread.run([c = caller(), root, title, publicPermission](ContainerRecordStore &store) {
        return store.announced(ContainerShares::createShare(
            store.connection(), store.writerId(), c.user, root, title, publicPermission));
    });
}

QCoro::Task<CloudResult<CloudShare>> ContainerCloudDatabase::saveShare(CloudShare share)
{
    return m_thread.run([c = caller(), share](ContainerRecordStore &store) {
        return store.announced(
            ContainerShares::saveShare(store.connection(), store.writerId(), c.user, share));
    });
}

QCoro::Task<CloudResult<void>> ContainerCloudDatabase::deleteShare(CloudRecordID shareID)
{
    return m_thread.run([c = caller(), shareID](ContainerRecordStore &store) {
        return store.announced(
            ContainerShares::deleteShare(store.connection(), store.writerId(), c.user, shareID));
    });
}

QCoro::Task<CloudResult<CloudShare>> ContainerCloudDatabase::fetchShare(CloudRecordID shareID)
{
    // A read, so unlike the share writes above it is not announced.
    return m_thread.run([c = caller(), shareID](ContainerRecordStore &store) {
        return ContainerShares::fetchShare(store.connection(), c.user, shareID);
    });
}

// The returned task finishes only after the job has run and the callbacks were called. An empty ID
// is refused before anything is registered, and in that case only the returned error tells of it;
// the completion callback is not called.
QCoro::Task<CloudResult<void>> ContainerCloudDatabase::submitLongLivedModify(
    QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks)
{
    if (operationID.isEmpty())
        co_return CloudError::make(
            CloudErrorCode::invalidArguments, QStringLiteral("an operation needs an ID"));
    {
        // Registered before the job is queued, so a cancel arriving at any time from here on finds
        // the ID and the job is sure to see it. The inner scope releases the mutex before the
        // coroutine first suspends.
        std::lock_guard lock(m_pending->mutex);
        m_pending->submitted.insert(operationID);
    }
    // Its files are taken in now, while the operations before it run on the record thread; the
    // operation itself still runs after them, in the order submitted.
    const ContainerCaller c = caller();
    // Must come before the request is moved into the job below, since staging reads it. The job's
    // captured shared pointer keeps the staged files' state alive until the operation has used it.
    std::shared_ptr<ContainerRecordStore::StagedAhead> ahead = m_thread.stageAhead(c, request);
    auto work = m_thread.run([c, operationID, pending = m_pending, request = std::move(request), ahead](
                                 ContainerRecordStore &store) mutable -> CloudResult<CloudModifyResults> {
        {
            // Taking the ID out of submitted and looking for a cancel happen under one lock, so a
            // cancel either lands before this point and stops the operation, or finds the ID gone
            // and goes to the store instead. Example: "op1" cancelled while queued is in both
            // sets; the job empties both and answers operationCancelled without touching the
            // store.
            std::lock_guard lock(pending->mutex);
            pending->submitted.remove(operationID);
            if (pending->cancelled.remove(operationID))
                return CloudError::make(CloudErrorCode::operationCancelled, QStringLiteral("cancelled"));
        }
        return store.runLongLived(c, operationID, std::move(request), ahead.get());
    });
    CloudResult<CloudModifyResults> results = co_await work;
    // A failure, a cancel included, reaches the submitter twice: through the completion callback,
    // if set, and as the task's own result.
    if (!results.ok()) {
        if (callbacks.completion)
            callbacks.completion(results.error());
        co_return results.error();
    }
    co_return co_await deliver(operationID, std::move(results), std::move(callbacks));
}

QCoro::Task<CloudResult<void>> ContainerCloudDatabase::deliver(
    QString operationID, CloudResult<CloudModifyResults> results, CloudLongLivedCallbacks callbacks)
{
    // The callbacks come before the forgetting: should the process end between the two, the
    // results are still kept and the operation can be reattached, at the price of being delivered
    // a second time.
    callbacks.deliver(results);
    if (!results.ok())
        co_return CloudResult<void>();
    // Delivered: the operation is no longer kept.
    auto forget = m_thread.run([c = caller(), operationID](ContainerRecordStore &store) {
        return store.forgetLongLived(c, operationID);
    });
    // Awaited so that the operation is dealt with before the caller goes on, but its outcome is
    // not passed on: the results have been delivered by then.
    co_await forget;
    co_return CloudResult<void>();
}

QCoro::Task<CloudResult<QStringList>> ContainerCloudDatabase::fetchAllLongLivedOperationIDs()
{
    return m_thread.run(
        [c = caller()](ContainerRecordStore &store) { return store.longLivedOperationIDs(c); });
}

QCoro::Task<CloudResult<void>> ContainerCloudDatabase::reattachLongLivedOperation(
    QString operationID, CloudLongLivedCallbacks callbacks)
{
    auto stored = m_thread.run([c = caller(), operationID](ContainerRecordStore &store) {
        return store.longLivedResult(c, operationID);
    });
    CloudResult<CloudModifyResults> results = co_await stored;
    // With no stored result to give, the error goes back to the caller alone; the callbacks are
    // not called.
    if (!results.ok())
        co_return results.error();
    co_return co_await deliver(operationID, std::move(results), std::move(callbacks));
}

QCoro::Task<CloudResult<void>> ContainerCloudDatabase::cancelLongLivedOperation(QString operationID)
{
    {
        std::lock_guard lock(m_pending->mutex);
        // Still waiting for its job: only a mark is left, and this call succeeds at once. The
        // submitter learns of the cancel when the job's turn comes.
        if (m_pending->submitted.contains(operationID)) {
            m_pending->cancelled.insert(operationID);
            co_return CloudResult<void>();
        }
    }
    // The job has started or finished, or the ID was not submitted through this object, for
    // instance in an earlier run. The operation is not interrupted; the store is asked to drop
    // what it kept.
    auto forget = m_thread.run([c = caller(), operationID](ContainerRecordStore &store) {
        return store.forgetLongLived(c, operationID);
    });
    co_return co_await forget;
}

QCoro::Task<CloudResult<void>> ContainerCloudDatabase::compact(int64_t throughSeq)
{
    // Takes no caller: the cut is made by log sequence alone, whichever user or scope the rows
    // belong to.
    return m_thread.run([throughSeq](ContainerRecordStore &store) { return store.compact(throughSeq); });
}

} // namespace tessaly
