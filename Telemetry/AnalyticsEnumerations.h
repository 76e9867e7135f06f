/*
 * Pairs each enum with a RawValues table that holds the text analytics sends for its cases. The
 * enums come first and the tables follow in the same order, with the cases of each table in the
 * order of its enum. The two halves are separate lists: a new case needs a line in both, and the
 * compiler does not point out a missing pair. std::array and std::pair arrive through
 * Core/RawValueEnum.h.
 */
#pragma once

#include "Core/RawValueEnum.h"

namespace tessaly {

// The closed sets that analytics property values come from. Each case is sent as its raw value
// (rawValue()); fromRawValue() reads one back exactly, and allCases() lists them in order.

enum class AnalyticsFeature {
    // Enumerator names can be changed freely in C++, but the texts in the tables below are what is
    // sent: a changed text splits one value into an old and a new one in the collected data.
    filterChanged,
    tabSwitched,
    spotlightOpened,
    appIntentRun,
    widgetOpened,
    dragOutExport,
    liveTextCopied
};
enum class AppIntentKind {
    importScreenshots,
    saveScreenshot,
    searchScreenshots,
    findSimilarScreenshots,
    latestVerificationCode,
    scrollingCapture
};
// Kept apart from SettingChangeName below, which has its own two cases; neither set contains a
// text of the other.
enum class AppSetting {
    openAtLogin,
    panelVisibleInCaptures,
    hotSideEnabled,
    panelEdge,
    autoCopyAfterCapture,
    captureSoundEnabled
};
// The cold and warm cases are phases of one set, so a single property can tell a first start from
// a resume.
enum class LaunchTimingPhase { coldToFirstFrame, firstThumbnail, warmResume };
enum class OnboardingTelemetryStep { welcome, permissions, shortcuts, diagnostics };
// `continue` is spelled continue_ in C++; its raw value is "continue".
enum class OnboardingTelemetryAction { continue_, skip, secondary };
enum class PermissionPromptKind { screenRecording, photos, notifications, accessibility };
// The outcome does not say which permission was asked for; that is PermissionPromptKind. "skipped"
// here and "skip" in OnboardingTelemetryAction are different texts.
enum class PermissionPromptOutcome { granted, denied, skipped };
// region, window and full also occur in CaptureMode and ShortcutTriggerType with the same texts.
// Convert between these sets by name, not by number: position 3 is close here but panelToggle in
// ShortcutTriggerType, and CaptureMode has no position 3.
enum class CaptureStripButton { region, window, full, close, more };
enum class CaptureStripSource { menubar, hotkey };
// The telemetry module's own capture mode (three cases), not the capture service's.
enum class CaptureMode { region, window, full };
enum class CaptureCancelReason { escape, clickOutside };
enum class DataDetectorType { link, phone, address, code, iban };
enum class EditorToolSelection { crop, blurBg, blurFaces, redactBox, pen, undo };
enum class SearchDeviceFilter { mac, iphone, ipad, watch };
enum class ShortcutTriggerType { region, window, full, panelToggle };
enum class SettingChangeName { libraryCap, hotkeyRebound };

// A specialization has to be declared before the first use that would instantiate the template for
// its enum, so the tables sit in this header next to the enums.
template<>
struct RawValues<AnalyticsFeature> {
    // The array's length and element type are deduced from the pairs. Each literal decays to const
    // char *, so texts of different lengths still give one pair type, and a pair of another enum
    // in the list would not compile.
    static constexpr std::array values { std::pair { AnalyticsFeature::filterChanged, "filter_changed" },
        std::pair { AnalyticsFeature::tabSwitched, "tab_switched" },
        std::pair { AnalyticsFeature::spotlightOpened, "spotlight_opened" },
        std::pair { AnalyticsFeature::appIntentRun, "app_intent_run" },
        std::pair { AnalyticsFeature::widgetOpened, "widget_opened" },
        std::pair { AnalyticsFeature::dragOutExport, "drag_out_export" },
        std::pair { AnalyticsFeature::liveTextCopied, "live_text_copied" } };
};
template<>
struct RawValues<AppIntentKind> {
    static constexpr std::array values { std::pair { AppIntentKind::importScreenshots, "import_screenshots" },
        std::pair { AppIntentKind::saveScreenshot, "save_screenshot" },
        std::pair { AppIntentKind::searchScreenshots, "search_screenshots" },
        std::pair { AppIntentKind::findSimilarScreenshots, "find_similar_screenshots" },
        std::pair { AppIntentKind::latestVerificationCode, "latest_verification_code" },
        std::pair { AppIntentKind::scrollingCapture, "scrolling_capture" } };
};
template<>
struct RawValues<AppSetting> {
    static constexpr std::array values { std::pair { AppSetting::openAtLogin, "open_at_login" },
        std::pair { AppSetting::panelVisibleInCaptures, "panel_visible_in_captures" },
        std::pair { AppSetting::hotSideEnabled, "hot_side_enabled" },
        std::pair { AppSetting::panelEdge, "panel_edge" },
        std::pair { AppSetting::autoCopyAfterCapture, "auto_copy_after_capture" },
        std::pair { AppSetting::captureSoundEnabled, "capture_sound_enabled" } };
};
template<>
struct RawValues<LaunchTimingPhase> {
    // The texts are written out by hand, not derived from the enumerators, so each new one has to
    // follow the lower-case, underscore-separated style itself.
    static constexpr std::array values { std::pair {
                                             LaunchTimingPhase::coldToFirstFrame, "cold_to_first_frame" },
        std::pair { LaunchTimingPhase::firstThumbnail, "first_thumbnail" },
        std::pair { LaunchTimingPhase::warmResume, "warm_resume" } };
};
template<>
struct RawValues<OnboardingTelemetryStep> {
    static constexpr std::array values { std::pair { OnboardingTelemetryStep::welcome, "welcome" },
        std::pair { OnboardingTelemetryStep::permissions, "permissions" },
        std::pair { OnboardingTelemetryStep::shortcuts, "shortcuts" },
        std::pair { OnboardingTelemetryStep::diagnostics, "diagnostics" } };
};
template<>
struct RawValues<OnboardingTelemetryAction> {
    // The underscore stays in C++: "continue" is the text that reads back as continue_, while
    // "continue_" matches no entry.
    static constexpr std::array values { std::pair { OnboardingTelemetryAction::continue_, "continue" },
        std::pair { OnboardingTelemetryAction::skip, "skip" },
        std::pair { OnboardingTelemetryAction::secondary, "secondary" } };
};
template<>
struct RawValues<PermissionPromptKind> {
    static constexpr std::array values { std::pair {
                                             PermissionPromptKind::screenRecording, "screen_recording" },
        std::pair { PermissionPromptKind::photos, "photos" },
        std::pair { PermissionPromptKind::notifications, "notifications" },
        std::pair { PermissionPromptKind::accessibility, "accessibility" } };
};
template<>
struct RawValues<PermissionPromptOutcome> {
    static constexpr std::array values { std::pair { PermissionPromptOutcome::granted, "granted" },
        std::pair { PermissionPromptOutcome::denied, "denied" },
        std::pair { PermissionPromptOutcome::skipped, "skipped" } };
};
template<>
struct RawValues<CaptureStripButton> {
    static constexpr std::array values { std::pair { CaptureStripButton::region, "region" },
        std::pair { CaptureStripButton::window, "window" }, std::pair { CaptureStripButton::full, "full" },
        std::pair { CaptureStripButton::close, "close" }, std::pair { CaptureStripButton::more, "more" } };
};
template<>
struct RawValues<CaptureStripSource> {
    // "menubar" is one word in both the enumerator and the text, unlike the texts that split their
    // words with an underscore.
    static constexpr std::array values { std::pair { CaptureStripSource::menubar, "menubar" },
        std::pair { CaptureStripSource::hotkey, "hotkey" } };
};
template<>
struct RawValues<CaptureMode> {
    // These texts equal the first three of CaptureStripButton, so a bare "region" does not tell
    // which set it came from; the caller has to name the enum when reading it back.
    static constexpr std::array values { std::pair { CaptureMode::region, "region" },
        std::pair { CaptureMode::window, "window" }, std::pair { CaptureMode::full, "full" } };
};
template<>
struct RawValues<CaptureCancelReason> {
    static constexpr std::array values { std::pair { CaptureCancelReason::escape, "escape" },
        std::pair { CaptureCancelReason::clickOutside, "click_outside" } };
};
template<>
struct RawValues<DataDetectorType> {
    // These entries name the kind of data found, not the data itself: a phone number is sent as
    // "phone".
    static constexpr std::array values { std::pair { DataDetectorType::link, "link" },
        std::pair { DataDetectorType::phone, "phone" }, std::pair { DataDetectorType::address, "address" },
        std::pair { DataDetectorType::code, "code" }, std::pair { DataDetectorType::iban, "iban" } };
};
template<>
struct RawValues<EditorToolSelection> {
    // The short forms "blur_bg" and "redact_box" are the values sent. undo shares the set with the
    // tools, so code that goes through all cases meets it too.
    static constexpr std::array values { std::pair { EditorToolSelection::crop, "crop" },
        std::pair { EditorToolSelection::blurBg, "blur_bg" },
        std::pair { EditorToolSelection::blurFaces, "blur_faces" },
        std::pair { EditorToolSelection::redactBox, "redact_box" },
        std::pair { EditorToolSelection::pen, "pen" }, std::pair { EditorToolSelection::undo, "undo" } };
};
template<>
struct RawValues<SearchDeviceFilter> {
    static constexpr std::array values { std::pair { SearchDeviceFilter::mac, "mac" },
        std::pair { SearchDeviceFilter::iphone, "iphone" }, std::pair { SearchDeviceFilter::ipad, "ipad" },
        std::pair { SearchDeviceFilter::watch, "watch" } };
};
template<>
struct RawValues<ShortcutTriggerType> {
    // panelToggle is the one shortcut here without a counterpart in CaptureMode, so a shortcut
    // cannot always be turned into a capture mode.
    static constexpr std::array values { std::pair { ShortcutTriggerType::region, "region" },
        std::pair { ShortcutTriggerType::window, "window" }, std::pair { ShortcutTriggerType::full, "full" },
        std::pair { ShortcutTriggerType::panelToggle, "panel_toggle" } };
};
template<>
struct RawValues<SettingChangeName> {
    // The texts name which setting changed and carry no new value, neither the cap nor the key
    // combination.
    static constexpr std::array values { std::pair { SettingChangeName::libraryCap, "library_cap" },
        std::pair { SettingChangeName::hotkeyRebound, "hotkey_rebound" } };
};

} // namespace tessaly
