/*
 * Declares a database bound to one scope for life but to no user: who is calling is worked out
 * afresh for each call through caller(). The object holds no records itself; its only changing
 * state is the Pending sets, which the calling side and the record thread share under a mutex.
 * Results come back as tasks.
 */
#pragma once

#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/ContainerRecordStore.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace tessaly {

class ContainerRecordThread;

// One database (private or shared) of the embedded container, for whoever is signed in when a
// call is made. The work runs on the container's record thread.
class ContainerCloudDatabase final : public CloudDatabase {
public:
    ContainerCloudDatabase(
        CloudDatabaseScope scope, ContainerRecordThread &thread, std::function<QString()> signedInUser);

    CloudDatabaseScope scope() const override { return m_scope; }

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

    // Maintenance: drops tombstones and change-log rows up to throughSeq; older tokens then
    // answer changeTokenExpired.
    QCoro::Task<CloudResult<void>> compact(int64_t throughSeq);

private:
    // Call it on the calling side and capture the result, not from inside a job: there it would
    // run on the record thread and could name whoever signed in after the call was made.
    ContainerCaller caller() const { return ContainerCaller { m_signedInUser(), m_scope }; }
    // The common end of submitting and reattaching; both return earlier on failure, so it is
    // entered with good results.
    QCoro::Task<CloudResult<void>> deliver(
        QString operationID, CloudResult<CloudModifyResults> results, CloudLongLivedCallbacks callbacks);

    // Operations submitted and not yet run, and those cancelled meanwhile (read on the record thread).
    struct Pending {
        // Guards both sets, and is held only for the lookups and changes, not while an operation
        // runs.
        std::mutex mutex;
        QSet<QString> submitted;
        // An ID enters only while it is also in submitted, and the job removes it from both, so no
        // mark stays behind to stop a later operation with the same ID.
        QSet<QString> cancelled;
    };

    CloudDatabaseScope m_scope;
    // Not owned; it must be alive whenever a method is called.
    ContainerRecordThread &m_thread;
    std::function<QString()> m_signedInUser;
    // Shared with the queued jobs, which hold their own pointer and so need not reach back into
    // this object.
    std::shared_ptr<Pending> m_pending = std::make_shared<Pending>();
};

} // namespace tessaly
