#pragma once

#include "VisionTypes/ScreenshotOrigin.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// One choice of the feed's filter by where the screenshots came from; the option without an
// origin stands for all of them.
struct SourceFilterOption {
    QString label;
    std::optional<ScreenshotOrigin> origin;
    SymbolIcon icon = SymbolIcon::sourceAllFill;

    // "All", "This computer", "Other computers", "Imported"; built once.
    static const std::vector<SourceFilterOption> &all();
};

} // namespace tessaly
