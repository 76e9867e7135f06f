/*
 * Turns whatever a failed share threw into one of a fixed set of classes, and each class into a
 * stable raw name and a sentence for the user. Classification runs in stages: an exception is
 * first tried as the flow's own error, then searched for a cloud error, and otherwise ends as
 * unknown. The message, the telemetry attributes and the analytics event all go through that same
 * path, so they agree on the reason. The names and sentences sit in one table indexed by the
 * enum's value.
 */
#include "Sharing/ShareFailureClassification.h"

#include "Platform/Cloud/CloudError.h"
#include "Sync/SyncEngine.h"
#include "Telemetry/AnalyticsEvent.h"

#include <QCoreApplication>

#include <array>

namespace tessaly {

namespace {

// raw is the name telemetry carries; message is the untranslated source text, looked up in the
// translations only when it is shown.
struct ClassEntry {
    ShareFailureClassification classification;
    const char *raw;
    const char *message;
};

// The entries must stand in the order of the enum, because entryOf uses the enum's value as the
// index. A new class needs its entry at the same position and a larger array size in both places
// here. QT_TRANSLATE_NOOP only marks a sentence for the translation tools; its "Sharing" context
// must match the one shareFailureMessage passes.
const std::array<ClassEntry, 14> &table()
{
    static const std::array<ClassEntry, 14> entries { {
        { ShareFailureClassification::recordNotInCloud, "recordNotInCloud",
            QT_TRANSLATE_NOOP(
                "Sharing", "This screenshot is still uploading to the cloud. Try again once it has synced.") },
        { ShareFailureClassification::notConfigured, "notConfigured",
            QT_TRANSLATE_NOOP("Sharing", "Set up cloud sync in Settings to share screenshots.") },
        { ShareFailureClassification::noShareURL, "noShareURL",
            QT_TRANSLATE_NOOP("Sharing", "Sharing failed. Check your connection to the cloud and try again.") },
        { ShareFailureClassification::compositeUnavailable, "compositeUnavailable",
            QT_TRANSLATE_NOOP("Sharing",
                "This screenshot's edits couldn't be applied to the image, so it wasn't shared. Reopen it in "
                "the "
                "editor and try again.") },
        { ShareFailureClassification::screenshotMissing, "screenshotMissing",
            QT_TRANSLATE_NOOP("Sharing", "This screenshot is no longer available.") },
        { ShareFailureClassification::notAuthenticated, "notAuthenticated",
            QT_TRANSLATE_NOOP("Sharing", "Set up cloud sync in Settings to share screenshots.") },
        { ShareFailureClassification::networkUnavailable, "networkUnavailable",
            QT_TRANSLATE_NOOP("Sharing", "No internet connection. Check your network and try again.") },
        { ShareFailureClassification::networkFailure, "networkFailure",
            QT_TRANSLATE_NOOP("Sharing",
                "Couldn't reach the cloud to share. If a VPN or a content filter is on, turn it off and try "
                "again.") },
        { ShareFailureClassification::quotaExceeded, "quotaExceeded",
            QT_TRANSLATE_NOOP("Sharing", "Your cloud storage is full. Free up space and try again.") },
        { ShareFailureClassification::zoneNotFound, "zoneNotFound",
            QT_TRANSLATE_NOOP("Sharing", "Cloud sync is still setting up. Try again in a moment.") },
        { ShareFailureClassification::serviceUnavailable, "serviceUnavailable",
            QT_TRANSLATE_NOOP("Sharing", "The cloud is temporarily unavailable. Try again shortly.") },
        { ShareFailureClassification::permissionFailure, "permissionFailure",
            QT_TRANSLATE_NOOP(
                "Sharing", "Your cloud account doesn't allow Tessaly to share. Check the account's permissions.") },
        { ShareFailureClassification::invalidRequest, "invalidRequest",
            QT_TRANSLATE_NOOP("Sharing", "Sharing couldn't be set up for this screenshot. Try again.") },
        { ShareFailureClassification::unknown, "unknown",
            QT_TRANSLATE_NOOP("Sharing", "Sharing failed. Check your connection to the cloud and try again.") },
    } };
    return entries;
}

const ClassEntry &entryOf(ShareFailureClassification classification)
{
    // quotaExceeded, for example, has the value 8 and finds the ninth entry. The index is not
    // checked, so the argument must be a declared enumerator.
    return table()[size_t(classification)];
}

// The text behind ShareFlowError::what(). It is not translated and is separate from the sentences
// in the table.
const char *flowFailureText(ShareFlowFailure failure)
{
    switch (failure) {
    case ShareFlowFailure::notConfigured:
        return "share: not configured";
    case ShareFlowFailure::recordNotInCloud:
        return "share: record not in the cloud";
    case ShareFlowFailure::noShareURL:
        return "share: no share URL";
    case ShareFlowFailure::compositeUnavailable:
        return "share: composite unavailable";
    case ShareFlowFailure::screenshotMissing:
        return "share: screenshot missing";
    }
    // Reached only by a value outside the enum, as the switch covers each enumerator.
    return "share failed";
}

// The cloud error a thrown value carries, when it carries one in the cloud's own domain.
std::optional<CloudError> cloudErrorOf(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    // An exception_ptr cannot be inspected directly, so the error is thrown again and caught by
    // type. The final catch-all keeps this function from throwing: a foreign exception becomes an
    // empty result.
    try {
        std::rethrow_exception(error);
    } catch (const SyncException &thrown) {
        // The cloud error is returned as a copy, so the result does not depend on this local,
        // which ends with the block.
        const SyncError resolved = thrown.error().resolved();
        if (const CloudError *cloud = resolved.cloudKitError())
            return *cloud;
    } catch (const CloudError &thrown) {
        // A cloud error from another domain falls through to the empty result, so it is classified
        // as unknown and adds no error code to telemetry.
        if (thrown.domain == cloudErrorDomain())
            return thrown;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

QString rawValue(ShareFailureClassification classification)
{
    return QString::fromLatin1(entryOf(classification).raw);
}

std::optional<ShareFailureClassification> shareFailureClassificationFromRawValue(QStringView text)
{
    // The inverse of rawValue, over the same table, so a name written by one is always read back
    // by the other.
    for (const ClassEntry &entry : table()) {
        if (text == QLatin1String(entry.raw))
            return entry.classification;
    }
    return std::nullopt;
}

ShareFlowError::ShareFlowError(ShareFlowFailure failure)
    : std::runtime_error(flowFailureText(failure))
    , kind(failure)
{
}

// The flow's failures map to the classes of the same name. The two enums order their cases
// differently (notConfigured is 0 here and 1 there), so a cast between them would give the wrong
// class.
ShareFailureClassification classifyShareFailure(ShareFlowFailure failure)
{
    switch (failure) {
    case ShareFlowFailure::notConfigured:
        return ShareFailureClassification::notConfigured;
    case ShareFlowFailure::recordNotInCloud:
        return ShareFailureClassification::recordNotInCloud;
    case ShareFlowFailure::noShareURL:
        return ShareFailureClassification::noShareURL;
    case ShareFlowFailure::compositeUnavailable:
        return ShareFailureClassification::compositeUnavailable;
    case ShareFlowFailure::screenshotMissing:
        return ShareFailureClassification::screenshotMissing;
    }
    return ShareFailureClassification::unknown;
}

ShareFailureClassification classifyShareFailure(const CloudError &error)
{
    const std::optional<CloudErrorCode> code = error.cloudCode();
    // An error that yields no cloud code cannot be matched below.
    if (!code)
        return ShareFailureClassification::unknown;
    // Several codes share a class when the user gets the same advice. A busy zone, a rate limit
    // and a temporarily unavailable account all become serviceUnavailable, "Try again shortly"; a
    // zone the user deleted is treated like one not found. Codes not listed, such as
    // operationCancelled, become unknown.
    switch (*code) {
    case CloudErrorCode::networkUnavailable:
        return ShareFailureClassification::networkUnavailable;
    case CloudErrorCode::networkFailure:
        return ShareFailureClassification::networkFailure;
    case CloudErrorCode::serviceUnavailable:
    case CloudErrorCode::requestRateLimited:
    case CloudErrorCode::zoneBusy:
    case CloudErrorCode::accountTemporarilyUnavailable:
        return ShareFailureClassification::serviceUnavailable;
    case CloudErrorCode::notAuthenticated:
        return ShareFailureClassification::notAuthenticated;
    case CloudErrorCode::permissionFailure:
        return ShareFailureClassification::permissionFailure;
    case CloudErrorCode::invalidArguments:
        return ShareFailureClassification::invalidRequest;
    case CloudErrorCode::quotaExceeded:
        return ShareFailureClassification::quotaExceeded;
    case CloudErrorCode::zoneNotFound:
    case CloudErrorCode::userDeletedZone:
        return ShareFailureClassification::zoneNotFound;
    default:
        return ShareFailureClassification::unknown;
    }
}

ShareFailureClassification classifyShareFailure(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered before the try.
    if (!error)
        return ShareFailureClassification::unknown;
    // The flow's own error is decided inside the catch. Anything else is swallowed here and
    // examined a second time by cloudErrorOf, which works because an exception_ptr can be rethrown
    // repeatedly.
    try {
        std::rethrow_exception(error);
    } catch (const ShareFlowError &thrown) {
        return classifyShareFailure(thrown.failure());
    } catch (...) {
    }
    if (const std::optional<CloudError> cloud = cloudErrorOf(error))
        return classifyShareFailure(*cloud);
    return ShareFailureClassification::unknown;
}

QString shareFailureMessage(ShareFailureClassification classification)
{
    // Translated at each call, so a translator installed later takes effect. Without a translation
    // the English source text comes back.
    return QCoreApplication::translate("Sharing", entryOf(classification).message);
}

QString shareFailureMessage(const std::exception_ptr &error)
{
    return shareFailureMessage(classifyShareFailure(error));
}

TelemetryService::Properties shareFailureAttributes(const std::exception_ptr &error)
{
    // A ShareFlowError yields just "flow" and "classification". A cloud error adds its numeric
    // code as decimal text, and the two underlying entries only if it wraps another error; only
    // that first level is recorded.
    TelemetryService::Properties attributes;
    attributes.insert(QStringLiteral("flow"), QStringLiteral("share"));
    attributes.insert(QStringLiteral("classification"), rawValue(classifyShareFailure(error)));
    if (const std::optional<CloudError> cloud = cloudErrorOf(error)) {
        attributes.insert(QStringLiteral("ck_error_code"), QString::number(cloud->code));
        if (cloud->underlying) {
            attributes.insert(QStringLiteral("ck_underlying_domain"), cloud->underlying->domain);
            attributes.insert(QStringLiteral("ck_underlying_code"), QString::number(cloud->underlying->code));
        }
    }
    return attributes;
}

void reportShareFailure(const std::exception_ptr &error)
{
    // Two records of one failure: the message carries the full attributes for diagnosis, the event
    // only the class name as its reason. A null error is reported too, as unknown.
    TelemetryService::captureMessage(
        QStringLiteral("share_failed"), TelemetryLevel::error, shareFailureAttributes(error));
    TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::shareFailed),
        { { QStringLiteral("reason"), rawValue(classifyShareFailure(error)) } });
}

} // namespace tessaly
