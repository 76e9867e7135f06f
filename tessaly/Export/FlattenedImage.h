#pragma once

#include "Drawing/Stroke.h"

#include <QImage>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tessaly {

// A screenshot's picture as it leaves the program for display (drag images, previews): the
// annotations drawn in, and never an image that could show what a redaction hides.
class FlattenedImage {
public:
    FlattenedImage() = delete;

    // The image with the strokes drawn in; the image itself without strokes. When drawing fails
    // the image is still good enough without its pens and shapes, but not without a redaction
    // (or a stroke of a tool this version does not know, which may be one): then nothing.
    // Any thread.
    static std::optional<QImage> flattenedImage(const QImage &image, const std::vector<Stroke> &strokes);
    // The opaque black stand-in shown instead of an image whose redactions cannot be drawn, of
    // `size` truncated to whole pixels (at least 1 by 1); the caller keeps `size` itself as the
    // size to show it at. Any thread.
    static QImage blackPlaceholderImage(QSizeF size);
};

} // namespace tessaly
