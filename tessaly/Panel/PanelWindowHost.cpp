/*
 * Decides between parking the panel window and sliding it in, from the onboarding state and
 * whether the warm-up window is open. Events from outside update what they must and then end in
 * applyPanelVisibility(), which reads the current state again instead of trusting the event. Until
 * windowReported() has supplied a window, that method does nothing.
 */
#include "tessaly/Panel/PanelWindowHost.h"

#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/PanelWarmupWindow.h"
#include "tessaly/Panel/PanelAnchorWindow.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QWidget>

namespace tessaly {

PanelWindowHost::PanelWindowHost(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Taken before any signal is followed, so that libraryReadinessMayHaveChanged() reacts to real
    // changes and not to the starting state.
    m_lastReady = isLibraryReady();
    if (m_deps.store)
        connect(m_deps.store, &ScreenshotStore::hasLoadedInitialChanged, this,
            &PanelWindowHost::libraryReadinessMayHaveChanged);
}

// A missing store or sync callback counts as not ready.
bool PanelWindowHost::isLibraryReady() const
{
    return m_deps.store && m_deps.store->hasLoadedInitial() && m_deps.syncSettled && m_deps.syncSettled();
}

void PanelWindowHost::contentAppeared()
{
    const bool onboardingDone = m_deps.onboardingDone && m_deps.onboardingDone();
    if (!onboardingDone || isLibraryReady() || !m_deps.warmup || m_deps.warmup->current() || !m_deps.store)
        return;
    // The callback runs after the warm-up window has closed, so applyPanelVisibility() then finds
    // none open and can slide the panel in.
    m_deps.warmup->show(*m_deps.store, m_deps.syncSettled && m_deps.syncSettled(), [this] { applyPanelVisibility(); });
}

void PanelWindowHost::windowReported(QWidget *window)
{
    m_window = window;
    if (m_window)
        m_window->setObjectName(QStringLiteral("history"));
    applyPanelVisibility();
}

void PanelWindowHost::applyPanelVisibility()
{
    if (!m_window)
        return;
    const bool onboardingDone = m_deps.onboardingDone && m_deps.onboardingDone();
    if (!onboardingDone || (m_deps.warmup && m_deps.warmup->current())) {
        park();
        return;
    }
    m_deps.controller->slideIn(false);
}

void PanelWindowHost::park()
{
    if (m_deps.anchor)
        if (QWidget *anchorPanel = m_deps.anchor->panel())
            anchorPanel->hide();
    m_window->move(HistoryPanelController::parkedOrigin);
    m_window->hide();
    // Nothing shows for a while: the time to take the first map, layout and paint of the panel
    // away from its first reveal.
    m_deps.controller->warmUpWindow();
}

void PanelWindowHost::onboardingDoneChanged(bool value)
{
    if (!value) {
        // Asks for the live state because the reported value may be outdated by now. Onboarding is
        // presented again only if it is still undone.
        const bool stillUndone = !(m_deps.onboardingDone && m_deps.onboardingDone());
        if (stillUndone) {
            if (m_deps.warmup)
                m_deps.warmup->close();
            if (m_deps.presentOnboarding)
                m_deps.presentOnboarding();
        }
    }
    applyPanelVisibility();
}

void PanelWindowHost::libraryReadinessMayHaveChanged()
{
    const bool ready = isLibraryReady();
    // Passed on before the early return: when sync settles while the library is still loading,
    // overall readiness stays false, yet the warm-up window must learn of it.
    if (m_deps.warmup)
        m_deps.warmup->setSyncSettled(m_deps.syncSettled && m_deps.syncSettled());
    if (ready == m_lastReady)
        return;
    m_lastReady = ready;
    if (!ready) {
        applyPanelVisibility();
        return;
    }
    if (m_deps.warmup && m_deps.warmup->current()) {
        // close() runs no completion, so the panel's visibility has to be applied here. If the
        // user has already left the warm-up window, there is nothing to do.
        m_deps.warmup->close();
        applyPanelVisibility();
    }
}

} // namespace tessaly
