#include "tessaly/Shell/AppServices.h"

#include "Core/Logging.h"
#include "Core/PrivateFolder.h"
#include "Persistence/AppFileLocations.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"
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
    startCloud(std::make_unique<PostgresCloudService>(settings, *m_clock, assets),
        QStringLiteral("the server at ") + settings.describe());
}

} // namespace tessaly
