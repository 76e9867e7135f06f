#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Shell/TrayParts.h"

#include "Core/AppTranslation.h"

#include "Core/Clock.h"
#include "Core/Debouncer.h"
#include "Core/HeapRelease.h"
#include "Core/InstallLayout.h"
#include "Core/Logging.h"
#include "Intelligence/LanguageModelGate.h"
#include "Intelligence/SemanticQueryInterpreter.h"
#include "Persistence/AppFileLocations.h"
#include "Platform/DesktopEntry/XdgDesktopIntegration.h"
#include "Platform/LanguageModel/LanguageModel.h"
#include "Platform/LoginItem/XdgAutostartLoginItem.h"
#include "Persistence/MonitoredThermalState.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Network/QtNetworkPathSource.h"
#include "Platform/Power/LinuxPowerStateSource.h"
#include "Platform/Notifications/FreedesktopNotificationAuthorization.h"
#include "Platform/Notifications/FreedesktopNotifications.h"
#include "Platform/Pasteboard/QtPasteboard.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "Platform/Sleep/LogindSleepMonitor.h"
#include "Platform/Windowing/X11PointerZoneSurface.h"
#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/MemoryFootprint.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Diagnostics/SyncTelemetryAggregatorService.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Import/ImportAssembly.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Indexing/VisionIndexer.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Intents/IntentBridge.h"
#include "tessaly/Intents/IntentsDBusService.h"
#include "tessaly/UIKit/AppIcon.h"
#include "tessaly/Intents/ScreenshotIntents.h"
#include "tessaly/Notifications/CrossDeviceNotifier.h"
#include "tessaly/Notifications/DetectedDataNotifier.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/ShareInviteNotifier.h"
#include "tessaly/Notifications/SyncNotifier.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Panel/HistoryPanelController.h"
#include "tessaly/Panel/HistoryPanelWindow.h"
#include "tessaly/Panel/PanelWindowHost.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/OverallProgressModel.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppSceneObjects.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/CommandVerbs.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/HotEdgeController.h"
#include "tessaly/Shell/ShareSheetPresenter.h"
#include "tessaly/Shell/LoginItemService.h"
#include "tessaly/Shell/NetworkReachabilityMonitor.h"
#include "tessaly/Shell/ShareAcceptorAdapter.h"
#include "tessaly/Shell/ShareLinkOpener.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/SyncLogStoreBridge.h"
#include "tessaly/Shell/TelemetryStartup.h"
#include "tessaly/Shell/TemporaryExports.h"
#include "tessaly/Shell/TessalyCommands.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/Shell/TrayStatusItemView.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/SystemIntegration/HotSideTrackingWindow.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"
#include "tessaly/UIKit/OwnWindows.h"
#include "tessaly/UIKit/ToastHUD.h"
#include "tessaly/UIKit/ToastKind.h"

#include <QCursor>
#include <QGuiApplication>

#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcTray, "app")
TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

namespace {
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

} // namespace

TrayParts::TrayParts(const QString &program, TrayApplication &app)
    : intentsWiring(app, *this)
    , desktop(program)
    , autostart(program)
    , loginItems(autostart)
    , captureWiring(app, *this, panelWiring)
    , notificationWiring(app, *this, Clock::system(), syncWiring, panelWiring)
    , syncWiring(app, *this, Clock::system(), panelWiring)
    , telemetryWiring(hooks, env)
    , settingsWiring(app, *this, maintenanceWiring, quickLookWiring, onboardingWiring)
    , maintenanceWiring(app, *this, settingsWiring)
    , delegateWiring(app, *this, settingsWiring, panelWiring, quickLookWiring, onboardingWiring,
          captureWiring, telemetryWiring)
    , onboardingWiring(app, *this, settingsWiring, panelWiring, captureWiring)
    , panelWiring(app, *this, settingsWiring, quickLookWiring)
    , quickLookWiring(app, *this, settingsWiring, panelWiring)
    , hotEdgeWiring(app, *this, panelWiring)
    , restRelease(Clock::system(), memoryRestQuiet,
          [this] { [[maybe_unused]] auto releasing = releaseMemoryAtRest(restLibrary); })
{
}

TrayParts::~TrayParts() = default;

void TrayParts::takeDownWindows()
{
    windowsTakenDown = true;
    panelWiring.takeDownProgress();
    hotEdgeWiring.takeDown();
    captureWiring.takeDownCompletion();
    panelWiring.takeDownPanel();
    // After the feed, which hands the preview its close hook until it goes.
    quickLookWiring.takeDown();
    onboardingWiring.takeDown();
    delegateWiring.takeDownCommands();
    maintenanceWiring.takeDown();
    settingsWiring.takeDown();
}


TrayApplication::TrayApplication(QString program, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_textsTranslated(AppTranslation::install())
    , m_parts(std::make_unique<Parts>(m_program, *this))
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
    return m_parts->panelWiring.historyPanel();
}

HotSideTrackingWindow *TrayApplication::hotSide() const
{
    return m_parts->hotEdgeWiring.hotSide();
}

NotificationActionHandler *TrayApplication::notificationActions() const
{
    return m_parts->notificationWiring.actions();
}

HotEdgeController *TrayApplication::hotEdge() const
{
    return m_parts->hotEdgeWiring.hotEdge();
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
    return m_parts->syncWiring.syncLog();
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
    // Every unit's hooks reach the shared objects through this from here on.
    p.env = ShellEnvironment::system();
    // Later copies hand their arguments over from the start; they wait until the library opens.
    connect(&p.channel, &SingleInstanceChannel::argumentsReceived, this, &TrayApplication::handleForwarded);
    // Scripts reach the program on the bus name the channel owns as soon as it is claimed.
    p.intentsWiring.start();
    // The log file before the first lines worth exporting.
    p.telemetryWiring.installLogFile();

    // An installed program has its launcher in the system's applications folder; only a program
    // run from its build tree writes one of its own into the user's.
    if (InstallLayout::isInstalled()) {
        qCInfo(lcTray) << "launch: installed program, the system's launcher entry serves";
    } else {
        [[maybe_unused]] auto desktopEntry = p.desktop.install();
    }

    // Telemetry first: the flags it answers decide the default shortcuts registered below.
    p.telemetryWiring.start(this);

    // The screen recording permission before any window or menu asks whether captures may run.
    p.captureWiring.startPermission();

    // The sync log store before any window reads it: started before any sync engine, read by
    // the settings window's error list and log export, cleared by the wipe.
    p.syncWiring.startSyncLog();
    // The window tracker next: every later window (maintenance, onboarding, editor) joins it.
    p.settingsWiring.start();
    // The maintenance windows join the tracker the settings window made.
    p.maintenanceWiring.start();

    // The panel after the windows it opens (settings, maintenance) and before what shows it.
    p.panelWiring.start();

    // What a capture does once taken, which shows the panel just made.
    p.captureWiring.startCompletion();

    // The library limit's host, which the delegate shows over the panel.
    p.panelWiring.startLibraryCapHost();

    // Share links' acceptance, which the delegate is handed.
    p.syncWiring.makeShareAcceptor();
    // The delegate once everything its platform hooks are handed exists.
    p.delegate = p.delegateWiring.makeDelegate();

    // The onboarding after the delegate, whose onboarding state it reports to.
    p.onboardingWiring.start();

    // The commands once the delegate and the windows they open stand.
    p.delegateWiring.startCommands();

    // The notices and the answers to them, before the services, whose notifiers post through them.
    p.notificationWiring.start();

    // The open requests (links, files, share links): notice answers and the delegate open through them.
    p.syncWiring.startOpenRequests();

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
    actions.isPanelShown = [self] { return self && self->m_parts->panelWiring.presenter()->isPanelShown(); };
    actions.hidePanel = [self] {
        if (self)
            self->m_parts->panelWiring.historyPanel()->hidePanel();
    };
    actions.presentHistoryPanel = [self](bool pinned) {
        if (self)
            self->m_parts->panelWiring.presenter()->presentHistoryPanel(pinned, false);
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
            self->m_parts->maintenanceWiring.openJunkTriage(
                self->m_parts->services ? self->m_parts->services->store() : nullptr);
    };
    actions.exportLibrary = [self] {
        if (self)
            self->m_parts->maintenanceWiring.openDataExport();
    };
    actions.openHelp = [self] {
        if (self)
            self->m_parts->delegateWiring.commands()->perform(TessalyCommands::Command::help);
    };
    actions.quit = [self] {
        if (self)
            self->quit();
    };
    StatusItemController::Inputs inputs;
    inputs.captureDigits = p.env.captureDigitsHook();
    inputs.isFeatureEnabled = p.env.menuFeatureHook();
    inputs.screenRecordingGranted
        = [self] { return self && self->m_parts->captureWiring.screenRecording()->isGranted(); };
    inputs.cloudConfigured = [self] {
        ScreenshotStore *store = self && self->m_parts->services ? self->m_parts->services->store() : nullptr;
        return store && store->isCloudConfigured();
    };
    p.hooks.record(actions);
    p.hooks.record(inputs);
    p.statusItem = std::make_unique<StatusItemController>(
        p.statusView, Clock::system(), std::move(actions), std::move(inputs));

    // The tray's second item, after the tray's own.
    p.captureWiring.startScrollingStop();

    p.networkMonitor = std::make_unique<NetworkReachabilityMonitor>(p.networkPath);
    connect(&p.sleepMonitor, &SleepMonitor::didWake, this, [self] {
        if (self)
            self->m_parts->delegate->systemDidWake();
    });
    p.sleepMonitor.start();

    // The upload counts, before the services that report into them.
    p.syncWiring.startProgress();

    AppServices::Dependencies serviceDeps;
    serviceDeps.notificationCenter = &p.notifications;
    serviceDeps.progressModel = p.syncWiring.progress();
    // Indexing counts from the store, cache size and retry reports from the sync engine.
    serviceDeps.activityCenter = &ActivityCenter::shared();
    serviceDeps.ocrContentNotifier = p.notificationWiring.detectedData();
    serviceDeps.syncNotifier = p.notificationWiring.syncNotifier();
    serviceDeps.crossDeviceNotifier = p.notificationWiring.crossDevice();
    serviceDeps.networkMonitor = p.networkMonitor.get();
    serviceDeps.networkPath = &p.networkPath;
    p.power.start();
    serviceDeps.power = &p.power;
    serviceDeps.thermal = &p.thermal;
    serviceDeps.syncTelemetry = &p.syncWiring.syncTelemetry();
    serviceDeps.syncLogStore = p.syncWiring.syncLogBridge();
    serviceDeps.syncLog = p.syncWiring.syncLog();
    serviceDeps.wipeServices.syncLogFiles = p.syncWiring.syncLogBridge();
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
        return self->m_parts->captureWiring.makeCaptureService(store);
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
        if (!self->m_parts->env.menuFeatureEnabled(QStringLiteral("scrolling_capture_enabled"))) {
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
        app->m_parts->intentsWiring.libraryOpened(*app->m_parts->services);
        // Every window finds the library's objects from now on (sheets, settings, the panel).
        SceneObjects::setApplicationObjects(
            appSceneObjects(*app->m_parts->services, app->m_parts->syncWiring.progress()));
        app->m_parts->syncWiring.openRequests()->reportRefusals(refusals);
        app->m_parts->syncWiring.openRequests()->handleOpenURLs(urls);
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

void TrayApplication::setCaptureSeams(CaptureSeams seams)
{
    m_parts->captureWiring.setSeams(std::move(seams));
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
    m_parts->syncWiring.openRequests()->reportRefusals(arguments.refusals);
    if (arguments.urls.isEmpty() && arguments.refusals.isEmpty()) {
        reopen();
        return;
    }
    m_parts->syncWiring.openRequests()->handleOpenURLs(arguments.urls);
}

void TrayApplication::reopen()
{
    // The delegate refreshes sync; the window a desktop presents when a running program is
    // started again is the history panel.
    qCInfo(lcTray) << "reopen: launched again, showing the panel";
    if (m_parts->delegate)
        m_parts->delegate->handleReopen();
    m_parts->panelWiring.presenter()->presentHistoryPanel(true, false);
}

QuickLookWindow *TrayApplication::quickLook() const
{
    return m_parts->quickLookWiring.window();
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

void TrayApplication::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_parts->delegate)
        m_parts->delegate->applicationWillTerminate();
    if (TelemetryStartup *telemetry = m_parts->telemetryWiring.startup())
        telemetry->applicationWillTerminate();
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
