#pragma once

#include "Drawing/Stroke.h"

#include <QPointF>
#include <QSizeF>

namespace tessaly {

// The live state of a running pinch: its magnification and the displacement that keeps the
// point where it began in place.
struct EditorPinchState {
    double scale = 1.0;
    QPointF anchorOffset;
    friend bool operator==(const EditorPinchState &, const EditorPinchState &) = default;
};

// The arithmetic of the editor's zoom and pan, apart from any widget so every rule can be checked
// by numbers. The committed `scale` stays within 1...6; `offset` is the displacement of the scaled
// content's centre from the container's centre, in container pixels. A running pinch or drag
// adds its live part on top (`pinch`, `panDelta`) until it ends.
class EditorZoomState {
public:
    static constexpr double minScale = 1;
    static constexpr double maxScale = 6;
    static constexpr double keyboardStep = 0.5;
    static constexpr double accessibilityStep = 1;
    // A pinch is recognised only once its magnification moved this far from 1.
    static constexpr double pinchThreshold = 0.01;
    // Guards the ratio of a pinch's end against a tiny previous scale.
    static constexpr double scaleGuard = 0.0001;
    // A drag pans only after the pointer moved this far.
    static constexpr double panThreshold = 5;

    double scale = 1.0;
    QPointF offset;
    EditorPinchState pinch;
    QPointF panDelta;
    QSizeF containerSize;

    // The shown magnification: a running pinch is not limited above, only the committed scale is.
    double effectiveScale() const;
    QPointF effectiveOffset() const;
    // `proposed` limited so that the scaled content still covers the whole container.
    QPointF clampedOffset(QPointF proposed) const;

    // A running pinch of magnification `m` that began at the unit point `anchor` of the container.
    void pinchChanged(double m, QPointF anchor);
    // Commits the pinch. True when the scale came back to exactly 1, where the caller settles
    // the offset at (0, 0) once more under the zoom animation.
    bool pinchEnded(double m, QPointF anchor);
    // A running drag of translation `t`: the content follows it but stops at the edges.
    void panChanged(QPointF t);
    // Commits the drag with its predicted end translation; false at scale 1, where nothing moves.
    bool panEnded(QPointF predictedEnd);
    void stepZoom(double step);
    void resetZoom();
    // The accessibility actions; false when already at the end of the range (nothing changes).
    bool zoomIn();
    bool zoomOut();
    // Scrolling pans by (dx, dy) when zoomed in; false at scale 1.
    bool scroll(QPointF delta);
    // A new container size; false for an equal size.
    bool resize(QSizeF size);

    // Whether a drag pans the view rather than reaching the canvas.
    bool panEnabled(Stroke::Tool tool, bool hasSelection, bool isSpacePanning) const;
    static bool pinchEnabled(Stroke::Tool tool) { return tool != Stroke::Tool::crop; }
    static bool doubleClickResetsZoom(Stroke::Tool tool)
    {
        return tool != Stroke::Tool::select && tool != Stroke::Tool::crop;
    }
};

} // namespace tessaly
