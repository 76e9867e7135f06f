#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Sync/SyncEngine.h"
#include "Sync/SyncError.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>

namespace tessaly {

// The send path's questions about an error and the upload pipeline's small helpers. Pure
// functions; callable from any thread.

// True when a partial failure's per-item errors are missing or name anything but a record (a
// zone); false when every item is a record. The send path then cannot tell which records failed.
bool hasNonRecordKeyedPartialErrors(const CloudError &error);

// Whether the send path may try again by itself. The same rule as isRetryableSyncError
// (Sync/SyncErrorClassification.h): a cancellation; a cloud error of the retryable codes or
// quotaExceeded/notAuthenticated; a partial failure keyed by records only, or whose items are all
// such errors. Not zone loss, schema errors, transport failures or anything thrown.
bool isRecoverableCloudKitError(const SyncError &error);

// The summed size of the visible regular files directly inside a folder (no descent, links not
// followed, hidden files skipped); 0 when the folder cannot be listed.
int64_t directorySize(const QString &folder);

} // namespace tessaly
