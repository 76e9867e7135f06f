/*
 * Puts injected faults between callers and an inner cloud database. Each asynchronous call hands a
 * lambda holding the real request to through(), which first awaits enter(): that counts the call,
 * takes its fault and plays it out, giving back either an error to answer or nothing, in which
 * case the lambda runs. Faults set by record come later, inside the lambdas of fetchRecord,
 * fetchRecords and modifyRecords, so a fault of the whole call wins over them. The counters, fault
 * tables and held list are plain members shared by these calls without a lock.
 */
#include "tests/support/FaultInjectingCloudDatabase.h"

#include <stdexcept>

namespace tessaly::test {

CloudFault CloudFault::failing(CloudErrorCode code)
{
    return CloudFault { CloudError::make(code, QStringLiteral("injected")) };
}

// Builds on failing() because the delay is stored inside the error, which must exist before it is
// written to. The seconds are only reported to the caller; the answer itself comes without
// waiting.
CloudFault CloudFault::retryAfter(CloudErrorCode code, double seconds)
{
    CloudFault fault = failing(code);
    fault.error->retryAfterSeconds = seconds;
    return fault;
}

// No error is set, so after the wait enter() lets the real call through: a delay of 50 ms makes
// the call late, not failed.
CloudFault CloudFault::delayed(std::chrono::milliseconds delay)
{
    CloudFault fault;
    fault.delay = delay;
    return fault;
}

// Carries no error either, so a call released from the hold goes on to the inner database. A fault
// with both neverAnswers and error set answers that error on release instead.
CloudFault CloudFault::never()
{
    CloudFault fault;
    fault.neverAnswers = true;
    return fault;
}

CloudFault CloudFault::noAnswer()
{
    CloudFault fault;
    fault.endsWithoutAnswer = true;
    return fault;
}

namespace {

// Wraps an error in a finished task, so that both returns of a forwarding lambda have the same
// type, as the deduction of its return type requires.
template<class T>
QCoro::Task<CloudResult<T>> failedWith(CloudError error)
{
    co_return error;
}

} // namespace

// Parks the call in the held list; releaseHeldCalls() resumes it on its own thread.
struct FaultInjectingCloudDatabase::HoldAwaiter {
    FaultInjectingCloudDatabase &database;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // The executor item this call runs in, or null when it runs outside one. It is parked with
        // the handle before the call enters the held list, so the item is already waiting when a
        // release resumes it.
        auto item = SerialExecutor::currentItem();
        if (item)
            item->park(awaiting);
        database.m_held.push_back({ awaiting, std::move(item), ThreadContext::currentHandle() });
    }
    void await_resume() const noexcept { }
};

FaultInjectingCloudDatabase::FaultInjectingCloudDatabase(CloudDatabase &inner, Clock &clock)
    : m_inner(inner)
    , m_clock(clock)
{
}

FaultInjectingCloudDatabase::~FaultInjectingCloudDatabase() = default;

// Each use takes one copy off the queue, and a second failNext for the same kind lines up behind
// the first. With times of zero or less nothing is queued.
void FaultInjectingCloudDatabase::failNext(CloudCall call, CloudFault fault, int times)
{
    for (int i = 0; i < times; ++i)
        m_queued[call].push_back(fault);
}

void FaultInjectingCloudDatabase::failAlways(CloudCall call, std::optional<CloudFault> fault)
{
    if (fault)
        m_standing[call] = *fault;
    else
        m_standing.erase(call);
}

// A second error for the same record replaces the first. It stays until clearRecordFaults(),
// however many calls it hits.
void FaultInjectingCloudDatabase::failRecord(const CloudRecordID &id, CloudError error)
{
    m_recordFaults.insert(id, std::move(error));
}

void FaultInjectingCloudDatabase::releaseHeldCalls()
{
    // The list is emptied before anything is posted, so a call that gets held while this loop runs
    // lands in the fresh list and waits for the next release. The lambda copies the item and the
    // handle because the Held entries are gone once the loop ends.
    for (Held &held : std::exchange(m_held, {}))
        held.home.post(
            [item = held.item, handle = held.handle] { SerialExecutor::resumeItem(item, handle); });
}

// Offline comes first and consumes nothing, so queued faults are still there when the connection
// returns. Then the queue, then the standing fault: with failNext(saveZone, a, 2) and
// failAlways(saveZone, b), the first two saveZone calls get a and the later ones b.
std::optional<CloudFault> FaultInjectingCloudDatabase::takeFault(CloudCall call)
{
    if (m_offline) {
        if (*m_offline == Offline::urlError)
            return CloudFault { CloudError::transport(urlErrorDomain(), kUrlNotConnectedToInternet,
                QStringLiteral("The Internet connection appears to be offline.")) };
        return CloudFault::failing(CloudErrorCode::networkUnavailable);
    }
    auto queued = m_queued.find(call);
    if (queued != m_queued.end() && !queued->second.empty()) {
        // Copied before pop_front(), which destroys the queued element.
        CloudFault fault = queued->second.front();
        queued->second.pop_front();
        return fault;
    }
    const auto standing = m_standing.find(call);
    if (standing != m_standing.end())
        return standing->second;
    return std::nullopt;
}

QCoro::Task<std::optional<CloudError>> FaultInjectingCloudDatabase::enter(CloudCall call)
{
    ++m_calls[call];
    // The fault is fixed here, before any wait: going offline or changing the standing fault
    // during the delay does not alter this call.
    const std::optional<CloudFault> fault = takeFault(call);
    if (!fault) {
        ++m_forwarded[call];
        co_return std::nullopt;
    }
    if (fault->delay.count() > 0)
        co_await m_clock.sleep(fault->delay);
    if (fault->neverAnswers)
        co_await HoldAwaiter { *this };
    // The exception passes through the co_await in through() and reaches whoever awaits the call,
    // instead of an error result.
    if (fault->endsWithoutAnswer)
        throw std::runtime_error("cloud call ended without an answer");
    if (fault->error)
        co_return fault->error;
    // Reached by faults that only delay or hold: the call still goes on, so it counts as forwarded
    // like one without a fault.
    ++m_forwarded[call];
    co_return std::nullopt;
}

// The forwarding lambda is kept in this coroutine's frame while enter() waits, perhaps for a long
// hold. The public methods return before that ends, so their lambdas must capture the arguments by
// value; a reference would dangle.
template<class T, class Forward>
QCoro::Task<CloudResult<T>> FaultInjectingCloudDatabase::through(CloudCall call, Forward forward)
{
    QCoro::Task<std::optional<CloudError>> entering = enter(call);
    if (std::optional<CloudError> error = co_await entering)
        co_return std::move(*error);
    QCoro::Task<CloudResult<T>> forwarding = forward();
    co_return co_await forwarding;
}

// The pointer leads into the hash and holds only until the hash changes, so callers copy the error
// at once.
const CloudError *FaultInjectingCloudDatabase::recordFault(const CloudRecordID &id) const
{
    const auto found = m_recordFaults.constFind(id);
    return found == m_recordFaults.constEnd() ? nullptr : &*found;
}

QCoro::Task<CloudResult<void>> FaultInjectingCloudDatabase::saveZone(CloudZoneID zone)
{
    return through<void>(CloudCall::saveZone, [this, zone] { return m_inner.saveZone(zone); });
}

QCoro::Task<CloudResult<void>> FaultInjectingCloudDatabase::deleteZone(CloudZoneID zone)
{
    return through<void>(CloudCall::deleteZone, [this, zone] { return m_inner.deleteZone(zone); });
}

QCoro::Task<CloudResult<std::vector<CloudZoneID>>> FaultInjectingCloudDatabase::fetchAllZones()
{
    return through<std::vector<CloudZoneID>>(
        CloudCall::fetchAllZones, [this] { return m_inner.fetchAllZones(); });
}

QCoro::Task<CloudResult<CloudRecord>> FaultInjectingCloudDatabase::fetchRecord(
    CloudRecordID id, QStringList desiredKeys)
{
    return through<CloudRecord>(CloudCall::fetchRecord, [this, id, desiredKeys] {
        if (const CloudError *error = recordFault(id))
            return failedWith<CloudRecord>(*error);
        return m_inner.fetchRecord(id, desiredKeys);
    });
}

QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>>
FaultInjectingCloudDatabase::fetchRecords(std::vector<CloudRecordID> ids, QStringList desiredKeys)
{
    return through<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>(CloudCall::fetchRecords,
        [this, ids, desiredKeys] { return fetchWithRecordFaults(ids, desiredKeys); });
}

// Asks the inner database only for the records without a fault, then merges by position. For A, B,
// C with a fault on B, the inner call gets A and C, and the result is A's answer, the injected
// error, C's answer. The merge relies on the inner answers coming in the order asked.
QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>>
FaultInjectingCloudDatabase::fetchWithRecordFaults(std::vector<CloudRecordID> ids, QStringList desiredKeys)
{
    std::vector<CloudRecordID> passing;
    for (const CloudRecordID &id : ids) {
        if (!recordFault(id))
            passing.push_back(id);
    }
    std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>> fetched;
    // When every record has a fault, or none was asked for, the inner database is not called and
    // the call itself still succeeds.
    if (!passing.empty()) {
        QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>> fetching
            = m_inner.fetchRecords(passing, desiredKeys);
        auto answer = co_await fetching;
        // A failure of the whole inner call replaces the per-record answers, the injected ones
        // included.
        if (!answer)
            co_return answer.error();
        fetched = std::move(answer.value());
    }
    // In the order asked, the injected failures in their places.
    std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>> results;
    auto next = fetched.begin();
    for (const CloudRecordID &id : ids) {
        if (const CloudError *error = recordFault(id))
            results.emplace_back(id, *error);
        else if (next != fetched.end())
            results.push_back(std::move(*next++));
    }
    co_return results;
}

QCoro::Task<CloudResult<CloudModifyResults>> FaultInjectingCloudDatabase::modifyRecords(
    CloudModifyRequest request)
{
    return through<CloudModifyResults>(
        CloudCall::modifyRecords, [this, request] { return modifyWithRecordFaults(request); });
}

QCoro::Task<CloudResult<CloudModifyResults>> FaultInjectingCloudDatabase::modifyWithRecordFaults(
    CloudModifyRequest request)
{
    // Copied whole and then emptied of records, so the request's other settings, such as atomic,
    // are passed on unchanged.
    CloudModifyRequest passing = request;
    passing.recordsToSave.clear();
    passing.recordIDsToDelete.clear();
    CloudError partial = CloudError::make(CloudErrorCode::partialFailure, QStringLiteral("injected"));
    for (const CloudRecord &record : request.recordsToSave) {
        if (const CloudError *error = recordFault(record.recordID()))
            partial.partialErrors.push_back({ record.recordID(), *error });
        else
            passing.recordsToSave.push_back(record);
    }
    for (const CloudRecordID &id : request.recordIDsToDelete) {
        if (const CloudError *error = recordFault(id))
            partial.partialErrors.push_back({ id, *error });
        else
            passing.recordIDsToDelete.push_back(id);
    }
    // Saving A and B and deleting C atomically with a fault on A answers one partialFailure
    // listing A with its injected error and B and C with batchRequestFailed. Nothing reaches the
    // inner database or forwardedModifies(). Without atomic, the collected partial error is
    // dropped and the failures appear in the per-record results below.
    if (request.atomic && !partial.partialErrors.empty()) {
        // One failure fails the whole atomic call; the others did not apply.
        for (const CloudRecord &record : passing.recordsToSave)
            partial.partialErrors.push_back(
                { record.recordID(), CloudError::make(CloudErrorCode::batchRequestFailed) });
        for (const CloudRecordID &id : passing.recordIDsToDelete)
            partial.partialErrors.push_back({ id, CloudError::make(CloudErrorCode::batchRequestFailed) });
        co_return partial;
    }
    CloudModifyResults forwarded;
    if (!passing.recordsToSave.empty() || !passing.recordIDsToDelete.empty()) {
        // Noted before the answer is known, so a request the inner database refuses is listed too.
        m_modifies.push_back(passing);
        QCoro::Task<CloudResult<CloudModifyResults>> modifying = m_inner.modifyRecords(passing);
        CloudResult<CloudModifyResults> answer = co_await modifying;
        if (!answer)
            co_return answer.error();
        forwarded = std::move(answer.value());
    }
    // In the order asked, the injected failures in their places.
    CloudModifyResults results;
    // Saves and deletes are merged separately, each with its own position in the inner answers; a
    // record with an injected error does not advance it.
    auto nextSave = forwarded.saveResults.begin();
    for (const CloudRecord &record : request.recordsToSave) {
        if (const CloudError *error = recordFault(record.recordID()))
            results.saveResults.emplace_back(record.recordID(), *error);
        else if (nextSave != forwarded.saveResults.end())
            results.saveResults.push_back(std::move(*nextSave++));
    }
    auto nextDelete = forwarded.deleteResults.begin();
    for (const CloudRecordID &id : request.recordIDsToDelete) {
        if (const CloudError *error = recordFault(id))
            results.deleteResults.emplace_back(id, *error);
        else if (nextDelete != forwarded.deleteResults.end())
            results.deleteResults.push_back(std::move(*nextDelete++));
    }
    co_return results;
}

// Record faults are not looked at here: changes arrive as the inner database reports them.
QCoro::Task<CloudResult<CloudZoneChanges>> FaultInjectingCloudDatabase::fetchZoneChanges(
    CloudZoneID zone, std::optional<CloudChangeToken> since, int limit)
{
    return through<CloudZoneChanges>(CloudCall::fetchZoneChanges,
        [this, zone, since, limit] { return m_inner.fetchZoneChanges(zone, since, limit); });
}

QCoro::Task<CloudResult<CloudDatabaseChanges>> FaultInjectingCloudDatabase::fetchDatabaseChanges(
    std::optional<CloudChangeToken> since)
{
    return through<CloudDatabaseChanges>(
        CloudCall::fetchDatabaseChanges, [this, since] { return m_inner.fetchDatabaseChanges(since); });
}

QCoro::Task<CloudResult<std::vector<CloudRecord>>> FaultInjectingCloudDatabase::performQuery(CloudQuery query)
{
    return through<std::vector<CloudRecord>>(
        CloudCall::performQuery, [this, query] { return m_inner.performQuery(query); });
}

QCoro::Task<CloudResult<CloudShare>> FaultInjectingCloudDatabase::createShare(
    CloudRecordID root, QString title, CloudSharePermission publicPermission)
{
    return through<CloudShare>(CloudCall::createShare,
        [this, root, title, publicPermission] { return m_inner.createShare(root, title, publicPermission); });
}

QCoro::Task<CloudResult<CloudShare>> FaultInjectingCloudDatabase::saveShare(CloudShare share)
{
    return through<CloudShare>(CloudCall::saveShare, [this, share] { return m_inner.saveShare(share); });
}

QCoro::Task<CloudResult<void>> FaultInjectingCloudDatabase::deleteShare(CloudRecordID shareID)
{
    return through<void>(CloudCall::deleteShare, [this, shareID] { return m_inner.deleteShare(shareID); });
}

QCoro::Task<CloudResult<CloudShare>> FaultInjectingCloudDatabase::fetchShare(CloudRecordID shareID)
{
    return through<CloudShare>(
        CloudCall::fetchShare, [this, shareID] { return m_inner.fetchShare(shareID); });
}

// A fault affects only the answer to the submission. The callbacks go to the inner database
// untouched, and when an error is injected they are never handed over.
QCoro::Task<CloudResult<void>> FaultInjectingCloudDatabase::submitLongLivedModify(
    QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks)
{
    return through<void>(CloudCall::submitLongLivedModify, [this, operationID, request, callbacks] {
        return m_inner.submitLongLivedModify(operationID, request, callbacks);
    });
}

QCoro::Task<CloudResult<QStringList>> FaultInjectingCloudDatabase::fetchAllLongLivedOperationIDs()
{
    return through<QStringList>(
        CloudCall::fetchAllLongLivedOperationIDs, [this] { return m_inner.fetchAllLongLivedOperationIDs(); });
}

QCoro::Task<CloudResult<void>> FaultInjectingCloudDatabase::reattachLongLivedOperation(
    QString operationID, CloudLongLivedCallbacks callbacks)
{
    return through<void>(CloudCall::reattachLongLivedOperation, [this, operationID, callbacks] {
        return m_inner.reattachLongLivedOperation(operationID, callbacks);
    });
}

QCoro::Task<CloudResult<void>> FaultInjectingCloudDatabase::cancelLongLivedOperation(QString operationID)
{
    return through<void>(CloudCall::cancelLongLivedOperation,
        [this, operationID] { return m_inner.cancelLongLivedOperation(operationID); });
}

} // namespace tessaly::test
