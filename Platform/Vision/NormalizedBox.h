#pragma once

#include "VisionTypes/Rect.h"

#include <QRectF>
#include <QSize>

namespace tessaly {

// The records' box convention: 0...1 of the image, origin at the lower-left corner. Recognisers
// report pixel rectangles with a top-left origin; this is the one place that turns them round.
namespace NormalizedBox {

inline Rect fromTopLeftPixels(const QRectF &pixels, const QSize &imageSize)
{
    if (imageSize.isEmpty())
        return {};
    const double w = imageSize.width();
    const double h = imageSize.height();
    return Rect { pixels.left() / w, 1.0 - pixels.bottom() / h, pixels.width() / w, pixels.height() / h };
}

inline QRectF toTopLeftPixels(const Rect &box, const QSize &imageSize)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    return QRectF(box.x * w, (1.0 - box.y - box.height) * h, box.width * w, box.height * h);
}

} // namespace NormalizedBox

} // namespace tessaly
