#pragma once

#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace tessaly {

// Finds screenshots by meaning for the feed's search, beside the store's text search. The system
// search index answers it once that service is wired; without one the feed has no semantic
// matches.
class FeedSemanticSearch {
public:
    virtual ~FeedSemanticSearch() = default;
    // The screenshots matching the trimmed text within the origin; empty when nothing matches.
    virtual QCoro::Task<std::vector<Screenshot>> semanticMatches(
        QString text, std::optional<ScreenshotOrigin> origin)
        = 0;
};

} // namespace tessaly
