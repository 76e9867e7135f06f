#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudSyncEvent.h"
#include "Sync/SyncError.h"
#include "Sync/SyncErrorCategory.h"

#include <QString>

#include <vector>

namespace tessaly {

// How the sync engines sort the errors they meet (cloud, transport, cancellation, anything
// thrown): transient noise or not, retryable or not, how long to wait, whether a failed save
// means the record already exists, and the one-line text kept as the last error. Pure
// functions over error values: no state, no logging; callable from any thread.
// SyncErrorCategory::classify(const SyncError &) is defined with them.
//
// "A cloud error" below is a CloudError in the cloud's own domain; a CloudError of another
// domain is a transport failure and counts as "any other error". Wrapped errors (a thrown
// SyncException or CancellationError) are read through SyncError::resolved().
//
// Code groups (the cloud's numbers):
//   schema      invalidArguments 12
//   attention   quotaExceeded 25, notAuthenticated 9
//   retryable   1, 3, 4, 6, 7, 11, 14, 20, 22, 23
//   zone loss   zoneNotFound 26, userDeletedZone 28
//   transient   3, 4, 6, 7, 23, accountTemporarilyUnavailable 36

// A cancellation; a transport failure that is noise (isTransientNetworkError), directly or one
// level down; or a cloud error of the transient group.
bool isTransientSyncError(const SyncError &error);

// Cocoa 4097 (a service connection was interrupted), URL -1009 (not connected) or URL -1005
// (connection lost).
bool isTransientNetworkError(const QString &domain, int code);
inline bool isTransientNetworkError(const CloudError &error)
{
    return isTransientNetworkError(error.domain, error.code);
}

// A cancellation; a cloud error of the retryable or attention group; a partial failure keyed by
// records only, or whose items are all retryable. Never a transport failure or anything thrown.
bool isRetryableSyncError(const SyncError &error);

// True when the per-item errors are empty or any of them names a zone rather than a record.
bool partialFailureNeedsItemCheck(const CloudError &error);
// True when there are per-item errors and every one is a cloud error of the retryable or
// attention group.
bool allPartialItemsRetryable(const CloudError &error);

// The seconds to wait before retrying, never absent: 0 without an error; the error's own
// retry-after, whatever its code; otherwise 3600 for the attention group, 5 for the retryable
// group and 0 for every other code. A retry-after that is not a number is ignored, a negative
// one counts as 0 and one beyond maxRetryAfterSeconds as that bound, so callers can always
// turn the result into a timer.
constexpr double maxRetryAfterSeconds = 365.0 * 24 * 3600;
double retryAfterSeconds(const CloudError *error);
inline double retryAfterSeconds(const CloudError &error)
{
    return retryAfterSeconds(&error);
}

// retryAfterSeconds of each item error, in order.
std::vector<double> retryDelays(const std::vector<CloudItemError> &items);
std::vector<double> retryDelays(const std::vector<CloudSyncEvents::FailedRecordDelete> &failed);

// A stale save (serverRecordChanged 14) that means the record exists already: the underlying
// error is the cloud's internal 2004, or the error's own words say "already exists" (in any
// case).
bool isRecordAlreadyExistsError(const CloudError *error);

// "[<context>] " followed by " · "-joined segments. A cloud error: "CKError.<name>[<code>]", its
// reason (the error's own message when it says more than the code's name, else the name), a
// partial-failure summary ("<n> partial failures (<codes of three>) records=[<names of
// three>]"), "retryAfter=<whole seconds>s" and, for schema errors, "schema mismatch — check
// CloudKit Console". Any other error: its description.
QString syncErrorDescription(const SyncError &error, const QString &context);

} // namespace tessaly
