/*
 * Computes the editor's zoom and pan from plain numbers. Gestures first write a live part
 * (`pinch`, `panDelta`) that the effective getters add to the committed scale and offset; their
 * end calls fold it in and clear it. Paths that may leave the offset too large for the scale end
 * in `clampedOffset`, which reads the committed scale, so the scale has to be set first.
 */
#include "tessaly/Editor/EditorZoomState.h"

#include <algorithm>

namespace tessaly {

namespace {
double clampScale(double s)
{
    return std::min(EditorZoomState::maxScale, std::max(EditorZoomState::minScale, s));
}
} // namespace

double EditorZoomState::effectiveScale() const
{
    return std::max(1.0, scale * pinch.scale);
}

QPointF EditorZoomState::effectiveOffset() const
{
    return offset + pinch.anchorOffset + panDelta;
}

QPointF EditorZoomState::clampedOffset(QPointF proposed) const
{
    // Half of the overhang on each side: 400 wide at scale 2 gives 200 either way, and at scale 1
    // the limit is 0.
    const double limitX = std::max(0.0, containerSize.width() * (scale - 1) / 2);
    const double limitY = std::max(0.0, containerSize.height() * (scale - 1) / 2);
    return { std::min(limitX, std::max(proposed.x(), -limitX)),
        std::min(limitY, std::max(proposed.y(), -limitY)) };
}

void EditorZoomState::pinchChanged(double m, QPointF anchor)
{
    pinch.scale = m;
    pinch.anchorOffset = { (1 - m) * containerSize.width() * (anchor.x() - 0.5),
        (1 - m) * containerSize.height() * (anchor.y() - 0.5) };
}

bool EditorZoomState::pinchEnded(double m, QPointF anchor)
{
    const double s0 = scale;
    const QPointF o0 = offset;
    // The offset below needs the old scale and offset, hence the copies. Example: width 400, scale
    // 1 to 2, anchor x 0.75 gives r = 2 and offset 0.25 * 400 * -1 = -100, so the point 100 right
    // of the centre stays there.
    const double s1 = clampScale(m * s0);
    scale = s1;
    pinch = {};
    if (s1 > 1) {
        const double r = s1 / std::max(scaleGuard, s0);
        offset = clampedOffset({ o0.x() * r + (anchor.x() - 0.5) * containerSize.width() * (1 - r),
            o0.y() * r + (anchor.y() - 0.5) * containerSize.height() * (1 - r) });
    } else {
        offset = {};
    }
    return scale == 1;
}

void EditorZoomState::panChanged(QPointF t)
{
    // `t` is the whole translation since the press, as `offset` stays untouched until the drag
    // ends.
    panDelta = scale > 1 ? clampedOffset(offset + t) - offset : QPointF();
}

bool EditorZoomState::panEnded(QPointF predictedEnd)
{
    panDelta = {};
    if (scale <= 1)
        return false;
    offset = clampedOffset(offset + predictedEnd);
    return true;
}

void EditorZoomState::stepZoom(double step)
{
    scale = clampScale(scale + step);
    if (scale <= 1) {
        scale = 1;
        offset = {};
    } else {
        offset = clampedOffset(offset);
    }
}

void EditorZoomState::resetZoom()
{
    scale = 1;
    offset = {};
}

bool EditorZoomState::zoomIn()
{
    if (scale >= maxScale)
        return false;
    // No clamping of the offset: a larger scale only widens its limits.
    scale = std::min(maxScale, scale + accessibilityStep);
    return true;
}

bool EditorZoomState::zoomOut()
{
    if (scale <= minScale)
        return false;
    scale = std::max(minScale, scale - accessibilityStep);
    if (scale == 1) {
        offset = {};
    } else {
        // Limited again here and not only at the next pan: a smaller scale with the old offset
        // would leave part of the container uncovered.
        offset = clampedOffset(offset);
    }
    return true;
}

bool EditorZoomState::scroll(QPointF delta)
{
    if (scale <= 1)
        return false;
    offset = clampedOffset(offset + delta);
    return true;
}

bool EditorZoomState::resize(QSizeF size)
{
    if (size == containerSize)
        return false;
    containerSize = size;
    if (scale > 1)
        offset = clampedOffset(offset);
    return true;
}

bool EditorZoomState::panEnabled(Stroke::Tool tool, bool hasSelection, bool isSpacePanning) const
{
    return tool != Stroke::Tool::crop && scale > 1
        && (isSpacePanning || (tool == Stroke::Tool::select && !hasSelection));
}

} // namespace tessaly
