#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// Which files a feed cell may show for a screenshot, in order of preference. Annotations that
// cannot be decoded, or redaction geometry that cannot be resolved, block every image; a
// screenshot with redactions never falls back to its original file.
struct FeedCellImageSource {
    bool blocked = false;
    bool redacted = false;
    std::vector<QString> candidates; // hi thumbnail or thumbnail, then the original when allowed

    static FeedCellImageSource forScreenshot(const Screenshot &screenshot);
};

} // namespace tessaly
