/*
 * Builds the crash-report and analytics providers over one sender and two separate spools, and
 * answers feature-flag questions. Everything that reports crashes, messages or mirrored events
 * shares a single crash-report client, so it all passes through the same spool. The flag evaluator
 * tries the user's stored value, then the build channel, then the analytics provider, and stops at
 * the first that gives an answer.
 */
#include "TelemetryProviders/TelemetryProviderSet.h"

#include "TelemetryProviders/AnalyticsClient.h"
#include "Telemetry/TelemetryDefaults.h"
#include "Telemetry/TelemetryService.h"
#include "TelemetryProviders/CrashReportClient.h"
#include "TelemetryProviders/CrashReporter.h"
#include "TelemetryProviders/PostHogAnalyticsProvider.h"
#include "TelemetryProviders/SentryAnalyticsProvider.h"
#include "TelemetryProviders/SentryTelemetryProvider.h"
#include "TelemetryProviders/TelemetrySpool.h"

namespace tessaly {

TelemetryProviderSet TelemetryProviderSet::make(const TelemetryKeys &keys, const QString &spoolRoot,
    std::shared_ptr<TelemetrySender> sender, std::function<QString()> thermalState)
{
    // Separate folders give each client its own worker and its own rotation, so a flood of
    // analytics events cannot push crash reports out of the kept files.
    auto crashSpool = std::make_shared<TelemetrySpool>(spoolRoot + QStringLiteral("/crash-reports"));
    auto analyticsSpool = std::make_shared<TelemetrySpool>(spoolRoot + QStringLiteral("/analytics"));
    auto crashClient = std::make_shared<CrashReportClient>(crashSpool, sender);
    auto analyticsClient = std::make_shared<AnalyticsClient>(analyticsSpool, sender);

    TelemetryProviderSet set;
    set.crashReporter = std::make_shared<CrashReporter>(crashClient, crashSpool->folder(), TelemetryService::clock());
    set.telemetryProviders.push_back(std::make_shared<SentryTelemetryProvider>(
        keys.crashReportDSN, crashClient, ReleaseInfo::current(), std::move(thermalState)));
    // Added even when the API key is empty: it then reports itself as not configured, which
    // featureFlagEvaluator() tests for. It must stay first in the list, because the evaluator asks
    // only the front provider.
    set.analyticsProviders.push_back(std::make_shared<PostHogAnalyticsProvider>(
        keys.analyticsAPIKey, keys.analyticsHost, analyticsClient));
    if (keys.analyticsAPIKey.isEmpty())
        set.analyticsProviders.push_back(
            std::make_shared<SentryAnalyticsProvider>(keys.crashReportDSN, crashClient));
    return set;
}

const QStringList &TelemetryProviderSet::registeredFeatureFlags()
{
    static const QStringList flags { QStringLiteral("junk_triage_enabled"), QStringLiteral("scrolling_capture_enabled"),
        QStringLiteral("show_system_shortcuts"), QStringLiteral("open_at_login_default_enabled"),
        QStringLiteral("action_button_setup_enabled") };
    return flags;
}

std::optional<bool> TelemetryProviderSet::localFeatureFlag(const QString &flagKey)
{
    const QVariant stored = TelemetryDefaults::open()->value(QStringLiteral("featureFlags/") + flagKey);
    if (!stored.isValid())
        return std::nullopt;
    // QSettings reads a bool written by hand into the file back as the text "true" or "false".
    const QString text = stored.toString().trimmed().toLower();
    // Case and outer spaces do not matter, so " True " counts as true. Any other text, such as
    // "yes", gives none, and the evaluator goes on as if the flag were unset.
    if (text == u"true" || text == u"1")
        return true;
    if (text == u"false" || text == u"0")
        return false;
    return std::nullopt;
}

std::function<bool(const QString &)> TelemetryProviderSet::featureFlagEvaluator(BuildChannel channel) const
{
    // The lambda captures the provider's shared pointer and not this, so it stays usable after the
    // set is gone. With no analytics providers it holds null, treated below like an unconfigured
    // service.
    std::shared_ptr<AnalyticsProviding> analytics = analyticsProviders.empty() ? nullptr : analyticsProviders.front();
    return [channel, analytics](const QString &flagKey) {
        // The user's own setting decides first, whatever the build or the flag service says.
        if (const auto local = localFeatureFlag(flagKey))
            return *local;
        // A flag missing from the registered list gets no special treatment in a tester build and
        // falls through to the rules below.
        if (channel == BuildChannel::testFlight && registeredFeatureFlags().contains(flagKey))
            return true;
        // Scrolling capture and junk triage are staged through the flag service where one runs;
        // without one (the usual Linux set-up) they are simply on, and every other flag off.
        if (!(analytics && analytics->isConfigured()))
            return flagKey == QLatin1String("scrolling_capture_enabled")
                || flagKey == QLatin1String("junk_triage_enabled");
        return analytics->isFeatureEnabled(flagKey);
    };
}

} // namespace tessaly
