#pragma once

#include "VisionTypes/Screenshot.h"

#include <QString>

#include <optional>

namespace tessaly {

// The image an edit from the feed opens: the original, or the edited-background file beside it
// ("<name>.bg.png") when there is one; without an original (here or fetched), a thumbnail standing in for it,
// which the user must agree to edit. Nothing when the screenshot has neither.
struct FeedEditImage {
    std::optional<QString> path;
    bool isPreview = false;

    // Looks at the disk for the sibling: call off the main thread. `fetched` is the original
    // brought from the cloud for a screenshot without one here; it counts as its original.
    static FeedEditImage choose(const Screenshot &screenshot, const std::optional<QString> &fetched = std::nullopt);
    // The edited-background sibling of `original`: the same base name with the extension "bg.png".
    static QString backgroundSibling(const QString &original);
};

} // namespace tessaly
