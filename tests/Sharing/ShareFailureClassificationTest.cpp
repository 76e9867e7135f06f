/*
 * Checks how a failed share is turned into a classification, a message for the user and a set of
 * telemetry attributes. A table pairs each error, held as an exception_ptr the way a catch block
 * would capture it, with the three results expected of it, and one parameterised test runs every
 * row through the three functions. Several errors may share a classification and a message while
 * the attributes still carry the cloud's own number. A separate test pins the text form of the
 * classifications, which must convert back exactly.
 */
#include "Sharing/ShareFailureClassification.h"

#include "Platform/Cloud/CloudError.h"
#include "Sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessaly {
namespace {

// Wraps a cloud error the way the sync layer reports it, as a SyncException around a SyncError, so
// the classifier has to unpack both layers to reach the code. The underlying error is optional and
// absent in all rows but one.
std::exception_ptr cloud(CloudErrorCode code, std::optional<CloudUnderlyingError> underlying = std::nullopt)
{
    CloudError error = CloudError::make(code);
    error.underlying = underlying;
    return std::make_exception_ptr(SyncException(SyncError::fromCloud(error)));
}

// Failures raised by the share flow itself carry no cloud code, so their rows leave the last three
// fields empty.
std::exception_ptr flow(ShareFlowFailure failure)
{
    return std::make_exception_ptr(ShareFlowError(failure));
}

// One row of the table. The strings must not be null, because the test reads their first character
// to tell empty from set.
struct FailureCase {
    const char *label;
    std::exception_ptr error;
    const char *classification;
    const char *message;
    // "ck_error_code", "ck_underlying_domain", "ck_underlying_code"; empty: absent.
    const char *code;
    // Decides for both underlying attributes: when it is empty, underlyingCode is not looked at.
    const char *underlyingDomain;
    const char *underlyingCode;
};

// Serves noShareURL and also every row classified as unknown, so an unrecognised error still gives
// the user something to do.
const char *const kRetry = "Sharing failed. Check your connection to the cloud and try again.";
// Used both when cloud sync is not configured and when the account is not signed in; the
// classifications stay apart although the advice is the same.
const char *const kSignIn = "Set up cloud sync in Settings to share screenshots.";
const char *const kUnavailable = "The cloud is temporarily unavailable. Try again shortly.";
const char *const kSettingUp = "Cloud sync is still setting up. Try again in a moment.";

// Rows worth knowing before a change: requestRateLimited, zoneBusy and
// accountTemporarilyUnavailable all become serviceUnavailable but keep "7", "23" and "36" in the
// attributes. A partialFailure is unknown, yet its "2" is reported. The transport error is a
// SyncException as well, but yields no code or domain attribute at all, and a null exception_ptr
// is accepted and classified as unknown.
std::vector<FailureCase> cases()
{
    return {
        { "recordNotInCloud", flow(ShareFlowFailure::recordNotInCloud), "recordNotInCloud",
            "This screenshot is still uploading to the cloud. Try again once it has synced.", "", "", "" },
        { "notConfigured", flow(ShareFlowFailure::notConfigured), "notConfigured", kSignIn, "", "", "" },
        { "noShareURL", flow(ShareFlowFailure::noShareURL), "noShareURL", kRetry, "", "", "" },
        { "compositeUnavailable", flow(ShareFlowFailure::compositeUnavailable), "compositeUnavailable",
            "This screenshot's edits couldn't be applied to the image, so it wasn't shared. Reopen it in the "
            "editor and "
            "try again.",
            "", "", "" },
        { "screenshotMissing", flow(ShareFlowFailure::screenshotMissing), "screenshotMissing",
            "This screenshot is no longer available.", "", "", "" },
        { "networkUnavailable", cloud(CloudErrorCode::networkUnavailable), "networkUnavailable",
            "No internet connection. Check your network and try again.", "3", "", "" },
        { "networkFailure", cloud(CloudErrorCode::networkFailure), "networkFailure",
            "Couldn't reach the cloud to share. If a VPN or a content filter is on, turn it off and try again.",
            "4", "", "" },
        { "serviceUnavailable", cloud(CloudErrorCode::serviceUnavailable), "serviceUnavailable", kUnavailable,
            "6", "", "" },
        { "requestRateLimited", cloud(CloudErrorCode::requestRateLimited), "serviceUnavailable", kUnavailable,
            "7", "", "" },
        { "zoneBusy", cloud(CloudErrorCode::zoneBusy), "serviceUnavailable", kUnavailable, "23", "", "" },
        { "accountTemporarilyUnavailable", cloud(CloudErrorCode::accountTemporarilyUnavailable),
            "serviceUnavailable", kUnavailable, "36", "", "" },
        { "notAuthenticated", cloud(CloudErrorCode::notAuthenticated), "notAuthenticated", kSignIn, "9", "",
            "" },
        { "permissionFailure", cloud(CloudErrorCode::permissionFailure), "permissionFailure",
            "Your cloud account doesn't allow Tessaly to share. Check the account's permissions.", "10", "", "" },
        { "invalidArguments", cloud(CloudErrorCode::invalidArguments), "invalidRequest",
            "Sharing couldn't be set up for this screenshot. Try again.", "12", "", "" },
        { "quotaExceeded", cloud(CloudErrorCode::quotaExceeded), "quotaExceeded",
            "Your cloud storage is full. Free up space and try again.", "25", "", "" },
        { "zoneNotFound", cloud(CloudErrorCode::zoneNotFound), "zoneNotFound", kSettingUp, "26", "", "" },
        { "userDeletedZone", cloud(CloudErrorCode::userDeletedZone), "zoneNotFound", kSettingUp, "28", "",
            "" },
        { "partialFailure", cloud(CloudErrorCode::partialFailure), "unknown", kRetry, "2", "", "" },
        { "otherCloudCode", cloud(CloudErrorCode::serverRecordChanged), "unknown", kRetry, "14", "", "" },
        { "withUnderlying",
            cloud(CloudErrorCode::networkFailure,
                CloudUnderlyingError { QStringLiteral("NSURLErrorDomain"), -1005 }),
            "networkFailure",
            "Couldn't reach the cloud to share. If a VPN or a content filter is on, turn it off and try again.",
            "4", "NSURLErrorDomain", "-1005" },
        { "fileError", std::make_exception_ptr(std::runtime_error("disk full")), "unknown", kRetry, "", "",
            "" },
        { "transportDomain",
            std::make_exception_ptr(
                SyncException(SyncError::fromCloud(CloudError::transport(urlErrorDomain(), -1009)))),
            "unknown", kRetry, "", "", "" },
        { "none", std::exception_ptr(), "unknown", kRetry, "", "", "" },
    };
}

// Needs no state of its own; the class exists to carry the parameter type.
class ShareFailureTableTest : public ::testing::TestWithParam<FailureCase> { };

TEST_P(ShareFailureTableTest, ClassMessageAndAttributes)
{
    const FailureCase &c = GetParam();
    const ShareFailureClassification classification = classifyShareFailure(c.error);
    EXPECT_EQ(rawValue(classification), QString::fromLatin1(c.classification));
    EXPECT_EQ(shareFailureMessage(c.error), QString::fromUtf8(c.message));

    const TelemetryService::Properties attributes = shareFailureAttributes(c.error);
    // These two attributes are expected for every error, whatever its type.
    TelemetryService::Properties expected { { QStringLiteral("flow"), QStringLiteral("share") },
        { QStringLiteral("classification"), QString::fromLatin1(c.classification) } };
    // Tests the first character, so "" adds nothing. For the withUnderlying row all three
    // insertions happen and five attributes are expected.
    if (*c.code)
        expected.insert(QStringLiteral("ck_error_code"), QString::fromLatin1(c.code));
    if (*c.underlyingDomain) {
        expected.insert(QStringLiteral("ck_underlying_domain"), QString::fromLatin1(c.underlyingDomain));
        expected.insert(QStringLiteral("ck_underlying_code"), QString::fromLatin1(c.underlyingCode));
    }
    // Comparing the whole map makes an unexpected extra attribute fail the row, not just a missing
    // or wrong one.
    EXPECT_EQ(attributes, expected);
}

// The label becomes part of the test's name, so labels must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Errors, ShareFailureTableTest, ::testing::ValuesIn(cases()),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ShareFailureClassificationTest, RawValuesRoundTripExactly)
{
    // Relies on the enumerators being numbered from 0 without gaps and on unknown being the last
    // one; a value added after it would not be visited.
    for (int i = 0; i <= int(ShareFailureClassification::unknown); ++i) {
        const auto classification = ShareFailureClassification(i);
        EXPECT_EQ(shareFailureClassificationFromRawValue(rawValue(classification)), classification);
    }
    // Spelled out because the round trip alone would still pass if both directions changed
    // together.
    EXPECT_EQ(rawValue(ShareFailureClassification::recordNotInCloud), QStringLiteral("recordNotInCloud"));
    EXPECT_EQ(shareFailureClassificationFromRawValue(u"unknown"), ShareFailureClassification::unknown);
    // The match is exact: other letter case, a trailing space, empty text and unlisted words give
    // no value, rather than falling back to unknown.
    for (const char16_t *text : { u"Unknown", u"UNKNOWN", u"", u"unknown ", u"shareFailed" })
        EXPECT_FALSE(shareFailureClassificationFromRawValue(QStringView(text)))
            << QString::fromUtf16(text).toStdString();
}

} // namespace
} // namespace tessaly
