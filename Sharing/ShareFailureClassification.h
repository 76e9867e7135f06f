#pragma once

#include "Telemetry/TelemetryService.h"

#include <QString>
#include <QStringView>

#include <exception>
#include <optional>
#include <stdexcept>

namespace tessaly {

struct CloudError;

// Why a share of a screenshot failed, as the user is told and telemetry records it. The raw
// values are the case names; telemetry carries them, so they never change.
enum class ShareFailureClassification {
    recordNotInCloud,
    notConfigured,
    noShareURL,
    compositeUnavailable,
    screenshotMissing,
    notAuthenticated,
    networkUnavailable,
    networkFailure,
    quotaExceeded,
    zoneNotFound,
    serviceUnavailable,
    permissionFailure,
    invalidRequest,
    unknown,
};

QString rawValue(ShareFailureClassification classification);
// Exactly the fourteen raw values; none for any other text (another capitalisation included).
std::optional<ShareFailureClassification> shareFailureClassificationFromRawValue(QStringView text);

// The share flow's own failures, before or around the cloud's.
enum class ShareFlowFailure {
    notConfigured,
    recordNotInCloud,
    noShareURL,
    compositeUnavailable,
    screenshotMissing
};

// What the share flow throws for one of its own failures.
class ShareFlowError : public std::runtime_error {
public:
    using Kind = ShareFlowFailure;
    explicit ShareFlowError(ShareFlowFailure failure);
    ShareFlowFailure failure() const { return kind; }

    ShareFlowFailure kind;
};

// The class of a failure. A thrown error is read for what it carries: a ShareFlowError, a cloud
// error (also inside a SyncException); anything else (a file or database error, a cancellation)
// is unknown.
ShareFailureClassification classifyShareFailure(ShareFlowFailure failure);
ShareFailureClassification classifyShareFailure(const CloudError &error);
ShareFailureClassification classifyShareFailure(const std::exception_ptr &error);

// The sentence shown under "Couldn't Share" (translated when a translation exists).
QString shareFailureMessage(ShareFailureClassification classification);
QString shareFailureMessage(const std::exception_ptr &error);

// The properties of the "share_failed" telemetry message: "flow", "classification", and for a
// cloud error "ck_error_code" with, when it has one, the domain and code of the error under it.
TelemetryService::Properties shareFailureAttributes(const std::exception_ptr &error);
// Records the "share_failed" message at error level and the "share_failed" event with its reason.
void reportShareFailure(const std::exception_ptr &error);

} // namespace tessaly
