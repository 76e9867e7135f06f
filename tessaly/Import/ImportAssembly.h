#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace tessaly {

class Clock;
class FileStore;
class ImportCoordinator;
class LinuxPowerStateSource;
class LinuxThermalStateSource;
class PowerStateSource;
class ScreenshotStore;
class ThermalStateSource;

// The import as the application runs it: the coordinator over the desktop's screenshot folders,
// the program's settings (backfill cursor and folder grant), the machine's thermal zones, the
// power state from the system bus and the onboarding pacing gate. Owns all of them.
class ImportAssembly {
public:
    struct Options {
        // An INI file for the cursor and grant; the program's own settings when empty.
        QString settingsFile;
        // Stand-ins (tests); the machine's own sources when null.
        ThermalStateSource *thermal = nullptr;
        PowerStateSource *power = nullptr;
    };

    ImportAssembly(ScreenshotStore &store, FileStore &fileStore, Clock &clock);
    ImportAssembly(ScreenshotStore &store, FileStore &fileStore, Clock &clock, Options options);
    ~ImportAssembly();

    ImportCoordinator &coordinator() { return *m_coordinator; }

private:
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<LinuxThermalStateSource> m_thermal;
    std::unique_ptr<LinuxPowerStateSource> m_power;
    std::unique_ptr<ImportCoordinator> m_coordinator;
};

} // namespace tessaly
