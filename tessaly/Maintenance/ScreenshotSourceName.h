#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

namespace tessaly {

// The name of the kind of device a screenshot came from, as the maintenance lists show it. The
// stored source values are kept; the names are this desktop's.
struct ScreenshotSourceName {
    static QString of(Screenshot::Source source);
};

} // namespace tessaly
