/*
 * Creates the hot zone and its controller and connects them to the settings, the panel and each
 * other. Crossings go from the zone's callbacks to the controller, which acts on the panel through
 * the functions in its Environment. These functions look up the current state at each call, so
 * settings changes need no copying. The zone must exist before the controller, and the controller
 * goes first on the way down.
 */
#include "tessaly/Shell/HotEdgeWiring.h"

#include "Platform/Windowing/X11PointerZoneSurface.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/PanelGeometry.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/HotEdgeController.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"
#include "tessaly/UIKit/OwnWindows.h"

#include <QCursor>
#include <QWidget>
#include <QWindow>

namespace tessaly {

HotEdgeWiring::HotEdgeWiring(TrayApplication &app, TrayParts &parts, PanelWiring &panels)
    : m_app(app)
    , m_parts(parts)
    , m_panels(panels)
{
}

// Defined here because the unique_ptr members need the complete types to destroy them, and the
// header only forward declares those.
HotEdgeWiring::~HotEdgeWiring() = default;

void HotEdgeWiring::takeDown()
{
    // The controller's functions use m_hotSide, and the zone was given a raw pointer to m_surface,
    // so each object goes before the one it uses.
    m_hotEdge.reset();
    m_hotSide.reset();
    m_surface.reset();
}

void HotEdgeWiring::install()
{
    // Without window positions there is no screen edge to watch.
    if (m_hotEdge || !m_panels.windowSystem().grantsWindowPositions())
        return;
    // makeController() sets callbacks on m_hotSide, so the zone has to be made first.
    makeZone();
    makeController();
    QPointer<TrayApplication> self = &m_app;
    QObject::connect(m_parts.env.settings, &AppSettings::desktopOnboardingDoneChanged, &m_app, [self, this] {
        if (self)
            updateVisibility();
    });
    // A closed onboarding opens the zone as its finish does.
    QObject::connect(m_parts.delegate.get(), &AppDelegate::onboardingPutAwayChanged, &m_app, [self, this] {
        if (self)
            updateVisibility();
    });
    // The signals above report later changes only, so the first frame is set directly.
    updateVisibility();
    m_hotSide->startObservingScreens();
}

void HotEdgeWiring::updateVisibility()
{
    if (m_hotSide)
        m_hotSide->updateFrame();
}

void HotEdgeWiring::makeZone()
{
    QPointer<TrayApplication> self = &m_app;
    AppSettings *settings = m_parts.env.settings;
    // Looks the controller up at each call and gives null once the application is gone. While the
    // application lives, historyPanel() must not be null, since it is dereferenced.
    const auto controller = [self, this]() -> HistoryPanelController * {
        return self ? &m_panels.historyPanel()->controller() : nullptr;
    };
    m_surface = std::make_unique<X11PointerZoneSurface>();
    HotSideTrackingWindow::Dependencies zone;
    zone.surface = m_surface.get();
    zone.windowSystem = &m_panels.windowSystem();
    zone.clock = m_parts.env.clock;
    zone.panelScreen = [controller] { return controller() ? controller()->panelScreen() : std::nullopt; };
    zone.panelFrame = [controller] { return controller() ? controller()->windowFrame() : std::nullopt; };
    zone.isPanelShown = [controller] { return controller() && controller()->isPanelShown(); };
    zone.panelEdge = [settings] { return settings->panelEdge(); };
    // Needs both the setting and a put-away onboarding, the same two conditions that
    // HotEdgeController::flagsOn() tests before a reveal.
    zone.active = [settings, self, this] {
        return settings->hotSideEnabled() && self && m_parts.delegate
            && m_parts.delegate->onboardingPutAway();
    };
    zone.panelWidth = PanelGeometry::panelWidth;
    zone.anchorWidth = PanelGeometry::anchorWidth;
    // Must come before the move below, which leaves the functions in zone in an unspecified state.
    m_parts.hooks.record(zone);
    m_hotSide = std::make_unique<HotSideTrackingWindow>(std::move(zone));
}

void HotEdgeWiring::makeController()
{
    QPointer<TrayApplication> self = &m_app;
    AppSettings *settings = m_parts.env.settings;
    const auto controller = [self, this]() -> HistoryPanelController * {
        return self ? &m_panels.historyPanel()->controller() : nullptr;
    };
    HotEdgeController::Environment env;
    env.onboardingPutAway = [self, this] { return self && m_parts.delegate->onboardingPutAway(); };
    env.hotSideEnabled = [settings] { return settings->hotSideEnabled(); };
    env.panelPinnedSetting = [settings] { return settings->panelPinned(); };
    // Uses m_hotSide without a null test, which relies on takeDown() destroying the controller
    // before the zone.
    env.pointerInHotZone = [self, this] { return self && m_hotSide->isPointerInside(); };
    env.panelShown = [self, this] { return self && m_panels.presenter()->isPanelShown(); };
    env.panelAnimating = [controller] { return controller() && controller()->isPanelAnimating(); };
    env.panelRestsAtShownPosition = [self, this] { return self && m_panels.presenter()->isPanelShown(); };
    env.panelPinnedFlag = [controller] { return controller() && controller()->panelRevealedExplicitly(); };
    env.awaitingPointer = [controller] { return controller() && controller()->awaitingPointerEntry(); };
    env.clearAwaitingPointer = [controller] {
        if (controller())
            controller()->setAwaitingPointerEntry(false);
    };
    // Without a controller the count is 0, which means that nothing holds back the hide.
    env.autoHideSuppressionCount
        = [controller] { return controller() ? controller()->panelPresentationCount() : 0; };
    env.presentUnpinned = [self, this] {
        if (self)
            m_panels.presenter()->presentHistoryPanel(false, false);
    };
    env.hidePanel = [self, this] {
        if (self)
            m_panels.historyPanel()->hidePanel();
    };
    env.panelWindowUnderPointer = [self, this]() -> QWindow * {
        QWidget *panel = self ? m_panels.historyPanel()->window() : nullptr;
        return panel ? OwnWindows::partAt(QCursor::pos(), panel->windowHandle()) : nullptr;
    };
    // The zone may call onEnter or onExit during this call, so the controller can be entered again
    // before it returns.
    env.readPointer = [self, this] {
        if (self && m_hotSide)
            m_hotSide->reconcilePointer();
    };
    m_parts.hooks.record(env);
    // The controller keeps a reference to the clock, so the clock must be set by now and must
    // outlive the controller.
    m_hotEdge = std::make_unique<HotEdgeController>(*m_parts.env.clock, std::move(env));
    // The callbacks test m_hotEdge because the zone outlives the controller for a moment in
    // takeDown().
    m_hotSide->onEnter = [self, this] {
        if (self && m_hotEdge)
            m_hotEdge->pointerEntered();
    };
    m_hotSide->onExit = [self, this] {
        if (self && m_hotEdge)
            m_hotEdge->pointerExited();
    };
    m_hotSide->onPanelEnter = [self, this] {
        if (self && m_hotEdge)
            m_hotEdge->pointerEnteredPanel();
    };
}

} // namespace tessaly
