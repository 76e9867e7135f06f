/*
 * Feeds a list of frames through one accumulator in order and returns the finished image, stopping
 * at the first error.
 */
#include "Capture/ScrollStitchEngine.h"

namespace tessaly {

Result<QImage> ScrollStitchEngine::stitch(const QList<QImage> &frames, int maxOutputHeight)
{
    ScrollStitchAccumulator accumulator(maxOutputHeight);
    for (const QImage &frame : frames) {
        // Frames after the canvas is full add nothing, but the loop goes on so that a differing
        // width among them still fails the stitch.
        if (accumulator.isFull()) {
            if (frames.front().width() != frame.width())
                return makeScrollStitchError(ScrollStitchError::inconsistentFrameWidth);
            continue;
        }
        if (auto appended = accumulator.append(frame); !appended)
            return appended.error();
    }
    auto finished = accumulator.finish();
    if (!finished)
        return finished.error();
    // An empty list ends here, since finish() then has no image to give.
    if (!finished.value())
        return makeScrollStitchError(ScrollStitchError::noFrames);
    return std::move(*finished.value());
}

} // namespace tessaly
