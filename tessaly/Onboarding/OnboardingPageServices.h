#pragma once

#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/Services/CaptureRequestTypes.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermissionModel.h"

#include <QString>

#include <functional>
#include <optional>

class QSettings;
class QWidget;

namespace tessaly {

class Clock;
class GlobalShortcutStatus;
class InProcessNotificationCenter;
class MotionPreferenceSource;

// What the onboarding pages reach of the rest of the program, filled by the composition root.
// An unset hook leaves its control doing nothing (or the page its fallback), never crashing.
struct OnboardingPageServices {
    // The 3 s waits of the live tests and the highlight cycles; the system clock when null.
    Clock *clock = nullptr;
    // Where the panel announces "tessaly.panelDidReveal".
    InProcessNotificationCenter *notifications = nullptr;
    // Reduce motion: pages switch without sliding, nothing cycles. Motion on when null.
    MotionPreferenceSource *motion = nullptr;
    // Where the folder grant ("screenshotFolderBookmark") lives; the shared settings' when null.
    QSettings *defaults = nullptr;
    std::function<HotKeyConfig::CaptureDigits()> captureDigits;
    // How the global shortcuts reach the program on this session; its own key grabs when null.
    GlobalShortcutStatus *shortcutStatus = nullptr;
    // A capture with the onboarding trigger.
    std::function<void(CaptureMode)> performCapture;
    std::function<bool()> isPanelShown;
    std::function<void()> presentHistoryPanel; // pinned
    std::function<void()> hidePanel;
    // The screen-recording page's model: the permission, its clock and "Quit & Reopen".
    ScreenRecordingPermissionModel::Dependencies screenRecording;
    // The first value of the done page's login box (the remote flag "open_at_login_default_enabled").
    std::function<bool()> openAtLoginDefault;
    // Applies the done page's login box: the setting and the desktop's autostart entry.
    std::function<void(bool)> applyOpenAtLogin;
    // Whether sync between computers and a language model are set up: the welcome page promises
    // only what this installation gives. Neither while unset.
    std::function<bool()> cloudConfigured;
    std::function<bool()> languageModelConfigured;
    // The address "Send Link" copies; the button is left out while it is empty.
    QString productLink;
    // The system-shortcuts page: "capture.shortcuts.freed" and the desktop's keyboard settings.
    std::function<void()> markCaptureShortcutsFreed;
    std::function<void()> openKeyboardShortcutsSettings;
    // The window with the animation on turning the desktop's shortcuts off, beside its settings
    // window: shown with what runs after its "Done", and put away when its page or the onboarding
    // window goes.
    std::function<void(std::function<void()> onDone)> showShortcutsVideo;
    std::function<void()> closeShortcutsVideo;
    // The folder dialog of the import page: calls back with the chosen folder, or nothing when the
    // user cancelled, or an error text when the dialog failed. A non-blocking dialog when unset.
    std::function<void(const QString &startFolder, QWidget *parent,
        std::function<void(std::optional<QString> folder, std::optional<QString> failure)>)>
        chooseFolder;
};

} // namespace tessaly
