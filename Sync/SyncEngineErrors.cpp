#include "Sync/SyncEngine.h"

#include "Sync/SyncErrorClassification.h"

namespace tessaly {

namespace {

// The failure detail of any error: a cloud error (or a transport failure of another domain) by
// its fields, anything thrown by its type; a cancellation by name, although it is transient and
// only reaches here when a caller builds a detail for one itself.
SyncFailureDetail failureDetail(
    const SyncError &error, const QString &stage, const SyncErrorCategory::Classification &classification)
{
    const QString db = QStringLiteral("private");
    if (error.cloud)
        return SyncFailureDetail::make(*error.cloud, stage, classification, db);
    if (error.cancelled) {
        SyncFailureDetail detail;
        detail.stage = stage;
        detail.category = classification.category;
        detail.recovery = classification.recovery;
        detail.errorTypeName = QStringLiteral("CancellationError");
        detail.errorDomain = QStringLiteral("CancellationError");
        detail.db = db;
        return detail;
    }
    return SyncFailureDetail::make(error.thrown, stage, classification, db);
}

} // namespace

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
            setLastSyncFailureDetail(failureDetail(resolved, context, classification));
    }
    setLastError(text);
    return text;
}

} // namespace tessaly
