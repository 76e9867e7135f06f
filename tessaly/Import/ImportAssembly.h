#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace tessaly {

class Clock;
class FileStore;
class ImportCoordinator;
class LinuxPowerStateSource;
class MonitoredThermalState;
class PowerStateSource;
class ScreenshotStore;
class ThermalMonitor;
class ThermalStateSource;

// The import as the application runs it: the coordinator over the desktop's screenshot folders,
// the program's settings (backfill cursor and folder grant), the machine's thermal state as the
// thermal monitor shared with the other background workers reads it, the power state from the
// system bus and the onboarding pacing gate. Owns all of them but the monitor.
class ImportAssembly {
public:
    struct Options {
        // An INI file for the cursor and grant; the program's own settings when empty.
        QString settingsFile;
        // Stand-ins (tests); the machine's own sources when null.
        ThermalStateSource *thermal = nullptr;
        PowerStateSource *power = nullptr;
        // Followed when `thermal` is null; the process-wide monitor when null too.
        ThermalMonitor *thermalMonitor = nullptr;
    };

    ImportAssembly(ScreenshotStore &store, FileStore &fileStore, Clock &clock);
    ImportAssembly(ScreenshotStore &store, FileStore &fileStore, Clock &clock, Options options);
    ~ImportAssembly();

    ImportCoordinator &coordinator() { return *m_coordinator; }

private:
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MonitoredThermalState> m_thermal;
    std::unique_ptr<LinuxPowerStateSource> m_power;
    std::unique_ptr<ImportCoordinator> m_coordinator;
};

} // namespace tessaly
