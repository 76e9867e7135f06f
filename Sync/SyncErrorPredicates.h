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
// functions (traceRecordNames only logs); callable from any thread.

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

// What one requeue decides about the names it would hand back to the cloud engine.
struct StrandedClassification {
    QStringList reAdd; // back to the cloud engine
    QStringList fail; // dropped again after a re-add: their rows fail
    QHash<QString, SyncEngine::StrandedStrike> strikes; // the new strike map
};

// Strike bookkeeping of names that the cloud engine loses without an acknowledgement. Each name,
// in order, by the first rule that holds:
//   in flight (a pending save in the cloud engine, or handed to the bulk lane): re-add, no strike;
//   a strike from this batch request serial: re-add, strike unchanged;
//   a strike with count >= strikeLimit, first struck at least minimumAge ago: fail, no strike;
//   any other strike: re-add, count + 1 at this serial, first-struck time kept;
//   no strike: re-add, count 1 at this serial, first struck now.
// Strikes of names outside `names` are dropped.
StrandedClassification classifyStrandedNames(const QStringList &names, const QSet<QString> &inFlight,
    const QHash<QString, SyncEngine::StrandedStrike> &strikes, int batchRequestSerial, int strikeLimit,
    const QDateTime &now, std::chrono::milliseconds minimumAge);

// Logs "[off-by-one] <label>: <first 8 characters>" for each of the first 20 names and, beyond
// them, "[off-by-one] <label>: +<n> more". Nothing for no names.
void traceRecordNames(const QString &label, const QStringList &names);

} // namespace tessaly
