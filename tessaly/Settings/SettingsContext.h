#pragma once

#include "Intelligence/IntelligenceCapabilities.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tessaly {

class ActivityCenter;
class AppSettings;
class Clock;
class GlobalShortcutStatus;
class ImportCoordinator;
class ScreenshotStore;
class SettingsViewState;
class SyncActivityReporter;
class SyncEngineService;
class SyncLogStore;
class SyncProgressModel;

// Everything the settings window's cards reach: the shared settings, the library's services
// (each may be absent) and the calls into the rest of the program. The composition root fills it;
// the window adds its own view state before it builds the pages. A plain struct: a card that
// needs one more service gets one more member here, never a reach into the shell.
struct SettingsContext {
    AppSettings *settings = nullptr;
    ScreenshotStore *store = nullptr;
    ImportCoordinator *importCoordinator = nullptr;
    // The window's view state, shared by all its cards; set by the window itself.
    SettingsViewState *state = nullptr;

    // Records an analytics event (TelemetryService::track in the program).
    std::function<void(const QString &name, const QMap<QString, QString> &properties)> track;
    // A remote feature flag, read afresh each time.
    std::function<bool(const QString &flag)> isFeatureEnabled;
    // Registers or removes the login item; true when the desktop now matches the wish.
    std::function<bool(bool openAtLogin)> setOpenAtLogin;
    // Drop the hot keys and register them again from the settings just written.
    std::function<void()> registerPanelHotKey;
    std::function<void()> registerCaptureHotKeys;
    // The desktop places our windows where we ask (X11; not under a Wayland compositor): the
    // hot side and the panel's edge mean something only then.
    bool windowPositionsGranted = true;
    // The desktop's keyboard shortcut settings, and the walkthrough of turning its screenshot
    // shortcuts off (`onDone` runs after the user closed it with "Done").
    std::function<void()> openKeyboardShortcutsSettings;
    std::function<void(std::function<void()> onDone)> showShortcutsVideo;

    // ---- Sync & Storage, Library & Cleanup, Data & Privacy, About & Support ----
    SyncProgressModel *progressModel = nullptr;
    ActivityCenter *activity = nullptr;
    SyncActivityReporter *syncActivity = nullptr;
    SyncEngineService *syncEngine = nullptr;
    // The sync log store the composition root made: the diagnostics card's errors and export.
    SyncLogStore *syncLogStore = nullptr;
    Clock *clock = nullptr; // the system clock when null
    // How the global shortcuts reach the program on this session; the shortcut rows read the
    // program's own key grabs when null.
    GlobalShortcutStatus *shortcutStatus = nullptr;
    // The indexer's clean-up of chrome-only names: the number cleared, none when the library could
    // not be read. Unset while no indexer runs.
    std::function<QCoro::Task<std::optional<int>>()> clearChromeNames;
    // The sheets the library cards open.
    std::function<void()> openJunkTriage;
    std::function<void()> openTrash;
    std::function<void()> openPrivate;
    std::function<void()> openDataExport;
    // Stores the diagnostics decision and starts or stops the telemetry clients.
    std::function<void(bool)> setDiagnosticsConsent;
    // The problem report; unset while the program has none.
    std::function<void()> openProblemReport;
    // The short "copied" confirmation at the screen's edge.
    std::function<void()> confirmCopied;
    // This machine's intelligence capabilities. May wait on the language model: call it off the
    // GUI thread.
    std::function<IntelligenceCapabilities()> intelligenceCapabilities;
    // The tester tools: the onboarding window, a crash through the crash reporter, the wipe.
    std::function<void()> presentOnboarding;
    std::function<void()> simulateCrash;
    std::function<QCoro::Task<bool>()> wipeAllData;
    // The about view of the onboarding; unset until it exists.
    std::function<QWidget *()> makeAboutView;
    // Whether the user configured a cloud: only then can originals be safe there ("Free Up Space").
    bool cloudConfigured = false;
    // Why the cloud the user configured is not used (refused before connecting, or a login the
    // server refused); empty otherwise.
    QString cloudRefusal;
    // Puts the sync server's password into the desktop keyring (answers why not, or nothing);
    // unset unless the cloud is a server.
    std::function<QCoro::Task<QString>(QString password)> storeServerPassword;
    // Calls `changed` (in `receiver`'s thread, while it lives) each time the reason above changes,
    // so that an open window follows a login the server refuses or takes again.
    std::function<void(QObject *receiver, std::function<void(const QString &reason)> changed)> watchCloudRefusal;
    // Shows a folder in the desktop's file manager (asked without waiting).
    std::function<void(const QString &folder)> revealInFileManager;
};

} // namespace tessaly
