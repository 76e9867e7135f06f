#pragma once

#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/ContainerRecordStore.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"

#include <QString>

#include <array>
#include <atomic>
#include <memory>

namespace tessaly {

class Clock;
class PostgresAssetStore;
class PostgresCloudDatabase;
class PostgresPushListener;
class PostgresWorker;

// The cloud as a PostgreSQL server provides it, between the user's machines: the account is
// the server role this machine logs in as (its password from libpq's passfile or, when that
// holds none, the desktop keyring; never from our settings), zones, records and assets live on the server, and the server itself keeps each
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

    // The user stored a new password (PostgresKeyring): whoever waits for the account to become
    // usable asks again.
    void credentialsChanged();
    // How many times the listener has heard the scope changed so far, told or folded into a
    // notice already on its way (diagnostics; lets a test know a flood has arrived before it
    // lets the notices through).
    int pushesHeard(CloudDatabaseScope scope) const { return m_pushesHeard[scopeIndex(scope)].load(); }

Q_SIGNALS:
    // Why the server cannot be signed in to ("Sync is off: …"), as the account's status last
    // found it; empty once the login works again. On the thread that asked for the status.
    void loginProblemChanged(const QString &reason);

private:
    // Set first as the service goes: a wait for the keyring ends at once.
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
    QString m_loginProblem;
    std::unique_ptr<PostgresWorker> m_worker;
    std::unique_ptr<PostgresCloudDatabase> m_private;
    std::unique_ptr<PostgresCloudDatabase> m_shared;
    std::unique_ptr<PostgresAssetStore> m_assets;
    // Per scope (private, shared): a push on its way to this object's thread.
    std::array<std::atomic<bool>, 2> m_pushWaiting {};
    std::array<std::atomic<int>, 2> m_pushesHeard {};
    static size_t scopeIndex(CloudDatabaseScope scope) { return scope == CloudDatabaseScope::privateScope ? 0 : 1; }
    std::unique_ptr<PostgresPushListener> m_pushes;
};

} // namespace tessaly
