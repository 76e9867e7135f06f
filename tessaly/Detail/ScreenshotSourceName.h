#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

namespace tessaly {

// The one source of the names of the device a screenshot came from and of its upload state, for
// every screen that names them (the preview, the maintenance lists, accessibility labels). The
// stored values are kept; the names are this desktop's.
struct ScreenshotSourceName {
    static QString of(Screenshot::Source source);
    static QString of(Screenshot::SyncState state);
};

} // namespace tessaly
