#pragma once

#include "Platform/Cloud/CloudShare.h"
#include "Sharing/ShareAcceptor.h"
#include "tessaly/Services/CaptureRequestTypes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessaly {

class AppSettings;

class HotKeyRegistrar;
class ScreenshotStore;

// Whether the desktop's own screenshot shortcuts still collide with ours.
enum class ShortcutConflict { yes, no, unknown };

// The capture service as the application delegate reaches it (the capture subsystem implements
// it; created by the composition root with the store).
class CaptureServiceClient {
public:
    virtual ~CaptureServiceClient() = default;
    // A throwaway tiny capture; true when it succeeded.
    virtual QCoro::Task<bool> warmUpScreenAccess() = 0;
    virtual void prewarmContentCache() = 0;
    virtual void showShortcutsTutorialWindow() = 0;
};

// The screen-recording permission flow (always granted on X11; a fake in tests).
class ScreenRecordingPermissionState {
public:
    virtual ~ScreenRecordingPermissionState() = default;
    virtual bool isGranted() const = 0;
    virtual bool userStartedFlow() const = 0;
    virtual bool requestInFlight() const = 0;
    virtual void scheduleGrantProbe() = 0;
};

// The metadata of a share invitation the user opened.
struct ShareMetadata {
    enum class ParticipantStatus { pending, accepted, removed, unknown };
    ParticipantStatus participantStatus = ParticipantStatus::unknown;
    // The shared screenshot's record name (its UUID text), when the share names one.
    std::optional<QString> rootRecordName;
    // What the cloud told of the share before it is accepted; none when it was never asked.
    std::optional<CloudShareMetadata> cloud;
};

// Accepts a share (the sharing subsystem implements it).
class ShareAcceptorService {
public:
    // Thrown by accept(): no cloud, or no answer within the stall limit.
    using AcceptError = ShareAcceptor::AcceptError;
    // Thrown by accept() for a failure the cloud reported, with its numeric code.
    struct CloudError : std::exception {
        int64_t code;
        explicit CloudError(int64_t c)
            : code(c)
        {
        }
        const char *what() const noexcept override { return "cloud error"; }
    };

    virtual ~ShareAcceptorService() = default;
    // Runs the accept operation; calls onStarted once when it starts; throws on failure.
    virtual QCoro::Task<> accept(ShareMetadata metadata, std::function<void()> onStarted) = 0;
};

// Everything the application delegate reaches on the desktop and in the areas built by the
// platform layers (tray, panel, windows, onboarding). Each member may be unset: the step that
// needs it is then skipped. Main thread only.
struct AppDelegatePlatform {
    // Launch.
    // True when this process goes on launching (no other copy, or "--relaunch").
    std::function<bool()> enforceSingleInstance;
    // Removes leftover export folders; called off the main thread.
    std::function<void()> purgeLeftoverTemporaryExports;
    // Picture copies of notices a crashed run left behind; runs off the GUI thread.
    std::function<void()> purgeLeftoverNotificationImages;
    std::function<void()> registerNotificationCategories;
    std::function<void()> setupStatusItem;
    // Updates are not available on this desktop; the hook logs that and returns.
    std::function<void()> installUpdater;
    std::function<void()> registerForRemoteNotifications;
    std::function<void()> installHotSideTracking;
    std::function<void()> reconcileHotEdge;
    std::function<QCoro::Task<>(bool)> syncLoginItem;
    std::function<ShortcutConflict()> systemShortcutsConflict;
    std::function<void()> presentOnboarding;
    // Closes and discards the onboarding window (and the shortcuts video window when shown).
    std::function<void()> closeOnboardingWindow;
    // A capture key caught by the program's own grab: true when the onboarding's capture
    // shortcuts page took it (it asks for the capture with the onboarding trigger itself).
    std::function<bool(CaptureMode)> onboardingClaimsCaptureKey;
    // After onboarding: hands out and shows the language-model notice when one is due.
    std::function<void(AppSettings &)> offerLanguageModelNotice;
    std::function<void()> openSettings;
    // The Trash and Private windows over the store.
    std::function<void(ScreenshotStore *)> openTrash;
    std::function<void(ScreenshotStore *)> openPrivate;

    // Activation and termination.
    // A mouse button is held down now.
    std::function<bool()> mouseButtonsPressed;
    // Gives the keyboard focus back to the panel's own first responder; returns the description
    // of the focused control before (for the log).
    std::function<QString()> reclaimPanelFirstResponder;
    // Dismisses the live coachmark, if any.
    std::function<void()> dismissCoachmark;

    // Status item.
    std::function<void(int64_t)> updateStatusItem;

    // History panel.
    std::function<bool()> isPanelShown;
    std::function<bool()> historyWindowExists;
    std::function<bool()> historyWindowVisible;
    // The window is visible at the shown position (left edge within 1 point).
    std::function<bool()> panelRestsAtShownFrame;
    std::function<int()> panelAutoHideSuppressionCount;
    std::function<void(bool)> presentHistoryPanel; // pinned
    // Keeps a panel that is already sliding in up like a pinned reveal, without revealing it again.
    std::function<void()> markPanelRevealedExplicitly;
    std::function<void()> hidePanelImmediately;
    std::function<void()> hidePanel; // animated, no completion
    std::function<void()> ensureHistoryPanelWindow;
    // Installs the anchor's reveal callback (argument: continuing a drag) and shows the anchor.
    std::function<void(std::function<void(bool)>)> showPanelAnchor;
    std::function<void(bool)> revealFromAnchor;

    // Capture.
    // The capture task itself (image-ready or failure notices, panel reveal).
    std::function<QCoro::Task<>(CaptureMode, CaptureTrigger)> runCaptureTask;
    std::function<bool()> isQuickLookShown;
    // Removes the preview's event monitors, marks the close as ours and closes it.
    std::function<void()> closeQuickLookProgrammatically;
    HotKeyRegistrar *hotKeys = nullptr;
    ScreenRecordingPermissionState *screenRecording = nullptr;
    // Handlers of the hot keys.
    std::function<void()> panelHotKeyPressed;

    // Library limit confirmation host window.
    std::function<void(bool)> setLibraryCapConfirmationVisible;

    // Sharing and opening.
    std::function<void(QString)> showFailureToast;
    std::function<void(QUuid, bool)> openScreenshot; // id, openPreview
    std::function<void(QUuid)> notifyShareAccepted;
    ShareAcceptorService *shareAcceptor = nullptr;
};

} // namespace tessaly
