#pragma once

#include "tessaly/Onboarding/AboutWindow.h"

#include <memory>

namespace tessaly {

class AppWindows;
class MaintenanceWiring;
class OnboardingWiring;
class QuickLookWiring;
class TrayApplication;
struct SettingsContext;
struct TrayParts;

// The settings window and the windows it shares a tracker with: what its cards reach of the
// program (the login item, the hot keys, the library's upkeep, the wipe), the trash and private
// windows' views, and the about window's place among them. Main thread.
class SettingsWiring {
public:
    SettingsWiring(
    TrayApplication &app, TrayParts &parts, MaintenanceWiring &maintenance, QuickLookWiring &quickLook,
    OnboardingWiring &onboarding);
    ~SettingsWiring();
    SettingsWiring(const SettingsWiring &) = delete;
    SettingsWiring &operator=(const SettingsWiring &) = delete;

    // The window tracker with the settings, trash and private windows it opens.
    void start();
    // Null before start() and after takeDown().
    AppWindows *windows() const { return m_windows.get(); }
    // "Launch Tessaly automatically at login" applied: the setting and the autostart entry.
    void applyOpenAtLogin(bool openAtLogin);
    AboutWindow::Hooks aboutWindowHooks();

    // Goes last of the windows that show the library.
    void takeDown();

private:
    // What the cards reach that needs no library.
    SettingsContext programContext();
    // What the cards do to the library and its windows.
    void addLibraryActions(SettingsContext &context);

    TrayApplication &m_app;
    TrayParts &m_parts;
    MaintenanceWiring &m_maintenance;
    QuickLookWiring &m_quickLook;
    OnboardingWiring &m_onboarding;
    std::unique_ptr<AppWindows> m_windows;
};

} // namespace tessaly
