/*
 * Shows the onboarding in two queued hops: a presentation builds the engine now and shows it on a
 * later turn of the event loop, and the engine's finish is queued back in the same way. One window
 * is reused until closeOnboardingWindow() gives it up. When the user closes it, only the window
 * tracker is told, and the window and its engine stay.
 */
#include "tessaly/Shell/OnboardingPresenter.h"

#include "Core/Logging.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/OnboardingEngine.h"
#include "tessaly/Shell/OnboardingWindow.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

OnboardingPresenter::OnboardingPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

OnboardingPresenter::~OnboardingPresenter()
{
    // The window has no parent to delete it. The guarded pointer is null if it is already gone,
    // and deleting null does nothing.
    delete m_window.data();
}

OnboardingWindow *OnboardingPresenter::window() const
{
    return m_window;
}

void OnboardingPresenter::presentOnboarding()
{
    qCInfo(lcCapture).noquote() << QStringLiteral("presentOnboarding called (existing=%1)").arg(int(!m_window.isNull()));
    QPointer<OnboardingPresenter> self(this);
    std::function<void()> finish = [self] {
        // The flow may finish from inside the window's own button handler: leave that first.
        if (self)
            QMetaObject::invokeMethod(
                self, [self] {
                    if (self && self->m_deps.finished)
                        self->m_deps.finished();
                },
                Qt::QueuedConnection);
    };
    // A missing callback counts as false here, but as granted for screen recording below.
    const bool flag = m_deps.showSystemShortcuts && m_deps.showSystemShortcuts();
    const bool granted = !m_deps.screenRecordingGranted || m_deps.screenRecordingGranted();
    // `settings` is called without a test for an empty callback, so it must be set.
    std::shared_ptr<OnboardingEngine> engine = OnboardingEngine::forMac(m_deps.settings(), flag, granted, finish);
    // The lambda's copy of the shared pointer keeps the engine alive until the window takes it
    // over.
    QMetaObject::invokeMethod(
        this, [self, engine] {
            if (self)
                self->showOnboardingWindow(engine);
        },
        Qt::QueuedConnection);
}

void OnboardingPresenter::showOnboardingWindow(std::shared_ptr<OnboardingEngine> engine)
{
    if (!m_window) {
        m_window = new OnboardingWindow;
        // Put away before it finished: the window stays for the next presentation, which the
        // next capture request brings (captures wait for the onboarding).
        QPointer<OnboardingPresenter> self(this);
        // Connected only when a window is created, so showing the same window again does not
        // report a close twice.
        connect(m_window, &OnboardingWindow::closedByUser, this, [self] {
            if (!self || !self->m_window)
                return;
            qCInfo(lcCapture) << "onboarding window closed before the onboarding finished";
            if (self->m_deps.windows)
                self->m_deps.windows->regularWindowWillClose(self->m_window);
        });
    }
    m_engine = std::move(engine);
    const HotKeyConfig::CaptureDigits digits
        = m_deps.captureDigits ? m_deps.captureDigits() : HotKeyConfig::CaptureDigits { 6, 7, 8 };
    m_window->setEngine(m_engine.get(), digits);
    AppWindows::place(m_window, OnboardingWindow::contentSize);
    if (m_deps.windows) {
        if (QWidget *settings = m_deps.windows->settingsWindow())
            settings->hide();
        m_deps.windows->trackRegularWindow(m_window);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    qCInfo(lcCapture).noquote() << QStringLiteral("onboarding window presented at size %1x%2")
                                       .arg(OnboardingWindow::contentSize.width())
                                       .arg(OnboardingWindow::contentSize.height());
}

void OnboardingPresenter::closeOnboardingWindow()
{
    if (!m_window)
        return;
    OnboardingWindow *window = m_window;
    if (m_deps.windows)
        m_deps.windows->regularWindowWillClose(window);
    // hide() sends no close event, so closedByUser is not emitted for a flow that has ended.
    window->hide();
    // Cleared before the deferred deletion, so a presentation in between builds a new window
    // instead of reusing the one about to go.
    m_window = nullptr;
    window->deleteLater();
    m_engine.reset();
}

} // namespace tessaly
