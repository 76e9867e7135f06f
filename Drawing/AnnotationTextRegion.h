#pragma once

#include <QRectF>
#include <QString>

#include <cstddef>

namespace tessaly {

// One recognized line of text of the image being edited: its box in normalized coordinates
// (origin top-left, y down, like the strokes) and its text.
struct AnnotationTextRegion {
    // The share of a line's own area a redaction must overlap before the line counts as hidden
    // by it: a box that only grazes a line does not hide it.
    static constexpr double coveredFraction = 0.6;

    QRectF rect;
    QString text;

    // Whether a redaction over `bounds` hides this line: the line has an area, meets the box,
    // and at least coveredFraction of its area lies inside it. A box without area covers nothing.
    bool isCovered(const QRectF &bounds) const;

    // Exact equality of the normalized rectangles (QRectF's own == is fuzzy, which no hash can
    // follow) and of the texts.
    friend bool operator==(const AnnotationTextRegion &a, const AnnotationTextRegion &b);
};

// Combines the four components of the normalized (positive-size) rectangle and the text.
size_t qHash(const AnnotationTextRegion &region, size_t seed = 0) noexcept;

} // namespace tessaly
