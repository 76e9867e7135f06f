#pragma once

#include "Drawing/RedactPatch.h"
#include "Drawing/RedactPreview.h"
#include "Drawing/Stroke.h"

#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <optional>
#include <vector>

class QPainter;

namespace tessaly {

// Draws annotations on screen with a QPainter on any paint device: the editor's canvas (finished
// strokes, the stroke being drawn, selection chrome, crop overlay) and the read-only strokes view.
// Visible strokes are drawn by the same routine as the flattened export, so both agree.
//
// Never computes redaction pixels: patches and previews are made elsewhere and only drawn or
// outlined here, so a redraw on every drag event stays cheap.
//
// Stateless; run on the thread that owns the paint device.
class AnnotationDraw {
public:
    AnnotationDraw() = delete;

    static constexpr double cropShadeOpacity = 0.48;
    static constexpr double cropFrameWidth = 2.0;

    using Patches = QHash<QUuid, RedactPatch>;

    // What one annotation layer shows. The canvas fills in all of it with inlinePatches false;
    // the strokes view only strokes and patches, with inlinePatches true.
    struct Layer {
        const std::vector<Stroke> &strokes;
        const Stroke *current = nullptr;
        std::optional<QUuid> selectedStrokeID;
        const Stroke *liveEditStroke = nullptr;
        const Patches *patches = nullptr;
        const RedactPreview *redactPreview = nullptr;
        bool inlinePatches = false;
    };

    // The whole layer over (0, 0, size). A stroke of an unknown tool, or a redaction that cannot
    // be placed, turns the whole layer opaque black.
    static void drawAnnotations(QPainter &painter, const QSizeF &size, const Layer &layer);
    // One stroke; number is the badge number of a number stroke, previewMatches says a redaction
    // preview in this stroke's style is on screen.
    static void drawStroke(const Stroke &stroke, std::optional<int> number, QPainter &painter,
        bool inlinePatches, const Patches &patches, const QSizeF &size, bool previewMatches);
    static void drawSelection(const Stroke &stroke, QPainter &painter, const QSizeF &size);
    // Corners in view units, either order.
    static void drawCropOverlay(
        QPainter &painter, const QPointF &topLeft, const QPointF &bottomRight, const QSizeF &size);

    static QColor strokeDisplayColor(const Stroke &stroke);
    // The masked cells of the stroke's mask within rect (each its own sub-path), or rect itself.
    static QPainterPath redactionPath(const Stroke &stroke, const QRectF &rect);
    // Whether the cached patch for the stroke was made for its current box, style and mask.
    static bool patchMatches(const Stroke &stroke, const Patches &patches);
    // Whether the layer must be drawn black as a whole.
    static bool blacksOutLayer(const std::vector<Stroke> &strokes, const Stroke *current);
};

} // namespace tessaly
