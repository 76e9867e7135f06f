/*
 * Checks that the telemetry keys are empty by default and that settings, where they hold text,
 * replace the built-in values.
 */
#include "Config/TelemetryKeys.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(TelemetryKeysTest, NothingIsBuiltInByDefault)
{
    const TelemetryKeys keys = TelemetryKeys::builtIn();
    EXPECT_TRUE(keys.crashReportDSN.isEmpty());
    EXPECT_TRUE(keys.analyticsAPIKey.isEmpty());
    EXPECT_TRUE(keys.analyticsHost.isEmpty());
}

TEST(TelemetryKeysTest, SettingsOverrideTheBuildOptions)
{
    QTemporaryDir dir;
    QSettings settings(dir.path() + QStringLiteral("/s.ini"), QSettings::IniFormat);
    // The spaces around the value have to be trimmed away before the key is used.
    settings.setValue(QStringLiteral("telemetry.keys.crashReportDSN"), QStringLiteral(" https://k@h/1 "));
    settings.setValue(QStringLiteral("telemetry.keys.analyticsHost"), QString());
    const TelemetryKeys keys = TelemetryKeys::load(settings);
    EXPECT_EQ(keys.crashReportDSN, QStringLiteral("https://k@h/1"));
    // Comparing with builtIn() instead of a fixed text keeps this check valid whatever host is
    // built in.
    EXPECT_EQ(keys.analyticsHost, TelemetryKeys::builtIn().analyticsHost)
        << "an empty setting keeps the default";
}

} // namespace
} // namespace tessaly
