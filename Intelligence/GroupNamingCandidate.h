#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

#include <vector>

namespace tessaly {

// One stack to name: its stable group key (ScreenshotCluster::groupKey) and its screenshots in
// the store's order.
struct GroupNamingCandidate {
    QString groupKey;
    std::vector<Screenshot> members;
};

} // namespace tessaly
