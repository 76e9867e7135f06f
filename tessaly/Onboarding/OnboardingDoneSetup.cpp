#include "tessaly/Onboarding/OnboardingDoneSetup.h"

#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppSettings.h"

namespace tessaly {

OnboardingDoneSetup OnboardingDoneSetup::fromSharedSettings()
{
    OnboardingDoneSetup setup;
    setup.digits = HotKeyConfig::captureDigits(
        AppSettings::shared(), TelemetryService::isFeatureEnabled(QStringLiteral("show_system_shortcuts")));
    setup.openAtLogin = TelemetryService::isFeatureEnabled(QStringLiteral("open_at_login_default_enabled"));
    setup.productLink = QString::fromLatin1(defaultProductLink);
    setup.applyOpenAtLogin = [](bool value) { AppSettings::shared().setOpenAtLogin(value); };
    return setup;
}

} // namespace tessaly
