#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Shell/TrayParts.h"

#include "Core/AppTranslation.h"
#include "Core/Clock.h"
#include "Core/HeapRelease.h"
#include "Core/Logging.h"
#include "Telemetry/MemoryFootprint.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppSceneObjects.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/CommandVerbs.h"
#include "tessaly/UIKit/AppIcon.h"

#include <QGuiApplication>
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
    , captureWiring(app, *this, panelWiring)
    , notificationWiring(app, *this, Clock::system(), syncWiring, panelWiring)
    , desktopWiring(app, *this, program, panelWiring, captureWiring, maintenanceWiring, delegateWiring)
    , syncWiring(app, *this, Clock::system(), panelWiring)
    , servicesWiring(app, *this, notificationWiring, desktopWiring, syncWiring, intentsWiring, captureWiring)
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
    return m_parts->desktopWiring.statusItem();
}

TrayStatusItemView &TrayApplication::statusItemView() const
{
    return m_parts->desktopWiring.statusView();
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
    // The launcher entry before anything the desktop might open by it.
    p.desktopWiring.installDesktopEntry();
    // Telemetry first: the flags it answers decide the default shortcuts registered below.
    p.telemetryWiring.start(this);
    // The screen recording permission before any window or menu asks whether captures may run.
    p.captureWiring.startPermission();
    // The sync log store before any window reads it or any sync engine writes it.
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
    // The tray icon's controller, before the services whose counts it shows.
    p.desktopWiring.startStatusItem();
    // The tray's second item, after the tray's own.
    p.captureWiring.startScrollingStop();
    // Network and sleep notices, which the services and the delegate follow.
    p.desktopWiring.watchNetworkAndSleep();
    // The upload counts, before the services that report into them.
    p.syncWiring.startProgress();
    // The services last, over every unit above; the delegate has them before it finishes launching.
    p.servicesWiring.start();
    // The scene phase follows the panel and the windows once there are services to hand it to.
    p.desktopWiring.followScenePhase();
    // Every part the delegate reaches stands now: it finishes launching (hot keys, the tray icon).
    p.delegate->applicationWillFinishLaunching();
    p.delegate->finishLaunching();
    // Links and files given at launch wait for the library; what later copies handed over comes after them.
    [[maybe_unused]] auto starting = p.servicesWiring.openLibrary(arguments.urls, arguments.refusals, [self] {
        if (!self)
            return;
        self->m_parts->libraryOpened = true;
        for (const QStringList &forwarded : std::exchange(self->m_parts->forwardedBeforeOpen, {}))
            self->handleForwarded(forwarded);
    });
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
