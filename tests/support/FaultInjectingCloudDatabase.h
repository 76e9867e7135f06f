#pragma once

#include "Core/Clock.h"
#include "Core/SerialExecutor.h"
#include "Core/ThreadContext.h"
#include "Platform/Cloud/CloudDatabase.h"

#include <QHash>

#include <chrono>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::test {

// The calls of a CloudDatabase, for choosing which one a fault hits.
enum class CloudCall {
    saveZone,
    deleteZone,
    fetchAllZones,
    fetchRecord,
    fetchRecords,
    modifyRecords,
    fetchZoneChanges,
    fetchDatabaseChanges,
    performQuery,
    createShare,
    saveShare,
    deleteShare,
    fetchShare,
    submitLongLivedModify,
    fetchAllLongLivedOperationIDs,
    reattachLongLivedOperation,
    cancelLongLivedOperation,
};

// What happens to one call: first a delay on the test's clock, then either no answer at all
// (held until released), an end without an answer (the call throws, as when its back-end went
// away under it), the error instead of the real call, or the real call.
struct CloudFault {
    std::optional<CloudError> error;
    std::chrono::milliseconds delay { 0 };
    bool neverAnswers = false;
    bool endsWithoutAnswer = false;

    static CloudFault failing(CloudErrorCode code);
    // A refusal that says when to come back (requestRateLimited, zoneBusy, serviceUnavailable).
    static CloudFault retryAfter(CloudErrorCode code, double seconds);
    static CloudFault delayed(std::chrono::milliseconds delay);
    static CloudFault never();
    static CloudFault noAnswer();
};

// Test support only, never in the application: a CloudDatabase that passes every call to
// another one and injects faults on the way, by call (queued for the next calls of a kind, or
// for all of them), by record (a partial failure: that record fails, the others go through;
// an atomic modify fails whole), or for everything while "offline".
//
// Delays and held calls resume the caller on its own thread from its event loop, so a test
// drives them with its ManualClock and test::wait(). Held calls stay suspended until
// releaseHeldCalls(); release them before the decorator goes, or their frames stay allocated.
class FaultInjectingCloudDatabase final : public CloudDatabase {
public:
    // How "offline" shows: the cloud's networkUnavailable (3), or the transport's URL -1009.
    enum class Offline { cloudError, urlError };

    FaultInjectingCloudDatabase(CloudDatabase &inner, Clock &clock);
    ~FaultInjectingCloudDatabase() override;

    // The next `times` calls of this kind get the fault (after faults queued before).
    void failNext(CloudCall call, CloudFault fault, int times = 1);
    // Every further call of this kind gets the fault once the queued ones are used; none clears.
    void failAlways(CloudCall call, std::optional<CloudFault> fault);
    // Saves, deletes and fetches of this record answer error for that record.
    void failRecord(const CloudRecordID &id, CloudError error);
    void clearRecordFaults() { m_recordFaults.clear(); }
    // While set, every call answers the offline error, whatever else is injected.
    void setOffline(std::optional<Offline> form) { m_offline = form; }

    // Calls made of a kind, and how many of them reached the inner database.
    int calls(CloudCall call) const { return countOf(m_calls, call); }
    int forwarded(CloudCall call) const { return countOf(m_forwarded, call); }
    // Every modify request as passed on (records failed by record left out).
    const std::vector<CloudModifyRequest> &forwardedModifies() const { return m_modifies; }
    int heldCalls() const { return int(m_held.size()); }
    // Lets every held call go on (delivering its error or reaching the inner database).
    void releaseHeldCalls();

    CloudDatabaseScope scope() const override { return m_inner.scope(); }
    QCoro::Task<CloudResult<void>> saveZone(CloudZoneID zone) override;
    QCoro::Task<CloudResult<void>> deleteZone(CloudZoneID zone) override;
    QCoro::Task<CloudResult<std::vector<CloudZoneID>>> fetchAllZones() override;
    QCoro::Task<CloudResult<CloudRecord>> fetchRecord(
        CloudRecordID id, QStringList desiredKeys = {}) override;
    QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>> fetchRecords(
        std::vector<CloudRecordID> ids, QStringList desiredKeys = {}) override;
    QCoro::Task<CloudResult<CloudModifyResults>> modifyRecords(CloudModifyRequest request) override;
    QCoro::Task<CloudResult<CloudZoneChanges>> fetchZoneChanges(
        CloudZoneID zone, std::optional<CloudChangeToken> since, int limit = 400) override;
    QCoro::Task<CloudResult<CloudDatabaseChanges>> fetchDatabaseChanges(
        std::optional<CloudChangeToken> since) override;
    QCoro::Task<CloudResult<std::vector<CloudRecord>>> performQuery(CloudQuery query) override;
    QCoro::Task<CloudResult<CloudShare>> createShare(
        CloudRecordID root, QString title, CloudSharePermission publicPermission) override;
    QCoro::Task<CloudResult<CloudShare>> saveShare(CloudShare share) override;
    QCoro::Task<CloudResult<void>> deleteShare(CloudRecordID shareID) override;
    QCoro::Task<CloudResult<CloudShare>> fetchShare(CloudRecordID shareID) override;
    QCoro::Task<CloudResult<void>> submitLongLivedModify(
        QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks) override;
    QCoro::Task<CloudResult<QStringList>> fetchAllLongLivedOperationIDs() override;
    QCoro::Task<CloudResult<void>> reattachLongLivedOperation(
        QString operationID, CloudLongLivedCallbacks callbacks) override;
    QCoro::Task<CloudResult<void>> cancelLongLivedOperation(QString operationID) override;

private:
    struct Held {
        std::coroutine_handle<> handle;
        std::shared_ptr<SerialExecutor::ItemLife> item;
        ThreadContext::Handle home;
    };
    struct HoldAwaiter;

    static int countOf(const std::map<CloudCall, int> &counts, CloudCall call)
    {
        const auto found = counts.find(call);
        return found == counts.end() ? 0 : found->second;
    }
    // The fault of this call, consumed from the queue or the standing one.
    std::optional<CloudFault> takeFault(CloudCall call);
    // Applies the call's fault: the error to answer instead, or none to go on.
    QCoro::Task<std::optional<CloudError>> enter(CloudCall call);
    template<class T, class Forward>
    QCoro::Task<CloudResult<T>> through(CloudCall call, Forward forward);
    const CloudError *recordFault(const CloudRecordID &id) const;
    QCoro::Task<CloudResult<CloudModifyResults>> modifyWithRecordFaults(CloudModifyRequest request);
    QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>>
    fetchWithRecordFaults(std::vector<CloudRecordID> ids, QStringList desiredKeys);

    CloudDatabase &m_inner;
    Clock &m_clock;
    std::map<CloudCall, std::deque<CloudFault>> m_queued;
    std::map<CloudCall, CloudFault> m_standing;
    QHash<CloudRecordID, CloudError> m_recordFaults;
    std::optional<Offline> m_offline;
    std::map<CloudCall, int> m_calls;
    std::map<CloudCall, int> m_forwarded;
    std::vector<CloudModifyRequest> m_modifies;
    std::vector<Held> m_held;
};

} // namespace tessaly::test
