/*
 * Turns the direct, anchor and toggle requests into one sequence on a HistoryPanelSurface that
 * m_deps merely points to. revealFromAnchor and togglePanel filter their request and then call
 * presentHistoryPanel. That in turn goes no further than its log line unless
 * ensureHistoryPanelWindow reports a window.
 */
#include "tessaly/Shell/HistoryPanelPresenter.h"

#include "Core/Logging.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Services/HistoryPanelSurface.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcFocus)

HistoryPanelPresenter::HistoryPanelPresenter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

bool HistoryPanelPresenter::isPanelShown() const
{
    return m_deps.surface && m_deps.surface->isPanelShown();
}

bool HistoryPanelPresenter::ensureHistoryPanelWindow()
{
    HistoryPanelSurface *surface = m_deps.surface;
    if (!surface)
        return false;
    if (surface->windowExists())
        return true;
    // An empty std::function counts as "no", because calling it would throw
    // std::bad_function_call.
    const bool ready = m_deps.servicesReady && m_deps.servicesReady();
    const bool content = m_deps.contentInstalled && m_deps.contentInstalled();
    if (!ready || !content)
        return false;
    return surface->createWindow();
}

void HistoryPanelPresenter::presentHistoryPanel(bool pinned, bool continuingDrag)
{
    qCInfo(lcFocus).noquote()
        << QStringLiteral("presentHistoryPanel: pinned=%1 wasVisible=%2").arg(int(pinned)).arg(int(isPanelShown()));
    if (!ensureHistoryPanelWindow())
        return;
    HistoryPanelSurface &surface = *m_deps.surface;
    // Read before slideIn, so that presenting a panel already shown activates it again without
    // counting a second panel_opened.
    const bool wasVisible = surface.isPanelShown();
    // False leaves an earlier pin as it is; nothing here unpins.
    if (pinned)
        surface.setPinned();
    surface.slideIn(continuingDrag);
    surface.activateApplication();
    if (!wasVisible)
        TelemetryService::track(QStringLiteral("panel_opened"));
}

void HistoryPanelPresenter::revealFromAnchor(bool continuingDrag)
{
    if (m_deps.surface && m_deps.surface->isAnimating())
        return;
    presentHistoryPanel(true, continuingDrag);
}

void HistoryPanelPresenter::togglePanel()
{
    if (isPanelShown()) {
        // The surface cannot be null here, since isPanelShown() returned true.
        m_deps.surface->hidePanel();
        return;
    }
    presentHistoryPanel(true, false);
}

} // namespace tessaly
