#include "tessaly/Import/ImportAssembly.h"

#include "Persistence/MonitoredThermalState.h"
#include "Persistence/OnboardingPacingGate.h"
#include "Platform/Power/LinuxPowerStateSource.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/App/AppIdentity.h"

#include <QSettings>

namespace tessaly {

ImportAssembly::ImportAssembly(ScreenshotStore &store, FileStore &fileStore, Clock &clock)
    : ImportAssembly(store, fileStore, clock, Options())
{
}

ImportAssembly::ImportAssembly(ScreenshotStore &store, FileStore &fileStore, Clock &clock, Options options)
{
    m_settings = options.settingsFile.isEmpty()
        ? std::make_unique<QSettings>(AppIdentity::organizationName(), AppIdentity::applicationName())
        : std::make_unique<QSettings>(options.settingsFile, QSettings::IniFormat);
    ThermalStateSource *thermal = options.thermal;
    if (!thermal) {
        m_thermal = std::make_unique<MonitoredThermalState>(
            options.thermalMonitor ? *options.thermalMonitor : ThermalMonitor::shared());
        thermal = m_thermal.get();
    }
    PowerStateSource *power = options.power;
    if (!power) {
        m_power = std::make_unique<LinuxPowerStateSource>();
        power = m_power.get();
    }
    power->start();

    ImportCoordinator::Dependencies deps;
    deps.store = &store;
    deps.fileStore = &fileStore;
    deps.clock = &clock;
    deps.settings = m_settings.get();
    deps.thermal = thermal;
    deps.power = power;
    deps.isOnboardingPacingEngaged = [] { return OnboardingPacingGate::isEngaged(); };
    m_coordinator = std::make_unique<ImportCoordinator>(std::move(deps));
}

ImportAssembly::~ImportAssembly()
{
    // The coordinator stops its source and lets go of the sources before they go.
    m_coordinator.reset();
}

} // namespace tessaly
