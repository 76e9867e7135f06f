/*
 * Answers the sync engines' questions about an error mostly by testing its code against small
 * groups of codes. Functions that take a SyncError call resolved() first, so a wrapped exception
 * is judged by what it carries. Cloud codes are then trusted only in the cloud's own domain, since
 * the same number can mean something else in another. The groups overlap: networkFailure is both
 * transient and retryable, while accountTemporarilyUnavailable is transient only. Nothing is kept
 * between calls.
 */
#include "Sync/SyncErrorClassification.h"

#include "Sync/CloudErrorCodeName.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tessaly {

namespace {

using Code = CloudErrorCode;

bool codeIn(int code, std::initializer_list<Code> group)
{
    // Compared as plain integers, so a number that has no enumerator simply matches no group.
    return std::any_of(group.begin(), group.end(), [code](Code c) { return int(c) == code; });
}

bool isSchemaCode(int code)
{
    return codeIn(code, { Code::invalidArguments });
}
bool isAttentionCode(int code)
{
    return codeIn(code, { Code::quotaExceeded, Code::notAuthenticated });
}
bool isRetryableCode(int code)
{
    return codeIn(code,
        { Code::internalError, Code::networkUnavailable, Code::networkFailure, Code::serviceUnavailable,
            Code::requestRateLimited, Code::unknownItem, Code::serverRecordChanged, Code::operationCancelled,
            Code::batchRequestFailed, Code::zoneBusy });
}
// Kept out of the retryable group: classify() calls a lost zone retryable, but
// isRetryableSyncError() returns false for it and retryAfterSeconds() has no default wait for it.
bool isZoneLossCode(int code)
{
    return codeIn(code, { Code::zoneNotFound, Code::userDeletedZone });
}
bool isTransientCode(int code)
{
    return codeIn(code,
        { Code::networkUnavailable, Code::networkFailure, Code::serviceUnavailable, Code::requestRateLimited,
            Code::zoneBusy, Code::accountTemporarilyUnavailable });
}

bool isCloudKit(const CloudError &error)
{
    return error.domain == cloudErrorDomain();
}

// The error's reason as the diagnostic line shows it: its own words when they say more than
// the code's name, else the name.
QString reasonText(const CloudError &error)
{
    const QString name = cloudErrorCodeName(error.code);
    return !error.message.isEmpty() && error.message != name ? error.message : name;
}

QString partialFailureSegment(const CloudError &error)
{
    constexpr size_t sampleSize = 3;
    QStringList codes;
    QStringList names;
    // Three items are sampled, not three codes: an item from another domain uses up a place and
    // adds no code.
    for (size_t i = 0; i < std::min(sampleSize, error.partialErrors.size()); ++i) {
        const CloudItemError &item = error.partialErrors[i];
        if (isCloudKit(item.error))
            codes << cloudErrorCodeName(item.error.code);
        // Items keyed by a zone add no name, so the two lists can differ in length.
        if (const auto *record = std::get_if<CloudRecordID>(&item.item))
            names << record->recordName.left(8);
    }
    QString segment = QStringLiteral("%1 partial failures").arg(error.partialErrors.size());
    // Without a cloud code in the sample the count stands alone, and names gathered so far are
    // dropped.
    if (codes.isEmpty())
        return segment;
    segment += QStringLiteral(" (") + codes.join(QLatin1Char(',')) + QLatin1Char(')');
    if (!names.isEmpty())
        segment += QStringLiteral(" records=[") + names.join(QLatin1Char(',')) + QLatin1Char(']');
    return segment;
}

// Whole seconds toward zero; a value with no such form (not a number, infinite, beyond 64 bits)
// is named instead, so the line can always be built.
QString retryHint(double seconds)
{
    QString value;
    // Tested first because both range checks below are false for NaN, which would then reach the
    // integer cast, where it is undefined. The bounds sit just inside the 64-bit limit of about
    // 9.22e18. 5.9 gives "5" and -0.5 gives "0".
    if (std::isnan(seconds))
        value = QStringLiteral("nan");
    else if (seconds >= 9.2e18 || seconds <= -9.2e18)
        value = seconds > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    else
        value = QString::number(static_cast<long long>(std::trunc(seconds)));
    return QStringLiteral("retryAfter=") + value + QLatin1Char('s');
}

} // namespace

SyncErrorCategory::Classification SyncErrorCategory::classify(const SyncError &error)
{
    using Recovery = SyncErrorCategory::Recovery;
    const SyncError resolved = error.resolved();
    const CloudError *cloud = resolved.cloudKitError();
    // Cancellations, transport failures and other exceptions all end here; isTransientSyncError()
    // is what tells cancellations and dropped connections apart.
    if (!cloud)
        return { { Kind::other, 0 }, Recovery::requiresHumanAttention };
    const int code = cloud->code;
    if (code == int(Code::quotaExceeded))
        return { { Kind::quotaExceeded, 0 }, Recovery::requiresHumanAttention };
    // Retryable here, although isAttentionCode() groups it with quotaExceeded.
    if (code == int(Code::notAuthenticated))
        return { { Kind::notAuthenticated, 0 }, Recovery::retryable };
    if (isSchemaCode(code))
        return { { Kind::schemaError, code }, Recovery::requiresHumanAttention };
    if (isRetryableCode(code) || isZoneLossCode(code))
        return { { Kind::other, 0 }, Recovery::retryable };
    // A code outside the groups above ends here, partialFailure included; its per-item errors are
    // not read.
    return { { Kind::other, 0 }, Recovery::requiresHumanAttention };
}

bool isTransientNetworkError(const QString &domain, int code)
{
    if (domain == cocoaErrorDomain())
        return code == kCocoaConnectionInterrupted;
    if (domain == urlErrorDomain())
        return code == kUrlNotConnectedToInternet || code == kUrlNetworkConnectionLost;
    return false;
}

bool isTransientSyncError(const SyncError &error)
{
    const SyncError resolved = error.resolved();
    if (resolved.cancelled)
        return true;
    // Tests the field rather than cloudKitError(), which would give null for a transport failure
    // and hide it from the network checks below.
    if (!resolved.cloud)
        return false;
    const CloudError &cloud = *resolved.cloud;
    if (isTransientNetworkError(cloud))
        return true;
    // One level down only: the cloud wraps the transport failure that caused its own.
    if (cloud.underlying && isTransientNetworkError(cloud.underlying->domain, cloud.underlying->code))
        return true;
    return isCloudKit(cloud) && isTransientCode(cloud.code);
}

bool partialFailureNeedsItemCheck(const CloudError &error)
{
    if (error.partialErrors.empty())
        return true;
    return std::any_of(error.partialErrors.begin(), error.partialErrors.end(),
        [](const CloudItemError &item) { return !std::holds_alternative<CloudRecordID>(item.item); });
}

bool allPartialItemsRetryable(const CloudError &error)
{
    // all_of is true for an empty list, so without this a partial failure that names no items
    // would count as retryable.
    if (error.partialErrors.empty())
        return false;
    return std::all_of(
        error.partialErrors.begin(), error.partialErrors.end(), [](const CloudItemError &item) {
            return isCloudKit(item.error)
                && (isRetryableCode(item.error.code) || isAttentionCode(item.error.code));
        });
}

bool isRetryableSyncError(const SyncError &error)
{
    const SyncError resolved = error.resolved();
    if (resolved.cancelled)
        return true;
    const CloudError *cloud = resolved.cloudKitError();
    if (!cloud)
        return false;
    // Failures keyed only by records pass without their codes being read. With a zone among the
    // items every code counts: zoneBusy passes, zoneNotFound does not. An empty list fails both
    // tests and gives false.
    if (cloud->code == int(Code::partialFailure))
        return !partialFailureNeedsItemCheck(*cloud) || allPartialItemsRetryable(*cloud);
    return isRetryableCode(cloud->code) || isAttentionCode(cloud->code);
}

double retryAfterSeconds(const CloudError *error)
{
    if (!error)
        return 0;
    // The error's own wait comes before the domain check, so a transport failure can supply one
    // too. NaN is excluded because clamp would hand it back unchanged. A quotaExceeded error
    // carrying 60 gives 60, not 3600.
    if (error->retryAfterSeconds && !std::isnan(*error->retryAfterSeconds))
        return std::clamp(*error->retryAfterSeconds, 0.0, maxRetryAfterSeconds);
    if (!isCloudKit(*error))
        return 0;
    if (isAttentionCode(error->code))
        return 3600;
    if (isRetryableCode(error->code))
        return 5;
    return 0;
}

std::vector<double> retryDelays(const std::vector<CloudItemError> &items)
{
    std::vector<double> delays;
    delays.reserve(items.size());
    // An item without a wait adds 0 instead of being skipped, so each delay keeps its item's
    // index.
    for (const CloudItemError &item : items)
        delays.push_back(retryAfterSeconds(item.error));
    return delays;
}

std::vector<double> retryDelays(const std::vector<CloudSyncEvents::FailedRecordDelete> &failed)
{
    std::vector<double> delays;
    delays.reserve(failed.size());
    for (const CloudSyncEvents::FailedRecordDelete &item : failed)
        delays.push_back(retryAfterSeconds(item.error));
    return delays;
}

bool isRecordAlreadyExistsError(const CloudError *error)
{
    if (!error || !error->is(Code::serverRecordChanged))
        return false;
    if (error->underlying && error->underlying->domain == cloudInternalErrorDomain()
        && error->underlying->code == kCloudInternalRecordAlreadyExists)
        return true;
    // Reached when the underlying error is absent or is a different one, leaving only the wording
    // to go by.
    return error->message.toLower().contains(QLatin1String("already exists"));
}

QString syncErrorDescription(const SyncError &error, const QString &context)
{
    const SyncError resolved = error.resolved();
    const QString head = QLatin1Char('[') + context + QStringLiteral("] ");
    const CloudError *cloud = resolved.cloudKitError();
    if (!cloud)
        return head + resolved.description();
    QStringList segments;
    segments << QStringLiteral("CKError.%1[%2]").arg(cloudErrorCodeName(cloud->code)).arg(cloud->code);
    segments << reasonText(*cloud);
    if (!cloud->partialErrors.empty())
        segments << partialFailureSegment(*cloud);
    // Shows the value as the error carried it, before any clamping: -2 is logged as
    // "retryAfter=-2s", while retryAfterSeconds() returns 0 for it.
    if (cloud->retryAfterSeconds)
        segments << retryHint(*cloud->retryAfterSeconds);
    if (isSchemaCode(cloud->code))
        segments << QStringLiteral("schema mismatch \u2014 check CloudKit Console");
    return head + segments.join(QStringLiteral(" \u00b7 "));
}

} // namespace tessaly
