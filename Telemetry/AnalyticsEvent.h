/*
 * Defines the event that analytics senders fill in, together with the fixed spellings of its names
 * and shared property keys. The constants are compile-time text, and the two all() functions
 * expose the same spellings as Qt strings for code that needs to walk them. An event itself is a
 * plain value: it can be copied, compared and converted to JSON with toJson(), and fromJson()
 * rebuilds an event from that form. The struct doesn't tie its name or properties to the
 * constants, so using them is up to the sender.
 */
#pragma once

#include "Core/Json.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace tessaly {

// One product-analytics event: a name from the vocabulary below and string properties. Its
// keyed form has exactly the keys "name" and "properties".
struct AnalyticsEvent {
    // Any text is accepted, including an empty one; nothing here checks it against Name::all().
    QString name;
    // Keys are unique and kept sorted, so inserting a key again replaces its value. Numbers and
    // flags have to be turned into text first, for example 3 into "3".
    QMap<QString, QString> properties;

    // Every event name the program records.
    struct Name {
        // Renaming a constant leaves the recorded event unchanged, while editing its text makes it
        // a different event for whoever reads the data. These are plain char pointers, so ==
        // between two of them compares addresses; convert to QString to compare the text.
        static constexpr const char *appInstalled = "app_installed";
        static constexpr const char *appLaunched = "app_launched";
        static constexpr const char *watchAppLaunched = "watch_app_launched";
        static constexpr const char *launchTiming = "launch_timing";
        static constexpr const char *sessionEnded = "session_ended";
        static constexpr const char *librarySnapshot = "library_snapshot";
        static constexpr const char *onboardingStepViewed = "onboarding_step_viewed";
        static constexpr const char *onboardingActionClicked = "onboarding_action_clicked";
        static constexpr const char *onboardingCompleted = "onboarding_completed";
        static constexpr const char *permissionPromptShown = "permission_prompt_shown";
        static constexpr const char *permissionPromptResponded = "permission_prompt_responded";
        static constexpr const char *permissionResult = "permission_result";
        static constexpr const char *screenshotCaptured = "screenshot_captured";
        static constexpr const char *captureFailed = "capture_failed";
        static constexpr const char *captureCancelled = "capture_cancelled";
        static constexpr const char *captureStripInteracted = "capture_strip_interacted";
        static constexpr const char *shortcutTriggered = "shortcut_triggered";
        static constexpr const char *panelOpened = "panel_opened";
        static constexpr const char *quicklookOpened = "quicklook_opened";
        static constexpr const char *screenshotDetailViewed = "screenshot_detail_viewed";
        static constexpr const char *screenshotEditorOpened = "screenshot_editor_opened";
        static constexpr const char *screenshotTrashed = "screenshot_trashed";
        static constexpr const char *screenshotRestored = "screenshot_restored";
        static constexpr const char *privateListOpened = "private_list_opened";
        static constexpr const char *privateItemToggled = "private_item_toggled";
        static constexpr const char *groupViewed = "group_viewed";
        static constexpr const char *dataDetectorTapped = "data_detector_tapped";
        static constexpr const char *featureUsed = "feature_used";
        static constexpr const char *settingChanged = "setting_changed";
        static constexpr const char *sourceCleanupCompleted = "source_cleanup_completed";
        static constexpr const char *searchPerformed = "search_performed";
        static constexpr const char *searchResultOpened = "search_result_opened";
        static constexpr const char *searchFilterApplied = "search_filter_applied";
        static constexpr const char *editSaved = "edit_saved";
        static constexpr const char *redactionApplied = "redaction_applied";
        static constexpr const char *editorToolSelected = "editor_tool_selected";
        static constexpr const char *shareCompleted = "share_completed";
        static constexpr const char *shareFailed = "share_failed";
        static constexpr const char *shareAcceptSceneCalled = "share_accept_scene_called";
        static constexpr const char *shareAcceptHandlerEntered = "share_accept_handler_entered";
        static constexpr const char *shareAcceptOperationStarted = "share_accept_operation_started";
        static constexpr const char *shareAcceptFetchResult = "share_accept_fetch_result";
        static constexpr const char *shareAcceptResult = "share_accept_result";
        static constexpr const char *shareAcceptDelegateMissing = "share_accept_delegate_missing";
        static constexpr const char *icloudSyncStarted = "icloud_sync_started";
        static constexpr const char *icloudSyncCompleted = "icloud_sync_completed";
        static constexpr const char *icloudSyncFailed = "icloud_sync_failed";
        static constexpr const char *icloudSyncLatency = "icloud_sync_latency";
        static constexpr const char *icloudSyncStage = "icloud_sync_stage";
        static constexpr const char *icloudSyncStalled = "icloud_sync_stalled";
        static constexpr const char *uploadPhaseCompleted = "upload_phase_completed";
        static constexpr const char *bulkUploadThermalDeferred = "bulk_upload_thermal_deferred";
        static constexpr const char *bulkUploadThermalResumed = "bulk_upload_thermal_resumed";
        static constexpr const char *watchSyncCompleted = "watch_sync_completed";
        static constexpr const char *watchSyncFailed = "watch_sync_failed";
        static constexpr const char *importCompleted = "import_completed";
        static constexpr const char *indexBackfill = "index_backfill";
        static constexpr const char *smartTextGenerated = "smart_text_generated";
        static constexpr const char *telemetryConsentGranted = "telemetry_consent_granted";
        static constexpr const char *telemetryConsentRevoked = "telemetry_consent_revoked";
        static constexpr const char *firstValueReached = "first_value_reached";
        // A name added after this one also needs an entry in Name::all() and raises the count
        // stated below.
        static constexpr const char *actionFailed = "action_failed";

        // The 62 names, in the order of the vocabulary.
        static const QStringList &all();
    };

    // Property keys shared by several senders; other keys are written by their senders.
    struct Property {
        // Sharing the constant keeps senders from writing the same property under two spellings.
        // Values stay text whatever the key suggests, so a count or a flag is stored as a string.
        static constexpr const char *source = "source";
        static constexpr const char *count = "count";
        static constexpr const char *bulk = "bulk";
        static constexpr const char *tools = "tools";
        static constexpr const char *editId = "edit_id";
        static constexpr const char *activityType = "activity_type";
        static constexpr const char *isFirstSync = "is_first_sync";
        static constexpr const char *libraryTotal = "library_total";
        static constexpr const char *durationBucket = "duration_bucket";
        static constexpr const char *firstSyncMsBucket = "first_sync_ms_bucket";

        // Lists the shared keys in declaration order. It doesn't cover every key an event may
        // carry, so it can't serve to reject unknown ones.
        static const QStringList &all();
    };

    // Doesn't validate anything. An event with no properties still gets an empty "properties"
    // object, because fromJson() requires that key.
    JsonValue toJson() const;
    // Fails when "name" or "properties" is missing or not of its type; other keys are ignored.
    static Result<AnalyticsEvent> fromJson(const JsonValue &json);

    // Equality compares the name and then the property map, so the order in which properties were
    // inserted makes no difference. A field added to the struct joins the comparison automatically
    // but has to be added to both conversions by hand.
    friend bool operator==(const AnalyticsEvent &, const AnalyticsEvent &) = default;
};

} // namespace tessaly
