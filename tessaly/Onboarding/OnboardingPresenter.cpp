#include "tessaly/Onboarding/OnboardingPresenter.h"

#include "Core/Logging.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Onboarding/OnboardingShortcutsContent.h"
#include "tessaly/Onboarding/OnboardingWindow.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcCapture)

OnboardingPresenter::OnboardingPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

OnboardingPresenter::~OnboardingPresenter()
{
    delete m_window.data();
}

OnboardingWindow *OnboardingPresenter::window() const
{
    return m_window;
}

void OnboardingPresenter::presentOnboarding()
{
    qCInfo(lcCapture).noquote()
        << QStringLiteral("presentOnboarding called (existing=%1)").arg(int(!m_window.isNull()));
    QPointer<OnboardingPresenter> self(this);
    // Once per engine: a second press of the last page (or its button and Return together) must
    // not restart the import or ask for the notice again.
    auto finishedOnce = std::make_shared<bool>(false);
    std::function<void()> finish = [self, finishedOnce] {
        if (!self || std::exchange(*finishedOnce, true))
            return;
        // The flow finishes from inside its own button handler: leave that first.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self && self->m_deps.finished)
                    self->m_deps.finished();
            },
            Qt::QueuedConnection);
    };
    const bool flag = m_deps.showSystemShortcuts && m_deps.showSystemShortcuts();
    const bool granted = !m_deps.screenRecordingGranted || m_deps.screenRecordingGranted();
    std::shared_ptr<OnboardingEngine> engine
        = OnboardingEngine::makeDesktop(m_deps.settings(), flag, granted, finish, m_deps.providers);
    QMetaObject::invokeMethod(
        this,
        [self, engine] {
            if (self)
                self->showOnboardingWindow(engine);
        },
        Qt::QueuedConnection);
}

void OnboardingPresenter::showOnboardingWindow(std::shared_ptr<OnboardingEngine> engine)
{
    if (!m_window) {
        m_window = new OnboardingWindow;
        // Put away before it finished: the window stays for the next presentation (the next
        // start, or the user asking for the onboarding again), on the stored step.
        QPointer<OnboardingPresenter> self(this);
        connect(m_window, &OnboardingWindow::closedByUser, this, [self] {
            if (!self || !self->m_window)
                return;
            qCInfo(lcCapture) << "onboarding window closed before the onboarding finished";
            if (self->m_deps.pages.closeShortcutsVideo)
                self->m_deps.pages.closeShortcutsVideo();
            if (self->m_deps.windowWillClose)
                self->m_deps.windowWillClose(self->m_window);
            if (self->m_deps.closedByUser)
                self->m_deps.closedByUser();
        });
        // A page that shows the panel (its key, a capture) leaves the user in the onboarding: the
        // panel takes the keyboard as it slides in, and the next Return belongs to the page.
        if (InProcessNotificationCenter *notifications = m_deps.pages.notifications)
            connect(
                notifications, &InProcessNotificationCenter::posted, m_window, [self](const QString &name) {
                    if (name != QLatin1String("tessaly.panelDidReveal") || !self || !self->m_window
                        || !self->m_window->isVisible())
                        return;
                    self->m_window->raise();
                    self->m_window->activateWindow();
                    qCInfo(lcCapture) << "onboarding window takes the keyboard back after the panel reveal";
                });
    }
    // The old flow goes with its pages before the engine they hold is let go.
    m_window->setEngine(nullptr, m_deps.pages);
    m_engine = std::move(engine);
    m_window->setEngine(m_engine.get(), m_deps.pages);
    if (m_deps.placeWindow)
        m_deps.placeWindow(m_window, OnboardingWindow::contentSize);
    if (m_deps.hideSettingsWindow)
        m_deps.hideSettingsWindow();
    if (m_deps.trackWindow)
        m_deps.trackWindow(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    qCInfo(lcCapture).noquote() << QStringLiteral(
        "onboarding window presented at size %1x%2 on step %3 of %4")
                                       .arg(OnboardingWindow::contentSize.width())
                                       .arg(OnboardingWindow::contentSize.height())
                                       .arg(m_engine->index() + 1)
                                       .arg(m_engine->steps().size());
}

void OnboardingPresenter::closeOnboardingWindow()
{
    if (m_deps.pages.closeShortcutsVideo)
        m_deps.pages.closeShortcutsVideo();
    if (!m_window)
        return;
    OnboardingWindow *window = m_window;
    if (m_deps.windowWillClose)
        m_deps.windowWillClose(window);
    window->hide();
    m_window = nullptr;
    window->setEngine(nullptr, m_deps.pages);
    window->deleteLater();
    m_engine.reset();
}

bool OnboardingPresenter::claimCaptureHotKey(CaptureMode mode)
{
    if (!m_window || !m_window->isVisible() || !m_window->isActiveWindow())
        return false;
    auto *page = qobject_cast<OnboardingShortcutsContent *>(m_window->currentPage());
    return page && page->requestCapture(mode);
}

} // namespace tessaly
