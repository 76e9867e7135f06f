/*
 * Computes the hot zone from the panel's state and turns pointer readings into enter and leave
 * callbacks. updateFrame() asks the dependencies for the current state, has frameFor() work out
 * the rectangles, stores them and ends in reconcilePointer(), which the surface's crossings reach
 * as well. That method checks the pointer against the stored frame and hands two flags to
 * applyPointerState(), which calls back only where they differ from the last ones. Until
 * updateFrame() has found a screen there is no frame, and readings are ignored.
 */
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/PanelWindow/PanelWindowSystem.h"
#include "Platform/Windowing/PointerZoneSurface.h"

#include <QRegion>

#include <algorithm>
#include <utility>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcHotZone, "hotside")

HotSideTrackingWindow::Frame HotSideTrackingWindow::frameFor(const QRectF &screen, const QRectF &workArea,
    PanelEdge edge, bool shown, const std::optional<QRectF> &panel, double panelWidth, double anchorWidth)
{
    const bool right = edge == PanelEdge::right;
    const double extra = shown ? anchorWidth : 0;
    const double width = shown ? panelWidth + anchorWidth : hiddenWidth;
    Frame frame;
    // On the right edge of a screen 1920 wide at x 0, with panel 240, anchor 33 and nothing
    // reserved, hidden gives x 1915 and width 5, shown gives x 1647 and width 273.
    frame.zone
        = QRectF(right ? screen.x() + screen.width() - width : screen.x(), screen.y(), width, screen.height())
              .intersected(workArea);
    if (shown && panel) {
        // The panel widened by the anchor column towards the middle of the screen, without its
        // outermost strip at the screen edge.
        const QRectF local = panel->translated(-frame.zone.x(), -frame.zone.y());
        // With the panel at x 1680 in that zone, local x is 33, so the part runs from 0 to 268 and
        // leaves out the last 5 up to 273. On the left edge it runs from 5 to 273.
        frame.panelPart = QRectF(right ? local.x() - extra : local.x() + hiddenWidth, local.y(),
            std::max(panel->width() - hiddenWidth, 0.0) + extra, panel->height());
    }
    return frame;
}

HotSideTrackingWindow::HotSideTrackingWindow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    connect(
        m_deps.surface, &PointerZoneSurface::pointerCrossed, this, &HotSideTrackingWindow::reconcilePointer);
}

void HotSideTrackingWindow::updateFrame()
{
    const std::optional<PanelScreen> screen = m_deps.panelScreen();
    if (!screen)
        return;
    const std::optional<QRectF> panel = m_deps.panelFrame();
    const bool shown = m_deps.isPanelShown();
    const PanelEdge edge = m_deps.panelEdge();
    const Frame target = frameFor(
        screen->frame, screen->visibleFrame, edge, shown, panel, m_deps.panelWidth, m_deps.anchorWidth);
    const bool aroundPanel = shown && panel;

    QRegion area;
    if (!aroundPanel && m_deps.active() && !target.zone.isEmpty())
        area = QRegion(m_deps.windowSystem->toNative(target.zone));
    const bool notices = aroundPanel || !area.isEmpty();
    // Must come before the members are overwritten below, so that a line is logged only on a
    // change.
    if (m_frame != target || m_takesPointer != notices) {
        const QRect native = target.zone.isEmpty() ? QRect() : m_deps.windowSystem->toNative(target.zone);
        qCInfo(lcHotZone).noquote() << QStringLiteral("hot zone: %1,%2 %3x%4 on %5, panel %6%7")
                                           .arg(native.x())
                                           .arg(native.y())
                                           .arg(native.width())
                                           .arg(native.height())
                                           .arg(screen->name,
                                               shown ? QStringLiteral("shown") : QStringLiteral("hidden"),
                                               notices ? QString() : QStringLiteral(", off"));
    }
    m_panel = aroundPanel ? panel : std::nullopt;
    // Ended here because reconcilePointer() returns early when there is no pointer position and
    // would leave following on.
    if (!m_panel && std::exchange(m_following, false))
        m_deps.surface->setFollowingPointer(false);
    m_takesPointer = notices;
    m_frame = target;
    m_deps.surface->setArea(area);
    ++m_frameUpdates;
    reconcilePointer();
}

void HotSideTrackingWindow::startObservingScreens()
{
    if (m_observingScreens)
        return;
    m_observingScreens = true;
    connect(m_deps.windowSystem, &PanelWindowSystem::screensChanged, this,
        &HotSideTrackingWindow::screenParametersChanged);
}

void HotSideTrackingWindow::screenParametersChanged()
{
    // Each signal raises the counter and queues a call, and only the call holding the latest
    // number updates: of three signals in a row, numbered 1 to 3, just the third passes.
    const int generation = ++m_screenParametersGeneration;
    m_deps.clock->scheduleAfter(std::chrono::milliseconds(0), this, [this, generation] {
        if (generation == m_screenParametersGeneration)
            updateFrame();
    });
}

void HotSideTrackingWindow::reconcilePointer()
{
    if (!m_frame)
        return;
    const std::optional<QPointF> pointer = m_deps.windowSystem->pointerLocation();
    if (!pointer)
        return;
    const bool inside = m_frame->zone.contains(*pointer);
    const bool insidePanel
        = m_frame->panelPart && m_frame->panelPart->translated(m_frame->zone.topLeft()).contains(*pointer);
    // Only in the panel's window and its part both do the window's own enter and leave tell of
    // the pointer's next crossing. Elsewhere in the zone nothing else would: beside the panel no
    // surface lies, and on the panel's outer strip at the screen edge (where the pointer rests
    // when the dwell reveals the panel) the window, already entered, tells of no move into its
    // part.
    m_following = m_panel && inside && !(insidePanel && m_panel->contains(*pointer));
    // With the panel from x 1680 to 1920 on the right edge, a pointer at 1660 (anchor column) or
    // 1918 (outer strip) is followed, one at 1700 is not.
    m_deps.surface->setFollowingPointer(m_following);
    applyPointerState(inside, insidePanel);
}

void HotSideTrackingWindow::applyPointerState(bool inside, bool insidePanel)
{
    // Both flags are stored before any callback runs, so a callback that leads back here through
    // updateFrame() compares with the new state and does not fire onEnter again for the same
    // entry.
    const bool wasInside = std::exchange(m_inside, inside);
    const bool wasInsidePanel = std::exchange(m_insidePanel, insidePanel);
    if (inside && !wasInside && onEnter)
        onEnter();
    if (insidePanel && !wasInsidePanel && onPanelEnter)
        onPanelEnter();
    if (!inside && wasInside && onExit)
        onExit();
}

} // namespace tessaly
