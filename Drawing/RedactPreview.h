#pragma once

#include "Drawing/Stroke.h"

#include <QImage>

namespace tessaly {

// The whole image redacted in one style (renderPatch of the box (0, 0, 1, 1) without a mask),
// shown while the redaction tool is active.
struct RedactPreview {
    QImage image;
    Stroke::RedactStyle style = Stroke::RedactStyle::blur;
};

} // namespace tessaly
