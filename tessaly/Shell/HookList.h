#pragma once

#include "Core/AggregateMembers.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/Export/DataExportPresenter.h"
#include "tessaly/Feed/FeedScreen.h"
#include "tessaly/Intents/ScreenshotIntents.h"
#include "tessaly/Maintenance/JunkTriagePresenter.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Onboarding/OnboardingPresenter.h"
#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/PanelTopBar.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Services/AppDelegatePlatform.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/CaptureCompletion.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HotEdgeController.h"
#include "tessaly/Shell/ShareLinkOpener.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/TelemetryStartup.h"
#include "tessaly/Shell/TessalyCommands.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"

#include <string_view>
#include <tuple>

namespace tessaly {

// The members of one struct that the composition root fills, by name, in declaration order.
// Every member is named, hook or not: the list's length must equal the struct's member count
// (checked below), so a member added to a struct without a line here stops the build. The
// hook ledger reads the lists to find which std::function members were left unset.
template<class S>
struct HookList;

template<class S, class M>
struct HookMember {
    std::string_view name;
    M S::*member;
};

template<class S, class M>
constexpr HookMember<S, M> hookMember(std::string_view name, M S::*member)
{
    return { name, member };
}

template<class S>
concept HasHookList = requires
{
    HookList<S>::members;
};

template<class S>
consteval bool hookListNamesEveryMember()
{
    return std::tuple_size_v<
               std::remove_cvref_t<decltype(HookList<S>::members)>> == aggregateMemberCount<S>();
}

// The name and the member pointer are written once, so they cannot disagree.
#define TESSALY_HOOK(Struct, member) ::tessaly::hookMember<Struct>(#member, &Struct::member)

template<>
struct HookList<AppDelegatePlatform> {
    static constexpr std::string_view name = "AppDelegatePlatform";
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

template<>
struct HookList<AppDelegate::Dependencies> {
    static constexpr std::string_view name = "AppDelegate::Dependencies";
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

template<>
struct HookList<AppServices::Dependencies> {
    static constexpr std::string_view name = "AppServices::Dependencies";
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

template<>
struct HookList<DataExportPresenter::Dependencies> {
    static constexpr std::string_view name = "DataExportPresenter::Dependencies";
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
struct HookList<CaptureCompletion::Dependencies> {
    static constexpr std::string_view name = "CaptureCompletion::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(CaptureCompletion::Dependencies, capture),
        TESSALY_HOOK(CaptureCompletion::Dependencies, notificationCenter),
        TESSALY_HOOK(CaptureCompletion::Dependencies, clock),
        TESSALY_HOOK(CaptureCompletion::Dependencies, isPanelShown),
        TESSALY_HOOK(CaptureCompletion::Dependencies, presentPanelPinned),
        TESSALY_HOOK(CaptureCompletion::Dependencies, hasCaptureService),
    };
};

template<>
struct HookList<CaptureReporter> {
    static constexpr std::string_view name = "CaptureReporter";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(CaptureReporter, track),
        TESSALY_HOOK(CaptureReporter, reportFailure),
        TESSALY_HOOK(CaptureReporter, showFailureToast),
        TESSALY_HOOK(CaptureReporter, showAlreadyInLibraryToast),
        TESSALY_HOOK(CaptureReporter, showScreenshot),
        TESSALY_HOOK(CaptureReporter, post),
        TESSALY_HOOK(CaptureReporter, markFirstCapture),
        TESSALY_HOOK(CaptureReporter, recordCaptureForCrossPromotion),
        TESSALY_HOOK(CaptureReporter, footprint),
    };
};

template<>
struct HookList<CaptureSettingsSource> {
    static constexpr std::string_view name = "CaptureSettingsSource";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(CaptureSettingsSource, captureDelay),
        TESSALY_HOOK(CaptureSettingsSource, autoCopyAfterCapture),
        TESSALY_HOOK(CaptureSettingsSource, captureSoundEnabled),
    };
};

template<>
struct HookList<CaptureService::Dependencies> {
    static constexpr std::string_view name = "CaptureService::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(CaptureService::Dependencies, screenCapture),
        TESSALY_HOOK(CaptureService::Dependencies, interaction),
        TESSALY_HOOK(CaptureService::Dependencies, clock),
        TESSALY_HOOK(CaptureService::Dependencies, store),
        TESSALY_HOOK(CaptureService::Dependencies, fileStore),
        TESSALY_HOOK(CaptureService::Dependencies, permission),
        TESSALY_HOOK(CaptureService::Dependencies, reporter),
        TESSALY_HOOK(CaptureService::Dependencies, settings),
        TESSALY_HOOK(CaptureService::Dependencies, ownPid),
        TESSALY_HOOK(CaptureService::Dependencies, encode),
        TESSALY_HOOK(CaptureService::Dependencies, onScrollFrameHandled),
    };
};

template<>
struct HookList<HistoryPanel::Dependencies> {
    static constexpr std::string_view name = "HistoryPanel::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(HistoryPanel::Dependencies, store),
        TESSALY_HOOK(HistoryPanel::Dependencies, semanticSearch),
        TESSALY_HOOK(HistoryPanel::Dependencies, settings),
        TESSALY_HOOK(HistoryPanel::Dependencies, clock),
        TESSALY_HOOK(HistoryPanel::Dependencies, notifications),
        TESSALY_HOOK(HistoryPanel::Dependencies, windowSystem),
        TESSALY_HOOK(HistoryPanel::Dependencies, motion),
        TESSALY_HOOK(HistoryPanel::Dependencies, thumbnails),
        TESSALY_HOOK(HistoryPanel::Dependencies, handoff),
        TESSALY_HOOK(HistoryPanel::Dependencies, ownPid),
        TESSALY_HOOK(HistoryPanel::Dependencies, onboardingDone),
        TESSALY_HOOK(HistoryPanel::Dependencies, onboardingPutAway),
        TESSALY_HOOK(HistoryPanel::Dependencies, captureEnabled),
        TESSALY_HOOK(HistoryPanel::Dependencies, performCapture),
        TESSALY_HOOK(HistoryPanel::Dependencies, topBarActions),
        TESSALY_HOOK(HistoryPanel::Dependencies, feedNeighbours),
        TESSALY_HOOK(HistoryPanel::Dependencies, updateHotZone),
        TESSALY_HOOK(HistoryPanel::Dependencies, dismissCoachmark),
        TESSALY_HOOK(HistoryPanel::Dependencies, wrapContent),
        TESSALY_HOOK(HistoryPanel::Dependencies, syncSettled),
        TESSALY_HOOK(HistoryPanel::Dependencies, presentOnboarding),
        TESSALY_HOOK(HistoryPanel::Dependencies, pointerEnteredPanel),
        TESSALY_HOOK(HistoryPanel::Dependencies, pointerLeftPanel),
        TESSALY_HOOK(HistoryPanel::Dependencies, completeFeedNeighbours),
    };
};

template<>
struct HookList<PanelTopBar::Actions> {
    static constexpr std::string_view name = "PanelTopBar::Actions";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(PanelTopBar::Actions, onClose),
        TESSALY_HOOK(PanelTopBar::Actions, onRegion),
        TESSALY_HOOK(PanelTopBar::Actions, onWindow),
        TESSALY_HOOK(PanelTopBar::Actions, onScreen),
        TESSALY_HOOK(PanelTopBar::Actions, onScrollingCapture),
        TESSALY_HOOK(PanelTopBar::Actions, onSettings),
        TESSALY_HOOK(PanelTopBar::Actions, onTrash),
        TESSALY_HOOK(PanelTopBar::Actions, onRefresh),
        TESSALY_HOOK(PanelTopBar::Actions, onAbout),
        TESSALY_HOOK(PanelTopBar::Actions, onQuit),
        TESSALY_HOOK(PanelTopBar::Actions, registerPanelClose),
        TESSALY_HOOK(PanelTopBar::Actions, captureDigits),
        TESSALY_HOOK(PanelTopBar::Actions, isFeatureEnabled),
    };
};

template<>
struct HookList<FeedScreenNeighbours> {
    static constexpr std::string_view name = "FeedScreenNeighbours";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(FeedScreenNeighbours, quickLook),
        TESSALY_HOOK(FeedScreenNeighbours, editor),
        TESSALY_HOOK(FeedScreenNeighbours, importFiles),
        TESSALY_HOOK(FeedScreenNeighbours, toasts),
        TESSALY_HOOK(FeedScreenNeighbours, shareShot),
        TESSALY_HOOK(FeedScreenNeighbours, sharePicker),
        TESSALY_HOOK(FeedScreenNeighbours, notifications),
        TESSALY_HOOK(FeedScreenNeighbours, progress),
        TESSALY_HOOK(FeedScreenNeighbours, overallProgress),
        TESSALY_HOOK(FeedScreenNeighbours, motion),
        TESSALY_HOOK(FeedScreenNeighbours, isPanelVisible),
        TESSALY_HOOK(FeedScreenNeighbours, revealPanel),
        TESSALY_HOOK(FeedScreenNeighbours, originals),
        TESSALY_HOOK(FeedScreenNeighbours, activity),
        TESSALY_HOOK(FeedScreenNeighbours, holdPanel),
        TESSALY_HOOK(FeedScreenNeighbours, hidePanelAfterDropOut),
        TESSALY_HOOK(FeedScreenNeighbours, onboardingDoneSetup),
        TESSALY_HOOK(FeedScreenNeighbours, pasteboard),
        TESSALY_HOOK(FeedScreenNeighbours, cloud),
    };
};

template<>
struct HookList<HistoryPanelPresenter::Dependencies> {
    static constexpr std::string_view name = "HistoryPanelPresenter::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(HistoryPanelPresenter::Dependencies, surface),
        TESSALY_HOOK(HistoryPanelPresenter::Dependencies, servicesReady),
        TESSALY_HOOK(HistoryPanelPresenter::Dependencies, contentInstalled),
    };
};

template<>
struct HookList<HotEdgeController::Environment> {
    static constexpr std::string_view name = "HotEdgeController::Environment";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(HotEdgeController::Environment, onboardingPutAway),
        TESSALY_HOOK(HotEdgeController::Environment, hotSideEnabled),
        TESSALY_HOOK(HotEdgeController::Environment, panelPinnedSetting),
        TESSALY_HOOK(HotEdgeController::Environment, pointerInHotZone),
        TESSALY_HOOK(HotEdgeController::Environment, panelShown),
        TESSALY_HOOK(HotEdgeController::Environment, panelAnimating),
        TESSALY_HOOK(HotEdgeController::Environment, panelRestsAtShownPosition),
        TESSALY_HOOK(HotEdgeController::Environment, panelPinnedFlag),
        TESSALY_HOOK(HotEdgeController::Environment, awaitingPointer),
        TESSALY_HOOK(HotEdgeController::Environment, clearAwaitingPointer),
        TESSALY_HOOK(HotEdgeController::Environment, autoHideSuppressionCount),
        TESSALY_HOOK(HotEdgeController::Environment, presentUnpinned),
        TESSALY_HOOK(HotEdgeController::Environment, hidePanel),
        TESSALY_HOOK(HotEdgeController::Environment, panelWindowUnderPointer),
        TESSALY_HOOK(HotEdgeController::Environment, readPointer),
    };
};

template<>
struct HookList<HotSideTrackingWindow::Dependencies> {
    static constexpr std::string_view name = "HotSideTrackingWindow::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, surface),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, windowSystem),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, clock),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, panelScreen),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, panelFrame),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, isPanelShown),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, panelEdge),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, active),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, panelWidth),
        TESSALY_HOOK(HotSideTrackingWindow::Dependencies, anchorWidth),
    };
};

template<>
struct HookList<ScreenRecordingPermissionModel::Dependencies> {
    static constexpr std::string_view name = "ScreenRecordingPermissionModel::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, permission),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, clock),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, settings),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, track),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, warmUpScreenAccess),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, dismissSettingsCoachmark),
    };
};

template<>
struct HookList<ScreenRecordingPermission::Dependencies> {
    static constexpr std::string_view name = "ScreenRecordingPermission::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(ScreenRecordingPermission::Dependencies, access),
        TESSALY_HOOK(ScreenRecordingPermission::Dependencies, clock),
        TESSALY_HOOK(ScreenRecordingPermission::Dependencies, defaults),
        TESSALY_HOOK(ScreenRecordingPermission::Dependencies, openSettings),
        TESSALY_HOOK(ScreenRecordingPermission::Dependencies, startDetached),
        TESSALY_HOOK(ScreenRecordingPermission::Dependencies, quit),
        TESSALY_HOOK(ScreenRecordingPermission::Dependencies, reportFailure),
    };
};

template<>
struct HookList<NotificationActionHandler::Delegate> {
    static constexpr std::string_view name = "NotificationActionHandler::Delegate";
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
struct HookList<OnboardingPresenter::Dependencies> {
    static constexpr std::string_view name = "OnboardingPresenter::Dependencies";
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
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(OnboardingEngine::Providers, cloud),
        TESSALY_HOOK(OnboardingEngine::Providers, notifications),
    };
};

template<>
struct HookList<OnboardingPageServices> {
    static constexpr std::string_view name = "OnboardingPageServices";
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
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(ShortcutsVideoWindow::Dependencies, clock),
        TESSALY_HOOK(ShortcutsVideoWindow::Dependencies, locateSettings),
        TESSALY_HOOK(ShortcutsVideoWindow::Dependencies, screenArea),
        TESSALY_HOOK(ShortcutsVideoWindow::Dependencies, videoPath),
    };
};

template<>
struct HookList<ShareLinkOpener::Dependencies> {
    static constexpr std::string_view name = "ShareLinkOpener::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(ShareLinkOpener::Dependencies, cloud),
        TESSALY_HOOK(ShareLinkOpener::Dependencies, accept),
        TESSALY_HOOK(ShareLinkOpener::Dependencies, showFailureToast),
    };
};

template<>
struct HookList<OpenRequestHandler::Dependencies> {
    static constexpr std::string_view name = "OpenRequestHandler::Dependencies";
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
struct HookList<StatusItemController::Actions> {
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

template<>
struct HookList<TelemetryStartup::Dependencies> {
    static constexpr std::string_view name = "TelemetryStartup::Dependencies";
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

template<>
struct HookList<TessalyCommands::Actions> {
    static constexpr std::string_view name = "TessalyCommands::Actions";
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

template<>
struct HookList<QuickLookPreview::Services> {
    static constexpr std::string_view name = "QuickLookPreview::Services";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(QuickLookPreview::Services, store),
        TESSALY_HOOK(QuickLookPreview::Services, clock),
        TESSALY_HOOK(QuickLookPreview::Services, loadImage),
        TESSALY_HOOK(QuickLookPreview::Services, summarizer),
        TESSALY_HOOK(QuickLookPreview::Services, barcodeReader),
        TESSALY_HOOK(QuickLookPreview::Services, liveTextCache),
        TESSALY_HOOK(QuickLookPreview::Services, defaults),
    };
};

template<>
struct HookList<QuickLookInfoColumn::Actions> {
    static constexpr std::string_view name = "QuickLookInfoColumn::Actions";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(QuickLookInfoColumn::Actions, reveal),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, enqueueUserRetry),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, clock),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, pasteboard),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, openURL),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, searchQuery),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, mapsSearchHost),
        TESSALY_HOOK(QuickLookInfoColumn::Actions, setSearchQuery),
    };
};

template<>
struct HookList<QuickLookContentView::Services> {
    static constexpr std::string_view name = "QuickLookContentView::Services";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(QuickLookContentView::Services, pasteboard),
        TESSALY_HOOK(QuickLookContentView::Services, toasts),
        TESSALY_HOOK(QuickLookContentView::Services, info),
    };
};

template<>
struct HookList<QuickLookWindow::Dependencies> {
    static constexpr std::string_view name = "QuickLookWindow::Dependencies";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(QuickLookWindow::Dependencies, preview),
        TESSALY_HOOK(QuickLookWindow::Dependencies, content),
        TESSALY_HOOK(QuickLookWindow::Dependencies, excludedWindow),
    };
};

static_assert(hookListNamesEveryMember<ScreenRecordingPermissionModel::Dependencies>(),
    "a member of ScreenRecordingPermissionModel::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<AppDelegatePlatform>(),
    "a member of AppDelegatePlatform is missing from its HookList");
static_assert(hookListNamesEveryMember<AppDelegate::Dependencies>(),
    "a member of AppDelegate::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<AppServices::Dependencies>(),
    "a member of AppServices::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<AppWindows::Dependencies>(),
    "a member of AppWindows::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<CaptureCompletion::Dependencies>(),
    "a member of CaptureCompletion::Dependencies is missing from its HookList");
static_assert(
    hookListNamesEveryMember<CaptureReporter>(), "a member of CaptureReporter is missing from its HookList");
static_assert(hookListNamesEveryMember<CaptureSettingsSource>(),
    "a member of CaptureSettingsSource is missing from its HookList");
static_assert(hookListNamesEveryMember<CaptureService::Dependencies>(),
    "a member of CaptureService::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<HistoryPanel::Dependencies>(),
    "a member of HistoryPanel::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<PanelTopBar::Actions>(),
    "a member of PanelTopBar::Actions is missing from its HookList");
static_assert(hookListNamesEveryMember<FeedScreenNeighbours>(),
    "a member of FeedScreenNeighbours is missing from its HookList");
static_assert(hookListNamesEveryMember<HistoryPanelPresenter::Dependencies>(),
    "a member of HistoryPanelPresenter::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<HotEdgeController::Environment>(),
    "a member of HotEdgeController::Environment is missing from its HookList");
static_assert(hookListNamesEveryMember<NotificationActionHandler::Delegate>(),
    "a member of NotificationActionHandler::Delegate is missing from its HookList");
static_assert(hookListNamesEveryMember<OnboardingPresenter::Dependencies>(),
    "a member of OnboardingPresenter::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<OnboardingEngine::Providers>(),
    "a member of OnboardingEngine::Providers is missing from its HookList");
static_assert(hookListNamesEveryMember<ShortcutsVideoWindow::Dependencies>(),
    "a member of ShortcutsVideoWindow::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<OnboardingPageServices>(),
    "a member of OnboardingPageServices is missing from its HookList");
static_assert(hookListNamesEveryMember<OpenRequestHandler::Dependencies>(),
    "a member of OpenRequestHandler::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<ShareLinkOpener::Dependencies>(),
    "a member of ShareLinkOpener::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<QuickLookWindow::Dependencies>(),
    "a member of QuickLookWindow::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<QuickLookPreview::Services>(),
    "a member of QuickLookPreview::Services is missing from its HookList");
static_assert(hookListNamesEveryMember<QuickLookContentView::Services>(),
    "a member of QuickLookContentView::Services is missing from its HookList");
static_assert(hookListNamesEveryMember<QuickLookInfoColumn::Actions>(),
    "a member of QuickLookInfoColumn::Actions is missing from its HookList");
static_assert(hookListNamesEveryMember<StatusItemController::Actions>(),
    "a member of StatusItemController::Actions is missing from its HookList");
static_assert(hookListNamesEveryMember<StatusItemController::Inputs>(),
    "a member of StatusItemController::Inputs is missing from its HookList");
static_assert(hookListNamesEveryMember<TelemetryStartup::Dependencies>(),
    "a member of TelemetryStartup::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<TessalyCommands::Actions>(),
    "a member of TessalyCommands::Actions is missing from its HookList");

} // namespace tessaly
