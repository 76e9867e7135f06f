#pragma once

#include "Telemetry/TelemetryLevel.h"
#include "Telemetry/TelemetryService.h"

#include <functional>

namespace tessaly {

// Where the diagnostics (the sync telemetry aggregators, the run metrics sampler) send their
// events and messages: the telemetry facade in the program, a recorder in tests. Both calls
// return at once.
struct DiagnosticsTelemetrySink {
    std::function<void(const QString &name, const TelemetryService::Properties &)> track;
    std::function<void(const QString &message, TelemetryLevel, const TelemetryService::Properties &)>
        captureMessage;

    static DiagnosticsTelemetrySink facade();
};

} // namespace tessaly
