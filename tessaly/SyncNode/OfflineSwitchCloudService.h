#pragma once

#include "Platform/Cloud/CloudService.h"

#include <atomic>

namespace tessaly {

// The sync node's network switch: a cloud service that hands every call to the real one while
// online and answers networkUnavailable (3) for every database call while offline, as a machine
// whose network went away would see it. The account and the asset store stay reachable, so the
// engine keeps running and only its sends and fetches fail. For the crash tests it also stops the
// node at a bulk operation's kill points (TESSALY_SYNC_NODE_STOP_AT, see main.cpp).
class OfflineSwitchCloudDatabase final : public CloudDatabase {
public:
    OfflineSwitchCloudDatabase(CloudDatabase &inner, const std::atomic_bool &offline)
        : m_inner(inner)
        , m_offline(offline)
    {
    }

    CloudDatabaseScope scope() const override { return m_inner.scope(); }
    QCoro::Task<CloudResult<void>> saveZone(CloudZoneID zone) override;
    QCoro::Task<CloudResult<void>> deleteZone(CloudZoneID zone) override;
    QCoro::Task<CloudResult<std::vector<CloudZoneID>>> fetchAllZones() override;
    QCoro::Task<CloudResult<CloudRecord>> fetchRecord(CloudRecordID id, QStringList desiredKeys = {}) override;
    QCoro::Task<CloudResult<std::vector<std::pair<CloudRecordID, CloudResult<CloudRecord>>>>> fetchRecords(
        std::vector<CloudRecordID> ids, QStringList desiredKeys = {}) override;
    QCoro::Task<CloudResult<CloudModifyResults>> modifyRecords(CloudModifyRequest request) override;
    QCoro::Task<CloudResult<CloudZoneChanges>> fetchZoneChanges(
        CloudZoneID zone, std::optional<CloudChangeToken> since, int limit = 400) override;
    QCoro::Task<CloudResult<CloudDatabaseChanges>> fetchDatabaseChanges(std::optional<CloudChangeToken> since) override;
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
    CloudDatabase &m_inner;
    const std::atomic_bool &m_offline;
};

class OfflineSwitchCloudService final : public CloudService {
    Q_OBJECT
public:
    explicit OfflineSwitchCloudService(CloudService &inner, QObject *parent = nullptr);

    void setOffline(bool offline) { m_offline = offline; }
    bool isOffline() const { return m_offline; }

    QString containerIdentifier() const override { return m_inner.containerIdentifier(); }
    QCoro::Task<CloudResult<CloudAccountState>> accountStatus() override { return m_inner.accountStatus(); }
    QCoro::Task<CloudResult<QString>> currentUserName() override { return m_inner.currentUserName(); }
    CloudDatabase &privateDatabase() override { return m_private; }
    CloudDatabase &sharedDatabase() override { return m_shared; }
    CloudAssetStore &assetStore() override { return m_inner.assetStore(); }
    QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl url) override;
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata metadata) override;

private:
    CloudService &m_inner;
    std::atomic_bool m_offline { false };
    OfflineSwitchCloudDatabase m_private;
    OfflineSwitchCloudDatabase m_shared;
};

} // namespace tessaly
