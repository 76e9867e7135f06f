#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <memory>

namespace tessaly {

class AppDelegate;
class CaptureWiring;
class OnboardingWiring;
class PanelWiring;
class QuickLookWiring;
class SettingsWiring;
class TelemetryWiring;
class TessalyCommands;
class TrayApplication;
struct TrayParts;

// The application delegate's reach into the desktop program (its platform hooks: the panel and
// its anchor, the windows, the capture, the tray, the login item, the onboarding) and the
// program's commands (the windows' menu actions and their shortcuts). Main thread.
class DelegateWiring {
public:
    DelegateWiring(TrayApplication &app, TrayParts &parts, SettingsWiring &settings, PanelWiring &panels,
        QuickLookWiring &quickLook, OnboardingWiring &onboarding, CaptureWiring &capture,
        TelemetryWiring &telemetry);
    ~DelegateWiring();
    DelegateWiring(const DelegateWiring &) = delete;
    DelegateWiring &operator=(const DelegateWiring &) = delete;

    // The delegate over its platform hooks; the parts hold it.
    std::unique_ptr<AppDelegate> makeDelegate();
    // The commands, once the delegate and the windows they open stand; they follow the shortcut
    // settings, and the program's activation reaches the delegate and the telemetry.
    void startCommands();
    // Null before startCommands() and after takeDownCommands().
    TessalyCommands *commands() const { return m_commands.get(); }

    // Goes after the onboarding and before the maintenance windows.
    void takeDownCommands();

private:
    AppDelegatePlatform platform();
    void addPanelHooks(AppDelegatePlatform &platform);
    void addWindowHooks(AppDelegatePlatform &platform);
    void addTrayHooks(AppDelegatePlatform &platform);

    TrayApplication &m_app;
    TrayParts &m_parts;
    SettingsWiring &m_settings;
    PanelWiring &m_panels;
    QuickLookWiring &m_quickLook;
    OnboardingWiring &m_onboarding;
    CaptureWiring &m_capture;
    TelemetryWiring &m_telemetry;
    std::unique_ptr<TessalyCommands> m_commands;
};

} // namespace tessaly
