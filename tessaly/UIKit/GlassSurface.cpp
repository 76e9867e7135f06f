/*
 * Fills a rounded rectangle, first laying an optional shadow under it from stacked, enlarged
 * copies of the same shape.
 */
#include "tessaly/UIKit/GlassSurface.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tessaly {

void GlassSurface::paint(QPainter &painter, const QRectF &rect, qreal cornerRadius, const QColor &opaqueFill,
    std::optional<AppShadow::Step> fallbackShadow)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fallbackShadow) {
        // A soft edge: the step's colour spread over its radius in fading rings, offset down.
        const int rings = std::max(1, int(fallbackShadow->radius));
        for (int ring = rings; ring >= 1; --ring) {
            QPainterPath shadow;
            const qreal grow = ring * fallbackShadow->radius / rings;
            shadow.addRoundedRect(rect.adjusted(-grow, -grow, grow, grow).translated(0, fallbackShadow->yOffset),
                cornerRadius + grow, cornerRadius + grow);
            // The copies overlap, so the tint builds up towards the card. A radius of 6 gives six
            // layers, each at a sixth of the step's opacity; a radius of 0 gives one unenlarged
            // copy, visible only through its offset.
            painter.fillPath(shadow, withOpacity(fallbackShadow->color, 1.0 / rings));
        }
    }
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(shape, opaqueFill);
    painter.restore();
}

} // namespace tessaly
