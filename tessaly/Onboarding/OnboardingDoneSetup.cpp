#include "tessaly/Onboarding/OnboardingDoneSetup.h"

#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Settings/ProductAddresses.h"

namespace tessaly {

QString OnboardingDoneSetup::homePageLink(const QSettings &defaults)
{
    return ProductAddresses::website(defaults).toString();
}

OnboardingDoneSetup OnboardingDoneSetup::fromSharedSettings()
{
    OnboardingDoneSetup setup;
    setup.digits = HotKeyConfig::captureDigits(
        AppSettings::shared(), TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
    setup.openAtLogin = TelemetryService::isFeatureEnabled(QStringLiteral("open_at_login_default_enabled"));
    setup.laterAppliesOpenAtLogin = false;
    setup.productLink = homePageLink(AppSettings::shared().defaults());
    setup.applyOpenAtLogin = [](bool value) { AppSettings::shared().setOpenAtLogin(value); };
    return setup;
}

} // namespace tessaly
