#pragma once

#include "Drawing/AnnotationTextRegion.h"
#include "Drawing/Stroke.h"
#include "VisionTypes/OCRLine.h"
#include "VisionTypes/Rect.h"
#include "VisionTypes/SegmentedObject.h"

#include <optional>
#include <vector>

namespace tessaly {

// How the editor's detections become redaction strokes and tap targets. Detections arrive with
// the recognisers' lower-left origin (lines, faces) or already top-left (subjects); everything
// given back is in the editor's top-left space.
//
// Every stroke made here is a `redact` stroke of the default ink, width 4, in the given style,
// covering the rectangle of its first two points.
class EditorRedactionStrokes {
public:
    // The share of a line's height added on every side of it, so ascenders, descenders and
    // anti-aliased edges are covered too.
    static constexpr double textPadding = 0.15;

    // One region per line, in order, y flipped (y' = 1 - (minY + height)); none for no lines.
    static std::vector<AnnotationTextRegion> textRegions(const std::optional<std::vector<OCRLine>> &lines);

    // The line's box padded by textPadding x its height, clipped to the picture, then flipped.
    // A box with non-finite numbers grows to the picture's edges rather than redacting less.
    static Stroke textRedactionStroke(const OCRLine &line, Stroke::RedactStyle style);
    static std::vector<Stroke> textRedactionStrokes(
        const std::vector<OCRLine> &lines, Stroke::RedactStyle style);
    // One stroke per face, flipped, no margin (the detection already widened each face).
    static std::vector<Stroke> faceRedactionStrokes(
        const std::vector<Rect> &faces, Stroke::RedactStyle style);
    // The subject's box with a mask of its cells; without a representable mask the whole box.
    // None for a box without width or height.
    static std::optional<Stroke> subjectRedactionStroke(
        const SegmentedObject &subject, Stroke::RedactStyle style);

private:
    static Stroke redaction(StrokePoint topLeft, StrokePoint bottomRight, Stroke::RedactStyle style,
        std::optional<Stroke::RedactMask> mask = std::nullopt);
};

} // namespace tessaly
