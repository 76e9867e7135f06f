#include "tessaly/Shell/TrayApplication.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Platform/DesktopEntry/XdgDesktopIntegration.h"
#include "Platform/HotKeys/XcbKeyGrabber.h"
#include "Platform/LoginItem/XdgAutostartLoginItem.h"
#include "Platform/Network/QtNetworkPathSource.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "Platform/Sleep/LogindSleepMonitor.h"
#include "Platform/Updates/AppUpdater.h"
#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Indexing/VisionIndexerAssembly.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/AppSettings.h"
#include "tessaly/Shell/HotKeyConfig.h"
#include "tessaly/Shell/InProcessNotificationCenter.h"
#include "tessaly/Shell/LoginItemService.h"
#include "tessaly/Shell/NetworkReachabilityMonitor.h"
#include "tessaly/Shell/OpenRequestHandler.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/TrayStatusItemView.h"
#include "tessaly/Shell/X11HotKeyRegistrar.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcTray, "launch")

namespace {
// X11 has no screen-recording permission: capture is always allowed.
class X11ScreenRecordingPermission : public ScreenRecordingPermissionState {
public:
    bool isGranted() const override { return true; }
    bool userStartedFlow() const override { return false; }
    bool requestInFlight() const override { return false; }
    void scheduleGrantProbe() override { }
};

bool flag(const char *name)
{
    return TelemetryService::isFeatureEnabled(QLatin1String(name));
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

    InProcessNotificationCenter notifications;
    DBusSingleInstanceChannel channel;
    XdgDesktopIntegration desktop;
    XdgAutostartLoginItem autostart;
    LoginItemService loginItems;
    XcbKeyGrabber keyGrabber;
    X11HotKeyRegistrar registrar;
    X11ScreenRecordingPermission screenRecording;
    QtNetworkPathSource networkPath;
    std::unique_ptr<NetworkReachabilityMonitor> networkMonitor;
    LogindSleepMonitor sleepMonitor;
    TrayStatusItemView statusView;
    std::unique_ptr<StatusItemController> statusItem;
    std::unique_ptr<OpenRequestHandler> openRequests;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<AppDelegate> delegate;
};

TrayApplication::TrayApplication(QString program, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_parts(std::make_unique<Parts>(m_program))
{
}

TrayApplication::~TrayApplication()
{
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

    [[maybe_unused]] auto desktopEntry = p.desktop.install();

    AppDelegatePlatform platform;
    platform.enforceSingleInstance = [] { return true; }; // settled by launch()
    platform.setupStatusItem = [self] {
        if (self)
            self->m_parts->statusItem->setupStatusItem();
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
    platform.systemShortcutsConflict = [] { return ShortcutConflict::no; };
    platform.hotKeys = p.keyGrabber.isAvailable() ? &p.registrar : nullptr;
    platform.screenRecording = &p.screenRecording;
    platform.openScreenshot = [self](QUuid id, bool openPreview) {
        if (self)
            self->m_parts->openRequests->openScreenshot(id, openPreview);
    };
    if (!p.keyGrabber.isAvailable())
        qCInfo(lcTray) << "launch: no X11 key grabs on this session; capture from the tray menu or the command line";

    AppDelegate::Dependencies delegateDeps;
    delegateDeps.notificationCenter = &p.notifications;
    delegateDeps.platform = std::move(platform);
    p.delegate = std::make_unique<AppDelegate>(std::move(delegateDeps));
    p.delegate->appSettings = &AppSettings::shared();

    OpenRequestHandler::Dependencies openDeps;
    openDeps.notificationCenter = &p.notifications;
    openDeps.reportFailure = [](QString operation, QString reason) { ActionFailureReporter::report(operation, reason); };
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
    actions.quit = [self] {
        if (self)
            self->quit();
    };
    StatusItemController::Inputs inputs;
    inputs.captureDigits = [] { return HotKeyConfig::captureDigits(AppSettings::shared(), flag("show_system_shortcuts")); };
    inputs.isFeatureEnabled = [](const QString &name) { return TelemetryService::isFeatureEnabled(name); };
    inputs.screenRecordingGranted = [] { return true; };
    p.statusItem = std::make_unique<StatusItemController>(p.statusView, Clock::system(), std::move(actions), std::move(inputs));

    p.networkMonitor = std::make_unique<NetworkReachabilityMonitor>(p.networkPath);
    connect(&p.sleepMonitor, &SleepMonitor::didWake, this, [self] {
        if (self)
            self->m_parts->delegate->systemDidWake();
    });
    p.sleepMonitor.start();

    AppServices::Dependencies serviceDeps;
    serviceDeps.notificationCenter = &p.notifications;
    serviceDeps.networkMonitor = p.networkMonitor.get();
    serviceDeps.makeVisionIndexer = [](ScreenshotStore &store, std::shared_ptr<AppDatabase> database) {
        return std::make_unique<VisionIndexerAssembly>(store, std::move(database), Clock::system());
    };
    serviceDeps.tellUser = [](const QString &title, const QString &text) {
        auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->show();
    };
    p.services = std::make_unique<AppServices>(std::move(serviceDeps));
    p.delegate->services = p.services.get();

    p.delegate->applicationWillFinishLaunching();
    p.delegate->finishLaunching();
    p.openRequests->handleOpenURLs(arguments.urls);

    [[maybe_unused]] auto starting = [](QPointer<TrayApplication> app) -> QCoro::Task<> {
        if (!app)
            co_return;
        co_await app->m_parts->services->start(app->m_parts->delegate.get());
        if (app)
            qCInfo(lcTray) << "launch: library opened";
    }(self);
}

void TrayApplication::handleForwarded(const QStringList &forwarded)
{
    const LaunchArguments arguments = LaunchArguments::parse(forwarded);
    for (const QString &refusal : arguments.refusals)
        qCWarning(lcTray).noquote() << "handleForwarded: argument refused:" << refusal;
    if (arguments.relaunch) {
        qCInfo(lcTray) << "handleForwarded: another copy relaunches, quitting";
        quit();
        return;
    }
    if (m_parts->openRequests)
        m_parts->openRequests->handleOpenURLs(arguments.urls);
}

void TrayApplication::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_parts->delegate)
        m_parts->delegate->applicationWillTerminate();
    if (m_parts->services) {
        m_parts->services->stop();
        qCInfo(lcTray) << "quit: services stopped, database closed";
    }
    QCoreApplication::exit(0);
}

} // namespace tessaly
