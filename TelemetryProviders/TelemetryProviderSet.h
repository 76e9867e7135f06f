#pragma once

#include "Config/TelemetryKeys.h"
#include "Telemetry/BuildChannel.h"
#include "Telemetry/AnalyticsProviding.h"
#include "Telemetry/TelemetryProviding.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

class CrashReporter;
class TelemetrySender;

// The providers the telemetry start-up hands to the hub: the crash-report provider and the
// analytics provider from the service keys, plus the analytics mirror into the crash-report
// log when no analytics key is configured. Each writes its own spool under `spoolRoot`.
struct TelemetryProviderSet {
    std::vector<std::shared_ptr<TelemetryProviding>> telemetryProviders;
    std::vector<std::shared_ptr<AnalyticsProviding>> analyticsProviders;
    // Crash and hang reports into the crash-report provider's client. The start-up starts it on
    // the GUI thread once the hub has started its providers.
    std::shared_ptr<CrashReporter> crashReporter;

    static TelemetryProviderSet make(const TelemetryKeys &keys, const QString &spoolRoot,
        std::shared_ptr<TelemetrySender> sender, std::function<QString()> thermalState = {});

    // The remote flags the program asks about.
    static const QStringList &registeredFeatureFlags();
    // The user's own value of a flag: "featureFlags/<name>" in the program's settings file
    // (true/false or 1/0); none when unset or unreadable.
    static std::optional<bool> localFeatureFlag(const QString &flagKey);
    // The evaluator the telemetry start-up registers with TelemetryService::setFeatureFlagEvaluator()
    // (never under a test host): the user's own value first; then a tester build has every
    // registered flag on; without a configured flag service, scrolling capture and junk triage
    // are on and the rest off; otherwise the answer is the analytics service's remote value,
    // through the first analytics provider.
    std::function<bool(const QString &)> featureFlagEvaluator(BuildChannel channel) const;
};

} // namespace tessaly
