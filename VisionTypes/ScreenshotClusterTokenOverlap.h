#pragma once

#include "VisionTypes/ScreenshotClusterContentInputs.h"

namespace tessaly {

// Whether two ordered token lists share `enough` tokens or more. The merge stops as soon as that
// is certain either way: the content test only needs to know whether a share is reached.
bool shareAtLeast(const ScreenshotClusterContentInputs::OrderedTokens &a,
    const ScreenshotClusterContentInputs::OrderedTokens &b, qsizetype enough);

} // namespace tessaly
