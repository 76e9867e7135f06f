#include "tessaly/Shell/TrayApplication.h"

#include "Core/AppTranslation.h"

#include "Core/Clock.h"
#include "Core/Debouncer.h"
#include "Core/HeapRelease.h"
#include "Core/InstallLayout.h"
#include "Core/LogFileSink.h"
#include "Core/Logging.h"
#include "Intelligence/LanguageModelGate.h"
#include "Intelligence/SemanticQueryInterpreter.h"
#include "Intelligence/VisionEngine.h"
#include "Persistence/AppFileLocations.h"
#include "Platform/Appearance/PortalMotionPreferenceSource.h"
#include "Platform/DesktopEntry/XdgDesktopIntegration.h"
#include "Platform/Handoff/UserActivityAdvertiser.h"
#include "Platform/HotKeys/XcbKeyGrabber.h"
#include "Platform/InputIdle/X11InputIdle.h"
#include "Platform/Cloud/CloudBackendChoice.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/LanguageModel/LocalServerConfiguration.h"
#include "Platform/LoginItem/XdgAutostartLoginItem.h"
#include "Persistence/MonitoredThermalState.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Network/QtNetworkPathSource.h"
#include "Platform/Power/LinuxPowerStateSource.h"
#include "Platform/Notifications/FreedesktopNotificationAuthorization.h"
#include "Platform/Notifications/FreedesktopNotifications.h"
#include "Platform/PanelWindow/X11PanelWindowSystem.h"
#include "Platform/Pasteboard/QtPasteboard.h"
#include "Platform/ScreenCapture/SessionScreenCapture.h"
#include "Platform/ScreenRecording/CaptureScreenRecordingAccess.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "Platform/Sleep/LogindSleepMonitor.h"
#include "Platform/Updates/AppUpdater.h"
#include "Platform/Vision/TextRecognitionLibrary.h"
#include "Platform/Windowing/X11PointerZoneSurface.h"
#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/TelemetryService.h"
#include "TelemetryProviders/CurlTelemetrySender.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/CaptureUI/CaptureWindows.h"
#include "tessaly/CaptureUI/ScrollingCaptureRunState.h"
#include "tessaly/Diagnostics/SyncTelemetryAggregatorService.h"
#include "tessaly/Editor/ScreenshotEditorWindow.h"
#include "tessaly/Export/DataExportPresenter.h"
#include "tessaly/Feed/FeedViewModel.h"
#include "tessaly/Feed/SharePresenter.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/HotKeys/HotKeyConfig.h"
#include "tessaly/HotKeys/X11HotKeyRegistrar.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Intents/IntentBridge.h"
#include "tessaly/Intents/IntentsDBusService.h"
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/Intents/ScreenshotIntents.h"
#include "tessaly/Maintenance/JunkTriagePresenter.h"
#include "tessaly/Maintenance/LibraryCapConfirmationHostWindow.h"
#include "tessaly/Maintenance/PrivateView.h"
#include "tessaly/Maintenance/TrashView.h"
#include "tessaly/Notifications/CrossDeviceNotifier.h"
#include "tessaly/Notifications/DetectedDataNotifier.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/NotificationThumbnailAttachment.h"
#include "tessaly/Notifications/ShareInviteNotifier.h"
#include "tessaly/Notifications/SyncNotifier.h"
#include "tessaly/Onboarding/AboutWindow.h"
#include "tessaly/Onboarding/ContainerCloudAccount.h"
#include "tessaly/Onboarding/OnboardingPresenter.h"
#include "tessaly/Onboarding/SystemNotificationAuthorization.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/PanelWindowHost.h"
#include "tessaly/QuickLook/FileManagerReveal.h"
#include "tessaly/QuickLook/QuickLookSummarizer.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/OverallProgressModel.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppSceneObjects.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/CaptureCompletion.h"
#include "tessaly/Shell/CommandVerbs.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/HotEdgeController.h"
#include "tessaly/Settings/ProductAddresses.h"
#include "tessaly/Shell/ShareSheetPresenter.h"
#include "tessaly/Shell/LanguageModelNotice.h"
#include "tessaly/Shell/LibraryExportInputs.h"
#include "tessaly/Shell/LoginItemService.h"
#include "tessaly/Diagnostics/FeedbackView.h"
#include "tessaly/Onboarding/AboutView.h"
#include "tessaly/Settings/SettingsContext.h"
#include "tessaly/Settings/SettingsView.h"
#include "tessaly/Settings/SettingsViewState.h"
#include "tessaly/Shell/NetworkReachabilityMonitor.h"
#include "tessaly/Shell/ScrollingCaptureStopItem.h"
#include "tessaly/Shell/ShareAcceptorAdapter.h"
#include "tessaly/Shell/ShareLinkOpener.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/SyncLogStoreBridge.h"
#include "tessaly/Shell/TelemetryStartup.h"
#include "tessaly/Shell/TemporaryExports.h"
#include "tessaly/Shell/TessalyCommands.h"
#include "tessaly/Shell/PortalShortcutsWiring.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/Shell/TrayStatusItemView.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"
#include "tessaly/SystemIntegration/SystemScreenshotShortcuts.h"
#include "tessaly/SystemIntegration/SystemSettingsLocator.h"
#include "tessaly/Onboarding/ShortcutsVideoWindow.h"
#include "tessaly/UIKit/CoachmarkPresenter.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/OwnWindows.h"
#include "tessaly/UIKit/SymbolIcon.h"
#include "tessaly/UIKit/TelemetryScreenModifier.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastKind.h"
#include "tessaly/UIKit/UploadProgressSource.h"
#include "tessaly/UIKit/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScrollArea>
#include <QSettings>

#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcTray, "app")
TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

namespace {
// What the library wipe stops and starts again of the indexer.
class IndexerWipeControl final : public VisionIndexerControl {
public:
    explicit IndexerWipeControl(VisionIndexer &indexer)
        : m_indexer(&indexer)
    {
    }
    void stop() override
    {
        if (m_indexer)
            m_indexer->stop();
    }
    void invalidateQueuedWork() override
    {
        if (m_indexer)
            m_indexer->invalidateQueuedWork();
    }
    void start() override
    {
        if (m_indexer)
            m_indexer->start();
    }

private:
    QPointer<VisionIndexer> m_indexer;
};

// A toast of the program's own at the screen's edge, logged by its title (our own words and
// counts, never a file's name).
void showToast(ToastKind kind, std::source_location caller = std::source_location::current())
{
    qCInfo(lcTray).noquote() << "toast shown:" << kind.title();
    ToastHUD::shared().show(std::move(kind), std::nullopt, caller);
}

// A failure the user is told of in the toast at the screen's edge.
void failureToast(QString message)
{
    showToast(ToastKind::failed(message));
}

bool flag(const char *name)
{
    return TelemetryService::isFeatureEnabled(QLatin1String(name));
}

// A remote flag as the menus read it. Scrolling capture is flagged for a staged roll-out where
// a flag service runs; without one (the usual Linux set-up) it is simply on.
bool menuFeatureEnabled(const QString &name)
{
    if (name == QLatin1String("scrolling_capture_enabled") && !TelemetryService::hasFeatureFlags())
        return true;
    return TelemetryService::isFeatureEnabled(name);
}

// The second half of quit(): the services stop once the file store's background work has ended
// (the event loop keeps running meanwhile, and that work resumes through it), then the loop ends.
// The windows go just before the services: the panel's feed and the maintenance windows read the
// library store, which the stop frees.
QCoro::Task<> stopServicesThenExit(QPointer<AppServices> services, std::function<void()> takeDownWindows)
{
    if (services) {
        QCoro::Task<> stopping = services->stopAfterBackgroundWork(std::move(takeDownWindows));
        co_await std::move(stopping);
        qCInfo(lcTray) << "quit: services stopped, database closed";
    } else if (takeDownWindows) {
        takeDownWindows();
    }
    QCoreApplication::exit(0);
}

// Once the indexer is idle: the library's page caches the launch's reads and sweeps filled go
// back to the heap, then the free heap goes back to the system, which the start benchmark
// waits for in the log.
QCoro::Task<> releaseMemoryAtRest(std::weak_ptr<SqlDatabasePool> library)
{
    const auto megabytes = [] {
        const std::optional<uint64_t> bytes = MemoryFootprint::residentBytes();
        return bytes ? double(*bytes) / 1048576.0 : -1.0;
    };
    const double before = megabytes();
    if (std::shared_ptr<SqlDatabasePool> pool = library.lock()) {
        QCoro::Task<> releasing = pool->releaseCacheMemory();
        co_await std::move(releasing);
    }
    // Trimming walks every arena: not on the GUI thread.
    QFuture<void> trimming = runDetached(TaskPriority::utility, [] { releaseFreeHeapMemory(); });
    co_await trimming;
    qCInfo(lcLaunch).noquote() << QStringLiteral("memory: free heap released, resident %1 MB (%2 MB before)")
                                      .arg(megabytes(), 0, 'f', 1)
                                      .arg(before, 0, 'f', 1);
}
// How long the program waits, with the indexer idle and no capture under way, before it hands
// freed memory back.
constexpr std::chrono::milliseconds memoryRestQuiet { 2000 };

// The settings' password field: the services may be gone by the time the user saves.
QCoro::Task<QString> storeServerPassword(QPointer<AppServices> services, QString password)
{
    if (!services)
        co_return QStringLiteral("Tessaly is shutting down");
    QCoro::Task<QString> storing = services->storeServerPassword(std::move(password));
    co_return co_await std::move(storing);
}

// The permission page's warm-up after a grant: the delegate's capture service, while there is
// one (false otherwise, and the next grant tries again).
QCoro::Task<bool> warmUpScreenAccess(QPointer<AppDelegate> delegate)
{
    if (!delegate || !delegate->captureService)
        co_return false;
    QCoro::Task<bool> warming = delegate->captureService->warmUpScreenAccess();
    co_return co_await std::move(warming);
}
} // namespace

struct TrayApplication::Parts {
    explicit Parts(const QString &program)
        : desktop(program)
        , autostart(program)
        , loginItems(autostart)
        , registrar(keyGrabber)
    {
    }

    // Destroys what shows the library, newest first, while the services and the store still
    // stand: destructors of the feed and of the maintenance windows still reach the store.
    void takeDownWindows()
    {
        windowsTakenDown = true;
        libraryCapHost.reset();
        panelProgress.reset();
        hotEdge.reset();
        hotSide.reset();
        hotSideSurface.reset();
        captureCompletion.reset();
        panel.reset();
        historyPanel.reset();
        // After the feed, which hands the preview its close hook until it goes.
        quickLook.reset();
        editorWindow.reset();
        onboarding.reset();
        commands.reset();
        junkTriage.reset();
        dataExport.reset();
        windows.reset();
    }

    // Every hook struct the root fills passes through it before it is handed on.
    HookLedger hooks;
    InProcessNotificationCenter notifications;
    DBusSingleInstanceChannel channel;
    // What scripts reach over the bus name the channel owns: the library through the bridge,
    // codes copied onto the clipboard this program serves.
    IntentBridge intentBridge;
    QtPasteboard intentsPasteboard;
    std::unique_ptr<ScreenshotIntents> intents;
    std::unique_ptr<IntentsDBusService> intentsBus;
    XdgDesktopIntegration desktop;
    XdgAutostartLoginItem autostart;
    LoginItemService loginItems;
    XcbKeyGrabber keyGrabber;
    X11HotKeyRegistrar registrar;
    PortalShortcutsWiring shortcuts;
    // X11, the desktop portal of a Wayland session, or a layer that says neither is there.
    std::unique_ptr<ScreenCapture> screenCapture = SessionScreenCapture::make();
    // Always granted on this desktop; the probe is a one-pixel grab through the capture layer.
    CaptureScreenRecordingAccess screenAccess { *screenCapture };
    std::unique_ptr<ScreenRecordingPermission> screenRecording;
    std::unique_ptr<X11InputIdle> inputIdle;
    std::unique_ptr<CaptureWindows> captureWindows;
    TrayApplication::CaptureSeams captureSeams;
    // Owned by the delegate (its captureService); made with the library store.
    QPointer<CaptureService> captureService;
    QtNetworkPathSource networkPath;
    // The machine's power and heat, read by the import and by the sync engine's prefetch alike.
    LinuxPowerStateSource power;
    MonitoredThermalState thermal { ThermalMonitor::shared() };
    std::unique_ptr<NetworkReachabilityMonitor> networkMonitor;
    LogindSleepMonitor sleepMonitor;
    FreedesktopNotifications desktopNotifications { AppIdentity::applicationName() };
    FreedesktopNotificationAuthorization notificationAuthorization { Clock::system() };
    std::unique_ptr<NotificationActionHandler> notificationActions;
    std::unique_ptr<ShareSheetPresenter> shareSheet;
    std::unique_ptr<DetectedDataNotifier> detectedData;
    std::unique_ptr<SyncNotifier> syncNotifier;
    std::unique_ptr<CrossDeviceNotifier> crossDevice;
    std::unique_ptr<ShareInviteNotifier> shareInvites;
    // Shows itself only while a scrolling capture runs.
    std::unique_ptr<ScrollingCaptureStopItem> scrollingStop;
    TrayStatusItemView statusView;
    std::unique_ptr<StatusItemController> statusItem;
    QMetaObject::Connection importInTray; // the import's progress in the tray's tooltip
    std::unique_ptr<OpenRequestHandler> openRequests;
    // Set once the library has opened; what later copies hand over before that waits here.
    bool libraryOpened = false;
    QList<QStringList> forwardedBeforeOpen;
    static constexpr qsizetype maxForwardedBeforeOpen = 64;
    // Share links and the delegate's acceptance of the shares they name.
    std::unique_ptr<ShareAcceptorAdapter> shareAcceptor;
    std::unique_ptr<ShareLinkOpener> shareLinks;
    std::unique_ptr<SyncProgressModel> progress;
    // The panel strip's one progress session over all background work, coalesced to 0.5 s.
    OverallProgressModel overallProgress { Clock::system(), std::chrono::milliseconds(500) };
    // The sync engines' completions and failures, coalesced into telemetry on their own executor.
    SyncTelemetryAggregatorService syncTelemetry { Clock::system() };
    // The one sync log store, over the data folder's "logs/sync": started at launch before any
    // sync engine, read by the settings window's error list and log export, cleared by the wipe.
    std::unique_ptr<SyncLogStore> syncLog;
    std::unique_ptr<SyncLogStoreBridge> syncLogBridge;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<TelemetryStartup> telemetry;
    // The rotating log file the log export reads.
    std::unique_ptr<LogFileSink> logFile;
    std::unique_ptr<AppWindows> windows;
    std::unique_ptr<JunkTriagePresenter> junkTriage;
    std::unique_ptr<DataExportPresenter> dataExport;
    std::unique_ptr<TessalyCommands> commands;
    std::unique_ptr<OnboardingPresenter> onboarding;
    // The onboarding engine's cloud and notice answers.
    std::unique_ptr<ContainerCloudAccount> onboardingCloud;
    std::unique_ptr<SystemNotificationAuthorization> onboardingNotices;
    // The history panel: its desktop layer, motion preference, Handoff stand-in and the panel.
    X11PanelWindowSystem panelWindows;
    PortalMotionPreferenceSource motion;
    std::unique_ptr<UserActivityAdvertiser> handoff = makeSystemUserActivityAdvertiser();
    // The annotation editor's window, opened from the feed; made with the panel's feed.
    std::unique_ptr<ScreenshotEditorWindow> editorWindow;
    std::unique_ptr<HistoryPanel> historyPanel;
    std::unique_ptr<HistoryPanelPresenter> panel;
    // The preview the feed opens beside its rows, made with the feed, and what it uses.
    QtPasteboard quickLookPasteboard;
    FileManagerReveal fileReveal;
    std::unique_ptr<SmartTextSummarizer> summarizer;
    // Reads the codes of the shown screenshot; its own worker, so a preview never waits behind
    // the indexer's backlog.
    std::shared_ptr<VisionEngine> quickLookCodes;
    std::unique_ptr<QuickLookWindow> quickLook;
    std::unique_ptr<CaptureCompletion> captureCompletion;
    // The hot zone: input-only windows along the panel's edge, which no capture contains.
    std::unique_ptr<X11PointerZoneSurface> hotSideSurface;
    std::unique_ptr<HotSideTrackingWindow> hotSide;
    std::unique_ptr<HotEdgeController> hotEdge;
    // What the panel's progress strip reports, made with the panel window.
    std::unique_ptr<UploadProgressSource> panelProgress;
    std::unique_ptr<LibraryCapConfirmationHostWindow> libraryCapHost;
    // The memory the launch's work and the indexer's passes freed goes back to the system once the
    // program has been quiet for a while: trimming the heap and the library's page caches while
    // a capture is encoded and filed holds its workers up, and hands back pages it takes again.
    std::weak_ptr<SqlDatabasePool> restLibrary;
    Debouncer restRelease { Clock::system(), memoryRestQuiet,
        [this] { [[maybe_unused]] auto releasing = releaseMemoryAtRest(restLibrary); } };
    // Set once quitting has taken the windows down: the desktop may still report the program
    // active or a setting changed meanwhile, and what those reach (the panel, the commands) is
    // gone.
    bool windowsTakenDown = false;
    // The last scene phase handed to the services: the program is "active" while the panel or
    // a window of ours is up, "background" once the panel hid or the last window closed.
    AppServices::ScenePhase scenePhase = AppServices::ScenePhase::active;
};

TrayApplication::TrayApplication(QString program, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_textsTranslated(AppTranslation::install())
    , m_parts(std::make_unique<Parts>(m_program))
{
    keepLargeBlocksOutOfHeap();
    // Every window carries the program's own icon (the window manager's title bars and task
    // switchers show it).
    QGuiApplication::setWindowIcon(appIconImage(AppIcon::logo));
}

TrayApplication::~TrayApplication()
{
    // The sync progress goes with the parts; no window may find it afterwards.
    SceneObjects::setApplicationObjects({});
    m_parts->takeDownWindows();
    if (m_parts->services)
        m_parts->services->stop();
}

AppDelegate *TrayApplication::delegate() const
{
    return m_parts->delegate.get();
}

AppServices *TrayApplication::services() const
{
    return m_parts->services.get();
}

StatusItemController *TrayApplication::statusItem() const
{
    return m_parts->statusItem.get();
}

TrayStatusItemView &TrayApplication::statusItemView() const
{
    return m_parts->statusView;
}

HistoryPanel *TrayApplication::historyPanel() const
{
    return m_parts->historyPanel.get();
}

HotSideTrackingWindow *TrayApplication::hotSide() const
{
    return m_parts->hotSide.get();
}

NotificationActionHandler *TrayApplication::notificationActions() const
{
    return m_parts->notificationActions.get();
}

HotEdgeController *TrayApplication::hotEdge() const
{
    return m_parts->hotEdge.get();
}

const HookLedger &TrayApplication::hookLedger() const
{
    return m_parts->hooks;
}

InProcessNotificationCenter &TrayApplication::notificationCenter() const
{
    return m_parts->notifications;
}

SyncLogStore *TrayApplication::syncLogStore() const
{
    return m_parts->syncLog.get();
}

QCoro::Task<> TrayApplication::launch(LaunchArguments arguments)
{
    QPointer<TrayApplication> self = this;
    for (const QString &refusal : std::as_const(arguments.refusals))
        qCWarning(lcTray).noquote() << "launch: argument refused:" << refusal;

    SingleInstanceChannel::Claim claim = co_await m_parts->channel.claim();
    if (!self)
        co_return;
    if (claim == SingleInstanceChannel::Claim::secondary) {
        const bool accepted = co_await m_parts->channel.forward(arguments.toForward());
        if (!self)
            co_return;
        if (!arguments.relaunch) {
            qCInfo(lcTray) << "launch: another copy runs; arguments handed over, exiting";
            QCoreApplication::exit(accepted ? 0 : 1);
            co_return;
        }
        // "--relaunch": the running copy quits; this one takes over once the name is free.
        for (int attempt = 0; attempt < 50 && claim == SingleInstanceChannel::Claim::secondary; ++attempt) {
            co_await Clock::system().sleep(std::chrono::milliseconds(100));
            if (!self)
                co_return;
            claim = co_await m_parts->channel.claim();
            if (!self)
                co_return;
        }
        if (claim == SingleInstanceChannel::Claim::secondary) {
            qCWarning(lcTray) << "launch: the running copy did not quit for --relaunch";
            QCoreApplication::exit(1);
            co_return;
        }
    }
    startPrimary(arguments);
}

void TrayApplication::startPrimary(const LaunchArguments &arguments)
{
    Parts &p = *m_parts;
    QPointer<TrayApplication> self = this;
    connect(&p.channel, &SingleInstanceChannel::argumentsReceived, this, &TrayApplication::handleForwarded);
    startIntents();
    installLogFile();

    // An installed program has its launcher in the system's applications folder; only a program
    // run from its build tree writes one of its own into the user's.
    if (InstallLayout::isInstalled()) {
        qCInfo(lcTray) << "launch: installed program, the system's launcher entry serves";
    } else {
        [[maybe_unused]] auto desktopEntry = p.desktop.install();
    }

    // Telemetry first: the flags it answers decide the default shortcuts registered below.
    TelemetryStartup::Dependencies telemetryDeps;
    telemetryDeps.keys = TelemetryKeys::current();
    telemetryDeps.spoolRoot = AppFileLocations::cacheDirectory() + QStringLiteral("/Telemetry");
    telemetryDeps.sender = std::make_shared<CurlTelemetrySender>();
    telemetryDeps.build = AppIdentity::version();
    telemetryDeps.guiContext = this;
    telemetryDeps.contactEmail = [] { return AppSettings::shared().feedbackContactEmail(); };
    telemetryDeps.runMetricsFolder
        = AppFileLocations::cacheDirectory() + QStringLiteral("/Telemetry/run-metrics");
    p.hooks.record(telemetryDeps);
    p.telemetry = std::make_unique<TelemetryStartup>(std::move(telemetryDeps));
    p.telemetry->bootstrap();

    ScreenRecordingPermission::Dependencies permissionDeps;
    permissionDeps.access = &p.screenAccess;
    permissionDeps.clock = &Clock::system();
    permissionDeps.defaults = &AppSettings::shared().defaults();
    permissionDeps.startDetached = [](const QStringList &arguments) {
        return QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    };
    permissionDeps.quit = [self] {
        if (self)
            self->quit();
    };
    permissionDeps.reportFailure = failureToast;
    p.hooks.record(permissionDeps);
    p.screenRecording = std::make_unique<ScreenRecordingPermission>(std::move(permissionDeps));

    const auto captureDigits
        = [] { return HotKeyConfig::captureDigits(AppSettings::shared(), flag("show_system_shortcuts")); };

    AppWindows::Dependencies windowDeps;
    windowDeps.restoreFrame = [](const QString &name) -> std::optional<QRect> {
        const QSettings settings(AppIdentity::organizationName(), AppIdentity::applicationName());
        const QRect frame = settings.value(QStringLiteral("windows/") + name).toRect();
        return frame.isValid() ? std::optional<QRect>(frame) : std::nullopt;
    };
    windowDeps.saveFrame = [](const QString &name, const QRect &frame) {
        QSettings settings(AppIdentity::organizationName(), AppIdentity::applicationName());
        settings.setValue(QStringLiteral("windows/") + name, frame);
    };
    windowDeps.setActivationPolicy = [](AppWindows::ActivationPolicy policy) {
        // A tray program has no taskbar entry of its own; its open windows have theirs.
        qCInfo(lcTray) << "activation policy:"
                       << (policy == AppWindows::ActivationPolicy::regular ? "regular" : "accessory");
    };
    SettingsContext settingsContext;
    settingsContext.track = [](const QString &name, const QMap<QString, QString> &properties) {
        TelemetryService::track(name, properties);
    };
    settingsContext.isFeatureEnabled = [](const QString &name) { return TelemetryService::isFeatureEnabled(name); };
    settingsContext.setOpenAtLogin = [self](bool openAtLogin) {
        return self && self->m_parts->loginItems.setOpenAtLogin(openAtLogin);
    };
    settingsContext.registerPanelHotKey = [self] {
        if (self && self->m_parts->delegate)
            self->m_parts->delegate->registerPanelHotKey();
    };
    settingsContext.registerCaptureHotKeys = [self] {
        if (self && self->m_parts->delegate)
            self->m_parts->delegate->registerCaptureHotKeys();
    };
    settingsContext.watchCloudRefusal = [self](QObject *receiver, std::function<void(const QString &)> changed) {
        if (AppServices *services = self ? self->m_parts->services.get() : nullptr)
            QObject::connect(services, &AppServices::cloudRefusalChanged, receiver, std::move(changed));
    };
    settingsContext.openKeyboardShortcutsSettings = [] { SystemScreenshotShortcuts::openKeyboardShortcutsSettings(); };
    settingsContext.showShortcutsVideo
        = [](std::function<void()> onDone) { ShortcutsVideoWindow::shared().show(std::move(onDone)); };
    settingsContext.shortcutStatus = &p.shortcuts.status();
    settingsContext.activity = &ActivityCenter::shared();
    settingsContext.clock = &Clock::system();
    p.syncLog = std::make_unique<SyncLogStore>(SyncLogStore::defaultFolder());
    p.syncLogBridge = std::make_unique<SyncLogStoreBridge>(*p.syncLog);
    settingsContext.syncLogStore = p.syncLog.get();
    const auto indexerOf = [self]() -> VisionIndexer * {
        auto *assembly = self && self->m_parts->services
            ? dynamic_cast<VisionIndexerAssembly *>(self->m_parts->services->visionIndexer())
            : nullptr;
        return assembly ? &assembly->indexer() : nullptr;
    };
    settingsContext.clearChromeNames = [indexerOf]() -> QCoro::Task<std::optional<int>> {
        QPointer<VisionIndexer> indexer = indexerOf();
        if (!indexer)
            co_return std::nullopt;
        co_return co_await indexer->backfillChromeNames();
    };
    const auto storeOf = [self]() -> ScreenshotStore * {
        return self && self->m_parts->services ? self->m_parts->services->store() : nullptr;
    };
    settingsContext.openJunkTriage = [self, storeOf] {
        if (self)
            self->m_parts->junkTriage->open(storeOf());
    };
    settingsContext.openTrash = [self, storeOf] {
        if (self)
            self->m_parts->windows->openTrash(storeOf());
    };
    settingsContext.openPrivate = [self, storeOf] {
        if (self)
            self->m_parts->windows->openPrivate(storeOf());
    };
    settingsContext.openDataExport = [self] {
        if (self)
            self->m_parts->dataExport->open();
    };
    settingsContext.setDiagnosticsConsent = [](bool shared) { TelemetryService::setUserConsent(shared); };
    settingsContext.confirmCopied = [] { ToastHUD::shared().show(ToastKind::copied()); };
    // Over the settings window, whose button asks for it.
    settingsContext.openProblemReport = [] { openProblemReport(QApplication::activeWindow()); };
    settingsContext.makeAboutView = []() -> QWidget * { return new AboutView; };
    settingsContext.revealInFileManager = [self](const QString &folder) {
        if (self)
            self->m_parts->fileReveal.reveal(folder);
    };
    // Without a model the user set up there is nothing to ask: the language model is off.
    settingsContext.intelligenceCapabilities = [] {
        return IntelligenceCapabilities { IntelligenceTier::os27,
            IntelligenceAvailability::unavailable(
                IntelligenceAvailability::UnavailableReason::appleIntelligenceNotEnabled) };
    };
    settingsContext.presentOnboarding = [self] {
        if (self)
            self->m_parts->onboarding->presentOnboarding();
    };
    settingsContext.simulateCrash = [] {
        // A fatal signal, so the crash reporter's handler writes the report it sends next start.
        qCCritical(lcTray) << "simulateCrash: ending with a test crash";
        std::abort();
    };
    settingsContext.wipeAllData = [storeOf, indexerOf, self]() -> QCoro::Task<bool> {
        QPointer<ScreenshotStore> store = storeOf();
        if (!store)
            co_return false;
        ImportCoordinatorControl *importer = self && self->m_parts->services
            ? dynamic_cast<ImportCoordinator *>(self->m_parts->services->openedFilesImporter())
            : nullptr;
        std::optional<IndexerWipeControl> indexer;
        if (VisionIndexer *running = indexerOf())
            indexer.emplace(*running);
        SyncEngineControl *syncEngine
            = self && self->m_parts->services ? self->m_parts->services->syncEngineControl() : nullptr;
        SharedSyncEngineControl *sharedSyncEngine
            = self && self->m_parts->services ? self->m_parts->services->sharedSyncEngineControl() : nullptr;
        co_return co_await store->wipeAllData(
            syncEngine, sharedSyncEngine, importer, indexer ? &*indexer : nullptr);
    };
    p.hooks.record(settingsContext);
    windowDeps.makeSettingsView = [self, settingsContext]() -> QWidget * {
        // The window opens only once the services are ready, so the store is there.
        AppServices *services = self ? self->m_parts->services.get() : nullptr;
        SettingsContext context = settingsContext;
        context.settings = services ? services->appSettings() : &AppSettings::shared();
        context.store = services ? services->store() : nullptr;
        context.importCoordinator
            = services ? dynamic_cast<ImportCoordinator *>(services->openedFilesImporter()) : nullptr;
        context.progressModel = self ? self->m_parts->progress.get() : nullptr;
        context.syncActivity = services ? services->syncActivity() : nullptr;
        context.syncEngine = services ? services->syncEngine() : nullptr;
        context.cloudConfigured = services && services->cloudService();
        context.cloudRefusal = services ? services->cloudRefusal() : QString();
        if (services && services->usesServerCloud())
            context.storeServerPassword = [services = QPointer<AppServices>(services)](QString password) {
                return storeServerPassword(services, std::move(password));
            };
        if (!services || !services->visionIndexer())
            context.clearChromeNames = nullptr;
        // A model the user set up is asked (on a worker: it may wait on its server).
        if (LanguageModel *model = services ? services->languageModel() : nullptr; model && model->isConfigured())
            context.intelligenceCapabilities = [model] {
                return IntelligenceCapabilities::current(IntelligenceCapabilities::AvailabilityCache::shared(), *model,
                    Clock::system(), IntelligenceTier::os27);
            };
        auto *view = new SettingsView(std::move(context));
        // While the window shows, telemetry knows the user is in the settings.
        TelemetryScreenModifier::apply(view, ProductScreen::settings);
        return view;
    };
    windowDeps.makeTrashView = [](ScreenshotStore &store) -> QWidget * { return new TrashView(store); };
    windowDeps.makePrivateView = [](ScreenshotStore &store) -> QWidget * { return new PrivateView(store); };
    p.hooks.record(windowDeps);
    p.windows = std::make_unique<AppWindows>(std::move(windowDeps));
    JunkTriagePresenter::Dependencies junkDeps;
    junkDeps.isFeatureEnabled = [](const QString &name) { return TelemetryService::isFeatureEnabled(name); };
    junkDeps.present = [self](QWidget *window) {
        if (self)
            self->m_parts->windows->trackRegularWindow(window);
    };
    p.hooks.record(junkDeps);
    p.junkTriage = std::make_unique<JunkTriagePresenter>(std::move(junkDeps));
    DataExportPresenter::Dependencies exportDeps;
    exportDeps.inputs = [self]() -> std::optional<DataExportModel::Inputs> {
        if (!self || !self->m_parts->services)
            return std::nullopt;
        return LibraryExportInputs::make(self->m_parts->services->store(),
            [services = QPointer<AppServices>(self->m_parts->services.get())]() -> FeedOriginalFetcher * {
                return services ? services->feedOriginalFetcher() : nullptr;
            });
    };
    exportDeps.present = [self](QWidget *window) {
        if (self)
            self->m_parts->windows->trackRegularWindow(window);
    };
    // Asked for from Settings, the export is a sheet of the settings window; from the tray menu
    // it stands alone.
    exportDeps.parentWindow = [self]() -> QWidget * {
        QWidget *settings = self ? self->m_parts->windows->settingsWindow() : nullptr;
        return settings && settings->isVisible() ? settings : nullptr;
    };
    // The outcome in the design's green or red, after its symbol in the same colour.
    exportDeps.look.colour = [](DataExportProgressView::Outcome outcome) {
        using Outcome = DataExportProgressView::Outcome;
        return outcome == Outcome::completed ? AppColor::green()
            : outcome == Outcome::failed     ? AppColor::red()
                                             : AppColor::secondary();
    };
    exportDeps.look.symbol
        = [](DataExportProgressView::Outcome outcome, const QColor &colour, int size, qreal ratio) {
              using Outcome = DataExportProgressView::Outcome;
              if (outcome == Outcome::cancelled)
                  return QPixmap();
              return symbolIconTinted(outcome == Outcome::completed ? SymbolIcon::checkmarkCircleFill
                                                                    : SymbolIcon::errorBadge,
                  colour, size, ratio);
          };
    p.hooks.record(exportDeps);
    p.dataExport = std::make_unique<DataExportPresenter>(std::move(exportDeps));

    HistoryPanelPresenter::Dependencies panelDeps;
    panelDeps.servicesReady
        = [self] { return self && self->m_parts->services && self->m_parts->services->isReady(); };
    p.historyPanel = makeHistoryPanel();
    panelDeps.surface = p.historyPanel.get();
    panelDeps.contentInstalled
        = [self] { return self && self->m_parts->services && self->m_parts->services->store(); };
    p.hooks.record(panelDeps);
    p.panel = std::make_unique<HistoryPanelPresenter>(std::move(panelDeps));

    CaptureCompletion::Dependencies captureDeps;
    captureDeps.capture = [self](CaptureMode mode, CaptureTrigger trigger,
                              std::function<void()> onImageReady) -> QCoro::Task<bool> {
        QPointer<CaptureService> service = self ? self->m_parts->captureService : nullptr;
        if (!service)
            co_return false;
        // A release still waiting for quiet waits for this capture too. (The frame keeps its own
        // copy of the pointer: the lambda holding `self` may be gone when the capture ends.)
        const auto postponeRest = [app = QPointer<TrayApplication>(self)] {
            if (app && app->m_parts->restRelease.isPending())
                app->m_parts->restRelease.trigger();
        };
        postponeRest();
        QCoro::Task<bool> capturing = service->capture(
            mode, trigger, [onImageReady = std::move(onImageReady)](const QImage &) { onImageReady(); });
        const bool captured = co_await std::move(capturing);
        postponeRest();
        co_return captured;
    };
    captureDeps.notificationCenter = &p.notifications;
    captureDeps.isPanelShown = [self] { return self && self->m_parts->panel->isPanelShown(); };
    captureDeps.presentPanelPinned = [self] {
        if (self)
            self->m_parts->panel->presentHistoryPanel(true, false);
    };
    captureDeps.hasCaptureService = [self] { return self && self->m_parts->captureService; };
    p.hooks.record(captureDeps);
    p.captureCompletion = std::make_unique<CaptureCompletion>(std::move(captureDeps));

    p.libraryCapHost = std::make_unique<LibraryCapConfirmationHostWindow>();

    AppDelegatePlatform platform;
    platform.enforceSingleInstance = [] { return true; }; // settled by launch()
    // Runs on a worker thread (the delegate detaches it).
    platform.purgeLeftoverTemporaryExports = [] { TemporaryExports::purgeLeftoverTemporaryExports(); };
    platform.setLibraryCapConfirmationVisible = [self](bool visible) {
        if (!self)
            return;
        // The delegate calls this each time it is handed the store: the host serves that store.
        LibraryCapConfirmationHostWindow &host = *self->m_parts->libraryCapHost;
        host.setAttachedStore(self->m_parts->delegate ? self->m_parts->delegate->store.data() : nullptr);
        host.setVisible(visible);
    };
    platform.presentOnboarding = [self] {
        if (self)
            self->m_parts->onboarding->presentOnboarding();
    };
    platform.closeOnboardingWindow = [self] {
        if (self)
            self->m_parts->onboarding->closeOnboardingWindow();
    };
    platform.onboardingClaimsCaptureKey = [self](CaptureMode mode) {
        return self && self->m_parts->onboarding && self->m_parts->onboarding->claimCaptureHotKey(mode);
    };
    platform.offerLanguageModelNotice = [self](AppSettings &settings) {
        if (!self)
            return;
        // A model the user set up is not asked here (asking can wait on its server): it counts
        // as getting ready, which gives no notice. Without one, the notice says how to set it up.
        LanguageModel *model = self->m_parts->services ? self->m_parts->services->languageModel() : nullptr;
        const LanguageModelAvailability availability = LanguageModelAvailability::unavailable(
            model && model->isConfigured() ? LanguageModelAvailability::Reason::modelNotReady
                                           : LanguageModelAvailability::Reason::notEnabled);
        LanguageModelNotice::present(LanguageModelNotice::pending(settings, availability), [self] {
            if (!self)
                return;
            self->m_parts->delegate->openSettings();
            QWidget *window = self->m_parts->windows->settingsWindow();
            auto *view = window ? window->findChild<SettingsView *>() : nullptr;
            if (!view)
                return;
            view->state().setSelectedTab(SettingsTab::aboutAccount);
            QScrollArea *page = view->page(SettingsTab::aboutAccount);
            if (QWidget *card = page ? page->findChild<QWidget *>(QStringLiteral("onDeviceAICard")) : nullptr)
                page->ensureWidgetVisible(card);
        });
    };
    platform.openSettings = [self] {
        if (self)
            self->m_parts->windows->openSettings();
    };
    platform.openTrash = [self](ScreenshotStore *store) {
        if (self)
            self->m_parts->windows->openTrash(store);
    };
    platform.openPrivate = [self](ScreenshotStore *store) {
        if (self)
            self->m_parts->windows->openPrivate(store);
    };
    platform.isPanelShown = [self] { return self && self->m_parts->panel->isPanelShown(); };
    platform.isQuickLookShown
        = [self] { return self && self->m_parts->quickLook && self->m_parts->quickLook->isShown(); };
    platform.closeQuickLookProgrammatically = [self] {
        if (self && self->m_parts->quickLook)
            self->m_parts->quickLook->closeByProgram();
    };
    platform.presentHistoryPanel = [self](bool pinned) {
        if (self)
            self->m_parts->panel->presentHistoryPanel(pinned, false);
    };
    // The delegate's acceptance of a share opened by its link (ShareLinkOpener) confirms it here.
    platform.notifyShareAccepted = [self](QUuid id) {
        if (self && self->m_parts->shareInvites)
            self->m_parts->shareInvites->notifyAccepted(id);
    };
    platform.purgeLeftoverNotificationImages = [] {
        const int removed = NotificationThumbnailAttachment::purgeLeftovers();
        if (removed != 0)
            qCInfo(lcTray) << "launch: notice pictures left by an earlier run removed:" << removed;
    };
    platform.markPanelRevealedExplicitly = [self] {
        if (self)
            self->m_parts->historyPanel->setPinned();
    };
    platform.revealFromAnchor = [self](bool continuingDrag) {
        if (self)
            self->m_parts->panel->revealFromAnchor(continuingDrag);
    };
    platform.ensureHistoryPanelWindow = [self] {
        if (self)
            self->m_parts->panel->ensureHistoryPanelWindow();
    };
    platform.hidePanel = [self] {
        if (self)
            self->m_parts->historyPanel->hidePanel();
    };
    platform.hidePanelImmediately = [self] {
        if (self)
            self->m_parts->historyPanel->hidePanelImmediately();
    };
    platform.showPanelAnchor = [self](std::function<void(bool)> reveal) {
        if (self)
            self->m_parts->historyPanel->showAnchor(std::move(reveal));
    };
    platform.historyWindowExists = [self] { return self && self->m_parts->historyPanel->windowExists(); };
    platform.historyWindowVisible = [self] {
        return self && self->m_parts->historyPanel->window()
            && self->m_parts->historyPanel->window()->isVisible();
    };
    platform.reclaimPanelFirstResponder
        = [self] { return self ? self->m_parts->historyPanel->reclaimFirstResponder() : QString(); };
    platform.panelRestsAtShownFrame = [self] { return self && self->m_parts->historyPanel->isPanelShown(); };
    platform.panelAutoHideSuppressionCount
        = [self] { return self ? self->m_parts->historyPanel->controller().panelPresentationCount() : 0; };
    platform.runCaptureTask = [self](CaptureMode mode, CaptureTrigger trigger) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<> capturing = self->m_parts->captureCompletion->runCaptureTask(mode, trigger);
        co_await std::move(capturing);
    };
    platform.installHotSideTracking = [self] {
        if (self)
            self->installHotSideTracking();
    };
    platform.reconcileHotEdge = [self] {
        if (self && self->m_parts->hotEdge) {
            self->updateHotSideVisibility();
            self->m_parts->hotEdge->reconcile();
        }
    };
    platform.dismissCoachmark = [] { CoachmarkPresenter::shared().dismiss(); };
    platform.mouseButtonsPressed = [] { return QGuiApplication::mouseButtons() != Qt::NoButton; };
    platform.setupStatusItem = [self] {
        if (!self)
            return;
        self->m_parts->statusItem->setupStatusItem();
        if (self->m_parts->telemetry)
            self->m_parts->telemetry->trayShown();
    };
    platform.updateStatusItem = [self](int64_t pending) {
        if (self)
            self->m_parts->statusItem->updateStatusItem(pending);
    };
    platform.installUpdater = [] { [[maybe_unused]] auto none = makeSystemAppUpdater(); };
    platform.syncLoginItem = [self](bool openAtLogin) -> QCoro::Task<> {
        if (self)
            co_await self->m_parts->loginItems.reconcile(openAtLogin);
    };
    platform.systemShortcutsConflict = [] { return SystemScreenshotShortcuts::systemShortcutsConflict(); };
    platform.hotKeys = p.shortcuts.choose(p.keyGrabber.isAvailable() ? &p.registrar : nullptr);
    platform.screenRecording = p.screenRecording.get();
    platform.showFailureToast = failureToast;
    p.shareAcceptor = std::make_unique<ShareAcceptorAdapter>(
        [self]() -> CloudService * {
            return self && self->m_parts->services ? self->m_parts->services->cloudService() : nullptr;
        },
        Clock::system());
    platform.shareAcceptor = p.shareAcceptor.get();
    platform.openScreenshot = [self](QUuid id, bool openPreview) {
        if (self)
            self->m_parts->openRequests->openScreenshot(id, openPreview);
    };

    AppDelegate::Dependencies delegateDeps;
    delegateDeps.notificationCenter = &p.notifications;
    delegateDeps.platform = std::move(platform);
    p.hooks.record(delegateDeps);
    p.delegate = std::make_unique<AppDelegate>(std::move(delegateDeps));
    p.delegate->appSettings = &AppSettings::shared();

    p.onboarding = makeOnboarding();

    TessalyCommands::Actions commandActions;
    commandActions.openSettings = [self] {
        if (self)
            self->m_parts->delegate->openSettings();
    };
    commandActions.presentHistoryPanel = [self] {
        if (self)
            self->m_parts->panel->presentHistoryPanel(false, false);
    };
    commandActions.openTrash = [self] {
        if (self)
            self->m_parts->delegate->openTrash();
    };
    commandActions.performCapture = [self](CaptureMode mode, CaptureTrigger trigger) {
        if (self)
            self->m_parts->delegate->performCapture(mode, trigger);
    };
    commandActions.helpUrl = [] { return TessalyCommands::helpUrl(AppSettings::shared().defaults()); };
    commandActions.captureDigits = captureDigits;
    p.hooks.record(commandActions);
    p.commands = std::make_unique<TessalyCommands>(std::move(commandActions));
    p.windows->setCommandActions(p.commands->actions());
    for (auto signal : { &AppSettings::captureFullScreenKeyCodeChanged,
             &AppSettings::captureRegionKeyCodeChanged, &AppSettings::captureInteractiveKeyCodeChanged })
        connect(&AppSettings::shared(), signal, this, [self] {
            if (self && !self->m_parts->windowsTakenDown)
                self->m_parts->commands->refresh();
        });

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
        if (self && !self->m_parts->windowsTakenDown && state == Qt::ApplicationActive) {
            self->m_parts->delegate->applicationDidBecomeActive();
            self->m_parts->telemetry->applicationDidBecomeActive();
        }
    });

    // The user's answers to notices go to the delegate's operations.
    NotificationActionHandler::Delegate answers;
    answers.retrySync = [self] {
        if (self)
            self->m_parts->delegate->retrySync();
    };
    answers.presentHistoryPanel = [self](bool pinned) {
        if (self)
            self->m_parts->panel->presentHistoryPanel(pinned, false);
    };
    answers.openScreenshot = [self](QUuid id, bool openPreview) {
        if (self)
            self->m_parts->openRequests->openScreenshot(id, openPreview);
    };
    answers.copyText = [](const QString &value) {
        auto data = std::make_unique<QMimeData>();
        data->setText(value);
        QtPasteboard().write(std::move(data));
    };
    ShareSheetPresenter::Dependencies shareSheet;
    shareSheet.presentHistoryPanel = [self] {
        if (self)
            self->m_parts->panel->presentHistoryPanel(false, false);
    };
    shareSheet.historyPanel = [self] { return self ? self->m_parts->historyPanel.get() : nullptr; };
    shareSheet.fetchScreenshot = [self](QUuid id) -> QCoro::Task<std::optional<Screenshot>> {
        if (!self)
            co_return std::nullopt;
        QCoro::Task<std::optional<Screenshot>> fetching = self->m_parts->delegate->fetchScreenshot(id);
        co_return co_await std::move(fetching);
    };
    shareSheet.openScreenshot = [self](QUuid id) {
        if (self)
            self->m_parts->openRequests->openScreenshot(id, false);
    };
    p.shareSheet = std::make_unique<ShareSheetPresenter>(std::move(shareSheet));
    answers.shareScreenshot = [self](QUuid id) {
        if (self)
            [[maybe_unused]] auto sharing = self->m_parts->shareSheet->shareScreenshot(id);
    };
    p.hooks.record(answers);
    p.notificationActions
        = std::make_unique<NotificationActionHandler>(p.desktopNotifications, std::move(answers));
    p.desktopNotifications.start();
    // Every notifier asks the same authorization last, right before it posts.
    const NotifierContext notifierContext { p.notificationActions.get(), &AppSettings::shared().defaults(),
        &Clock::system(), {}, &p.notificationAuthorization };
    p.detectedData = std::make_unique<DetectedDataNotifier>(notifierContext);
    p.syncNotifier = std::make_unique<SyncNotifier>(notifierContext);
    p.crossDevice = std::make_unique<CrossDeviceNotifier>(CrossDeviceNotifier::Dependencies {
        notifierContext, [self](QUuid id) {
            return CrossDeviceNotifier::rowFromStore(
                self && self->m_parts->services ? self->m_parts->services->store() : nullptr, id);
        } });

    p.shareInvites = std::make_unique<ShareInviteNotifier>(notifierContext);

    OpenRequestHandler::Dependencies openDeps;
    openDeps.notificationCenter = &p.notifications;
    openDeps.reportFailure
        = [](QString operation, QString reason) { ActionFailureReporter::report(operation, reason); };
    openDeps.importer = [self]() -> OpenedFilesImporter * {
        return self && self->m_parts->services ? self->m_parts->services->openedFilesImporter() : nullptr;
    };
    openDeps.presentHistoryPanel = [self](bool pinned, bool continuingDrag) {
        if (self)
            self->m_parts->panel->presentHistoryPanel(pinned, continuingDrag);
    };
    openDeps.showImportedToast
        = [](int newCount, int scanned) { showToast(ToastKind::imported(newCount, scanned)); };
    openDeps.showFailureToast = failureToast;
    openDeps.clock = &Clock::system();
    openDeps.openable = [self](QUuid id) {
        return TrayPanelWiring::openableInLibrary(
            self && self->m_parts->services ? self->m_parts->services->store() : nullptr, id);
    };
    ShareLinkOpener::Dependencies shareLinkDeps;
    shareLinkDeps.cloud = [self]() -> CloudService * {
        return self && self->m_parts->services ? self->m_parts->services->cloudService() : nullptr;
    };
    shareLinkDeps.accept = [self](ShareMetadata metadata) {
        if (self && self->m_parts->delegate)
            self->m_parts->delegate->acceptCloudKitShare(std::move(metadata));
    };
    shareLinkDeps.showFailureToast = failureToast;
    p.hooks.record(shareLinkDeps);
    p.shareLinks = std::make_unique<ShareLinkOpener>(std::move(shareLinkDeps));
    openDeps.openShareLink = [self](QUrl link) {
        if (self && self->m_parts->shareLinks)
            self->m_parts->shareLinks->open(std::move(link));
    };
    p.hooks.record(openDeps);
    p.openRequests = std::make_unique<OpenRequestHandler>(std::move(openDeps));

    StatusItemController::Actions actions;
    actions.performCapture = [self](CaptureMode mode, CaptureTrigger trigger) {
        if (self)
            self->m_parts->delegate->performCapture(mode, trigger);
    };
    actions.showShortcutsTutorial = [self] {
        if (self && self->m_parts->delegate->captureService)
            self->m_parts->delegate->captureService->showShortcutsTutorialWindow();
    };
    actions.openSettings = [self] {
        if (self)
            self->m_parts->delegate->openSettings();
    };
    actions.isPanelShown = [self] { return self && self->m_parts->panel->isPanelShown(); };
    actions.hidePanel = [self] {
        if (self)
            self->m_parts->historyPanel->hidePanel();
    };
    actions.presentHistoryPanel = [self](bool pinned) {
        if (self)
            self->m_parts->panel->presentHistoryPanel(pinned, false);
    };
    actions.openTrash = [self] {
        if (self)
            self->m_parts->delegate->openTrash();
    };
    actions.openPrivate = [self] {
        if (self)
            self->m_parts->delegate->openPrivate();
    };
    actions.openJunkTriage = [self] {
        if (self)
            self->m_parts->junkTriage->open(
                self->m_parts->services ? self->m_parts->services->store() : nullptr);
    };
    actions.exportLibrary = [self] {
        if (self)
            self->m_parts->dataExport->open();
    };
    actions.openHelp = [self] {
        if (self)
            self->m_parts->commands->perform(TessalyCommands::Command::help);
    };
    actions.quit = [self] {
        if (self)
            self->quit();
    };
    StatusItemController::Inputs inputs;
    inputs.captureDigits = captureDigits;
    inputs.isFeatureEnabled = &menuFeatureEnabled;
    inputs.screenRecordingGranted = [self] { return self && self->m_parts->screenRecording->isGranted(); };
    inputs.cloudConfigured = [self] {
        ScreenshotStore *store = self && self->m_parts->services ? self->m_parts->services->store() : nullptr;
        return store && store->isCloudConfigured();
    };
    p.hooks.record(actions);
    p.hooks.record(inputs);
    p.statusItem = std::make_unique<StatusItemController>(
        p.statusView, Clock::system(), std::move(actions), std::move(inputs));

    p.scrollingStop = std::make_unique<ScrollingCaptureStopItem>(ScrollingCaptureRunState::shared());

    p.networkMonitor = std::make_unique<NetworkReachabilityMonitor>(p.networkPath);
    connect(&p.sleepMonitor, &SleepMonitor::didWake, this, [self] {
        if (self)
            self->m_parts->delegate->systemDidWake();
    });
    p.sleepMonitor.start();

    // The upload counts read from the library the services open.
    p.progress = std::make_unique<SyncProgressModel>(
        [self](std::optional<int64_t> cap) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> {
            std::shared_ptr<AppDatabase> database
                = self && self->m_parts->services ? self->m_parts->services->database() : nullptr;
            if (!database)
                co_return std::nullopt;
            try {
                QCoro::Task<AppDatabaseUploadCounts> reading = database->uploadCounts(cap);
                co_return co_await std::move(reading);
            } catch (...) {
                co_return std::nullopt;
            }
        });
    p.progress->setProgressObserver([self](SyncProgress value) {
        if (self && self->m_parts->services)
            self->m_parts->services->receiveSyncProgress(value);
    });
    p.progress->onSettled = [self] {
        if (self && self->m_parts->historyPanel && self->m_parts->historyPanel->wrapper())
            self->m_parts->historyPanel->wrapper()->libraryReadinessMayHaveChanged();
    };

    AppServices::Dependencies serviceDeps;
    serviceDeps.notificationCenter = &p.notifications;
    serviceDeps.progressModel = p.progress.get();
    // Indexing counts from the store, cache size and retry reports from the sync engine.
    serviceDeps.activityCenter = &ActivityCenter::shared();
    serviceDeps.ocrContentNotifier = p.detectedData.get();
    serviceDeps.syncNotifier = p.syncNotifier.get();
    serviceDeps.crossDeviceNotifier = p.crossDevice.get();
    serviceDeps.networkMonitor = p.networkMonitor.get();
    serviceDeps.networkPath = &p.networkPath;
    p.power.start();
    serviceDeps.power = &p.power;
    serviceDeps.thermal = &p.thermal;
    serviceDeps.syncTelemetry = &p.syncTelemetry;
    serviceDeps.syncLogStore = p.syncLogBridge.get();
    serviceDeps.syncLog = p.syncLog.get();
    serviceDeps.wipeServices.syncLogFiles = p.syncLogBridge.get();
    serviceDeps.makeVisionIndexer
        = [self](ScreenshotStore &store, std::shared_ptr<AppDatabase> database,
              const SmartTextEnvironment &smartText, SearchIndexService *spotlight) {
              VisionIndexerAssembly::Parts parts;
              parts.smartText = smartText;
              parts.spotlight = spotlight;
              std::weak_ptr<SqlDatabasePool> library = database ? database->sharedDbWriter() : nullptr;
              auto assembly = std::make_unique<VisionIndexerAssembly>(
                  store, std::move(database), Clock::system(), std::move(parts));
              // The recognition counts start over when the indexer stops or resets for a new limit.
              QObject::connect(&assembly->indexer(), &VisionIndexer::indexingReset, &ActivityCenter::shared(),
                  &ActivityCenter::resetIndexing);
              // The start benchmark waits for these lines: the launch's backfill with all its passes
              // ended, and what the launch's reads and sweeps freed handed back to the system.
              QObject::connect(
                  &assembly->indexer(), &VisionIndexer::backfillIdle, &assembly->indexer(), [self, library] {
                      qCInfo(lcLaunch) << "indexing: backfill idle";
                      if (!self)
                          return;
                      self->m_parts->restLibrary = library;
                      self->m_parts->restRelease.trigger();
                  });
              return assembly;
          };
    serviceDeps.makeImportCoordinator = [&p](ScreenshotStore &store, FileStore &fileStore) {
        ImportAssembly::Options options;
        options.power = &p.power;
        options.thermal = &p.thermal;
        return std::make_unique<ImportAssembly>(store, fileStore, Clock::system(), std::move(options));
    };
    serviceDeps.tellUser = [](const QString &title, const QString &text) {
        auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->show();
    };
    serviceDeps.makeCaptureService = [self](ScreenshotStore &store) -> std::unique_ptr<CaptureServiceClient> {
        if (!self)
            return nullptr;
        return self->makeCaptureService(store);
    };
    // The start sequence calls it on the GUI thread; the file work goes to a worker.
    serviceDeps.removeTemporaryFolder = [](const QString &name) {
        [[maybe_unused]] auto removing
            = runDetached(TaskPriority::utility, [name] { TemporaryExports::removeTemporaryFolder(name); });
    };
    // The widget's "start_scrolling_capture", as the menu's item would (shown while the flag is on).
    serviceDeps.startScrollingCapture = [self] {
        if (!self || !self->m_parts->delegate)
            return;
        if (!menuFeatureEnabled(QStringLiteral("scrolling_capture_enabled"))) {
            qCInfo(lcTray) << "widget action start_scrolling_capture: scrolling capture is turned off";
            return;
        }
        self->m_parts->delegate->performCapture(CaptureMode::scrolling, CaptureTrigger::panel);
    };
    p.hooks.record(serviceDeps);
    p.services = std::make_unique<AppServices>(std::move(serviceDeps));
    p.delegate->services = p.services.get();
    // Every service the composition root makes, the import side included, exists once it is ready.
    connect(
        p.services.get(), &AppServices::isReadyChanged, p.delegate.get(), &AppDelegate::importServicesReady);
    connect(p.services.get(), &AppServices::isReadyChanged, this, [this] { followImportInTray(); });

    followScenePhase();

    p.delegate->applicationWillFinishLaunching();
    p.delegate->finishLaunching();

    // Links and files given at launch are handled once the library (and its import) exist.
    [[maybe_unused]] auto starting
        = [](QPointer<TrayApplication> app, QList<QUrl> urls, QStringList refusals) -> QCoro::Task<> {
        if (!app)
            co_return;
        co_await app->m_parts->services->start(app->m_parts->delegate.get());
        if (!app)
            co_return;
        qCInfo(lcTray) << "launch: library opened";
        // Scripts find the library from now on, before its observations start.
        app->m_parts->intentBridge.store = app->m_parts->services->store();
        if (auto *assembly = dynamic_cast<VisionIndexerAssembly *>(app->m_parts->services->visionIndexer()))
            app->m_parts->intentBridge.visionIndexer = &assembly->indexer();
        // Every window finds the library's objects from now on (sheets, settings, the panel).
        SceneObjects::setApplicationObjects(
            appSceneObjects(*app->m_parts->services, app->m_parts->progress.get()));
        app->m_parts->openRequests->reportRefusals(refusals);
        app->m_parts->openRequests->handleOpenURLs(urls);
        app->m_parts->libraryOpened = true;
        for (const QStringList &forwarded : std::exchange(app->m_parts->forwardedBeforeOpen, {}))
            app->handleForwarded(forwarded);
        // The library's own upkeep (observations, the trash purge, the library limit, sync and
        // indexing) runs once per launch; the panel and its anchor come once onboarding is done.
        AppServices *services = app->m_parts->services.get();
        services->installHistoryPanelBootstrap(app->m_parts->delegate.get());
        co_await services->runStartSequence();
        if (!app)
            co_return;
        // Every hook struct built at launch has passed by now, the capture service's included; the
        // preview's comes with its first use (the ledger test builds it and checks them all).
        for (const QString &problem : app->m_parts->hooks.problems(HookLedger::Scope::recordedStructsOnly))
            qCWarning(lcTray).noquote() << "launch: hook ledger:" << problem;
    }(self, arguments.urls, arguments.refusals);
}

void TrayApplication::applyOpenAtLogin(bool openAtLogin)
{
    AppSettings::shared().setOpenAtLogin(openAtLogin);
    [[maybe_unused]] auto reconciling = m_parts->loginItems.reconcile(openAtLogin);
}

OnboardingPageServices TrayApplication::onboardingPages()
{
    Parts &p = *m_parts;
    QPointer<TrayApplication> self = this;
    OnboardingPageServices pages;
    pages.clock = p.captureSeams.clock;
    pages.notifications = &p.notifications;
    pages.motion = &p.motion;
    pages.defaults = &AppSettings::shared().defaults();
    pages.captureDigits
        = [] { return HotKeyConfig::captureDigits(AppSettings::shared(), flag("show_system_shortcuts")); };
    pages.shortcutStatus = &p.shortcuts.status();
    pages.performCapture = [self](CaptureMode mode) {
        if (self && self->m_parts->delegate)
            self->m_parts->delegate->performCapture(mode, CaptureTrigger::onboarding);
    };
    pages.isPanelShown
        = [self] { return self && self->m_parts->panel && self->m_parts->panel->isPanelShown(); };
    pages.presentHistoryPanel = [self] {
        if (self && self->m_parts->panel)
            self->m_parts->panel->presentHistoryPanel(true, false);
    };
    pages.hidePanel = [self] {
        if (self && self->m_parts->historyPanel)
            self->m_parts->historyPanel->hidePanel();
    };
    pages.screenRecording.permission = p.screenRecording.get();
    pages.screenRecording.clock = p.captureSeams.clock ? p.captureSeams.clock : &Clock::system();
    pages.screenRecording.settings = &AppSettings::shared();
    pages.screenRecording.track = [](const QString &name, const QMap<QString, QString> &properties) {
        TelemetryService::track(name, properties);
    };
    pages.screenRecording.warmUpScreenAccess = [self] {
        return warmUpScreenAccess(self ? QPointer<AppDelegate>(self->m_parts->delegate.get()) : nullptr);
    };
    // Its own coachmark only: another one (the panel's shortcut reminder) stays.
    pages.screenRecording.dismissSettingsCoachmark
        = [] { CoachmarkPresenter::shared().dismiss(CoachmarkID::screenRecordingPermission); };
    pages.openAtLoginDefault = [] { return flag("open_at_login_default_enabled"); };
    pages.applyOpenAtLogin = [self](bool openAtLogin) {
        if (self)
            self->applyOpenAtLogin(openAtLogin);
    };
    // The first page may show before the services are built: then what the settings choose.
    pages.cloudConfigured = [self] {
        if (AppServices *services = self ? self->m_parts->services.get() : nullptr)
            return services->cloudService() != nullptr;
        return CloudBackendChoice::fromSettings(AppSettings::shared().defaults()).kind
            != CloudBackendChoice::Kind::none;
    };
    pages.languageModelConfigured = [self] {
        AppServices *services = self ? self->m_parts->services.get() : nullptr;
        if (LanguageModel *model = services ? services->languageModel() : nullptr)
            return model->isConfigured();
        const std::optional<LocalServerConfiguration> server
            = LocalServerConfiguration::fromSettings(AppSettings::shared().defaults());
        return server && !server->refusal();
    };
    pages.productLink = ProductAddresses::website(AppSettings::shared().defaults()).toString();
    pages.markCaptureShortcutsFreed = [] { AppSettings::shared().setCaptureShortcutsFreed(true); };
    pages.openKeyboardShortcutsSettings = [] { SystemScreenshotShortcuts::openKeyboardShortcutsSettings(); };
    pages.showShortcutsVideo
        = [](std::function<void()> onDone) { ShortcutsVideoWindow::shared().show(std::move(onDone)); };
    pages.closeShortcutsVideo = [] { ShortcutsVideoWindow::shared().close(); };
    return pages;
}

std::unique_ptr<OnboardingPresenter> TrayApplication::makeOnboarding()
{
    Parts &p = *m_parts;
    QPointer<TrayApplication> self = this;
    // The account reads as not configured unless the user set up a cloud.
    p.onboardingCloud = std::make_unique<ContainerCloudAccount>([self]() -> CloudAccountStatusSource * {
        AppServices *services = self ? self->services() : nullptr;
        return services ? services->cloudAccountStatus() : nullptr;
    });
    p.onboardingNotices = std::make_unique<SystemNotificationAuthorization>(p.notificationAuthorization);
    configureShortcutsVideo();
    OnboardingPresenter::Dependencies deps;
    deps.settings = [self]() -> AppSettings & {
        AppDelegate *delegate = self ? self->m_parts->delegate.get() : nullptr;
        return delegate && delegate->appSettings ? *delegate->appSettings : AppSettings::shared();
    };
    deps.showSystemShortcuts = [] { return flag("show_system_shortcuts"); };
    deps.screenRecordingGranted = [self] { return self && self->m_parts->screenRecording->isGranted(); };
    deps.finished = [self] {
        if (self)
            self->m_parts->delegate->onboardingFinished();
    };
    deps.closedByUser = [self] {
        if (self)
            self->m_parts->delegate->onboardingWindowClosedByUser();
    };
    deps.providers = { p.onboardingCloud.get(), p.onboardingNotices.get() };
    deps.pages = onboardingPages();
    deps.placeWindow = [](QWidget *window, QSize size) { AppWindows::place(window, size); };
    deps.trackWindow = [self](QWidget *window) {
        if (self)
            self->m_parts->windows->trackRegularWindow(window);
    };
    deps.windowWillClose = [self](QWidget *window) {
        if (self)
            self->m_parts->windows->regularWindowWillClose(window);
    };
    deps.hideSettingsWindow = [self] {
        if (QWidget *settings = self ? self->m_parts->windows->settingsWindow() : nullptr)
            settings->hide();
    };
    p.hooks.record(deps);
    return std::make_unique<OnboardingPresenter>(std::move(deps));
}

namespace {

// A plain function, not a capturing lambda: the coroutine keeps its own copy of `capture`.
QCoro::Task<std::optional<ShortcutsVideoWindow::SettingsPlace>> locateSettingsWindow(ScreenCapture *capture)
{
    QCoro::Task<std::optional<SystemSettingsLocator::Result>> locating = SystemSettingsLocator::locate(*capture);
    const std::optional<SystemSettingsLocator::Result> found = co_await std::move(locating);
    if (!found || !found->screen)
        co_return std::nullopt;
    co_return ShortcutsVideoWindow::SettingsPlace { found->frame, found->screen->availableGeometry() };
}

} // namespace

void TrayApplication::configureShortcutsVideo()
{
    Parts &p = *m_parts;
    ShortcutsVideoWindow::Dependencies deps;
    deps.clock = p.captureSeams.clock;
    // The desktop's settings window from the window manager's stacking list, through the capture
    // layer (which outlives the shared window's use: both end with the program).
    deps.locateSettings = [capture = p.screenCapture.get()] { return locateSettingsWindow(capture); };
    p.hooks.record(deps);
    ShortcutsVideoWindow::shared().setDependencies(std::move(deps));
}

AboutWindow::Hooks TrayApplication::aboutWindowHooks()
{
    QPointer<TrayApplication> self = this;
    AboutWindow::Hooks hooks;
    hooks.place = [](QWidget *window, QSize size) { AppWindows::place(window, size); };
    hooks.track = [self](QWidget *window) {
        if (self)
            self->m_parts->windows->trackRegularWindow(window);
    };
    hooks.untrack = [self](QWidget *window) {
        if (self)
            self->m_parts->windows->regularWindowWillClose(window);
    };
    return hooks;
}

void TrayApplication::setCaptureSeams(CaptureSeams seams)
{
    m_parts->captureSeams = std::move(seams);
}

void TrayApplication::startIntents()
{
    Parts &p = *m_parts;
    QPointer<TrayApplication> self = this;
    ScreenshotIntents::Dependencies deps;
    deps.bridge = &p.intentBridge;
    deps.pasteboard = &p.intentsPasteboard;
    deps.clock = &Clock::system();
    deps.interpret = [self](QString query) -> QCoro::Task<std::optional<SemanticQuery>> {
        LanguageModel *model
            = self && self->m_parts->services ? self->m_parts->services->languageModel() : nullptr;
        if (!model)
            co_return std::nullopt;
        // Named before it is awaited: a temporary task in a co_await is destroyed twice by GCC 12.
        QCoro::Task<std::optional<SemanticQuery>> interpreting
            = SemanticQueryInterpreter::interpret(std::move(query), *model, LanguageModelGate::shared());
        co_return co_await std::move(interpreting);
    };
    p.hooks.record(deps);
    p.intents = std::make_unique<ScreenshotIntents>(std::move(deps));
    p.intentsBus = std::make_unique<IntentsDBusService>(*p.intents);
    p.intentsBus->registerObject();
}

std::unique_ptr<CaptureServiceClient> TrayApplication::makeCaptureService(ScreenshotStore &store)
{
    Parts &p = *m_parts;
    if (!p.screenCapture->isAvailable())
        qCWarning(lcTray) << "launch: no screen to capture from; captures will report that";
    CaptureReporter reporter = CaptureReporter::live(&p.notifications);
    // A capture the library already holds opens that screenshot, as a link to it does.
    QPointer<TrayApplication> self(this);
    reporter.showScreenshot = [self](const QUuid &id) {
        if (self && self->m_parts->delegate && self->m_parts->delegate->platform().openScreenshot)
            self->m_parts->delegate->platform().openScreenshot(id, false);
    };
    Clock &clock = p.captureSeams.clock ? *p.captureSeams.clock : Clock::system();
    p.captureWindows = std::make_unique<CaptureWindows>(clock, reporter);
    p.captureWindows->windowAreaOnScreen
        = [layer = p.screenCapture.get()](uint32_t window) { return layer->windowArea(window); };
    p.captureWindows->watchVacated
        = [layer = p.screenCapture.get()](const QRegion &area, uint32_t window, const QRect &goingTo) {
        const QRegion shown = layer->shownPart(area, window);
        if (!shown.isEmpty())
            layer->watchRepaint(shown, window, goingTo);
        return shown;
    };
    p.captureWindows->endVacatedWatch = [layer = p.screenCapture.get()] { layer->endRepaintWatch(); };
    // The scrolling capture's hint ends by itself once the user stops giving input, and on Escape.
    p.inputIdle = std::make_unique<X11InputIdle>(clock);
    p.captureWindows->inputIdle = p.inputIdle.get();
    p.captureWindows->makeEscapeGrabber = [] { return std::make_unique<XcbKeyGrabber>(); };
    // The tray's "keyboard" item: the tutorial's "Already turned off" records the keys as freed,
    // and "Show me how" opens the desktop's keyboard settings with the video window beside them.
    p.captureWindows->markShortcutsFreed = [] { AppSettings::shared().setCaptureShortcutsFreed(true); };
    p.captureWindows->openKeyboardShortcutsSettings = [windows = p.captureWindows.get()] {
        SystemScreenshotShortcuts::openKeyboardShortcutsSettings();
        ShortcutsVideoWindow::shared().show([windows] { windows->alreadyTurnedOff(); });
    };
    CaptureService::Dependencies deps;
    deps.screenCapture = p.screenCapture.get();
    deps.interaction = p.captureWindows.get();
    deps.clock = &clock;
    deps.store = &store;
    deps.fileStore = &FileStore::shared();
    deps.permission = p.screenRecording.get();
    deps.reporter = std::move(reporter);
    deps.settings = CaptureSettingsSource::live();
    deps.ownPid = QCoreApplication::applicationPid();
    p.hooks.record(deps);
    // After the ledger: a test's step is no hook of the program's.
    deps.onScrollFrameHandled = p.captureSeams.onScrollFrameHandled;
    auto service = std::make_unique<CaptureService>(std::move(deps));
    p.captureService = service.get();
    return service;
}

void TrayApplication::handleForwarded(const QStringList &forwarded)
{
    // `tessaly capture <mode>` and `tessaly panel` arrive as one option of their own.
    const std::optional<CommandVerbs::Verb> verb = CommandVerbs::fromForwarded(forwarded);
    const LaunchArguments arguments = verb ? LaunchArguments {} : LaunchArguments::parse(forwarded);
    for (const QString &refusal : arguments.refusals)
        qCWarning(lcTray).noquote() << "handleForwarded: argument refused:" << refusal;
    if (arguments.relaunch) {
        qCInfo(lcTray) << "handleForwarded: another copy relaunches, quitting";
        quit();
        return;
    }
    // Links name screenshots of the library and files go to its import: both wait for it.
    if (!m_parts->libraryOpened) {
        // Held in a bounded list: a flood before the library opens cannot grow it without end.
        if (m_parts->forwardedBeforeOpen.size() >= Parts::maxForwardedBeforeOpen) {
            qCWarning(lcTray) << "handleForwarded: the library is still opening, forward dropped";
            return;
        }
        m_parts->forwardedBeforeOpen.append(forwarded);
        return;
    }
    if (verb) {
        if (m_parts->delegate)
            CommandVerbs::perform(*verb, *m_parts->delegate);
        return;
    }
    m_parts->openRequests->reportRefusals(arguments.refusals);
    if (arguments.urls.isEmpty() && arguments.refusals.isEmpty()) {
        reopen();
        return;
    }
    m_parts->openRequests->handleOpenURLs(arguments.urls);
}

void TrayApplication::reopen()
{
    // The delegate refreshes sync; the window a desktop presents when a running program is
    // started again is the history panel.
    qCInfo(lcTray) << "reopen: launched again, showing the panel";
    if (m_parts->delegate)
        m_parts->delegate->handleReopen();
    m_parts->panel->presentHistoryPanel(true, false);
}

std::unique_ptr<HistoryPanel> TrayApplication::makeHistoryPanel()
{
    Parts &p = *m_parts;
    QPointer<TrayApplication> self = this;
    HistoryPanel::Dependencies deps;
    deps.store = [self]() -> ScreenshotStore * {
        return self && self->m_parts->services ? self->m_parts->services->store() : nullptr;
    };
    deps.semanticSearch = [self]() -> FeedSemanticSearch * {
        return self && self->m_parts->services ? self->m_parts->services->semanticSearch() : nullptr;
    };
    deps.settings = &AppSettings::shared();
    deps.clock = &Clock::system();
    deps.notifications = &p.notifications;
    deps.windowSystem = &p.panelWindows;
    deps.motion = &p.motion;
    deps.handoff = p.handoff.get();
    // The panel's root hands every new upload progress to the activity centre (not the first
    // value: until the first change the centre keeps zeros).
    if (p.progress)
        connect(p.progress.get(), &SyncProgressModel::progressChanged, &ActivityCenter::shared(),
            &ActivityCenter::updateSync, Qt::UniqueConnection);
    deps.ownPid = QCoreApplication::applicationPid();
    deps.onboardingDone
        = [self] { return self && self->m_parts->delegate && self->m_parts->delegate->onboardingDone(); };
    deps.onboardingPutAway
        = [self] { return self && self->m_parts->delegate && self->m_parts->delegate->onboardingPutAway(); };
    // A copy from the feed and one from the preview go to the same clipboard the same way.
    deps.feedNeighbours.pasteboard = &p.quickLookPasteboard;
    deps.feedNeighbours.importFiles = [self](QStringList paths) -> QCoro::Task<FeedImportCounts> {
        OpenedFilesImporter *importer
            = self && self->m_parts->services ? self->m_parts->services->openedFilesImporter() : nullptr;
        QCoro::Task<OpenedFilesImporter::Counts> importing
            = OpenRequestHandler::importDroppedFiles(importer, std::move(paths));
        const OpenedFilesImporter::Counts counts = co_await std::move(importing);
        co_return FeedImportCounts { counts.newCount, counts.duplicates, counts.failures };
    };
    deps.performCapture = [self](CaptureMode mode) {
        if (self)
            self->m_parts->delegate->performCapture(mode, CaptureTrigger::panel);
    };
    deps.topBarActions.onSettings = [self] {
        if (self)
            self->m_parts->delegate->openSettings();
    };
    deps.topBarActions.onTrash = [self] {
        if (self)
            self->m_parts->delegate->openTrash();
    };
    deps.topBarActions.onQuit = [self] {
        if (self)
            self->quit();
    };
    deps.topBarActions.captureDigits
        = [] { return HotKeyConfig::captureDigits(AppSettings::shared(), flag("show_system_shortcuts")); };
    deps.topBarActions.isFeatureEnabled = &menuFeatureEnabled;
    deps.updateHotZone = [self] {
        if (self)
            self->updateHotSideVisibility();
    };
    deps.dismissCoachmark = [] { CoachmarkPresenter::shared().dismiss(); };
    // The feed follows hand-offs (links, notices, "Show in library") and panel reveals, shows the
    // library's background work, and re-reads the library on "Refresh".
    deps.feedNeighbours.notifications = &p.notifications;
    // "Share Link…": the screenshot shared (sealed first) and the share dialog shown beside the
    // row it was asked from, clear of the panel, which it holds up while it is open.
    deps.feedNeighbours.shareShot = [self](const Screenshot &shot, QRect anchor) {
        if (!self)
            return;
        AppServices *services = self->m_parts->services.get();
        SharePresenter::Flow flow;
        flow.manager = services ? services->shareManagerDependencies() : std::nullopt;
        flow.store = services ? services->store() : nullptr;
        flow.clock = &Clock::system();
        QPointer<HistoryPanel> panel = self->m_parts->historyPanel.get();
        flow.holdPanel = [panel](bool hold) {
            if (panel)
                panel->holdForFeed(hold);
        };
        if (!anchor.isNull()) {
            const QWidget *window = panel ? panel->window() : nullptr;
            flow.anchor = WindowPlacement::clearOf(
                anchor, window && window->isVisible() ? window->frameGeometry() : QRect());
        }
        SharePresenter::shareScreenshot(std::move(flow), shot.id());
    };
    deps.feedNeighbours.isPanelVisible = [self] { return self && self->m_parts->panel->isPanelShown(); };
    deps.feedNeighbours.revealPanel = [self] {
        if (self)
            self->m_parts->historyPanel->slideIn(false);
    };
    // The onboarding-done window applies its checkbox to the setting and the desktop's login item.
    deps.feedNeighbours.onboardingDoneSetup = [self] {
        OnboardingDoneSetup setup = OnboardingDoneSetup::fromSharedSettings();
        // The home page the settings name ("website.url"), as About & Support links to it.
        setup.productLink = ProductAddresses::website(AppSettings::shared().defaults()).toString();
        ScreenshotStore *store = self && self->m_parts->services ? self->m_parts->services->store() : nullptr;
        setup.syncConfigured = store && store->isCloudConfigured();
        setup.applyOpenAtLogin = [self](bool openAtLogin) {
            if (self)
                self->applyOpenAtLogin(openAtLogin);
        };
        setup.trackWindow = [self](QWidget *window) {
            if (self)
                self->m_parts->windows->trackRegularWindow(window);
        };
        return setup;
    };
    deps.completeFeedNeighbours = [self](FeedScreenNeighbours &neighbours) {
        if (!self || !self->m_parts->services)
            return;
        if (!self->m_parts->panelProgress)
            self->m_parts->panelProgress = TrayPanelWiring::makeProgressSource(*self->m_parts->services);
        neighbours.progress = self->m_parts->panelProgress.get();
        neighbours.overallProgress = &self->m_parts->overallProgress;
        neighbours.motion = &self->m_parts->motion;
        neighbours.originals = self->m_parts->services->feedOriginalFetcher();
        neighbours.activity = &ActivityCenter::shared();
        neighbours.cloud = self->m_parts->services->cloudService();
        neighbours.quickLook = self->makeQuickLook();
        if (!self->m_parts->editorWindow) {
            ScreenshotEditorWindow::Dependencies editor;
            editor.store = self->m_parts->services->store();
            if (auto *assembly
                = dynamic_cast<VisionIndexerAssembly *>(self->m_parts->services->visionIndexer()))
                editor.vision = assembly->engine();
            editor.trackWindow = [self](QWidget *window) {
                if (window
                    && !window->findChild<TelemetryScreenModifier *>(QString(), Qt::FindDirectChildrenOnly))
                    TelemetryScreenModifier::apply(window, ProductScreen::editor);
                if (self && self->m_parts->windows)
                    self->m_parts->windows->trackRegularWindow(window);
            };
            self->m_parts->editorWindow = std::make_unique<ScreenshotEditorWindow>(std::move(editor));
        }
        neighbours.editor = self->m_parts->editorWindow.get();
    };
    deps.topBarActions.onAbout = [self] {
        if (self)
            AboutWindow::showAboutWindow(self->aboutWindowHooks());
    };
    deps.topBarActions.onRefresh = [self] {
        [[maybe_unused]] auto refreshing
            = TrayPanelWiring::refreshLibrary(self ? self->m_parts->services.get() : nullptr);
    };
    // The hot zone leaves the panel its own clicks: the panel's enter and leave make the zone
    // read the pointer.
    deps.pointerEnteredPanel = [self] {
        if (self && self->m_parts->hotSide)
            self->m_parts->hotSide->reconcilePointer();
    };
    deps.pointerLeftPanel = [self] {
        if (self && self->m_parts->hotSide)
            self->m_parts->hotSide->reconcilePointer();
    };
    // The start-up rules: the warm-up window while the library loads, the panel once it may show.
    deps.wrapContent = true;
    deps.syncSettled
        = [self] { return self && self->m_parts->progress && self->m_parts->progress->isSettled(); };
    deps.presentOnboarding = [self] {
        if (self && self->m_parts->delegate && self->m_parts->delegate->platform().presentOnboarding)
            self->m_parts->delegate->platform().presentOnboarding();
    };
    p.hooks.record(deps);
    return std::make_unique<HistoryPanel>(std::move(deps));
}

QuickLookWindow *TrayApplication::makeQuickLook()
{
    Parts &p = *m_parts;
    if (p.quickLook || !p.services)
        return p.quickLook.get();
    AppServices &services = *p.services;
    p.summarizer = std::make_unique<SmartTextSummarizer>(services.smartTextEnvironment());
    QuickLookWindow::Dependencies deps;
    deps.preview.store = services.store();
    deps.preview.summarizer = p.summarizer.get();
    deps.content.pasteboard = &p.quickLookPasteboard;
    deps.content.info.reveal = &p.fileReveal;
    p.quickLookCodes = std::make_shared<VisionEngine>(TextRecognitionLibrary::deferredRecognizer(), 1);
    deps.preview.barcodeReader = p.quickLookCodes;
    deps.content.info.mapsSearchHost = [settings = services.appSettings()] {
        return (settings ? *settings : AppSettings::shared()).mapsSearchHost();
    };
    QPointer<TrayApplication> self = this;
    // "Upload failed — Retry": the row is already back to pending; the engine queues it again
    // and sends at once, clearing its back-off.
    deps.content.info.enqueueUserRetry = [services = QPointer<AppServices>(&services)]() -> QCoro::Task<> {
        SyncEngineService *engine = services ? services->syncEngine() : nullptr;
        if (!engine)
            co_return;
        QCoro::Task<> sending = engine->enqueuePending(SyncTrigger::userRetry, true);
        co_await std::move(sending);
    };
    // The first-run Live Text highlight is remembered in the user's defaults.
    deps.preview.defaults
        = &(services.appSettings() ? *services.appSettings() : AppSettings::shared()).defaults();
    deps.excludedWindow = [self]() -> QWidget * {
        return self && self->m_parts->historyPanel ? self->m_parts->historyPanel->window() : nullptr;
    };
    // The feed's search marks the preview's text and picture, as it marks the feed's cells.
    deps.content.info.searchQuery = [self] {
        const HistoryPanel *panel = self ? self->m_parts->historyPanel.get() : nullptr;
        return panel && panel->viewModel() ? panel->viewModel()->searchQuery() : QString();
    };
    // A tag clicked in the preview becomes the feed's search.
    deps.content.info.setSearchQuery = [self](const QString &query) {
        HistoryPanel *panel = self ? self->m_parts->historyPanel.get() : nullptr;
        if (panel && panel->viewModel())
            panel->viewModel()->setSearchQuery(query);
    };
    p.hooks.record(deps);
    p.quickLook = std::make_unique<QuickLookWindow>(std::move(deps));
    TelemetryScreenModifier::apply(p.quickLook.get(), ProductScreen::detail);
    if (p.historyPanel && p.historyPanel->viewModel())
        QObject::connect(p.historyPanel->viewModel(), &FeedViewModel::searchQueryChanged, p.quickLook.get(),
            [window = p.quickLook.get()] { window->contentView()->refresh(); });
    return p.quickLook.get();
}

QuickLookWindow *TrayApplication::quickLook() const
{
    return m_parts->quickLook.get();
}

void TrayApplication::installHotSideTracking()
{
    Parts &p = *m_parts;
    if (p.hotEdge)
        return;
    QPointer<TrayApplication> self = this;
    const auto controller = [self]() -> HistoryPanelController * {
        return self ? &self->m_parts->historyPanel->controller() : nullptr;
    };
    p.hotSideSurface = std::make_unique<X11PointerZoneSurface>();
    HotSideTrackingWindow::Dependencies zone;
    zone.surface = p.hotSideSurface.get();
    zone.windowSystem = &p.panelWindows;
    zone.clock = &Clock::system();
    zone.panelScreen = [controller] { return controller() ? controller()->panelScreen() : std::nullopt; };
    zone.panelFrame = [controller] { return controller() ? controller()->windowFrame() : std::nullopt; };
    zone.isPanelShown = [controller] { return controller() && controller()->isPanelShown(); };
    zone.panelEdge = [] { return AppSettings::shared().panelEdge(); };
    zone.active = [self] {
        return AppSettings::shared().hotSideEnabled() && self && self->m_parts->delegate
            && self->m_parts->delegate->onboardingPutAway();
    };
    zone.panelWidth = PanelGeometry::panelWidth;
    zone.anchorWidth = PanelGeometry::anchorWidth;
    p.hooks.record(zone);
    p.hotSide = std::make_unique<HotSideTrackingWindow>(std::move(zone));

    HotEdgeController::Environment env;
    env.onboardingPutAway = [self] { return self && self->m_parts->delegate->onboardingPutAway(); };
    env.hotSideEnabled = [] { return AppSettings::shared().hotSideEnabled(); };
    env.panelPinnedSetting = [] { return AppSettings::shared().panelPinned(); };
    env.pointerInHotZone = [self] { return self && self->m_parts->hotSide->isPointerInside(); };
    env.panelShown = [self] { return self && self->m_parts->panel->isPanelShown(); };
    env.panelAnimating = [controller] { return controller() && controller()->isPanelAnimating(); };
    env.panelRestsAtShownPosition = [self] { return self && self->m_parts->panel->isPanelShown(); };
    env.panelPinnedFlag = [controller] { return controller() && controller()->panelRevealedExplicitly(); };
    env.awaitingPointer = [controller] { return controller() && controller()->awaitingPointerEntry(); };
    env.clearAwaitingPointer = [controller] {
        if (controller())
            controller()->setAwaitingPointerEntry(false);
    };
    env.autoHideSuppressionCount
        = [controller] { return controller() ? controller()->panelPresentationCount() : 0; };
    env.presentUnpinned = [self] {
        if (self)
            self->m_parts->panel->presentHistoryPanel(false, false);
    };
    env.hidePanel = [self] {
        if (self)
            self->m_parts->historyPanel->hidePanel();
    };
    env.panelWindowUnderPointer = [self]() -> QWindow * {
        QWidget *panel = self ? self->m_parts->historyPanel->window() : nullptr;
        return panel ? OwnWindows::partAt(QCursor::pos(), panel->windowHandle()) : nullptr;
    };
    env.readPointer = [self] {
        if (self && self->m_parts->hotSide)
            self->m_parts->hotSide->reconcilePointer();
    };
    p.hooks.record(env);
    p.hotEdge = std::make_unique<HotEdgeController>(Clock::system(), std::move(env));
    p.hotSide->onEnter = [self] {
        if (self && self->m_parts->hotEdge)
            self->m_parts->hotEdge->pointerEntered();
    };
    p.hotSide->onExit = [self] {
        if (self && self->m_parts->hotEdge)
            self->m_parts->hotEdge->pointerExited();
    };
    p.hotSide->onPanelEnter = [self] {
        if (self && self->m_parts->hotEdge)
            self->m_parts->hotEdge->pointerEnteredPanel();
    };
    connect(&AppSettings::shared(), &AppSettings::desktopOnboardingDoneChanged, this, [self] {
        if (self)
            self->updateHotSideVisibility();
    });
    // A closed onboarding opens the zone as its finish does.
    connect(p.delegate.get(), &AppDelegate::onboardingPutAwayChanged, this, [self] {
        if (self)
            self->updateHotSideVisibility();
    });
    updateHotSideVisibility();
    p.hotSide->startObservingScreens();
}

void TrayApplication::updateHotSideVisibility()
{
    if (m_parts->hotSide)
        m_parts->hotSide->updateFrame();
}

void TrayApplication::followImportInTray()
{
    auto *importer = m_parts->services
        ? dynamic_cast<ImportCoordinator *>(m_parts->services->openedFilesImporter())
        : nullptr;
    if (!importer)
        return;
    disconnect(m_parts->importInTray);
    QPointer<TrayApplication> self = this;
    // The panel's strip shows the import while the panel is out; the tray says it the rest of
    // the time, in the strip's words.
    m_parts->importInTray = connect(importer, &ImportCoordinator::progressChanged, this, [self, importer] {
        if (!self || !self->m_parts->statusItem)
            return;
        self->m_parts->statusItem->setActivityLine(TrayPanelWiring::importActivityLine(*importer));
    });
}

void TrayApplication::followScenePhase()
{
    QPointer<TrayApplication> self = this;
    const auto enter = [self](AppServices::ScenePhase phase) {
        if (!self || !self->m_parts->services || self->m_parts->scenePhase == phase)
            return;
        self->m_parts->scenePhase = phase;
        self->m_parts->services->handleScenePhase(phase);
    };
    connect(&m_parts->notifications, &InProcessNotificationCenter::posted, this,
        [enter](const QString &name, const QVariantMap &) {
            if (name == QLatin1String("tessaly.panelDidHide"))
                enter(AppServices::ScenePhase::background);
            else if (name == QLatin1String("tessaly.panelDidReveal"))
                enter(AppServices::ScenePhase::active);
        });
    connect(qApp, &QGuiApplication::lastWindowClosed, this,
        [enter] { enter(AppServices::ScenePhase::background); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [enter](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            enter(AppServices::ScenePhase::active);
    });
}

void TrayApplication::installLogFile()
{
    // The program's own log lines of recent days, for the log export.
    auto installed = LogFileSink::install(AppFileLocations::logsDirectory());
    if (installed.ok())
        m_parts->logFile = std::move(*installed);
    else
        qCWarning(lcTray).noquote() << "installLogFile:" << installed.error().message;
}

void TrayApplication::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_parts->delegate)
        m_parts->delegate->applicationWillTerminate();
    if (m_parts->telemetry)
        m_parts->telemetry->applicationWillTerminate();
    // Deferred: quit may be asked from a slot of a window that the stop takes down.
    QPointer<TrayApplication> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        [[maybe_unused]] auto stopping = stopServicesThenExit(self->m_parts->services.get(), [self] {
            if (self)
                self->m_parts->takeDownWindows();
        });
    });
}

} // namespace tessaly
