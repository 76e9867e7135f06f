#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tessaly {

class AppSettings;
class AppWindows;
class OnboardingEngine;
class OnboardingWindow;

// Presents the onboarding: builds a new engine from the persisted step, shows it in the one
// onboarding window on the next turn of the event loop, and closes that window when the flow
// finishes. Main thread.
class OnboardingPresenter : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // The delegate's settings, else the shared ones; read at each presentation.
        std::function<AppSettings &()> settings;
        std::function<bool()> showSystemShortcuts;
        std::function<bool()> screenRecordingGranted;
        std::function<HotKeyConfig::CaptureDigits()> captureDigits;
        // The finish of the flow (the delegate's onboardingFinished()).
        std::function<void()> finished;
        AppWindows *windows = nullptr;
    };

    explicit OnboardingPresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingPresenter() override;

    void presentOnboarding();
    void closeOnboardingWindow();

    OnboardingWindow *window() const;
    OnboardingEngine *engine() const { return m_engine.get(); }

private:
    void showOnboardingWindow(std::shared_ptr<OnboardingEngine> engine);

    Dependencies m_deps;
    QPointer<OnboardingWindow> m_window;
    std::shared_ptr<OnboardingEngine> m_engine;
};

} // namespace tessaly
