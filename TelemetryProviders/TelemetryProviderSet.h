#pragma once

#include "Config/TelemetryKeys.h"
#include "Telemetry/AnalyticsProviding.h"
#include "Telemetry/TelemetryProviding.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

class TelemetrySender;

// The providers the telemetry start-up hands to the hub: the crash-report provider and the
// analytics provider from the service keys, plus the analytics mirror into the crash-report
// log when no analytics key is configured. Each writes its own spool under `spoolRoot`.
struct TelemetryProviderSet {
    std::vector<std::shared_ptr<TelemetryProviding>> telemetryProviders;
    std::vector<std::shared_ptr<AnalyticsProviding>> analyticsProviders;

    static TelemetryProviderSet make(const TelemetryKeys &keys, const QString &spoolRoot,
        std::shared_ptr<TelemetrySender> sender, std::function<QString()> thermalState = {});
};

} // namespace tessaly
