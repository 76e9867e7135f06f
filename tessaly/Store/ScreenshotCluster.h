#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

#include <vector>

namespace tessaly {

// A stack of screenshots of the feed, as far as the library store reads it: the key that names
// the stack across recomputations, and its members.
struct ScreenshotCluster {
    QString groupKey;
    std::vector<Screenshot> memberScreenshots;
};

} // namespace tessaly
