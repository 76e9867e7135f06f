#pragma once

#include "Platform/PanelWindow/PanelScreen.h"
#include "tessaly/App/AppSettings.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace tessaly {

// The panel's hidden and shown frames on its screen.
struct PanelFrames {
    QRectF hidden;
    QRectF shown;
    friend bool operator==(const PanelFrames &, const PanelFrames &) = default;
};

// The geometry of the history panel and its anchor tab, in the panel's coordinates (origin at
// the bottom-left, y up; see PanelWindowSystem). Pure functions.
struct PanelGeometry {
    static constexpr double panelWidth = 240;
    static constexpr double anchorWidth = 33;
    static constexpr double anchorHeight = 88;
    // A panel whose left edge lies within this distance of the shown frame's counts as shown.
    static constexpr double shownTolerance = 1.0;

    // Height from the visible frame (reserved bars excluded), x from the full frame, so the
    // panel lies over a dock placed at the side. The hidden frame lies just beyond the edge.
    static PanelFrames panelFrames(const PanelScreen &screen, PanelEdge edge);
    // The anchor tab resting at the middle of the edge.
    static QRectF edgeFrame(const PanelScreen &screen, PanelEdge edge);
    // The anchor tab beside the shown panel, on its inner side.
    static QRectF dockedFrame(const PanelFrames &frames, PanelEdge edge);
    static bool isAtShownPosition(double minX, const PanelFrames &frames);
    // Where an anchor drag of `offset` (towards the interior) puts the panel: clamped to
    // 0...panel width, out of the hidden frame.
    static QRectF anchorDragFrame(const PanelFrames &frames, PanelEdge edge, double offset);
    // Where a swipe of `offset` towards the edge puts the shown panel (never inwards).
    static QRectF swipeFrame(const PanelFrames &frames, PanelEdge edge, double offset);
    // A horizontal pointer movement as distance into the screen (positive towards the interior).
    static double intoScreen(double dx, PanelEdge edge) { return edge == PanelEdge::right ? -dx : dx; }

    // The screen chosen for the panel: the first whose frame holds the pointer, else the one
    // holding the window's centre, else the main (first) screen.
    static std::optional<PanelScreen> chooseScreen(const std::vector<PanelScreen> &screens,
        const std::optional<QPointF> &pointer, const std::optional<QPointF> &windowCentre);
};

} // namespace tessaly
