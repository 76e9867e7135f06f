#include "Config/TelemetryKeys.h"

#include <QSettings>

#ifndef TESSALY_CRASH_REPORT_DSN
#define TESSALY_CRASH_REPORT_DSN ""
#endif
#ifndef TESSALY_ANALYTICS_API_KEY
#define TESSALY_ANALYTICS_API_KEY ""
#endif
#ifndef TESSALY_ANALYTICS_HOST
#define TESSALY_ANALYTICS_HOST ""
#endif

namespace tessaly {

TelemetryKeys TelemetryKeys::builtIn()
{
    return TelemetryKeys { QString::fromUtf8(TESSALY_CRASH_REPORT_DSN),
        QString::fromUtf8(TESSALY_ANALYTICS_API_KEY), QString::fromUtf8(TESSALY_ANALYTICS_HOST) };
}

TelemetryKeys TelemetryKeys::load(const QSettings &settings)
{
    TelemetryKeys keys = builtIn();
    const auto override = [&](const char *name, QString &field) {
        const QString value = settings.value(QString::fromLatin1(name)).toString().trimmed();
        if (!value.isEmpty())
            field = value;
    };
    override("telemetry.keys.crashReportDSN", keys.crashReportDSN);
    override("telemetry.keys.analyticsAPIKey", keys.analyticsAPIKey);
    override("telemetry.keys.analyticsHost", keys.analyticsHost);
    return keys;
}

TelemetryKeys TelemetryKeys::current()
{
    const QSettings settings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
    return load(settings);
}

} // namespace tessaly
