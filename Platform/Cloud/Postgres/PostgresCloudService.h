#pragma once

#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/ContainerRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include <QString>

#include <memory>

namespace tessaly {

class Clock;
class PostgresAssetStore;
class PostgresCloudDatabase;
class PostgresPushListener;
class PostgresWorker;

// The cloud as a PostgreSQL server provides it, between the user's machines: the account is
// the server role this machine logs in as (its password from libpq's passfile, never from our
// settings), zones, records and assets live on the server, and the server itself keeps each
// user to their own rows. Every call runs on the back-end's own thread and connection.
class PostgresCloudService final : public CloudService {
    Q_OBJECT
public:
    // assetCache: a private folder of this machine for the read-only copies of assets.
    PostgresCloudService(PostgresSettings settings, Clock &clock, QString assetCache,
        ContainerLimits limits = {}, QObject *parent = nullptr);
    ~PostgresCloudService() override;

    QString containerIdentifier() const override;
    QCoro::Task<CloudResult<CloudAccountState>> accountStatus() override;
    QCoro::Task<CloudResult<QString>> currentUserName() override;
    CloudDatabase &privateDatabase() override;
    CloudDatabase &sharedDatabase() override;
    CloudAssetStore &assetStore() override;
    QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl url) override;
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata metadata) override;

private:
    std::unique_ptr<PostgresWorker> m_worker;
    std::unique_ptr<PostgresCloudDatabase> m_private;
    std::unique_ptr<PostgresCloudDatabase> m_shared;
    std::unique_ptr<PostgresAssetStore> m_assets;
    std::unique_ptr<PostgresPushListener> m_pushes;
};

} // namespace tessaly
