/*
 * Turns stitching failures into Error values and recognises them again by their code, which is the
 * enum's number.
 */
#include "Capture/ScrollStitchError.h"

namespace tessaly {

Error makeScrollStitchError(ScrollStitchError kind)
{
    switch (kind) {
    case ScrollStitchError::noFrames:
        return makeError(QStringLiteral("no frames"), int(kind));
    case ScrollStitchError::inconsistentFrameWidth:
        return makeError(QStringLiteral("inconsistent frame size"), int(kind));
    case ScrollStitchError::renderingFailed:
        // Leaves the switch for the shared return below, which also catches values outside the
        // enum.
        break;
    }
    return makeError(QStringLiteral("rendering failed"), int(ScrollStitchError::renderingFailed));
}

// Compares the code alone and ignores the text, so it suits errors known to come from stitching.
bool isScrollStitchError(const Error &error, ScrollStitchError kind)
{
    return error.code == int(kind);
}

} // namespace tessaly
