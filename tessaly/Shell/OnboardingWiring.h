#pragma once

#include "tessaly/Onboarding/OnboardingPageServices.h"

#include <memory>

namespace tessaly {

class CaptureWiring;
class ContainerCloudAccount;
class OnboardingPresenter;
class PanelWiring;
class SettingsWiring;
class SystemNotificationAuthorization;
class TrayApplication;
struct TrayParts;

// The onboarding: its presenter with its pages' reach into the program (captures, the panel,
// the screen recording permission, the login item), the cloud and notice answers its engine asks,
// and the shared shortcuts video window it shows. Main thread.
class OnboardingWiring {
public:
    OnboardingWiring(TrayApplication &app, TrayParts &parts, SettingsWiring &settings, PanelWiring &panels,
        CaptureWiring &capture);
    ~OnboardingWiring();
    OnboardingWiring(const OnboardingWiring &) = delete;
    OnboardingWiring &operator=(const OnboardingWiring &) = delete;

    // After the delegate, whose onboarding state it reports to.
    void start();
    // Null before start() and after takeDown().
    OnboardingPresenter *presenter() const { return m_onboarding.get(); }

    // Goes after the preview and before the commands.
    void takeDown();

private:
    OnboardingPageServices pages();
    // The shared shortcuts video window's clock and settings-window locator.
    void configureShortcutsVideo();

    TrayApplication &m_app;
    TrayParts &m_parts;
    SettingsWiring &m_settings;
    PanelWiring &m_panels;
    CaptureWiring &m_capture;
    std::unique_ptr<OnboardingPresenter> m_onboarding;
    // The onboarding engine's cloud and notice answers.
    std::unique_ptr<ContainerCloudAccount> m_cloud;
    std::unique_ptr<SystemNotificationAuthorization> m_notices;
};

} // namespace tessaly
