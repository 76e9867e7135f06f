/*
 * Turns analytics events into JSON and back, and supplies the lists of known event names and
 * property keys. toJson() writes an object holding the name and a nested object of text
 * properties; fromJson() checks that shape first and hands back either a complete event or an
 * error, so a caller doesn't get a half-filled one. The two lists stand apart from this path:
 * neither conversion consults them, so an unlisted name or key passes through unchanged.
 */
#include "Telemetry/AnalyticsEvent.h"

namespace tessaly {

// Builds the list on the first call and returns a reference to that same list afterwards; C++
// makes the initialisation of a function-local static thread-safe. The entries are written out by
// hand, so a constant added to Name stays out of the list until it is added here too, in the same
// position.
const QStringList &AnalyticsEvent::Name::all()
{
    static const QStringList names {
        QString::fromLatin1(appInstalled),
        QString::fromLatin1(appLaunched),
        QString::fromLatin1(watchAppLaunched),
        QString::fromLatin1(launchTiming),
        QString::fromLatin1(sessionEnded),
        QString::fromLatin1(librarySnapshot),
        QString::fromLatin1(onboardingStepViewed),
        QString::fromLatin1(onboardingActionClicked),
        QString::fromLatin1(onboardingCompleted),
        QString::fromLatin1(permissionPromptShown),
        QString::fromLatin1(permissionPromptResponded),
        QString::fromLatin1(permissionResult),
        QString::fromLatin1(screenshotCaptured),
        QString::fromLatin1(captureFailed),
        QString::fromLatin1(captureCancelled),
        QString::fromLatin1(captureStripInteracted),
        QString::fromLatin1(shortcutTriggered),
        QString::fromLatin1(panelOpened),
        QString::fromLatin1(quicklookOpened),
        QString::fromLatin1(screenshotDetailViewed),
        QString::fromLatin1(screenshotEditorOpened),
        QString::fromLatin1(screenshotTrashed),
        QString::fromLatin1(screenshotRestored),
        QString::fromLatin1(privateListOpened),
        QString::fromLatin1(privateItemToggled),
        QString::fromLatin1(groupViewed),
        QString::fromLatin1(dataDetectorTapped),
        QString::fromLatin1(featureUsed),
        QString::fromLatin1(settingChanged),
        QString::fromLatin1(sourceCleanupCompleted),
        QString::fromLatin1(searchPerformed),
        QString::fromLatin1(searchResultOpened),
        QString::fromLatin1(searchFilterApplied),
        QString::fromLatin1(editSaved),
        QString::fromLatin1(redactionApplied),
        QString::fromLatin1(editorToolSelected),
        QString::fromLatin1(shareCompleted),
        QString::fromLatin1(shareFailed),
        QString::fromLatin1(shareAcceptSceneCalled),
        QString::fromLatin1(shareAcceptHandlerEntered),
        QString::fromLatin1(shareAcceptOperationStarted),
        QString::fromLatin1(shareAcceptFetchResult),
        QString::fromLatin1(shareAcceptResult),
        QString::fromLatin1(shareAcceptDelegateMissing),
        QString::fromLatin1(icloudSyncStarted),
        QString::fromLatin1(icloudSyncCompleted),
        QString::fromLatin1(icloudSyncFailed),
        QString::fromLatin1(icloudSyncLatency),
        QString::fromLatin1(icloudSyncStage),
        QString::fromLatin1(icloudSyncStalled),
        QString::fromLatin1(uploadPhaseCompleted),
        QString::fromLatin1(bulkUploadThermalDeferred),
        QString::fromLatin1(bulkUploadThermalResumed),
        QString::fromLatin1(watchSyncCompleted),
        QString::fromLatin1(watchSyncFailed),
        QString::fromLatin1(importCompleted),
        QString::fromLatin1(indexBackfill),
        QString::fromLatin1(smartTextGenerated),
        QString::fromLatin1(telemetryConsentGranted),
        QString::fromLatin1(telemetryConsentRevoked),
        QString::fromLatin1(firstValueReached),
        QString::fromLatin1(actionFailed),
    };
    return names;
}

// Built once, like the name list, and likewise kept in step with the Property constants by hand. A
// key missing here can still be stored in an event, since properties takes any text as a key.
const QStringList &AnalyticsEvent::Property::all()
{
    static const QStringList keys {
        QString::fromLatin1(source),
        QString::fromLatin1(count),
        QString::fromLatin1(bulk),
        QString::fromLatin1(tools),
        QString::fromLatin1(editId),
        QString::fromLatin1(activityType),
        QString::fromLatin1(isFirstSync),
        QString::fromLatin1(libraryTotal),
        QString::fromLatin1(durationBucket),
        QString::fromLatin1(firstSyncMsBucket),
    };
    return keys;
}

JsonValue AnalyticsEvent::toJson() const
{
    JsonValue props = JsonValue::object();
    // QMap iterates in ascending key order, so the properties are inserted sorted by key, whatever
    // order they were set in.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        props.insert(it.key(), it.value());
    JsonValue json = JsonValue::object();
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("properties"), std::move(props));
    return json;
}

Result<AnalyticsEvent> AnalyticsEvent::fromJson(const JsonValue &json)
{
    const JsonValue *name = json.find(u"name");
    const JsonValue *props = json.find(u"properties");
    // The null tests come first in each pair because the short-circuit keeps a missing key from
    // being dereferenced. An empty properties object passes and gives an event without properties.
    if (!name || !name->isString() || !props || !props->isObject())
        return makeError(
            QStringLiteral("an analytics event needs a \"name\" text and a \"properties\" object"));
    AnalyticsEvent event;
    event.name = *name->toString();
    for (const auto &[key, value] : *props->toObject()) {
        // One non-text value rejects the whole event: a count written as the number 3 fails, while
        // the text "3" is accepted.
        if (!value.isString())
            return makeError(QStringLiteral("analytics property %1 is not a text").arg(key));
        event.properties.insert(key, *value.toString());
    }
    return event;
}

} // namespace tessaly
