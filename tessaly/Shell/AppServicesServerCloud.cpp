#include "tessaly/Shell/AppServices.h"

#include "Core/Logging.h"
#include "Core/PrivateFolder.h"
#include "Persistence/AppFileLocations.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "Platform/Cloud/Postgres/PostgresKeyring.h"
#include "Platform/Cloud/Postgres/PostgresSettings.h"
#include "tessaly/App/AppSettings.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

void AppServices::startServerCloud()
{
    // Everything that can be told without the network is told here, once: the program then runs
    // as a library on this machine alone instead of failing each call against a server it must
    // not or cannot reach.
    const PostgresSettings settings = PostgresSettings::fromSettings(m_appSettings->defaults());
    if (const CloudResult<void> usable = settings.checkComplete(); !usable) {
        refuseCloud(usable.error().message);
        return;
    }
    // The read-only copies of the server's assets: this user's own, beside the other caches.
    const QString assets = AppFileLocations::cacheDirectory() + QStringLiteral("/CloudAssets");
    if (const auto made = PrivateFolder::ensure(assets); !made) {
        refuseCloud(QStringLiteral("the folder for the cloud's assets cannot be made private"));
        return;
    }
    auto service = std::make_unique<PostgresCloudService>(settings, *m_clock, assets);
    // A login the server refuses (no password in the passfile or the keyring, a wrong one, a
    // locked keyring) turns sync off until the user stores one: the reason goes to the log and to
    // the sync settings, where the password field is.
    connect(service.get(), &PostgresCloudService::loginProblemChanged, this, [this](const QString &reason) {
        if (!reason.isEmpty())
            qCWarning(lcLaunch).noquote() << "cloud: Sync is off:" << reason;
        setCloudRefusal(reason);
    });
    m_serverPasswordKey = PostgresKeyring::keyFor(settings);
    startCloud(std::move(service), QStringLiteral("the server at ") + settings.describe());
}

QCoro::Task<QString> AppServices::storeServerPassword(QString password)
{
    const QString key = m_serverPasswordKey;
    if (key.isEmpty())
        co_return QStringLiteral("the cloud is not a sync server");
    QPointer<AppServices> self(this);
    QCoro::Task<CloudResult<void>> storing = PostgresKeyring::storePassword(key, password.toUtf8());
    const CloudResult<void> stored = co_await std::move(storing);
    if (!stored) {
        qCWarning(lcLaunch).noquote() << "storeServerPassword: not stored:" << stored.error().message;
        co_return stored.error().message;
    }
    qCInfo(lcLaunch) << "storeServerPassword: stored in the desktop keyring; signing in again";
    if (self) {
        if (auto *server = dynamic_cast<PostgresCloudService *>(self->m_cloudService.get()))
            server->credentialsChanged();
    }
    co_return QString();
}

} // namespace tessaly
