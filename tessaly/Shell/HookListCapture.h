/*
 * Gives HookLedger a way to walk the members of each struct listed here. A HookList specialisation
 * pairs the struct's printed name with a tuple of entries, each holding a member's name and a
 * pointer to that member. HookLedger::record() applies the tuple to a filled struct and notes, for
 * every std::function it reaches, whether it is set. The static_asserts at the end run while
 * compiling, so a member added to a struct they cover without a line in its list stops the build.
 */
#pragma once

#include "tessaly/Shell/HookListMembers.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/Shell/CaptureCompletion.h"
#include "tessaly/Shell/HotEdgeController.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermissionModel.h"

namespace tessaly {

// The hook lists of the capture, its permission and the screen edge that reveals the panel.

template<>
struct HookList<CaptureCompletion::Dependencies> {
    // The ledger compares this text with the struct names in its table of gaps and prints it
    // before the dot in a finding. It has to be spelled exactly as in that table, qualifier
    // included.
    static constexpr std::string_view name = "CaptureCompletion::Dependencies";
    // A tuple rather than an array, because each entry's type carries the type of its member. The
    // ledger visits the entries from first to last, so their order here is also the order of its
    // findings.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(CaptureCompletion::Dependencies, capture),
        TESSALY_HOOK(CaptureCompletion::Dependencies, notificationCenter),
        TESSALY_HOOK(CaptureCompletion::Dependencies, clock),
        TESSALY_HOOK(CaptureCompletion::Dependencies, isPanelShown),
        TESSALY_HOOK(CaptureCompletion::Dependencies, presentPanelPinned),
        TESSALY_HOOK(CaptureCompletion::Dependencies, hasCaptureService),
    };
};

// A struct with its own list can be recorded by itself, under the name below, or be reached as a
// member of another listed struct.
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
    // Used only when this struct is handed to record() directly. Reached through another struct,
    // its hooks keep the outer name and gain a prefix: a member "settings" of this type inside
    // CaptureService::Dependencies would give the hook "settings.captureDelay" under
    // "CaptureService::Dependencies".
    static constexpr std::string_view name = "CaptureSettingsSource";
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(CaptureSettingsSource, captureDelay),
        TESSALY_HOOK(CaptureSettingsSource, autoCopyAfterCapture),
        TESSALY_HOOK(CaptureSettingsSource, captureSoundEnabled),
    };
};

// Two of these hooks, encode and onScrollFrameHandled, have lines in the ledger's table of gaps.
// They stay listed here all the same: without an entry the ledger could not confirm that they are
// unset.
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
struct HookList<ScreenRecordingPermissionModel::Dependencies> {
    static constexpr std::string_view name = "ScreenRecordingPermissionModel::Dependencies";
    // Plain values need a line as much as hooks do, because the check covers every member. The
    // ledger then passes over any member that is neither a std::function nor a struct with its own
    // list.
    static constexpr auto members = std::tuple {
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, permission),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, clock),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, settings),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, track),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, warmUpScreenAccess),
        TESSALY_HOOK(ScreenRecordingPermissionModel::Dependencies, dismissSettingsCoachmark),
    };
};

// openSettings is the one hook here with a line in the table of gaps. Any other std::function in
// this struct that is empty when recorded becomes a finding.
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

// No hook of this struct is in the table of gaps, so every std::function in it must be set by the
// time it is recorded.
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

// The ledger stores the state found at the moment of record(). A hook filled in afterwards still
// counts as unset until the struct is recorded again, and even then the earlier entry remains.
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

// These checks stand below the lists because a HookList must be specialised before anything uses
// it. They fire wherever this header is included, while the same check inside record() needs a
// call for that struct.
static_assert(hookListNamesEveryMember<CaptureCompletion::Dependencies>(),
    "a member of CaptureCompletion::Dependencies is missing from its HookList");
static_assert(
    hookListNamesEveryMember<CaptureReporter>(), "a member of CaptureReporter is missing from its HookList");
static_assert(hookListNamesEveryMember<CaptureSettingsSource>(),
    "a member of CaptureSettingsSource is missing from its HookList");
static_assert(hookListNamesEveryMember<CaptureService::Dependencies>(),
    "a member of CaptureService::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<ScreenRecordingPermissionModel::Dependencies>(),
    "a member of ScreenRecordingPermissionModel::Dependencies is missing from its HookList");
static_assert(hookListNamesEveryMember<HotEdgeController::Environment>(),
    "a member of HotEdgeController::Environment is missing from its HookList");

} // namespace tessaly
