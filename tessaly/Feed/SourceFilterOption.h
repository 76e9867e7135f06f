#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// One choice of the feed's device filter; the option without a source stands for all sources.
// Screenshots of an unknown source are reached only through "All".
struct SourceFilterOption {
    QString label;
    std::optional<Screenshot::Source> source;
    const char *iconName = ""; // the symbol's name

    // "All", "Phones", "Tablets", "Computers", "Watches", "Car displays"; built once.
    static const std::vector<SourceFilterOption> &all();
};

} // namespace tessaly
