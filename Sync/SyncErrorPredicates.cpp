#include "Sync/SyncErrorPredicates.h"
#include "Sync/SyncLogging.h"

#include "Core/Logging.h"
#include "Sync/SyncErrorClassification.h"

#include <QDir>
#include <QFileInfo>

namespace tessaly {

namespace {

} // namespace

bool hasNonRecordKeyedPartialErrors(const CloudError &error)
{
    return partialFailureNeedsItemCheck(error);
}

bool isRecoverableCloudKitError(const SyncError &error)
{
    // One rule for both names. Where the two descriptions differ (a partial failure that
    // carries no per-item errors at all), nothing says which records to resend, so it is not
    // recoverable: the fuller of the two rules.
    return isRetryableSyncError(error);
}

int64_t directorySize(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return 0;
    int64_t total = 0;
    // QDir::Files without NoSymLinks would follow links and count their targets, and a link
    // could point anywhere. Hidden entries (downloads still under their staging names) are not
    // part of the cache yet.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::System)) {
        if (entry.isFile() && !entry.isSymLink())
            total += entry.size();
    }
    return total;
}

} // namespace tessaly
