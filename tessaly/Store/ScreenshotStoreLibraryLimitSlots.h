#pragma once

#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/Store/StoreSharedResult.h"

namespace tessaly {

// The result of the running clean-up: every caller that asked for a trim meanwhile awaits it.
struct ScreenshotStore::LibraryCleanupSlot : StoreSharedResult<bool> {
    LibraryCleanupSlot()
        : StoreSharedResult<bool>(StoreSharedResult<bool>::make())
    {
    }
};

// The decision of a limit commit: awaited by its caller and by the next commit or confirmation.
struct ScreenshotStore::LibraryCapCommitSlot : StoreSharedResult<ScreenshotStore::LibraryCapCommitDecision> {
    LibraryCapCommitSlot()
        : StoreSharedResult<LibraryCapCommitDecision>(StoreSharedResult<LibraryCapCommitDecision>::make())
    {
    }
};

} // namespace tessaly
