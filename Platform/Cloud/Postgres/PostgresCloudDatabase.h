/*
 * Declares the server-backed CloudDatabase, which keeps no records itself: it has a fixed scope, a
 * borrowed worker and the bookkeeping for long-lived modifications. Results come back through
 * awaited tasks. A long-lived modification is submitted under an ID the caller picks, and the same
 * ID serves to reattach or cancel it.
 */
#pragma once

#include "Platform/Cloud/CloudDatabase.h"

#include <QSet>
#include <QString>

#include <memory>
#include <mutex>

namespace tessaly {

class PostgresWorker;

// One database (private or shared) of the server back-end, for the role the connection logged
// in as. The work runs on the back-end's own thread.
class PostgresCloudDatabase final : public CloudDatabase {
public:
    PostgresCloudDatabase(CloudDatabaseScope scope, PostgresWorker &worker);

    CloudDatabaseScope scope() const override { return m_scope; }

    QCoro::Task<CloudResult<void>> saveZone(CloudZoneID zone) override;
    QCoro::Task<CloudResult<void>> deleteZone(CloudZoneID zone) override;
    QCoro::Task<CloudResult<std::vector<CloudZoneID>>> fetchAllZones() override;
    QCoro::Task<CloudResult<CloudRecord>> fetchRecord(
        CloudRecordID id, QStringList desiredKeys = {}) override;
    QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>> fetchRecords(
        std::vector<CloudRecordID> ids, QStringList desiredKeys = {}) override;
    QCoro::Task<CloudResult<CloudModifyResults>> modifyRecords(CloudModifyRequest request) override;
    // Default arguments follow the static type of the call: 400 applies when calling through this
    // class, while a call through a CloudDatabase reference uses what the base declares.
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
    // The object must outlive the returned task, because the coroutine uses its members again
    // after waiting for the worker.
    QCoro::Task<CloudResult<void>> submitLongLivedModify(
        QString operationID, CloudModifyRequest request, CloudLongLivedCallbacks callbacks) override;
    QCoro::Task<CloudResult<QStringList>> fetchAllLongLivedOperationIDs() override;
    QCoro::Task<CloudResult<void>> reattachLongLivedOperation(
        QString operationID, CloudLongLivedCallbacks callbacks) override;
    QCoro::Task<CloudResult<void>> cancelLongLivedOperation(QString operationID) override;

private:
    // An ID enters cancelled only while it is in submitted, and the worker's callback removes it
    // from both under the mutex, so no mark outlasts its operation.
    struct Pending {
        std::mutex mutex;
        QSet<QString> submitted;
        QSet<QString> cancelled;
    };

    CloudDatabaseScope m_scope;
    // Not owned: the worker must be alive whenever a method is called. PostgresCloudService
    // destroys it before the databases, whose destruction does not use it.
    PostgresWorker &m_worker;
    // Shared with the callback given to the worker, which holds its own reference, so the mutex
    // and sets last as long as either needs them.
    std::shared_ptr<Pending> m_pending = std::make_shared<Pending>();
};

} // namespace tessaly
