/*
 * Lets HookLedger see which hooks of the application's central structs are filled: the delegate
 * and its platform, the services, windows, settings, status item, telemetry and commands. Each
 * HookList specialisation is plain compile-time data, a name and a tuple of member entries, and
 * the work happens in HookLedger::record(). That call turns each std::function into an entry and
 * descends into members whose type has a list of its own. problems() then sets the entries against
 * the table of deliberate gaps. A change to a struct's hooks may thus need an edit in two places,
 * the list here and that table.
 */
#pragma once

#include "tessaly/Shell/HookListMembers.h"
#include "tessaly/Services/AppDelegatePlatform.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/TelemetryStartup.h"
#include "tessaly/Shell/TessalyCommands.h"

namespace tessaly {

// The hook lists of the application delegate, the services and the windows and menus around them.

template<>
struct HookList<AppDelegatePlatform> {
    // The table of gaps names this struct's hooks through its owner, as
    // "AppDelegate::Dependencies" with "platform.panelHotKeyPressed". Handed to record() directly,
    // the struct would appear under this name instead, and its deliberately empty hooks would be
    // reported as unlisted.
    static constexpr std::string_view name = "AppDelegatePlatform";
    // registerNotificationCategories, registerForRemoteNotifications and panelHotKeyPressed are
    // left unset on purpose and still have their lines. Taking one out would fail the check below,
    // and the ledger would also have no entry to hold against its table.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(AppDelegatePlatform, enforceSingleInstance),
        TESSALY_HOOK(AppDelegatePlatform, purgeLeftoverTemporaryExports),
        TESSALY_HOOK(AppDelegatePlatform, purgeLeftoverNotificationImages),
        TESSALY_HOOK(AppDelegatePlatform, registerNotificationCategories),
        TESSALY_HOOK(AppDelegatePlatform, setupStatusItem),
        TESSALY_HOOK(AppDelegatePlatform, installUpdater),
        TESSALY_HOOK(AppDelegatePlatform, registerForRemoteNotifications),
        TESSALY_HOOK(AppDelegatePlatform, installHotSideTracking),
        TESSALY_HOOK(AppDelegatePlatform, reconcileHotEdge),
        TESSALY_HOOK(AppDelegatePlatform, syncLoginItem),
        TESSALY_HOOK(AppDelegatePlatform, systemShortcutsConflict),
        TESSALY_HOOK(AppDelegatePlatform, presentOnboarding),
        TESSALY_HOOK(AppDelegatePlatform, closeOnboardingWindow),
        TESSALY_HOOK(AppDelegatePlatform, onboardingClaimsCaptureKey),
        TESSALY_HOOK(AppDelegatePlatform, offerLanguageModelNotice),
        TESSALY_HOOK(AppDelegatePlatform, openSettings),
        TESSALY_HOOK(AppDelegatePlatform, openTrash),
        TESSALY_HOOK(AppDelegatePlatform, openPrivate),
        TESSALY_HOOK(AppDelegatePlatform, mouseButtonsPressed),
        TESSALY_HOOK(AppDelegatePlatform, reclaimPanelFirstResponder),
        TESSALY_HOOK(AppDelegatePlatform, dismissCoachmark),
        TESSALY_HOOK(AppDelegatePlatform, updateStatusItem),
        TESSALY_HOOK(AppDelegatePlatform, isPanelShown),
        TESSALY_HOOK(AppDelegatePlatform, historyWindowExists),
        TESSALY_HOOK(AppDelegatePlatform, historyWindowVisible),
        TESSALY_HOOK(AppDelegatePlatform, panelRestsAtShownFrame),
        TESSALY_HOOK(AppDelegatePlatform, panelAutoHideSuppressionCount),
        TESSALY_HOOK(AppDelegatePlatform, presentHistoryPanel),
        TESSALY_HOOK(AppDelegatePlatform, markPanelRevealedExplicitly),
        TESSALY_HOOK(AppDelegatePlatform, hidePanelImmediately),
        TESSALY_HOOK(AppDelegatePlatform, hidePanel),
        TESSALY_HOOK(AppDelegatePlatform, ensureHistoryPanelWindow),
        TESSALY_HOOK(AppDelegatePlatform, showPanelAnchor),
        TESSALY_HOOK(AppDelegatePlatform, revealFromAnchor),
        TESSALY_HOOK(AppDelegatePlatform, runCaptureTask),
        TESSALY_HOOK(AppDelegatePlatform, isQuickLookShown),
        TESSALY_HOOK(AppDelegatePlatform, closeQuickLookProgrammatically),
        TESSALY_HOOK(AppDelegatePlatform, hotKeys),
        TESSALY_HOOK(AppDelegatePlatform, screenRecording),
        TESSALY_HOOK(AppDelegatePlatform, panelHotKeyPressed),
        TESSALY_HOOK(AppDelegatePlatform, setLibraryCapConfirmationVisible),
        TESSALY_HOOK(AppDelegatePlatform, showFailureToast),
        TESSALY_HOOK(AppDelegatePlatform, openScreenshot),
        TESSALY_HOOK(AppDelegatePlatform, notifyShareAccepted),
        TESSALY_HOOK(AppDelegatePlatform, shareAcceptor),
    };
};

// The platform member is followed only because its type has a HookList. Without that
// specialisation the ledger would take it for a plain value and record none of its hooks, and the
// three "platform." lines in the table of gaps would each be reported as never recorded.
template<>
struct HookList<AppDelegate::Dependencies> {
    static constexpr std::string_view name = "AppDelegate::Dependencies";
    // Nested names are built on the way down. The ledger reaches "platform", which is not a
    // std::function but has a list, and goes into it with the prefix "platform."; the entry
    // registerNotificationCategories then becomes "platform.registerNotificationCategories", still
    // under "AppDelegate::Dependencies".
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(AppDelegate::Dependencies, sharedSettings),
        TESSALY_HOOK(AppDelegate::Dependencies, clock),
        TESSALY_HOOK(AppDelegate::Dependencies, notificationCenter),
        TESSALY_HOOK(AppDelegate::Dependencies, syncActivity),
        TESSALY_HOOK(AppDelegate::Dependencies, syncStageTelemetry),
        TESSALY_HOOK(AppDelegate::Dependencies, platform),
        TESSALY_HOOK(AppDelegate::Dependencies, isTestHost),
    };
};

// fatal is the one hook here that the table of gaps excuses. Any other std::function left empty, a
// factory such as makeCaptureService included if it is one, is reported by name.
template<>
struct HookList<AppServices::Dependencies> {
    static constexpr std::string_view name = "AppServices::Dependencies";
    // Whether the ledger looks inside a member depends on the member's own type. A pointer to a
    // struct is a plain value to it, even when the struct pointed to has a list, so hooks behind a
    // pointer have to be recorded through that struct itself.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(AppServices::Dependencies, clock),
        TESSALY_HOOK(AppServices::Dependencies, settings),
        TESSALY_HOOK(AppServices::Dependencies, libraryFolder),
        TESSALY_HOOK(AppServices::Dependencies, cloudContainerFolder),
        TESSALY_HOOK(AppServices::Dependencies, isTestHost),
        TESSALY_HOOK(AppServices::Dependencies, tellUser),
        TESSALY_HOOK(AppServices::Dependencies, fatal),
        TESSALY_HOOK(AppServices::Dependencies, fileStore),
        TESSALY_HOOK(AppServices::Dependencies, notificationCenter),
        TESSALY_HOOK(AppServices::Dependencies, syncActivity),
        TESSALY_HOOK(AppServices::Dependencies, ocrContentNotifier),
        TESSALY_HOOK(AppServices::Dependencies, wipeServices),
        TESSALY_HOOK(AppServices::Dependencies, syncEngine),
        TESSALY_HOOK(AppServices::Dependencies, sharedSyncEngine),
        TESSALY_HOOK(AppServices::Dependencies, progressModel),
        TESSALY_HOOK(AppServices::Dependencies, visionIndexer),
        TESSALY_HOOK(AppServices::Dependencies, makeVisionIndexer),
        TESSALY_HOOK(AppServices::Dependencies, importCoordinator),
        TESSALY_HOOK(AppServices::Dependencies, makeImportCoordinator),
        TESSALY_HOOK(AppServices::Dependencies, syncNotifier),
        TESSALY_HOOK(AppServices::Dependencies, crossDeviceNotifier),
        TESSALY_HOOK(AppServices::Dependencies, activityCenter),
        TESSALY_HOOK(AppServices::Dependencies, syncTelemetry),
        TESSALY_HOOK(AppServices::Dependencies, syncLogStore),
        TESSALY_HOOK(AppServices::Dependencies, syncLog),
        TESSALY_HOOK(AppServices::Dependencies, networkMonitor),
        TESSALY_HOOK(AppServices::Dependencies, networkPath),
        TESSALY_HOOK(AppServices::Dependencies, power),
        TESSALY_HOOK(AppServices::Dependencies, thermal),
        TESSALY_HOOK(AppServices::Dependencies, makeCaptureService),
        TESSALY_HOOK(AppServices::Dependencies, removeTemporaryFolder),
        TESSALY_HOOK(AppServices::Dependencies, startScrollingCapture),
    };
};

// Nothing in this struct has a line in the table of gaps. A hook added here and left empty on
// purpose needs both an entry in this list, for the build, and a line with its reason in the
// table, for problems().
template<>
struct HookList<AppWindows::Dependencies> {
    static constexpr std::string_view name = "AppWindows::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(AppWindows::Dependencies, makeTrashView),
        TESSALY_HOOK(AppWindows::Dependencies, makePrivateView),
        TESSALY_HOOK(AppWindows::Dependencies, makeSettingsView),
        TESSALY_HOOK(AppWindows::Dependencies, restoreFrame),
        TESSALY_HOOK(AppWindows::Dependencies, saveFrame),
        TESSALY_HOOK(AppWindows::Dependencies, setActivationPolicy),
    };
};

// The moment of recording matters for this struct. The table lists storeServerPassword as unset
// and says it is set as the settings window opens, so a context recorded after that would be
// reported as "is set, yet listed as unset". Recorded before, it agrees with the table.
template<>
struct HookList<SettingsContext> {
    static constexpr std::string_view name = "SettingsContext";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(SettingsContext, settings),
        TESSALY_HOOK(SettingsContext, store),
        TESSALY_HOOK(SettingsContext, importCoordinator),
        TESSALY_HOOK(SettingsContext, state),
        TESSALY_HOOK(SettingsContext, track),
        TESSALY_HOOK(SettingsContext, isFeatureEnabled),
        TESSALY_HOOK(SettingsContext, setOpenAtLogin),
        TESSALY_HOOK(SettingsContext, registerPanelHotKey),
        TESSALY_HOOK(SettingsContext, registerCaptureHotKeys),
        TESSALY_HOOK(SettingsContext, windowPositionsGranted),
        TESSALY_HOOK(SettingsContext, openKeyboardShortcutsSettings),
        TESSALY_HOOK(SettingsContext, showShortcutsVideo),
        TESSALY_HOOK(SettingsContext, progressModel),
        TESSALY_HOOK(SettingsContext, activity),
        TESSALY_HOOK(SettingsContext, syncActivity),
        TESSALY_HOOK(SettingsContext, syncEngine),
        TESSALY_HOOK(SettingsContext, syncLogStore),
        TESSALY_HOOK(SettingsContext, clock),
        TESSALY_HOOK(SettingsContext, shortcutStatus),
        TESSALY_HOOK(SettingsContext, clearChromeNames),
        TESSALY_HOOK(SettingsContext, openJunkTriage),
        TESSALY_HOOK(SettingsContext, openTrash),
        TESSALY_HOOK(SettingsContext, openPrivate),
        TESSALY_HOOK(SettingsContext, openDataExport),
        TESSALY_HOOK(SettingsContext, setDiagnosticsConsent),
        TESSALY_HOOK(SettingsContext, openProblemReport),
        TESSALY_HOOK(SettingsContext, confirmCopied),
        TESSALY_HOOK(SettingsContext, intelligenceCapabilities),
        TESSALY_HOOK(SettingsContext, presentOnboarding),
        TESSALY_HOOK(SettingsContext, simulateCrash),
        TESSALY_HOOK(SettingsContext, wipeAllData),
        TESSALY_HOOK(SettingsContext, makeAboutView),
        TESSALY_HOOK(SettingsContext, cloudConfigured),
        TESSALY_HOOK(SettingsContext, cloudRefusal),
        TESSALY_HOOK(SettingsContext, storeServerPassword),
        TESSALY_HOOK(SettingsContext, watchCloudRefusal),
        TESSALY_HOOK(SettingsContext, revealInFileManager),
    };
};

template<>
struct HookList<StatusItemController::Actions> {
    // The outer class is part of the name because TessalyCommands has an Actions struct too, and
    // both have hooks such as openSettings and openTrash. With "Actions" alone, the ledger could
    // not tell their entries apart, and a gap listed for one would match the other as well.
    static constexpr std::string_view name = "StatusItemController::Actions";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(StatusItemController::Actions, performCapture),
        TESSALY_HOOK(StatusItemController::Actions, showShortcutsTutorial),
        TESSALY_HOOK(StatusItemController::Actions, isPanelShown),
        TESSALY_HOOK(StatusItemController::Actions, hidePanel),
        TESSALY_HOOK(StatusItemController::Actions, presentHistoryPanel),
        TESSALY_HOOK(StatusItemController::Actions, openTrash),
        TESSALY_HOOK(StatusItemController::Actions, openPrivate),
        TESSALY_HOOK(StatusItemController::Actions, openJunkTriage),
        TESSALY_HOOK(StatusItemController::Actions, exportLibrary),
        TESSALY_HOOK(StatusItemController::Actions, openSettings),
        TESSALY_HOOK(StatusItemController::Actions, openHelp),
        TESSALY_HOOK(StatusItemController::Actions, quit),
    };
};

// Separate from Actions, so it needs a record() call of its own; recording one of the two says
// nothing about the other. An empty std::function such as captureDigits would read
// "StatusItemController::Inputs.captureDigits is unset and not listed as a deliberate gap".
template<>
struct HookList<StatusItemController::Inputs> {
    static constexpr std::string_view name = "StatusItemController::Inputs";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(StatusItemController::Inputs, captureDigits),
        TESSALY_HOOK(StatusItemController::Inputs, isFeatureEnabled),
        TESSALY_HOOK(StatusItemController::Inputs, screenRecordingGranted),
        TESSALY_HOOK(StatusItemController::Inputs, cloudConfigured),
    };
};

// makeProviders is excused by the table of gaps, where unset stands for the providers made from
// the configured keys.
template<>
struct HookList<TelemetryStartup::Dependencies> {
    static constexpr std::string_view name = "TelemetryStartup::Dependencies";
    // Only a std::function is tested for being set. An empty text or a null pointer among these
    // members gives no entry and no finding, so a missing value of that kind has to be noticed
    // elsewhere.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(TelemetryStartup::Dependencies, isTestHost),
        TESSALY_HOOK(TelemetryStartup::Dependencies, keys),
        TESSALY_HOOK(TelemetryStartup::Dependencies, spoolRoot),
        TESSALY_HOOK(TelemetryStartup::Dependencies, sender),
        TESSALY_HOOK(TelemetryStartup::Dependencies, thermalMonitor),
        TESSALY_HOOK(TelemetryStartup::Dependencies, hub),
        TESSALY_HOOK(TelemetryStartup::Dependencies, channel),
        TESSALY_HOOK(TelemetryStartup::Dependencies, build),
        TESSALY_HOOK(TelemetryStartup::Dependencies, guiContext),
        TESSALY_HOOK(TelemetryStartup::Dependencies, makeProviders),
        TESSALY_HOOK(TelemetryStartup::Dependencies, contactEmail),
        TESSALY_HOOK(TelemetryStartup::Dependencies, runMetricsFolder),
    };
};

// openUrl is the listed gap. If the program began to set it, problems() would answer
// "TessalyCommands::Actions.openUrl is set, yet listed as unset", followed by the table's reason,
// until that line was removed from the table.
template<>
struct HookList<TessalyCommands::Actions> {
    static constexpr std::string_view name = "TessalyCommands::Actions";
    // Several of these hooks share a name with one in the status item's structs, performCapture
    // and captureDigits among them. Each struct holds its own copy, so filling one leaves the
    // other empty, and the ledger judges them separately.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(TessalyCommands::Actions, openSettings),
        TESSALY_HOOK(TessalyCommands::Actions, presentHistoryPanel),
        TESSALY_HOOK(TessalyCommands::Actions, openTrash),
        TESSALY_HOOK(TessalyCommands::Actions, performCapture),
        TESSALY_HOOK(TessalyCommands::Actions, openUrl),
        TESSALY_HOOK(TessalyCommands::Actions, helpUrl),
        TESSALY_HOOK(TessalyCommands::Actions, captureDigits),
    };
};

// The platform struct has a check of its own because record() names only the struct it is given:
// for AppDelegate::Dependencies its static_assert asks about that type, not about the type of a
// member.
static_assert(hookListNamesEveryMember<AppDelegatePlatform>(),
    "a member of AppDelegatePlatform is missing from its HookList");
// A member removed from its struct needs no check of this kind, since its entry holds a pointer to
// the member and would no longer compile. The asserts are there for the opposite case, a member
// added without an entry, which would otherwise go unrecorded without a sign.
static_assert(hookListNamesEveryMember<AppDelegate::Dependencies>(),
    "a member of AppDelegate::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<AppServices::Dependencies>(),
    "a member of AppServices::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<AppWindows::Dependencies>(),
    "a member of AppWindows::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<StatusItemController::Actions>(),
    "a member of StatusItemController::Actions is missing from its HookList");
static_assert(hookListNamesEveryMember<StatusItemController::Inputs>(),
    "a member of StatusItemController::Inputs is missing from its HookList");
static_assert(hookListNamesEveryMember<TelemetryStartup::Dependencies>(),
    "a member of TelemetryStartup::Dependencies is missing from its HookList");
// The message names the struct, not the member; to find which one is absent, compare the struct's
// declaration with its list above.
static_assert(hookListNamesEveryMember<TessalyCommands::Actions>(),
    "a member of TessalyCommands::Actions is missing from its HookList");

} // namespace tessaly
