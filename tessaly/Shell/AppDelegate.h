#pragma once

#include "Core/Clock.h"
#include "tessaly/HotKeys/GlobalShortcutStatus.h"
#include "tessaly/Services/AppDelegatePlatform.h"
#include "tessaly/Services/CaptureRequestTypes.h"
#include "tessaly/HotKeys/HotKeyRegistrar.h"
#include "tessaly/Services/IndexingServices.h"
#include "tessaly/Services/SyncServices.h"
#include "tessaly/App/Signpost.h"
#include "VisionTypes/Screenshot.h"

#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tessaly {

class AppServices;
class AppSettings;
class InProcessNotificationCenter;
class ScreenshotStore;
class SyncActivityReporter;
class SyncStageTelemetry;

// The application delegate: runs the launch, owns the capture gate and the hot keys, the
// panel-session and wake reactions, the queue of pushes and share acceptance. The composition
// root hands it the services; every step reads the field at that moment and copes with its
// absence. The desktop side (tray, panel, windows) is reached through AppDelegatePlatform.
//
// Main thread only. Tasks it starts hold it through a QPointer and end once it is gone.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        AppSettings *sharedSettings = nullptr; // AppSettings::shared() when null
        Clock *clock = nullptr; // Clock::system() when null
        InProcessNotificationCenter *notificationCenter = nullptr;
        SyncActivityReporter *syncActivity = nullptr;
        // Where each push is counted as a delivery stage; SyncStageTelemetry::shared() when null.
        SyncStageTelemetry *syncStageTelemetry = nullptr;
        AppDelegatePlatform platform;
        bool isTestHost = false;
    };

    explicit AppDelegate(Dependencies dependencies, QObject *parent = nullptr);
    ~AppDelegate() override;

    // "halvrn7.tessaly.capture".
    static const QLoggingCategory &logger();
    // The live delegate (the last one created and not yet destroyed).
    static AppDelegate *shared();

    // ---- handed over by the composition root --------------------------------------------------
    QPointer<AppServices> services;
    std::unique_ptr<CaptureServiceClient> captureService;
    QPointer<ScreenshotStore> store;
    ImportCoordinatorService *importCoordinator = nullptr;
    SyncProgressModelService *progressModel = nullptr;
    SyncEngineService *syncEngine = nullptr;
    SharedSyncEngineService *sharedSyncEngine = nullptr;
    VisionIndexerService *visionIndexer = nullptr;
    AppSettings *appSettings = nullptr;

    // ---- state --------------------------------------------------------------------------------
    bool conflictNaggedThisSession = false;
    bool isCapturing = false;
    std::unique_ptr<HotKeyRegistration> panelHotKey;
    std::unique_ptr<HotKeyRegistration> fullScreenHotKey;
    std::unique_ptr<HotKeyRegistration> regionHotKey;
    std::unique_ptr<HotKeyRegistration> interactiveHotKey;
    std::optional<QDateTime> sessionStartedAt;
    QList<QVariantMap> pendingPushNotifications;
    bool migrationsComplete = false;
    bool captureWarmedUpThisLaunch = false;
    bool settingsOpenPending = false;

    AppDelegatePlatform &platform() { return m_platform; }
    Clock &clock() const { return *m_clock; }
    AppSettings &sharedSettings() const { return *m_sharedSettings; }

    // ---- launch ----------------------------------------------------------------------------
    void applicationWillFinishLaunching();
    void finishLaunching();
    void continueLaunch();
    // Follows "tessaly.newScreenshot", "tessaly.panelDidReveal" and "tessaly.panelDidHide".
    void observeInProcessNotifications();
    void newScreenshotArrived();
    void showPinnedPanelAtLaunch();
    // The delegate's settings, else the shared ones.
    bool onboardingDone() const;
    // The onboarding is out of the user's way: finished, or its window closed by the user in this
    // run. The panel's anchor tab and the hot edge wait for this, not for the finish: a user who
    // closes the onboarding still reaches the panel.
    bool onboardingPutAway() const { return m_onboardingClosed || onboardingDone(); }
    // The user closed the onboarding window before the onboarding finished.
    void onboardingWindowClosedByUser();

    // ---- follow-ups of the hand-over ---------------------------------------------------------
    void storeDidAttach();
    void importCoordinatorDidAttach();
    void drainPendingPushNotifications();
    // Opens Settings, or remembers the request until the settings, the progress model and the
    // import side are there (each hand-over, and importServicesReady(), replays it).
    void openSettings();
    // The import side is ready for Settings: the coordinator was handed over, or the composition
    // root says the services it builds (an import coordinator among them, where this build has
    // one) exist.
    bool importReady() const { return importCoordinator || m_importServicesReady; }
    void importServicesReady();
    // The Trash and Private windows over the given store, else the delegate's.
    void openTrash(ScreenshotStore *over = nullptr);
    void openPrivate(ScreenshotStore *over = nullptr);

    // ---- onboarding --------------------------------------------------------------------------
    // The onboarding's finish: marks it done, closes its window, shows a pinned panel, restarts
    // the import and prewarms capture.
    void onboardingFinished();

    // ---- capture gate and hot keys -----------------------------------------------------------
    void performCapture(CaptureMode mode, CaptureTrigger trigger);
    void registerPanelHotKey();
    void registerCaptureHotKeys();
    void warmUpScreenAccessIfNeeded();
    void prewarmCaptureIfNeeded();
    QCoro::Task<> handleSystemScreenshotIngested();
    void captureHotKeyPressed(CaptureMode mode, const QVariantMap &properties);
    void interactiveHotKeyPressed();
    void panelHotKeyPressed();
    // The flag "show_system_shortcuts" (read through telemetry's feature flags by default).
    std::function<bool()> showSystemShortcutsFlag;
    // The key a capture shortcut uses now: the stored code when it names a key and, with the
    // flag off, is not one of the desktop's own screenshot digits; else the default digit's.
    int captureKeyCode(int storedCode, int digitFlagOn, int digitFlagOff, bool flagOn) const;

    // ---- lifecycle -------------------------------------------------------------------------
    void panelDidReveal();
    void panelDidHide();
    void endPanelSession();
    void systemDidWake();
    QCoro::Task<> runWakeSync();
    QCoro::Task<> runForegroundSync();
    void applicationWillTerminate();
    // The application became active: the panel gets its focus back, and a foreground refresh runs.
    void applicationDidBecomeActive();
    // The user launched the program again while it runs; always true.
    bool handleReopen();
    // The answer to "Retry" on a sync-failure notice: failed uploads go back to pending, then
    // the engine is asked to send.
    void retrySync();
    // The screenshot a notification names, for opening; none when the delegate has no store.
    QCoro::Task<std::optional<Screenshot>> fetchScreenshot(QUuid id);

    // ---- pushes and shares --------------------------------------------------------------------
    void forwardRemoteNotification(const QVariantMap &payload);
    void acceptCloudKitShare(ShareMetadata metadata);
    QCoro::Task<> runShareAcceptance(ShareMetadata metadata);

    // ---- status item -------------------------------------------------------------------------
    void updateStatusItem(int64_t pendingUploads);

    // The texts the capture gate logs when it refuses, and this one when it lets a capture start.
    static constexpr const char *captureStarted = "capture started";

Q_SIGNALS:
    // Each decision of the capture gate: captureStarted or the refusal's log text.
    void captureGateDecided(tessaly::CaptureMode mode, tessaly::CaptureTrigger trigger, const QString &decision);
    // onboardingPutAway() turned true by a close of the onboarding window (its finish is the
    // settings' change of the onboarding flag).
    void onboardingPutAwayChanged();

private:
    AppSettings &effectiveSettings() const;
    void openListWindow(ScreenshotStore *over, const std::function<void(ScreenshotStore *)> &open, const char *missingStore);
    bool screenRecordingGranted() const;
    void scheduleGrantProbeIfWanted();
    QCoro::Task<> runCapture(CaptureMode mode, CaptureTrigger trigger);
    // Heartbeat, pending uploads, then both databases' changes (the private one skipped while a
    // download runs; the shared one too unless sharedWhileSyncingDown).
    QCoro::Task<> runSyncRefresh(bool clearBackoff, bool sharedWhileSyncingDown);
    QCoro::Task<> routePush(QVariantMap payload, std::optional<int> databaseScope);
    std::unique_ptr<HotKeyRegistration> registerCaptureKey(const char *name,
        GlobalShortcutStatus::Shortcut shortcut, const QString &description, int keyCode,
        std::function<void()> handler);

    Clock *m_clock;
    AppSettings *m_sharedSettings;
    InProcessNotificationCenter *m_notificationCenter;
    SyncActivityReporter *m_syncActivity;
    SyncStageTelemetry *m_syncStageTelemetry;
    AppDelegatePlatform m_platform;
    bool m_isTestHost;
    QMetaObject::Connection m_notificationsConnection;
    bool m_importServicesReady = false;
    // "hotkey_to_capture_start": from the gate's yes to the start of the capture task.
    std::optional<Signpost> m_captureInterval;
    bool m_onboardingClosed = false;
};

} // namespace tessaly
