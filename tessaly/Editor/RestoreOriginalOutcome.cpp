/*
 * Runs the store's restore as a coroutine and maps its summary to at most one toast. The two steps
 * are separate, so a caller can await the first and pass its result to the second.
 */
#include "tessaly/Editor/RestoreOriginalOutcome.h"

namespace tessaly {

// A plain function, not a capturing lambda: the coroutine keeps its own copy of the store pointer.
QCoro::Task<ScreenshotStore::RestoreOriginalSummary> RestoreOriginalOutcome::restore(
    QPointer<ScreenshotStore> store, QUuid id)
{
    // Tested before the store is used; a store already destroyed gives the same summary as a
    // restore with nothing to do.
    if (!store)
        co_return ScreenshotStore::RestoreOriginalSummary::nothingRestored;
    QCoro::Task<ScreenshotStore::RestoreOriginalSummary> restoring = store->restoreOriginal(id);
    co_return co_await restoring;
}

std::optional<ToastKind> RestoreOriginalOutcome::toast(ScreenshotStore::RestoreOriginalSummary summary)
{
    using Summary = ScreenshotStore::RestoreOriginalSummary;
    switch (summary) {
    case Summary::restored:
        return ToastKind::restoredOriginal(false);
    case Summary::restoredInTessalyOnly:
        return ToastKind::restoredOriginal(true);
    case Summary::revertAttemptFailed:
        return ToastKind::keptInTessalyOnly();
    case Summary::localRestoreFailed:
        return ToastKind::restoreFailed();
    case Summary::nothingRestored:
        return std::nullopt;
    case Summary::offlineOrSharingFailed:
        return ToastKind::restoreNeedsInternet();
    }
    // The switch has no default, so compilers can warn about an unhandled enumerator; a value
    // outside the list ends here without a toast.
    return std::nullopt;
}

} // namespace tessaly
