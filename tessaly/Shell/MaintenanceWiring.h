#pragma once

#include <memory>

namespace tessaly {

class DataExportPresenter;
class JunkTriagePresenter;
class ScreenshotStore;
class SettingsWiring;
class TrayApplication;
struct TrayParts;

// The maintenance windows: the junk triage and the data export, tracked with the settings
// window's other windows. The trash and private windows are the window tracker's own. Main thread.
class MaintenanceWiring {
public:
    MaintenanceWiring(TrayApplication &app, TrayParts &parts, SettingsWiring &settings);
    ~MaintenanceWiring();
    MaintenanceWiring(const MaintenanceWiring &) = delete;
    MaintenanceWiring &operator=(const MaintenanceWiring &) = delete;

    // After the window tracker, which presents them.
    void start();
    void openJunkTriage(ScreenshotStore *store);
    void openDataExport();

    // Goes before the window tracker: their destructors still reach the store.
    void takeDown();

private:
    TrayApplication &m_app;
    TrayParts &m_parts;
    SettingsWiring &m_settings;
    std::unique_ptr<JunkTriagePresenter> m_junkTriage;
    std::unique_ptr<DataExportPresenter> m_dataExport;
};

} // namespace tessaly
