/*
 * Binds the two callbacks to the static TelemetryService functions; the lambdas capture nothing,
 * so copies of the sink all reach the same facade.
 */
#include "tessaly/Diagnostics/DiagnosticsTelemetrySink.h"

namespace tessaly {

DiagnosticsTelemetrySink DiagnosticsTelemetrySink::facade()
{
    return { [](const QString &name, const TelemetryService::Properties &properties) {
                TelemetryService::track(name, properties);
            },
        [](const QString &message, TelemetryLevel level, const TelemetryService::Properties &properties) {
            TelemetryService::captureMessage(message, level, properties);
        } };
}

} // namespace tessaly
