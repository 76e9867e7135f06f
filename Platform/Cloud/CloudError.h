#pragma once

#include "Platform/Cloud/CloudIdentifiers.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tessaly {

class CloudRecord;

// The codes of the cloud's error domain. The numbers are the ones the sync code and stored
// diagnostics were written against; they never change.
enum class CloudErrorCode : int {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    badContainer = 5,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    missingEntitlement = 8,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    resultsTruncated = 13,
    serverRecordChanged = 14,
    serverRejectedRequest = 15,
    assetFileNotFound = 16,
    assetFileModified = 17,
    incompatibleVersion = 18,
    constraintViolation = 19,
    operationCancelled = 20,
    changeTokenExpired = 21,
    batchRequestFailed = 22,
    zoneBusy = 23,
    badDatabase = 24,
    quotaExceeded = 25,
    zoneNotFound = 26,
    limitExceeded = 27,
    userDeletedZone = 28,
    tooManyParticipants = 29,
    alreadyShared = 30,
    referenceViolation = 31,
    managedAccountRestricted = 32,
    participantMayNeedVerification = 33,
    serverResponseLost = 34,
    assetNotAvailable = 35,
    accountTemporarilyUnavailable = 36,
};

// Error domains. The cloud's own errors use cloudErrorDomain(); a transport failure may also
// surface in the domains the sync code classifies (a dropped connection to the back-end as
// Cocoa 4097, no network as URL -1009, a lost connection as URL -1005).
inline QString cloudErrorDomain()
{
    return QStringLiteral("CKErrorDomain");
}
inline QString cocoaErrorDomain()
{
    return QStringLiteral("NSCocoaErrorDomain");
}
inline QString urlErrorDomain()
{
    return QStringLiteral("NSURLErrorDomain");
}
inline QString cloudInternalErrorDomain()
{
    return QStringLiteral("CloudKit.CKInternalErrorDomain");
}

constexpr int kCocoaConnectionInterrupted = 4097;
constexpr int kUrlNotConnectedToInternet = -1009;
constexpr int kUrlNetworkConnectionLost = -1005;
// The underlying code of a save of a new record whose name the zone already holds.
constexpr int kCloudInternalRecordAlreadyExists = 2004;

struct CloudUnderlyingError {
    QString domain;
    int code = 0;

    friend bool operator==(const CloudUnderlyingError &, const CloudUnderlyingError &) = default;
};

struct CloudItemError;

// A failed cloud call, as a value. A partial failure (2) carries one error per failed record
// or zone; a stale save (14) carries the server's record; rate limits and busy zones carry the
// seconds to wait.
struct CloudError {
    QString domain = cloudErrorDomain();
    int code = int(CloudErrorCode::internalError);
    QString message;
    std::optional<double> retryAfterSeconds;
    std::optional<CloudUnderlyingError> underlying;
    // On serverRecordChanged: the record as the server holds it (shared, since errors are copied
    // freely and records can be large).
    std::shared_ptr<const CloudRecord> serverRecord;
    // On partialFailure: what failed, item by item.
    std::vector<CloudItemError> partialErrors;

    static CloudError make(CloudErrorCode code, QString message = {});
    static CloudError transport(QString domain, int code, QString message = {});

    bool is(CloudErrorCode ck) const { return domain == cloudErrorDomain() && code == int(ck); }
    // The code in the cloud's domain, when it is one.
    std::optional<CloudErrorCode> cloudCode() const;
    // The per-item error of a record or zone, when this is a partial failure that names it.
    const CloudError *errorFor(const CloudRecordID &record) const;
    const CloudError *errorFor(const CloudZoneID &zone) const;
    // "CKErrorDomain 14: <message>", for logs (never a secret or a record's values).
    QString description() const;
};

struct CloudItemError {
    std::variant<CloudRecordID, CloudZoneID> item;
    CloudError error;
};

// The outcome of a cloud call: a value or a CloudError.
template<class T>
class [[nodiscard]] CloudResult {
public:
    CloudResult(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    CloudResult(CloudError error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    const CloudError &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, CloudError> m_state;
};

template<>
class [[nodiscard]] CloudResult<void> {
public:
    CloudResult() = default;
    CloudResult(CloudError error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const CloudError &error() const { return *m_error; }

private:
    std::optional<CloudError> m_error;
};

} // namespace tessaly
