// The settings window's "Share anonymous diagnostics" switch in the running program on a real X
// server. The program is given an analytics project key and no service address (settings of the
// test home), so its analytics provider runs and writes what it records to its local spool and
// nothing leaves the machine; the switch must stop it and start it again.

#include "Persistence/AppFileLocations.h"
#include "SettingsRootSupport.h"
#include "Telemetry/TelemetryConsent.h"
#include "Telemetry/TelemetryHub.h"
#include "Telemetry/TelemetryService.h"
#include "TrayRootSupport.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/TrayApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

QSettings programSettings()
{
    return QSettings(QStringLiteral("halvrn7"), QStringLiteral("Tessaly"));
}

// The names of the events in the analytics spool, in the order they were written.
QStringList spooledEvents()
{
    QFile spool(AppFileLocations::cacheDirectory() + QStringLiteral("/Telemetry/analytics/spool.jsonl"));
    QStringList names;
    if (!spool.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : spool.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.contains(QLatin1String("event")))
            names.append(record.value(QLatin1String("event")).toString());
    }
    return names;
}

bool waitForEvent(const QString &name)
{
    return test::waitUntil([&] { return spooledEvents().contains(name); });
}

class SettingsDiagnosticsX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display";
        AppSettings::shared().setDesktopOnboardingDone(true);
        AppSettings::shared().setOnboardingDone(true);
        // A key without a service address: the provider is configured, and it only spools.
        QSettings settings = programSettings();
        settings.setValue(
            QStringLiteral("telemetry.keys.analyticsAPIKey"), QStringLiteral("phc_local_spool_only"));
        settings.remove(QStringLiteral("telemetry.keys.analyticsHost"));
        settings.sync();
        app.reset(test::launchTrayApplicationWithoutBus());
        ASSERT_TRUE(test::waitUntilServicesReady(app.get()));
    }
    void TearDown() override
    {
        app.reset();
        programSettings().remove(QStringLiteral("telemetry.keys.analyticsAPIKey"));
    }

    // Flips the switch in the window as the user does; false when it does not end in `on`.
    bool setSwitch(bool on)
    {
        SettingsView *view = test::openSettings(*app, SettingsTab::dataPrivacy);
        if (!view || !test::waitUntil([view] { return view->isVisible(); }))
            return false;
        auto *toggle = test::child<QCheckBox>(
            *view, SettingsTab::dataPrivacy, QStringLiteral("shareDiagnosticsToggle"));
        if (!toggle || !toggle->isVisible() || !toggle->isEnabled())
            return false;
        if (toggle->isChecked() != on)
            toggle->click();
        return toggle->isChecked() == on;
    }

    std::unique_ptr<TrayApplication> app;
};

TEST_F(SettingsDiagnosticsX11, TheSwitchStoresTheConsentAndStopsAndStartsTheProviders)
{
    // A new user shares by default: the launch is recorded.
    ASSERT_TRUE(waitForEvent(QStringLiteral("app_launched"))) << spooledEvents().join(u' ').toStdString();

    ASSERT_TRUE(setSwitch(false));
    EXPECT_FALSE(TelemetryConsent::userConsent());
    EXPECT_TRUE(TelemetryConsent::consentDecided());
    // The last thing the running provider records is the revocation itself.
    ASSERT_TRUE(waitForEvent(QStringLiteral("telemetry_consent_revoked")));
    TelemetryService::track(QStringLiteral("diagnostics_probe_while_off"));
    // Recorded events reach the hub one turn of the event loop later: this one is handled while
    // the switch is still off.
    bool handled = false;
    QMetaObject::invokeMethod(
        &TelemetryHub::shared(), [&handled] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&handled] { return handled; }));

    ASSERT_TRUE(setSwitch(true));
    EXPECT_TRUE(TelemetryConsent::userConsent());
    ASSERT_TRUE(waitForEvent(QStringLiteral("telemetry_consent_granted")));
    TelemetryService::track(QStringLiteral("diagnostics_probe_while_on"));
    ASSERT_TRUE(waitForEvent(QStringLiteral("diagnostics_probe_while_on")));

    const QStringList events = spooledEvents();
    EXPECT_FALSE(events.contains(QStringLiteral("diagnostics_probe_while_off")))
        << events.join(u' ').toStdString();
    EXPECT_LT(events.indexOf(QStringLiteral("telemetry_consent_revoked")),
        events.indexOf(QStringLiteral("telemetry_consent_granted")));
}

} // namespace
