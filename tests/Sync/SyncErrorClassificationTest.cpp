// How the sync engines sort errors: classification, transient noise, retryability, retry delays,
// the already-exists test and the one-line diagnostic text. One table per function.

#include "Sync/SyncErrorClassification.h"

#include "Core/CancellationToken.h"
#include "Persistence/Sql/SqlError.h"
#include "Sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessaly {
namespace {

using Kind = SyncErrorCategory::Kind;
using Recovery = SyncErrorCategory::Recovery;

CloudError ck(CloudErrorCode code, QString message = {})
{
    return CloudError::make(code, std::move(message));
}
SyncError cloud(CloudErrorCode code, QString message = {})
{
    return SyncError::fromCloud(ck(code, std::move(message)));
}
// Builds an error that belongs to a system domain instead of the cloud's, so its number must not
// be read as a cloud error code.
SyncError transport(const QString &domain, int code)
{
    return SyncError::fromCloud(CloudError::transport(domain, code));
}
// make_exception_ptr keeps the static type E, so fromException receives just what a catch of a
// thrown E would hold. That lets the tables cover errors arriving as exceptions without a throw.
template<class E>
SyncError thrownValue(E error)
{
    return SyncError::fromException(std::make_exception_ptr(std::move(error)));
}
// An item's identifier is either a record ID or a zone ID, and several of the functions under test
// decide by that kind; this one and onZone make the two kinds in the same zone, with the owner
// name left empty.
CloudItemError onRecord(const QString &name, CloudError error)
{
    return { CloudRecordID { name, CloudZoneID { QStringLiteral("Screenshots"), {} } }, std::move(error) };
}
CloudItemError onZone(CloudError error)
{
    return { CloudZoneID { QStringLiteral("Screenshots"), {} }, std::move(error) };
}
// The items go into partialErrors in the order given, which the delay and diagnostic tests depend
// on. An empty list gives a partial failure that names nothing, a case of its own below.
CloudError partial(std::vector<CloudItemError> items)
{
    CloudError error = ck(CloudErrorCode::partialFailure);
    error.partialErrors = std::move(items);
    return error;
}
CloudError withRetryAfter(CloudError error, double seconds)
{
    error.retryAfterSeconds = seconds;
    return error;
}
CloudError withUnderlying(CloudError error, const QString &domain, int code)
{
    error.underlying = CloudUnderlyingError { domain, code };
    return error;
}

const SyncError cancellation = SyncError::cancellation();
const SyncError databaseError = thrownValue(SqlError(11, QStringLiteral("database disk image is malformed")));

// Recovery is a different question from isRetryableSyncError further down, and the answers differ:
// zoneNotFound and userDeletedZone are retryable here but false there, while quotaExceeded
// requires human attention here and is true there.
TEST(SyncErrorClassification, Classify)
{
    const struct {
        const char *name;
        SyncError error;
        Kind kind;
        // Zero except for invalidArguments, where the schema category carries the cloud code
        // itself, 12.
        int64_t schemaCode;
        Recovery recovery;
    } cases[] = {
        { "cancellation", cancellation, Kind::other, 0, Recovery::requiresHumanAttention },
        { "thrown cancellation", thrownValue(CancellationError()), Kind::other, 0,
            Recovery::requiresHumanAttention },
        { "database error", databaseError, Kind::other, 0, Recovery::requiresHumanAttention },
        { "transport -1009", transport(urlErrorDomain(), -1009), Kind::other, 0,
            Recovery::requiresHumanAttention },
        { "quotaExceeded", cloud(CloudErrorCode::quotaExceeded), Kind::quotaExceeded, 0,
            Recovery::requiresHumanAttention },
        { "notAuthenticated", cloud(CloudErrorCode::notAuthenticated), Kind::notAuthenticated, 0,
            Recovery::retryable },
        { "invalidArguments", cloud(CloudErrorCode::invalidArguments), Kind::schemaError, 12,
            Recovery::requiresHumanAttention },
        { "networkFailure", cloud(CloudErrorCode::networkFailure), Kind::other, 0, Recovery::retryable },
        { "zoneBusy", cloud(CloudErrorCode::zoneBusy), Kind::other, 0, Recovery::retryable },
        { "zoneNotFound", cloud(CloudErrorCode::zoneNotFound), Kind::other, 0, Recovery::retryable },
        { "userDeletedZone", cloud(CloudErrorCode::userDeletedZone), Kind::other, 0, Recovery::retryable },
        { "partialFailure", cloud(CloudErrorCode::partialFailure), Kind::other, 0,
            Recovery::requiresHumanAttention },
        { "limitExceeded", cloud(CloudErrorCode::limitExceeded), Kind::other, 0,
            Recovery::requiresHumanAttention },
        { "serverRejectedRequest", cloud(CloudErrorCode::serverRejectedRequest), Kind::other, 0,
            Recovery::requiresHumanAttention },
        // An error that travelled as an exception is classified as the error it carries.
        { "wrapped quota", thrownValue(SyncException(cloud(CloudErrorCode::quotaExceeded))),
            Kind::quotaExceeded, 0, Recovery::requiresHumanAttention },
    };
    for (const auto &c : cases) {
        const SyncErrorCategory::Classification expected { { c.kind, c.schemaCode }, c.recovery };
        EXPECT_EQ(SyncErrorCategory::classify(c.error), expected) << c.name;
    }
}

// Transient codes are matched one by one, not by domain: Cocoa 4097 counts but 4099 does not, URL
// -1009 and -1005 count but -1001 does not. A matching underlying error is enough by itself, so
// internalError, false alone, turns true with URL -1009 under it.
TEST(SyncErrorClassification, TransientErrors)
{
    const struct {
        const char *name;
        SyncError error;
        // Transient and retryable are independent: URL -1009 is transient here yet not retryable
        // in the next table, and internalError is the reverse.
        bool transient;
    } cases[] = {
        { "cancellation", cancellation, true },
        { "thrown cancellation", thrownValue(CancellationError()), true },
        { "Cocoa 4097", transport(cocoaErrorDomain(), 4097), true },
        { "Cocoa 4099", transport(cocoaErrorDomain(), 4099), false },
        { "URL -1009", transport(urlErrorDomain(), -1009), true },
        { "URL -1005", transport(urlErrorDomain(), -1005), true },
        { "URL -1001", transport(urlErrorDomain(), -1001), false },
        { "-1005 under a Cocoa error",
            SyncError::fromCloud(
                withUnderlying(CloudError::transport(cocoaErrorDomain(), 256), urlErrorDomain(), -1005)),
            true },
        { "-1009 under a cloud error",
            SyncError::fromCloud(withUnderlying(ck(CloudErrorCode::internalError), urlErrorDomain(), -1009)),
            true },
        { "networkUnavailable", cloud(CloudErrorCode::networkUnavailable), true },
        { "networkFailure", cloud(CloudErrorCode::networkFailure), true },
        { "serviceUnavailable", cloud(CloudErrorCode::serviceUnavailable), true },
        { "requestRateLimited", cloud(CloudErrorCode::requestRateLimited), true },
        { "zoneBusy", cloud(CloudErrorCode::zoneBusy), true },
        { "accountTemporarilyUnavailable", cloud(CloudErrorCode::accountTemporarilyUnavailable), true },
        { "internalError", cloud(CloudErrorCode::internalError), false },
        { "quotaExceeded", cloud(CloudErrorCode::quotaExceeded), false },
        // The transport domains' codes mean nothing in the cloud's domain, and the other way round.
        { "URL code 4", transport(urlErrorDomain(), 4), false },
        { "database error", databaseError, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTransientSyncError(c.error), c.transient) << c.name;
}

// A cloud error is judged by its code, and errors of other domains are not retryable, cancellation
// aside. A partial failure is judged by its items: if there are some and all are keyed by record,
// their codes do not matter; once a zone is among them, each item must be retryable itself.
TEST(SyncErrorClassification, RetryableErrors)
{
    // Paired in the records-only row with zoneNotFound, which is not retryable by itself; the row
    // is still true because the item codes do not count when every key is a record.
    const CloudError recordFails = ck(CloudErrorCode::serverRejectedRequest);
    const struct {
        const char *name;
        SyncError error;
        bool retryable;
    } cases[] = {
        { "cancellation", cancellation, true },
        { "database error", databaseError, false },
        { "transport -1009", transport(urlErrorDomain(), -1009), false },
        { "internalError", cloud(CloudErrorCode::internalError), true },
        { "serverRecordChanged", cloud(CloudErrorCode::serverRecordChanged), true },
        { "operationCancelled", cloud(CloudErrorCode::operationCancelled), true },
        { "batchRequestFailed", cloud(CloudErrorCode::batchRequestFailed), true },
        { "unknownItem", cloud(CloudErrorCode::unknownItem), true },
        { "quotaExceeded", cloud(CloudErrorCode::quotaExceeded), true },
        { "notAuthenticated", cloud(CloudErrorCode::notAuthenticated), true },
        { "zoneNotFound", cloud(CloudErrorCode::zoneNotFound), false },
        { "userDeletedZone", cloud(CloudErrorCode::userDeletedZone), false },
        { "invalidArguments", cloud(CloudErrorCode::invalidArguments), false },
        { "accountTemporarilyUnavailable", cloud(CloudErrorCode::accountTemporarilyUnavailable), false },
        { "partial, no items", SyncError::fromCloud(partial({})), false },
        { "partial, records only, any codes",
            SyncError::fromCloud(
                partial({ onRecord("A", recordFails), onRecord("B", ck(CloudErrorCode::zoneNotFound)) })),
            true },
        { "partial, zone keyed, retryable items",
            SyncError::fromCloud(partial(
                { onZone(ck(CloudErrorCode::zoneBusy)), onRecord("A", ck(CloudErrorCode::quotaExceeded)) })),
            true },
        { "partial, zone keyed, zone lost",
            SyncError::fromCloud(partial({ onZone(ck(CloudErrorCode::zoneNotFound)) })), false },
        { "partial, zone keyed, transport item",
            SyncError::fromCloud(partial({ onZone(CloudError::transport(urlErrorDomain(), -1009)) })),
            false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRetryableSyncError(c.error), c.retryable) << c.name;
}

// Covers the two questions that explain the partial rows above. A partial failure can be retried
// when it needs no item check or when all its items pass: records with invalidArguments need no
// check (false, false) and still retry, while a userDeletedZone item needs it and fails (true,
// false).
TEST(SyncErrorClassification, PartialFailureItems)
{
    const struct {
        const char *name;
        std::vector<CloudItemError> items;
        // True unless there is at least one item and every item is keyed by record, so an empty
        // list also needs the check.
        bool needsItemCheck;
        // False for an empty list, where a plain all-of test would be true. With both values as
        // they are, a partial failure naming nothing ends up not retryable.
        bool allRetryable;
    } cases[] = {
        { "no items", {}, true, false },
        { "records, retryable", { onRecord("A", ck(CloudErrorCode::networkFailure)) }, false, true },
        { "records, not retryable", { onRecord("A", ck(CloudErrorCode::invalidArguments)) }, false, false },
        { "zone and record, retryable",
            { onRecord("A", ck(CloudErrorCode::networkFailure)),
                onZone(ck(CloudErrorCode::notAuthenticated)) },
            true, true },
        { "zone, userDeletedZone", { onZone(ck(CloudErrorCode::userDeletedZone)) }, true, false },
        { "record, transport error", { onRecord("A", CloudError::transport(urlErrorDomain(), -1005)) }, false,
            false },
    };
    for (const auto &c : cases) {
        const CloudError error = partial(c.items);
        EXPECT_EQ(partialFailureNeedsItemCheck(error), c.needsItemCheck) << c.name;
        EXPECT_EQ(allPartialItemsRetryable(error), c.allRetryable) << c.name;
    }
}

// A usable retry-after from the server wins over the default for the code, downwards as well as
// upwards: quotaExceeded drops from 3600 to 120, and zoneNotFound rises from 0 to 7.5. It also
// applies to transport errors, which have no default: code 4 gives 0, although cloud code 4,
// networkFailure, gives 5.
TEST(SyncErrorClassification, RetryAfterSeconds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        std::optional<CloudError> error;
        // Unusable server values split three ways: a negative one becomes 0, infinity becomes
        // maxRetryAfterSeconds, and NaN is ignored, so zoneBusy falls back to its default of 5.
        double seconds;
    } cases[] = {
        { "no error", std::nullopt, 0 },
        { "quotaExceeded", ck(CloudErrorCode::quotaExceeded), 3600 },
        { "notAuthenticated", ck(CloudErrorCode::notAuthenticated), 3600 },
        { "quotaExceeded, retry-after 120", withRetryAfter(ck(CloudErrorCode::quotaExceeded), 120), 120 },
        { "zoneNotFound, retry-after 7.5", withRetryAfter(ck(CloudErrorCode::zoneNotFound), 7.5), 7.5 },
        { "networkFailure", ck(CloudErrorCode::networkFailure), 5 },
        { "serverRecordChanged", ck(CloudErrorCode::serverRecordChanged), 5 },
        { "zoneBusy", ck(CloudErrorCode::zoneBusy), 5 },
        { "zoneNotFound", ck(CloudErrorCode::zoneNotFound), 0 },
        { "userDeletedZone", ck(CloudErrorCode::userDeletedZone), 0 },
        { "invalidArguments", ck(CloudErrorCode::invalidArguments), 0 },
        { "partialFailure", ck(CloudErrorCode::partialFailure), 0 },
        { "serverRejectedRequest", ck(CloudErrorCode::serverRejectedRequest), 0 },
        { "transport with a retry-after", withRetryAfter(CloudError::transport(urlErrorDomain(), -1009), 30),
            30 },
        { "transport code 4", CloudError::transport(urlErrorDomain(), 4), 0 },
        // What a server sends is outside input: the result always makes a timer.
        { "negative retry-after", withRetryAfter(ck(CloudErrorCode::zoneBusy), -10), 0 },
        { "NaN retry-after", withRetryAfter(ck(CloudErrorCode::zoneBusy), std::nan("")), 5 },
        { "infinite retry-after", withRetryAfter(ck(CloudErrorCode::zoneBusy), inf), maxRetryAfterSeconds },
    };
    for (const auto &c : cases)
        EXPECT_EQ(retryAfterSeconds(c.error ? &*c.error : nullptr), c.seconds) << c.name;
}

TEST(SyncErrorClassification, RetryDelaysFollowTheItems)
{
    // The element type is spelled out because retryDelays accepts more than one kind of item list,
    // and bare braces would not say which.
    EXPECT_TRUE(retryDelays(std::vector<CloudItemError> {}).empty());
    // One item per way of getting a delay: A has its own retry-after of 40, B takes the quota
    // default of 3600, C the general 5 and D none.
    const std::vector<CloudSyncEvents::FailedRecordDelete> failed {
        { CloudRecordID { QStringLiteral("A"), {} },
            withRetryAfter(ck(CloudErrorCode::requestRateLimited), 40) },
        { CloudRecordID { QStringLiteral("B"), {} }, ck(CloudErrorCode::quotaExceeded) },
        { CloudRecordID { QStringLiteral("C"), {} }, ck(CloudErrorCode::unknownItem) },
        { CloudRecordID { QStringLiteral("D"), {} }, ck(CloudErrorCode::permissionFailure) },
    };
    // The delay at each position belongs to the item at that position. D keeps its place as 0;
    // dropping such an entry would leave later delays beside the wrong items.
    EXPECT_EQ(retryDelays(failed), (std::vector<double> { 40, 3600, 5, 0 }));
    EXPECT_EQ(retryDelays(partial({ onZone(ck(CloudErrorCode::zoneBusy)) }).partialErrors),
        (std::vector<double> { 5 }));
}

// Code 14, serverRecordChanged, is required first. After that one sign suffices: an underlying
// error 2004 in the cloud's internal domain, or "already exists" in the message in whatever letter
// case. So 2005 alone is false, 2005 with the words is true, and the words under code 11 or a
// transport 14 are false.
TEST(SyncErrorClassification, RecordAlreadyExists)
{
    const struct {
        const char *name;
        std::optional<CloudError> error;
        bool exists;
    } cases[] = {
        { "no error", std::nullopt, false },
        { "14 over internal 2004",
            withUnderlying(ck(CloudErrorCode::serverRecordChanged), cloudInternalErrorDomain(), 2004), true },
        { "14 over internal 2005",
            withUnderlying(ck(CloudErrorCode::serverRecordChanged), cloudInternalErrorDomain(), 2005),
            false },
        { "14 over internal 2005 saying so",
            withUnderlying(ck(CloudErrorCode::serverRecordChanged, QStringLiteral("record already exists")),
                cloudInternalErrorDomain(), 2005),
            true },
        { "14 over another domain's 2004",
            withUnderlying(ck(CloudErrorCode::serverRecordChanged), urlErrorDomain(), 2004), false },
        { "14 in capitals", ck(CloudErrorCode::serverRecordChanged, QStringLiteral("Record ALREADY EXISTS")),
            true },
        { "14, changed", ck(CloudErrorCode::serverRecordChanged, QStringLiteral("record was changed")),
            false },
        { "11 saying so", ck(CloudErrorCode::unknownItem, QStringLiteral("already exists")), false },
        { "transport 14 saying so",
            CloudError::transport(urlErrorDomain(), 14, QStringLiteral("already exists")), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRecordAlreadyExistsError(c.error ? &*c.error : nullptr), c.exists) << c.name;
}

// A cloud error's line is built from the bracketed context, the code's name and number, then the
// message, or the name again if the message is empty, followed by what applies of the retry delay,
// schema hint and partial failures. Errors from elsewhere have a shorter form: domain and number,
// "cancelled", or the database's own text.
TEST(SyncErrorClassification, DiagnosticLine)
{
    // The expected line shows the first eight characters of this name, 0F8FAD5B; the shorter "AB"
    // appears whole.
    const QString uuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Long enough to be cut short in the line: the count says 5, but just the first three codes
    // are listed, and neither D nor E appears among the records. The zone item contributes its
    // code and no record name.
    const std::vector<CloudItemError> five { onRecord(uuid, ck(CloudErrorCode::serverRecordChanged)),
        onRecord(QStringLiteral("AB"), ck(CloudErrorCode::quotaExceeded)),
        onZone(ck(CloudErrorCode::zoneBusy)),
        onRecord(QStringLiteral("D"), ck(CloudErrorCode::networkFailure)),
        onRecord(QStringLiteral("E"), ck(CloudErrorCode::networkFailure)) };
    // An item from another domain is counted and nothing more: its code and its record name stay
    // out of the line.
    const std::vector<CloudItemError> notTheCloudsOwn { onRecord(
        uuid, CloudError::transport(urlErrorDomain(), -1009)) };
    const struct {
        const char *name;
        SyncError error;
        const char *context;
        // The narrow literals become QString text as UTF-8, which the middle dots and the dash
        // need. The retry-after shown is the raw value with its fraction cut, 12.9 giving 12s, and
        // infinity is printed as infs instead of being capped as in retryAfterSeconds.
        QString line;
    } cases[] = {
        { "code and its name", cloud(CloudErrorCode::zoneBusy), "zone-save",
            "[zone-save] CKError.zoneBusy[23] · zoneBusy" },
        { "the server's words", cloud(CloudErrorCode::serverRejectedRequest, QStringLiteral("bad request")),
            "failedSave", "[failedSave] CKError.serverRejectedRequest[15] · bad request" },
        { "words equal to the name once", cloud(CloudErrorCode::zoneBusy, QStringLiteral("zoneBusy")), "x",
            "[x] CKError.zoneBusy[23] · zoneBusy" },
        { "retry-after truncated",
            SyncError::fromCloud(withRetryAfter(ck(CloudErrorCode::requestRateLimited), 12.9)), "send",
            "[send] CKError.requestRateLimited[7] · requestRateLimited · retryAfter=12s" },
        { "infinite retry-after",
            SyncError::fromCloud(
                withRetryAfter(ck(CloudErrorCode::zoneBusy), std::numeric_limits<double>::infinity())),
            "send", "[send] CKError.zoneBusy[23] · zoneBusy · retryAfter=infs" },
        { "schema", cloud(CloudErrorCode::invalidArguments), "failedSave.schemaMismatch",
            "[failedSave.schemaMismatch] CKError.invalidArguments[12] · invalidArguments · schema mismatch — "
            "check "
            "CloudKit Console" },
        { "five partial failures", SyncError::fromCloud(partial(five)), "send",
            "[send] CKError.partialFailure[2] · partialFailure · 5 partial failures "
            "(serverRecordChanged,quotaExceeded,zoneBusy) records=[0F8FAD5B,AB]" },
        { "partial failures of another domain", SyncError::fromCloud(partial(notTheCloudsOwn)), "send",
            "[send] CKError.partialFailure[2] · partialFailure · 1 partial failures" },
        { "transport", transport(urlErrorDomain(), -1009), "enqueuePending.requeue",
            "[enqueuePending.requeue] NSURLErrorDomain -1009" },
        { "cancellation", cancellation, "sendChanges.recreateZone", "[sendChanges.recreateZone] cancelled" },
        { "database error", databaseError, "start.requeueUnsentRecords",
            "[start.requeueUnsentRecords] SQLite error 11: database disk image is malformed" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(syncErrorDescription(c.error, QString::fromUtf8(c.context)), c.line) << c.name;
}

} // namespace
} // namespace tessaly
