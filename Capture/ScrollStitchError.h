#pragma once

#include "Core/Result.h"

namespace tessaly {

// Why stitching a scrolling capture failed. Carried as the code of an Error so that callers
// branch on the case and logs show the words.
enum class ScrollStitchError {
    noFrames = 1,
    inconsistentFrameWidth,
    renderingFailed,
};

Error makeScrollStitchError(ScrollStitchError kind);
bool isScrollStitchError(const Error &error, ScrollStitchError kind);

} // namespace tessaly
