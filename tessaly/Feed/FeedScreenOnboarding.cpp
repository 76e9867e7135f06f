// The feed screen's onboarding-done window: opened and closed by the shared prompt state.

#include "tessaly/Feed/FeedScreen.h"

#include "Core/Logging.h"
#include "tessaly/Onboarding/CrossPromotionPromptState.h"
#include "tessaly/Onboarding/OnboardingDoneWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCrossPromotion)

namespace {

// The one window; several feed screens may follow the state, never two windows.
QPointer<OnboardingDoneWindow> &doneWindow()
{
    static QPointer<OnboardingDoneWindow> window;
    return window;
}

// Centred on the screen under the pointer, where the user is looking.
void centre(QWidget &window)
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace

OnboardingDoneWindow *FeedScreen::onboardingDoneWindow()
{
    return doneWindow();
}

void FeedScreen::observeOnboardingDonePrompt()
{
    CrossPromotionPromptState &state = CrossPromotionPromptState::shared();
    connect(&state, &CrossPromotionPromptState::isPresentedChanged, this, [this](bool presented) {
        if (presented)
            openOnboardingDoneWindow();
        else
            closeOnboardingDoneWindow();
    });
    // A prompt raised before this screen existed is shown now, once the screen is set up.
    if (state.isPresented()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (CrossPromotionPromptState::shared().isPresented())
                    openOnboardingDoneWindow();
            },
            Qt::QueuedConnection);
    }
}

void FeedScreen::openOnboardingDoneWindow()
{
    QPointer<OnboardingDoneWindow> &window = doneWindow();
    if (!window) {
        OnboardingDoneSetup setup = m_neighbours.onboardingDoneSetup
            ? m_neighbours.onboardingDoneSetup()
            : OnboardingDoneSetup::fromSharedSettings();
        std::function<void(QWidget *)> track = setup.trackWindow;
        window = new OnboardingDoneWindow(std::move(setup));
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The window outlives any one feed screen: its end reaches the state, not this screen.
        connect(window, &OnboardingDoneWindow::finished, window, [] { closeOnboardingDoneWindow(); });
        centre(*window);
        if (track)
            track(window);
        qCInfo(lcCrossPromotion) << "openOnboardingDoneWindow: shown";
    }
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::ActiveWindowFocusReason);
}

void FeedScreen::closeOnboardingDoneWindow()
{
    QPointer<OnboardingDoneWindow> window = doneWindow();
    doneWindow() = nullptr;
    CrossPromotionPromptState::shared().setPresented(false);
    if (window)
        window->dismiss();
}

} // namespace tessaly
