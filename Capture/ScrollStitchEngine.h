#pragma once

#include "Capture/ScrollStitchAccumulator.h"

#include <QList>

namespace tessaly {

// The whole stitch of a list of frames in one call. Unlike a scrolling capture it returns a
// result even when nothing scrolled: the first frame, at most maxOutputHeight rows.
class ScrollStitchEngine {
public:
    static Result<QImage> stitch(
        const QList<QImage> &frames, int maxOutputHeight = defaultStitchOutputHeight);
};

} // namespace tessaly
