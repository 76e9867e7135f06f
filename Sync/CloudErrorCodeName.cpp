/*
 * Turns a numeric cloud error code into its case name by table lookup, with a numbered text for
 * codes outside the table.
 */
#include "Sync/CloudErrorCodeName.h"

#include <array>

namespace tessaly {

namespace {

// Indexed by code - 1; the numbering is the cloud's own (1 to 36, no gaps).
constexpr std::array codeNames {
    "internalError",
    "partialFailure",
    "networkUnavailable",
    "networkFailure",
    "badContainer",
    "serviceUnavailable",
    "requestRateLimited",
    "missingEntitlement",
    "notAuthenticated",
    "permissionFailure",
    "unknownItem",
    "invalidArguments",
    "resultsTruncated",
    "serverRecordChanged",
    "serverRejectedRequest",
    "assetFileNotFound",
    "assetFileModified",
    "incompatibleVersion",
    "constraintViolation",
    "operationCancelled",
    "changeTokenExpired",
    "batchRequestFailed",
    "zoneBusy",
    "badDatabase",
    "quotaExceeded",
    "zoneNotFound",
    "limitExceeded",
    "userDeletedZone",
    "tooManyParticipants",
    "alreadyShared",
    "referenceViolation",
    "managedAccountRestricted",
    "participantMayNeedVerification",
    "serverResponseLost",
    "assetNotAvailable",
    "accountTemporarilyUnavailable",
};

} // namespace

QString cloudErrorCodeName(int code)
{
    // The table is indexed with code - 1, so the range must be checked first: 1 is the first entry
    // and 36 the last, while 0, negative numbers and 37 take the fallback, the last as "code 37".
    if (code < 1 || code > int(codeNames.size()))
        return QStringLiteral("code %1").arg(code);
    // Code 4, for example, reads index 3, "networkFailure".
    return QString::fromLatin1(codeNames[size_t(code - 1)]);
}

} // namespace tessaly
