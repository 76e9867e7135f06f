/*
 * Computes where the panel and its anchor tab stand from a screen's two rectangles and the edge in
 * use. The hidden and shown pair from panelFrames is what the docked tab, the shown check, the
 * anchor drag and the swipe are measured from. The drag starts at the hidden frame, the swipe at
 * the shown one, and both change x alone.
 */
#include "tessaly/Panel/PanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

PanelFrames PanelGeometry::panelFrames(const PanelScreen &screen, PanelEdge edge)
{
    const QRectF &full = screen.frame;
    const QRectF &visible = screen.visibleFrame;
    // QRectF's right() is x plus width, with no pixel to correct for. A frame from 0 to 1920 gives
    // shown 1680 and hidden 1920 at the right edge, 0 and -240 at the left.
    const double shownX = edge == PanelEdge::left ? full.left() : full.right() - panelWidth;
    const double hiddenX = edge == PanelEdge::left ? shownX - panelWidth : shownX + panelWidth;
    return { QRectF(hiddenX, visible.y(), panelWidth, visible.height()),
        QRectF(shownX, visible.y(), panelWidth, visible.height()) };
}

QRectF PanelGeometry::edgeFrame(const PanelScreen &screen, PanelEdge edge)
{
    const double x = edge == PanelEdge::right ? screen.frame.right() - anchorWidth : screen.frame.left();
    const double y = screen.visibleFrame.center().y() - anchorHeight / 2;
    return { x, y, anchorWidth, anchorHeight };
}

QRectF PanelGeometry::dockedFrame(const PanelFrames &frames, PanelEdge edge)
{
    const QRectF &shown = frames.shown;
    const double x = edge == PanelEdge::right ? shown.left() - anchorWidth : shown.right();
    return { x, shown.center().y() - anchorHeight / 2, anchorWidth, anchorHeight };
}

bool PanelGeometry::isAtShownPosition(double minX, const PanelFrames &frames)
{
    return std::abs(minX - frames.shown.left()) <= shownTolerance;
}

QRectF PanelGeometry::anchorDragFrame(const PanelFrames &frames, PanelEdge edge, double offset)
{
    // Clamped before the sign is turned, as the range runs upwards from 0. At the right edge with
    // hidden x 1920, an offset of 300 becomes 240 and gives 1680, the shown x.
    double clamped = std::clamp(offset, 0.0, panelWidth);
    if (edge == PanelEdge::right)
        clamped = -clamped;
    return { frames.hidden.left() + clamped, frames.hidden.y(), panelWidth, frames.hidden.height() };
}

QRectF PanelGeometry::swipeFrame(const PanelFrames &frames, PanelEdge edge, double offset)
{
    // Bounded below only: a long swipe can carry the panel past its hidden frame.
    double moved = std::max(offset, 0.0);
    if (edge == PanelEdge::left)
        moved = -moved;
    return { frames.shown.left() + moved, frames.shown.y(), panelWidth, frames.shown.height() };
}

std::optional<PanelScreen> PanelGeometry::chooseScreen(const std::vector<PanelScreen> &screens,
    const std::optional<QPointF> &pointer, const std::optional<QPointF> &windowCentre)
{
    // A point on a frame's right or top border belongs to the next screen, as with half-open
    // pixel ranges.
    const auto holds = [](const QRectF &frame, const QPointF &at) {
        return at.x() >= frame.left() && at.x() < frame.right() && at.y() >= frame.top() && at.y() < frame.bottom();
    };
    // Every screen is tried for the pointer before the window's centre counts at all.
    for (const std::optional<QPointF> &point : { pointer, windowCentre }) {
        if (!point)
            continue;
        for (const PanelScreen &screen : screens)
            if (holds(screen.frame, *point))
                return screen;
    }
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

} // namespace tessaly
