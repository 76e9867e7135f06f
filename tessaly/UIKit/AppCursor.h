#pragma once

#include <QCursor>
#include <QPixmap>

namespace tessaly {

// The cursor of region selection: a 30 × 30 crosshair with an 8 px gap around its centre,
// white under an accent line, hot spot in the middle.
struct AppCursor {
    static QPixmap crosshairImage(qreal devicePixelRatio = 1);
    static QCursor crosshair();
};

} // namespace tessaly
