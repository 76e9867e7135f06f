#pragma once

#include "Drawing/Stroke.h"

#include <QImage>
#include <QRectF>

#include <optional>

namespace tessaly {

// The rendered patch of one redaction stroke, as the editor keeps it per stroke.
struct RedactPatch {
    // Covers the whole pixels of normalizedRect that lie on the image.
    QImage image;
    // The stroke's box in normalized top-left coordinates, unclipped.
    QRectF normalizedRect;
    Stroke::RedactStyle style = Stroke::RedactStyle::blur;
    std::optional<Stroke::RedactMask> mask;
};

} // namespace tessaly
