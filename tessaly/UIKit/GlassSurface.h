#pragma once

#include "tessaly/UIKit/DesignTokens.h"

#include <QRectF>

#include <optional>

class QPainter;

namespace tessaly {

// The surface cards, bars and toasts sit on. Without a blur to ask the desktop for, it is the
// opaque fill in a rounded rectangle (see the material mapping in DesignTokens.h), with the
// fallback shadow step under it when one is given.
struct GlassSurface {
    static void paint(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &opaqueFill,
        std::optional<AppShadow::Step> fallbackShadow = std::nullopt);
};

} // namespace tessaly
