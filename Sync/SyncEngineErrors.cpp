#include "Sync/SyncEngine.h"

#include "Sync/SyncErrorClassification.h"

namespace tessaly {

QString SyncEngine::noteSyncError(const SyncError &error, const QString &context, bool report)
{
    // A wrapped error (a thrown SyncException, a CancellationError) is noted as what it carries.
    const SyncError resolved = error.resolved();
    const QString text = syncErrorDescription(resolved, context);
    const SyncErrorCategory::Classification classification = SyncErrorCategory::classify(resolved);
    // The setters carry the side effects: a changed category is announced, a detail reported,
    // a text written to the sync log.
    setLastErrorCategory(classification.category);
    if (report) {
        if (isTransientSyncError(resolved))
            ++m_retryableNoiseCount;
        else
            setLastSyncFailureDetail(
                SyncFailureDetail::make(resolved, context, classification, QStringLiteral("private")));
    }
    setLastError(text);
    return text;
}

} // namespace tessaly
