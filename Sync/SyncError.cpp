#include "Sync/SyncError.h"

#include "Core/CancellationToken.h"
#include "Core/ErrorDescription.h"
#include "Sync/SyncEngine.h"

namespace tessaly {

SyncError SyncError::resolved() const
{
    if (!thrown || cloud || cancelled)
        return *this;
    try {
        std::rethrow_exception(thrown);
    } catch (const SyncException &wrapped) {
        // A SyncException never holds itself, so this ends; nesting is bounded by what was thrown.
        return wrapped.error().resolved();
    } catch (const CancellationError &) {
        return cancellation();
    } catch (...) {
    }
    return *this;
}

QString SyncError::description() const
{
    const SyncError error = resolved();
    if (error.cloud)
        return error.cloud->description();
    if (error.cancelled)
        return QStringLiteral("cancelled");
    if (error.thrown)
        return describeError(error.thrown);
    return QStringLiteral("unknown error");
}

} // namespace tessaly
