#pragma once

#include "Sync/SyncErrorCategory.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace tessaly {

struct CloudError;
struct SyncError;

// One failed sync operation as a flat, loggable value: which stage failed, how the error is
// classified, the cloud's code and its name, the underlying code, the error's type and domain,
// the server's reason, a summary of per-record partial failures, and which database ("private"
// or "shared"). Both engines build it the same way and hand it to their failure callback; the
// failure aggregator coalesces by stage, category, code and database. Immutable once built.
struct SyncFailureDetail {
    QString stage; // the failing step, named by the caller
    SyncErrorCategory category;
    SyncErrorCategory::Recovery recovery = SyncErrorCategory::Recovery::retryable;
    std::optional<int64_t> ckErrorCode; // the cloud error code; absent for other errors
    std::optional<QString> ckErrorName; // its text form (cloudErrorCodeName)
    std::optional<int64_t> underlyingCode; // the code of the error under a cloud error
    QString errorTypeName;
    QString errorDomain;
    std::optional<QString> serverErrorDescription; // the server's reason, when it adds something
    std::optional<QString> partialCodes; // "<code name>:<count>" per code, ascending, joined by ","
    QString db = QStringLiteral("private");

    // A failed cloud call. An error in the cloud's own domain fills the cloud fields; a transport
    // failure of another domain (no network, a dropped connection) is described like any other
    // error, by its type ("CloudError") and its domain.
    static SyncFailureDetail make(
        const CloudError &error, QString stage, SyncErrorCategory::Classification classification, QString db);
    // Any other failure: its dynamic type's name is both its type and its domain.
    static SyncFailureDetail make(const std::exception_ptr &error, QString stage,
        SyncErrorCategory::Classification classification, QString db);

    // Any error a sync engine meets: a cloud error (or a transport failure of another domain) by
    // its fields, anything thrown by its type; a cancellation by name (it is transient, and only
    // reaches here when a caller builds a detail for one itself).
    static SyncFailureDetail make(
        const SyncError &error, QString stage, SyncErrorCategory::Classification classification, QString db);

    friend bool operator==(const SyncFailureDetail &, const SyncFailureDetail &) = default;
};

} // namespace tessaly
