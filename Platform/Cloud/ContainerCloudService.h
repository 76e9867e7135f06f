#pragma once

#include "Platform/Cloud/CloudService.h"
#include "Platform/Cloud/ContainerRecordStore.h"

#include "Core/Clock.h"
#include "Core/Result.h"

#include <QString>

#include <memory>
#include <optional>

namespace tessaly {

class CloudContainer;
class ContainerAssetStore;
class ContainerCloudDatabase;
class ContainerRecordThread;

// The cloud as the embedded container folder provides it: every library instance pointed at the
// same folder shares its zones, records and assets. Record traffic has its own connection on its
// own thread; another instance's writes arrive through the container's change notice and are
// announced per scope, never our own.
class ContainerCloudService final : public CloudService {
    Q_OBJECT
public:
    ContainerCloudService(
        CloudContainer &container, Clock &clock, ContainerLimits limits = {}, QObject *parent = nullptr);
    ~ContainerCloudService() override;

    // Opens the container folder, refusing one on a network or FUSE file system, a damaged
    // database (left untouched) and one written by a newer version (incompatibleVersion).
    static CloudResult<std::unique_ptr<CloudContainer>> openContainer(const QString &folder);

    QString containerIdentifier() const override;
    QCoro::Task<CloudResult<CloudAccountState>> accountStatus() override;
    QCoro::Task<CloudResult<QString>> currentUserName() override;
    CloudDatabase &privateDatabase() override;
    CloudDatabase &sharedDatabase() override;
    CloudAssetStore &assetStore() override;
    QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl url) override;
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata metadata) override;

    // Signs in (a name), out (none) or switches; accountChanged when it changes.
    void setSignedInUser(std::optional<QString> user);
    // Signs in as the configured account (the setting "cloud.account"), made a user of the
    // container when new, or, when none is configured, as the container's default account, so
    // that libraries pointed at one folder are one user's machines. A name the container refuses
    // leaves nobody signed in and says why.
    Result<QString> signInAs(const QString &configuredAccount);
    static QString accountSettingKey() { return QStringLiteral("cloud.account"); }
    std::optional<QString> signedInUser() const { return m_user; }

    // Maintenance: drops tombstones and log rows up to throughSeq; removes the asset files no
    // record named for the grace period (also done by itself every grace period).
    QCoro::Task<CloudResult<void>> compact(int64_t throughSeq);
    QCoro::Task<CloudResult<int>> sweepAssets();

private:
    QCoro::Task<> lookForRemoteChanges();
    void scheduleSweep();
    QString user() const { return m_user.value_or(QString()); }

    CloudContainer &m_container;
    Clock &m_clock;
    ContainerLimits m_limits;
    std::optional<QString> m_user;
    int64_t m_lastSeenSeq = -1; // on the record thread
    std::unique_ptr<ContainerRecordThread> m_thread;
    std::unique_ptr<ContainerCloudDatabase> m_private;
    std::unique_ptr<ContainerCloudDatabase> m_shared;
    std::unique_ptr<ContainerAssetStore> m_assets;
};

} // namespace tessaly
