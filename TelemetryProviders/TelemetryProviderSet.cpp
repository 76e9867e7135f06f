#include "TelemetryProviders/TelemetryProviderSet.h"

#include "TelemetryProviders/AnalyticsClient.h"
#include "TelemetryProviders/CrashReportClient.h"
#include "TelemetryProviders/PostHogAnalyticsProvider.h"
#include "TelemetryProviders/SentryAnalyticsProvider.h"
#include "TelemetryProviders/SentryTelemetryProvider.h"
#include "TelemetryProviders/TelemetrySpool.h"

namespace tessaly {

TelemetryProviderSet TelemetryProviderSet::make(const TelemetryKeys &keys, const QString &spoolRoot,
    std::shared_ptr<TelemetrySender> sender, std::function<QString()> thermalState)
{
    auto crashSpool = std::make_shared<TelemetrySpool>(spoolRoot + QStringLiteral("/crash-reports"));
    auto analyticsSpool = std::make_shared<TelemetrySpool>(spoolRoot + QStringLiteral("/analytics"));
    auto crashClient = std::make_shared<CrashReportClient>(crashSpool, sender);
    auto analyticsClient = std::make_shared<AnalyticsClient>(analyticsSpool, sender);

    TelemetryProviderSet set;
    set.telemetryProviders.push_back(std::make_shared<SentryTelemetryProvider>(
        keys.crashReportDSN, crashClient, ReleaseInfo::current(), std::move(thermalState)));
    set.analyticsProviders.push_back(std::make_shared<PostHogAnalyticsProvider>(
        keys.analyticsAPIKey, keys.analyticsHost, analyticsClient));
    if (keys.analyticsAPIKey.isEmpty())
        set.analyticsProviders.push_back(
            std::make_shared<SentryAnalyticsProvider>(keys.crashReportDSN, crashClient));
    return set;
}

} // namespace tessaly
