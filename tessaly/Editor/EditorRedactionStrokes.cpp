/*
 * Converts detected lines, faces and subjects into strokes that cover them, and lines into tap
 * regions. Each stroke is built by redaction() from a top-left and a bottom-right point, so
 * callers must flip lower-left boxes before they call it. Nothing is stored between calls.
 */
#include "tessaly/Editor/EditorRedactionStrokes.h"

#include "Drawing/CodableColor.h"

#include <QUuid>

namespace tessaly {

namespace {

// Written so that a NaN falls to the bound: max(0, NaN) is 0 and min(1, NaN) is 1, which widens
// the covered rectangle instead of dropping it.
double atLeastZero(double value)
{
    return value > 0 ? value : 0;
}

double atMostOne(double value)
{
    return value < 1 ? value : 1;
}

} // namespace

std::vector<AnnotationTextRegion> EditorRedactionStrokes::textRegions(
    const std::optional<std::vector<OCRLine>> &lines)
{
    std::vector<AnnotationTextRegion> regions;
    // Absent lines and an empty list give the same empty result.
    if (!lines)
        return regions;
    regions.reserve(lines->size());
    for (const OCRLine &line : *lines) {
        const Rect box = line.boundingBox.standardized();
        // The box's upper edge becomes its y: a box at 0.2 with height 0.1 gives 1 - 0.3 = 0.7.
        regions.push_back({ QRectF(box.x, 1 - (box.y + box.height), box.width, box.height), line.text });
    }
    return regions;
}

Stroke EditorRedactionStrokes::redaction(StrokePoint topLeft, StrokePoint bottomRight,
    Stroke::RedactStyle style, std::optional<Stroke::RedactMask> mask)
{
    return Stroke(QUuid::createUuid(), { topLeft, bottomRight }, defaultAnnotationColor, 4.0,
        Stroke::Tool::redact, std::nullopt, style, std::nullopt, std::nullopt, std::move(mask));
}

Stroke EditorRedactionStrokes::textRedactionStroke(const OCRLine &line, Stroke::RedactStyle style)
{
    const Rect box = line.boundingBox.standardized();
    // The height sets the margin on all four sides, so a long line is not widened more than a
    // short one: height 0.1 gives 0.015.
    const double pad = textPadding * box.height;
    const double left = atLeastZero(box.x - pad);
    const double bottom = atLeastZero(box.y - pad);
    const double right = atMostOne(box.x + box.width + pad);
    const double top = atMostOne(box.y + box.height + pad);
    // Flipping swaps the edges: bottom 0.185 and top 0.315 become y from 0.685 to 0.815.
    return redaction({ left, 1 - top, 1.0 }, { right, 1 - bottom, 1.0 }, style);
}

std::vector<Stroke> EditorRedactionStrokes::textRedactionStrokes(
    const std::vector<OCRLine> &lines, Stroke::RedactStyle style)
{
    std::vector<Stroke> strokes;
    strokes.reserve(lines.size());
    for (const OCRLine &line : lines)
        strokes.push_back(textRedactionStroke(line, style));
    return strokes;
}

std::vector<Stroke> EditorRedactionStrokes::faceRedactionStrokes(
    const std::vector<Rect> &faces, Stroke::RedactStyle style)
{
    std::vector<Stroke> strokes;
    strokes.reserve(faces.size());
    for (const Rect &face : faces) {
        const Rect box = face.standardized();
        // The same flip as for text, without padding or clipping.
        strokes.push_back(redaction(
            { box.x, 1 - (box.y + box.height), 1.0 }, { box.x + box.width, 1 - box.y, 1.0 }, style));
    }
    return strokes;
}

std::optional<Stroke> EditorRedactionStrokes::subjectRedactionStroke(
    const SegmentedObject &subject, Stroke::RedactStyle style)
{
    const Rect box = subject.boundingBox;
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!(box.width > 0) || !(box.height > 0))
        return std::nullopt;
    // Subjects are already top-left, so y is used as it is.
    return redaction({ box.x, box.y, 1.0 }, { box.x + box.width, box.y + box.height, 1.0 }, style,
        Stroke::RedactMask::fromCells(subject.cells, subject.columns, subject.rows));
}

} // namespace tessaly
