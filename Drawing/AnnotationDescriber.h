#pragma once

#include "Drawing/AnnotationTextRegion.h"
#include "Drawing/Stroke.h"
#include "Drawing/StrokePoint.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace tessaly {

// Puts annotations into words for the screen reader: what kind of annotation a stroke is, which
// recognized text a redaction hides, and positions and sizes as percentages of the screenshot.
// Never speaks a stroke's colour, line width or badge number.
//
// Fixed texts are translated in the context "AnnotationDescriber"; recognized text and the user's
// own annotation text are inserted unchanged. Stateless; called on the GUI thread.
class AnnotationDescriber {
public:
    AnnotationDescriber() = delete;

    static QString toolName(Stroke::Tool tool);
    static QString styleName(Stroke::RedactStyle style);
    static QString shapeKindName(Stroke::ShapeKind kind);
    static QString kindDescription(const Stroke &stroke);
    // The recognized lines the stroke covers, in reading order; empty when none.
    static QString coveredText(
        const Stroke &stroke, const std::vector<AnnotationTextRegion> &textRegions, const QSizeF &canvasSize);
    // index is the stroke's 1-based position among count strokes.
    static QString label(const Stroke &stroke, int index, int count,
        const std::vector<AnnotationTextRegion> &textRegions, const QSizeF &canvasSize);
    // A whole percentage in the current locale; a non-finite value counts as 0, others are
    // clamped to 0...1.
    static QString percentText(double fraction);
    // The centre, width and height of a normalized rectangle.
    static QString positionDescription(const QRectF &rect);
    static QString positionDescription(const Stroke &stroke, const QSizeF &canvasSize);
    static QString cropPositionDescription(const StrokePoint &from, const StrokePoint &to);
    static QString pointDescription(const QPointF &point);
};

} // namespace tessaly
