#pragma once

#include "tessaly/Onboarding/OnboardingEngine.h"
#include "tessaly/Onboarding/OnboardingPageServices.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace tessaly {

class AppSettings;
class OnboardingWindow;

// Presents the onboarding: builds a new engine from the persisted step, shows its flow in the
// one onboarding window on the next turn of the event loop, and closes that window when the flow
// finishes. The finish runs once per engine, however often the last page is pressed. Main thread.
class OnboardingPresenter : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // The delegate's settings, else the shared ones; read at each presentation.
        std::function<AppSettings &()> settings;
        std::function<bool()> showSystemShortcuts;
        std::function<bool()> screenRecordingGranted;
        // The finish of the flow (the delegate's onboardingFinished()).
        std::function<void()> finished;
        // The user closed the window before the flow finished.
        std::function<void()> closedByUser;
        // The cloud account and notice answers of the engine.
        OnboardingEngine::Providers providers;
        // What the pages reach of the program.
        OnboardingPageServices pages;
        // The program's window book-keeping: placing a stand-alone window, counting it while open,
        // and the settings window that gives way to the onboarding.
        std::function<void(QWidget *, QSize)> placeWindow;
        std::function<void(QWidget *)> trackWindow;
        std::function<void(QWidget *)> windowWillClose;
        std::function<void()> hideSettingsWindow;
    };

    explicit OnboardingPresenter(Dependencies dependencies, QObject *parent = nullptr);
    ~OnboardingPresenter() override;

    void presentOnboarding();
    void closeOnboardingWindow();

    OnboardingWindow *window() const;
    OnboardingEngine *engine() const { return m_engine.get(); }

    // A capture key caught by the program's own key grab while the onboarding window is active on
    // the capture shortcuts page: the page asks for the capture with the onboarding trigger.
    // False when the page is not there to take it.
    bool claimCaptureHotKey(CaptureMode mode);

private:
    void showOnboardingWindow(std::shared_ptr<OnboardingEngine> engine);

    Dependencies m_deps;
    QPointer<OnboardingWindow> m_window;
    std::shared_ptr<OnboardingEngine> m_engine;
};

} // namespace tessaly
