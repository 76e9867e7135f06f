/*
 * Turns an exception from a trash operation into a title and a next step for the user, or into
 * nothing when the operation was cancelled. Each operation supplies its own title, and the shared
 * helper filters cancellation and picks the advice from the exception's type.
 */
#include "tessaly/Maintenance/TrashOperationFailure.h"

#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

namespace {

// Tells whether the stored exception is an E or derived from it. An exception_ptr can't be
// inspected directly, so it is rethrown and caught here; nothing escapes.
template<class E>
bool holds(std::exception_ptr error)
{
    // Rethrowing a null pointer is undefined behaviour, so null answers false first.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<TrashOperationFailure> failure(QString title, std::exception_ptr error)
{
    // Empty means there is nothing to report, so callers must check before showing an alert.
    if (TrashOperationFailure::isCancellation(error))
        return std::nullopt;
    return TrashOperationFailure { std::move(title), TrashOperationFailure::nextStepFor(error) };
}

} // namespace

bool TrashOperationFailure::isCancellation(std::exception_ptr error)
{
    return holds<ScreenshotStore::Cancelled>(error);
}

QString TrashOperationFailure::nextStepFor(std::exception_ptr error)
{
    // The store removed nothing when the sync layer could not record the deletions: saying so
    // keeps the user from thinking their screenshots are half gone.
    if (holds<ScreenshotStore::CloudDeleteHandoffFailed>(error))
        return tr("The deletion couldn't be recorded for your cloud library, so nothing was removed. "
                  "Everything is still in "
                  "Trash \u2014 try again in a moment.");
    // The fallback for other errors, including a null one, which matches no type.
    return tr("Tessaly couldn't access its library. Try again in a moment.");
}

std::optional<TrashOperationFailure> TrashOperationFailure::emptyTrash(std::exception_ptr error)
{
    return failure(tr("Couldn't empty trash"), error);
}

std::optional<TrashOperationFailure> TrashOperationFailure::deleteItems(
    int64_t count, std::exception_ptr error)
{
    return failure(
        count == 1 ? tr("Couldn't delete screenshot") : tr("Couldn't delete %1 screenshots").arg(count),
        error);
}

std::optional<TrashOperationFailure> TrashOperationFailure::restore(int64_t count, std::exception_ptr error)
{
    return failure(
        count == 1 ? tr("Couldn't restore screenshot") : tr("Couldn't restore %1 screenshots").arg(count),
        error);
}

} // namespace tessaly
