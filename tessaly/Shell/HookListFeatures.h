/*
 * Builds compile-time tables of member names and member pointers for the structs that feed
 * onboarding, the shortcuts video, notification actions, open requests, the data export, the
 * intents and the junk triage. Each table pairs a readable struct name with a tuple of entries
 * made by TESSALY_HOOK, and code that has a filled struct can walk the tuple and reach each member
 * through its pointer. No function runs here at program start: the tables are constants. The
 * assertions at the end compare tuple length with member count for the onboarding, video,
 * notification and open request structs, so there a new member and its line must go in together.
 */
#pragma once

#include "tessaly/Shell/HookListMembers.h"
#include "tessaly/Export/DataExportPresenter.h"
#include "tessaly/Intents/ScreenshotIntents.h"
#include "tessaly/Maintenance/JunkTriagePresenter.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Onboarding/OnboardingPresenter.h"
#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "tessaly/Services/OpenRequestHandler.h"

namespace tessaly {

// The hook lists of onboarding, notifications, open requests and shares, the export, the intents and the junk triage.

template<>
struct HookList<OnboardingPresenter::Dependencies> {
    // Written by hand, unlike the member names below, so the compiler does not notice when the
    // struct is renamed and this text is not.
    static constexpr std::string_view name = "OnboardingPresenter::Dependencies";
    // The entries keep their members' own types in HookMember<S, M>, which is why they sit in a
    // tuple and not in an array. The first line becomes
    // hookMember<OnboardingPresenter::Dependencies>("settings",
    // &OnboardingPresenter::Dependencies::settings), so renaming a member without changing its
    // line fails to compile right here.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(OnboardingPresenter::Dependencies, settings),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, showSystemShortcuts),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, screenRecordingGranted),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, finished),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, closedByUser),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, providers),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, pages),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, placeWindow),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, trackWindow),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, windowWillClose),
        TESSALY_HOOK(OnboardingPresenter::Dependencies, hideSettingsWindow),
    };
};

template<>
struct HookList<OnboardingEngine::Providers> {
    static constexpr std::string_view name = "OnboardingEngine::Providers";
    // A list covers the direct members of its own struct only, so this nested struct needs a list
    // of its own, here with two entries.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(OnboardingEngine::Providers, cloud),
        TESSALY_HOOK(OnboardingEngine::Providers, notifications),
    };
};

template<>
struct HookList<OnboardingPageServices> {
    static constexpr std::string_view name = "OnboardingPageServices";
    // A reader meets these 21 entries in the order written, so the line for a new member belongs
    // where the struct declares it, not at the end.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(OnboardingPageServices, clock),
        TESSALY_HOOK(OnboardingPageServices, notifications),
        TESSALY_HOOK(OnboardingPageServices, motion),
        TESSALY_HOOK(OnboardingPageServices, defaults),
        TESSALY_HOOK(OnboardingPageServices, captureDigits),
        TESSALY_HOOK(OnboardingPageServices, shortcutStatus),
        TESSALY_HOOK(OnboardingPageServices, performCapture),
        TESSALY_HOOK(OnboardingPageServices, isPanelShown),
        TESSALY_HOOK(OnboardingPageServices, presentHistoryPanel),
        TESSALY_HOOK(OnboardingPageServices, hidePanel),
        TESSALY_HOOK(OnboardingPageServices, screenRecording),
        TESSALY_HOOK(OnboardingPageServices, openAtLoginDefault),
        TESSALY_HOOK(OnboardingPageServices, applyOpenAtLogin),
        TESSALY_HOOK(OnboardingPageServices, cloudConfigured),
        TESSALY_HOOK(OnboardingPageServices, languageModelConfigured),
        TESSALY_HOOK(OnboardingPageServices, productLink),
        TESSALY_HOOK(OnboardingPageServices, markCaptureShortcutsFreed),
        TESSALY_HOOK(OnboardingPageServices, openKeyboardShortcutsSettings),
        TESSALY_HOOK(OnboardingPageServices, showShortcutsVideo),
        TESSALY_HOOK(OnboardingPageServices, closeShortcutsVideo),
        TESSALY_HOOK(OnboardingPageServices, chooseFolder),
    };
};

template<>
struct HookList<ShortcutsVideoWindow::Dependencies> {
    static constexpr std::string_view name = "ShortcutsVideoWindow::Dependencies";
    // A static constexpr data member is implicitly inline, so several source files can include
    // this header without defining the table twice.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(ShortcutsVideoWindow::Dependencies, clock),
        TESSALY_HOOK(ShortcutsVideoWindow::Dependencies, locateSettings),
        TESSALY_HOOK(ShortcutsVideoWindow::Dependencies, screenArea),
        TESSALY_HOOK(ShortcutsVideoWindow::Dependencies, videoPath),
    };
};

template<>
struct HookList<NotificationActionHandler::Delegate> {
    static constexpr std::string_view name = "NotificationActionHandler::Delegate";
    // The entry presentHistoryPanel also occurs in other lists, but the struct is part of the
    // pointer's type, so equal names in two structs stay separate entries.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(NotificationActionHandler::Delegate, retrySync),
        TESSALY_HOOK(NotificationActionHandler::Delegate, presentHistoryPanel),
        TESSALY_HOOK(NotificationActionHandler::Delegate, openScreenshot),
        TESSALY_HOOK(NotificationActionHandler::Delegate, copyText),
        TESSALY_HOOK(NotificationActionHandler::Delegate, copyScreenshot),
        TESSALY_HOOK(NotificationActionHandler::Delegate, shareScreenshot),
    };
};

template<>
struct HookList<OpenRequestHandler::Dependencies> {
    static constexpr std::string_view name = "OpenRequestHandler::Dependencies";
    // TESSALY_HOOK needs a pointer to a data member. A member declared as a reference has none, so
    // it could not be listed here.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(OpenRequestHandler::Dependencies, notificationCenter),
        TESSALY_HOOK(OpenRequestHandler::Dependencies, presentHistoryPanel),
        TESSALY_HOOK(OpenRequestHandler::Dependencies, importer),
        TESSALY_HOOK(OpenRequestHandler::Dependencies, showImportedToast),
        TESSALY_HOOK(OpenRequestHandler::Dependencies, showFailureToast),
        TESSALY_HOOK(OpenRequestHandler::Dependencies, reportFailure),
        TESSALY_HOOK(OpenRequestHandler::Dependencies, openable),
        TESSALY_HOOK(OpenRequestHandler::Dependencies, openShareLink),
        TESSALY_HOOK(OpenRequestHandler::Dependencies, clock),
    };
};

template<>
struct HookList<DataExportPresenter::Dependencies> {
    static constexpr std::string_view name = "DataExportPresenter::Dependencies";
    // Being listed does not say whether a member was set; that shows only when a filled struct is
    // read through these pointers.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(DataExportPresenter::Dependencies, inputs),
        TESSALY_HOOK(DataExportPresenter::Dependencies, parentWindow),
        TESSALY_HOOK(DataExportPresenter::Dependencies, present),
        TESSALY_HOOK(DataExportPresenter::Dependencies, look),
    };
};

template<>
struct HookList<ScreenshotIntents::Dependencies> {
    static constexpr std::string_view name = "ScreenshotIntents::Dependencies";
    // The entries point at places in the struct, not at values, so one table serves every object
    // of this type and owns nothing that the object refers to.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(ScreenshotIntents::Dependencies, bridge),
        TESSALY_HOOK(ScreenshotIntents::Dependencies, pasteboard),
        TESSALY_HOOK(ScreenshotIntents::Dependencies, interpret),
        TESSALY_HOOK(ScreenshotIntents::Dependencies, clock),
    };
};

template<>
struct HookList<JunkTriagePresenter::Dependencies> {
    static constexpr std::string_view name = "JunkTriagePresenter::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(JunkTriagePresenter::Dependencies, isFeatureEnabled),
        TESSALY_HOOK(JunkTriagePresenter::Dependencies, present),
    };
};

// Compares two counts: the 11 entries above against the members of the struct. A twelfth member
// without a line gives 11 against 12 and stops the build with this message. Since names play no
// part in the comparison, each member must be listed exactly once for equality to mean that the
// list is complete.
static_assert(hookListNamesEveryMember<OnboardingPresenter::Dependencies>(),
    "a member of OnboardingPresenter::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<OnboardingEngine::Providers>(),
    "a member of OnboardingEngine::Providers is missing from its HookList");
static_assert(hookListNamesEveryMember<OnboardingPageServices>(),
    "a member of OnboardingPageServices is missing from its HookList");
static_assert(hookListNamesEveryMember<ShortcutsVideoWindow::Dependencies>(),
    "a member of ShortcutsVideoWindow::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<NotificationActionHandler::Delegate>(),
    "a member of NotificationActionHandler::Delegate is missing from its HookList");
// Runs in each source file that includes this header, and needs the whole struct definition, so a
// forward declaration could not replace the include of OpenRequestHandler.h.
static_assert(hookListNamesEveryMember<OpenRequestHandler::Dependencies>(),
    "a member of OpenRequestHandler::Dependencies is missing from its HookList");

} // namespace tessaly
