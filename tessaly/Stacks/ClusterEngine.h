#pragma once

#include "Intelligence/ScreenshotClusterEngine.h"

namespace tessaly {

// The grid view model's clustering service: one cluster engine, itself an actor.
struct ClusterEngine {
    ScreenshotClusterEngine clustering;
};

} // namespace tessaly
