#pragma once

#include "VisionTypes/Screenshot.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace tessaly {

// One unit of the indexer's work, a plain value copied wherever it goes.
struct VisionIndexerWork {
    // The row as it was when the item was made; its contentRevision is what the item works on.
    Screenshot shot;
    // Encoded image bytes handed along with a freshly ingested screenshot; otherwise read from
    // the screenshot's files.
    std::optional<QByteArray> imageData;
    bool nameOnly = false;
    // The indexer's work generation when the item was made; a different current value = stale.
    int64_t generation = 0;
    // Queued by a backfill pass or a late naming retry (counted as outstanding backfill work).
    bool fromBackfill = false;
    int64_t namingAttempts = 0;
    int64_t lateRetryRound = 0;
    // Recompute even when the screenshot is already indexed.
    bool forceFresh = false;
};

} // namespace tessaly
