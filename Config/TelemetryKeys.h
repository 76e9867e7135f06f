#pragma once

#include <QString>

class QSettings;

namespace tessaly {

// The three service keys the telemetry providers need. They are configuration: the build
// options give the defaults (empty unless a packager sets them) and the settings keys
// "telemetry.keys.crashReportDSN", "telemetry.keys.analyticsAPIKey" and
// "telemetry.keys.analyticsHost" override them. An empty DSN or key leaves its provider
// unconfigured, so nothing is sent.
struct TelemetryKeys {
    // Address and credential of the crash-report project: https://<public key>@<host>/<project id>.
    QString crashReportDSN;
    // Write key of the product-analytics project.
    QString analyticsAPIKey;
    // Address of the product-analytics service (https).
    QString analyticsHost;

    static TelemetryKeys builtIn();
    // The built-in values, each replaced by a non-empty setting of the same role.
    static TelemetryKeys load(const QSettings &settings);
    // From the program's settings ("halvrn7"/"Tessaly").
    static TelemetryKeys current();
};

} // namespace tessaly
