// The failure detail built from a cloud error or any other failure, and the trigger texts that
// travel in operation groups and telemetry keys.

#include "Sync/SyncFailureDetail.h"
#include "Platform/Cloud/CloudError.h"
#include "Sync/SyncTrigger.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessaly;

namespace {

// Stands in where the classification plays no part in what is checked; the table of absent fields
// passes it for each of its cases and never looks at category or recovery.
const SyncErrorCategory::Classification retryable { { SyncErrorCategory::Kind::other, 0 },
    SyncErrorCategory::Recovery::retryable };

// Wraps an error as the failure of one record. The zone is left at its default, since the checks
// on partial errors look at codes and counts, not at where the record lives.
CloudItemError itemError(const char *record, CloudError error)
{
    return { CloudRecordID { QString::fromLatin1(record), CloudZoneID {} }, std::move(error) };
}

} // namespace

TEST(SyncFailureDetail, ACloudErrorFillsTheCloudFields)
{
    CloudError error = CloudError::make(CloudErrorCode::partialFailure, QStringLiteral("2 items failed"));
    error.underlying = CloudUnderlyingError { QStringLiteral("CloudKit.CKInternalErrorDomain"), 2004 };
    // The codes arrive out of order and mixed: serverRecordChanged comes first and three times,
    // with quotaExceeded in between. The expected text lists quotaExceeded first, so neither
    // arrival order nor frequency may decide the sequence.
    error.partialErrors = { itemError("A", CloudError::make(CloudErrorCode::serverRecordChanged)),
        itemError("B", CloudError::make(CloudErrorCode::quotaExceeded)),
        itemError("C", CloudError::make(CloudErrorCode::serverRecordChanged)),
        itemError("D", CloudError::make(CloudErrorCode::serverRecordChanged)),
        itemError("E", CloudError::transport(urlErrorDomain(), -1009)) };
    // The classification is handed in by the caller. It says quotaExceeded while the error's own
    // code is partialFailure, so the test shows that category and recovery are copied from the
    // argument and not worked out again from the error.
    const SyncErrorCategory::Classification quota { { SyncErrorCategory::Kind::quotaExceeded, 0 },
        SyncErrorCategory::Recovery::requiresHumanAttention };

    const SyncFailureDetail detail
        = SyncFailureDetail::make(error, QStringLiteral("failedSave"), quota, QStringLiteral("shared"));
    // Starting from a default detail and comparing whole objects means that a field which make()
    // fills without being asked fails the test too, not just a wrong value.
    SyncFailureDetail expected;
    expected.stage = QStringLiteral("failedSave");
    expected.category = quota.category;
    expected.recovery = quota.recovery;
    expected.ckErrorCode = 2;
    expected.ckErrorName = QStringLiteral("partialFailure");
    expected.underlyingCode = 2004;
    expected.errorTypeName = QStringLiteral("CKError");
    expected.errorDomain = QStringLiteral("CKErrorDomain");
    expected.serverErrorDescription = QStringLiteral("2 items failed");
    // Per code, ordered by the code's text; the transport item is not the cloud's and is skipped.
    expected.partialCodes = QStringLiteral("quotaExceeded:1,serverRecordChanged:3");
    expected.db = QStringLiteral("shared");
    EXPECT_EQ(detail, expected);
}

TEST(SyncFailureDetail, OptionalCloudFieldsStayAbsentWhenTheErrorCarriesNothingForThem)
{
    // Each row leaves out one source of an optional field. The expected values are optionals so
    // that an absent field and a present but empty one stay different results.
    const struct {
        const char *name;
        CloudError error;
        std::optional<QString> partialCodes;
        std::optional<QString> serverErrorDescription;
    } cases[] = {
        { "no per-item errors", CloudError::make(CloudErrorCode::networkFailure), std::nullopt,
            std::nullopt },
        { "only foreign per-item errors",
            [] {
                // The per-item errors are set on the finished error, so a small lambda builds it
                // inside the table.
                CloudError e = CloudError::make(CloudErrorCode::partialFailure);
                // One per-item error exists, but it is a transport one and is not counted. The
                // result is a present, empty text, whereas an error without per-item errors gives
                // no text at all.
                e.partialErrors = { itemError("A", CloudError::transport(urlErrorDomain(), -1005)) };
                return e;
            }(),
            QString(), std::nullopt },
        { "a message that is only the code's own text",
            CloudError::make(CloudErrorCode::zoneBusy, QStringLiteral("zoneBusy")), std::nullopt,
            std::nullopt },
    };
    for (const auto &c : cases) {
        const SyncFailureDetail detail = SyncFailureDetail::make(
            c.error, QStringLiteral("zone-save"), retryable, QStringLiteral("private"));
        EXPECT_EQ(detail.partialCodes, c.partialCodes) << c.name;
        // A message equal to the code's own text adds nothing to the code name: "zoneBusy" for
        // zoneBusy gives no description, while "2 items failed" in the test above is kept.
        EXPECT_EQ(detail.serverErrorDescription, c.serverErrorDescription) << c.name;
        EXPECT_EQ(detail.underlyingCode, std::nullopt) << c.name;
        // The numeric code is filled for each row, including those whose optional fields are all
        // absent.
        EXPECT_EQ(detail.ckErrorCode, int64_t(c.error.code)) << c.name;
    }
}

TEST(SyncFailureDetail, OtherFailuresFillOnlyStageCategoryTypeDomainAndDatabase)
{
    // The schema code is not zero, so losing it on the way into the detail would show up in the
    // comparison.
    const SyncErrorCategory::Classification schema { { SyncErrorCategory::Kind::schemaError, 12 },
        SyncErrorCategory::Recovery::requiresHumanAttention };
    // By type this is a CloudError, yet a transport failure counts as one of the other failures.
    // Its message and the underlying error set below are there to be ignored: expected leaves both
    // fields unset.
    CloudError transport = CloudError::transport(urlErrorDomain(), -1009, QStringLiteral("offline"));
    transport.underlying = CloudUnderlyingError { QStringLiteral("x"), 1 };
    // Three ways to name a failure: a transport error keeps its type name but reports the URL
    // domain, a standard exception uses its class name for both, and a thrown int, which is no
    // exception class, becomes "unknown" for both.
    const struct {
        SyncFailureDetail detail;
        const char *typeName;
        const char *domain;
    } cases[] = {
        { SyncFailureDetail::make(transport, QStringLiteral("s"), schema, QStringLiteral("private")),
            "CloudError", "NSURLErrorDomain" },
        { SyncFailureDetail::make(std::make_exception_ptr(std::out_of_range("row")), QStringLiteral("s"),
              schema, QStringLiteral("private")),
            "std::out_of_range", "std::out_of_range" },
        { SyncFailureDetail::make(
              std::make_exception_ptr(42), QStringLiteral("s"), schema, QStringLiteral("private")),
            "unknown", "unknown" },
    };
    for (const auto &c : cases) {
        SyncFailureDetail expected;
        expected.stage = QStringLiteral("s");
        expected.category = schema.category;
        expected.recovery = schema.recovery;
        expected.errorTypeName = QString::fromLatin1(c.typeName);
        expected.errorDomain = QString::fromLatin1(c.domain);
        EXPECT_EQ(c.detail, expected) << c.typeName;
    }
}

TEST(SyncFailureDetail, ASchemaErrorEqualsOnlyOneWithTheSameCode)
{
    SyncFailureDetail a;
    a.category = { SyncErrorCategory::Kind::schemaError, 12 };
    // Copying first makes the two equal in all fields, so the schema code changed below is the
    // sole difference.
    SyncFailureDetail b = a;
    EXPECT_EQ(a, b);
    b.category.schemaCode = 13;
    EXPECT_NE(a, b);
    // With kind other, the codes 1 and 2 must not separate the two details. Equality therefore
    // cannot be a plain comparison of all members.
    a.category = { SyncErrorCategory::Kind::other, 1 };
    b.category = { SyncErrorCategory::Kind::other, 2 };
    EXPECT_EQ(a, b) << "the code means nothing outside schema errors";
}

TEST(SyncTriggerTexts, EveryCaseIsItsNameAndOtherTextsAreNoTrigger)
{
    const std::vector<SyncTrigger> cases = allCases<SyncTrigger>();
    // The count, the first and the last case pin the list. Adding a trigger means changing the 13
    // here, and adding it at either end also means changing the case named below.
    ASSERT_EQ(cases.size(), 13u);
    EXPECT_EQ(cases.front(), SyncTrigger::push);
    EXPECT_EQ(cases.back(), SyncTrigger::relay);
    for (const SyncTrigger trigger : cases)
        EXPECT_EQ(fromRawValue<SyncTrigger>(rawValue(trigger)), trigger) << rawValue(trigger).toStdString();
    // The round trip above would pass with any consistent spelling. These texts leave the process,
    // so one literal is pinned as well.
    EXPECT_EQ(rawValue(SyncTrigger::bgProcessing), QStringLiteral("bgProcessing"));
    // Matching is case-sensitive: the trigger's text is "push", and "Push" is refused instead of
    // being folded to it.
    EXPECT_EQ(fromRawValue<SyncTrigger>(u"Push"), std::nullopt);
    EXPECT_EQ(fromRawValue<SyncTrigger>(u""), std::nullopt);
}
