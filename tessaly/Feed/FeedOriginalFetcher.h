#pragma once

#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tessaly {

// How the feed reaches the original of a screenshot that is not on this machine: the sync
// engine's fetch of the original asset. Main thread. The sync engine lives elsewhere: until it
// is built nothing implements this, and the feed treats every original that is not on disk as
// not available (the preview shows the screenshot without it, editing offers the thumbnail).
class FeedOriginalFetcher {
public:
    virtual ~FeedOriginalFetcher() = default;

    // The local path of the screenshot's original: the file on disk when there is one, else the
    // downloaded file once the fetch (a running one is joined) has finished. None when there is
    // no original or the fetch failed.
    virtual QCoro::Task<std::optional<QString>> fetchOriginalIfNeeded(Screenshot screenshot) = 0;
};

} // namespace tessaly
