/*
 * Connects the program to the desktop session: launcher entry, tray icon and menu, wake and
 * network notices, and the scene phase given to the services. Menu choices go from the status item
 * controller through the lambdas of makeMenuActions() to the delegate, the panel or the
 * maintenance windows. Signals from the sleep monitor, the importer and Qt travel the other way,
 * into the delegate, the tray or the services. The lambdas check a QPointer to the application
 * first and look up their targets in m_parts when they run.
 */
#include "tessaly/Shell/DesktopWiring.h"

#include "Core/InstallLayout.h"
#include "Core/Logging.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/Import/ImportCoordinator.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/CaptureWiring.h"
#include "tessaly/Shell/DelegateWiring.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/MaintenanceWiring.h"
#include "tessaly/Shell/NetworkReachabilityMonitor.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/TessalyCommands.h"
#include "tessaly/Shell/TrayPanelWiring.h"
#include "tessaly/Shell/TrayParts.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"

#include <QGuiApplication>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)

DesktopWiring::DesktopWiring(TrayApplication &app, TrayParts &parts, const QString &program,
    PanelWiring &panels, CaptureWiring &capture, MaintenanceWiring &maintenance, DelegateWiring &delegate)
    : m_app(app)
    , m_parts(parts)
    , m_panels(panels)
    , m_capture(capture)
    , m_maintenance(maintenance)
    , m_delegate(delegate)
    , m_desktop(program)
    , m_autostart(program)
    , m_loginItems(m_autostart)
{
}

// Members are destroyed in reverse order of declaration, so the status item goes before the view
// it was given and the network monitor before its path source. Keep that order in the header.
DesktopWiring::~DesktopWiring() = default;

void DesktopWiring::installDesktopEntry()
{
    if (InstallLayout::isInstalled()) {
        qCInfo(lcTray) << "launch: installed program, the system's launcher entry serves";
    } else {
        // The result is dropped on purpose of the attribute, so a failed install does not stop the
        // launch.
        [[maybe_unused]] auto desktopEntry = m_desktop.install();
    }
}

void DesktopWiring::startStatusItem()
{
    QPointer<TrayApplication> self = &m_app;
    StatusItemController::Actions actions = makeMenuActions();
    StatusItemController::Inputs inputs;
    inputs.captureDigits = m_parts.env.captureDigitsHook();
    inputs.isFeatureEnabled = m_parts.env.menuFeatureHook();
    // The inputs are functions, not values, so a permission granted or a cloud set up later shows
    // at the next query. Missing services count as no cloud.
    inputs.screenRecordingGranted = [self, this] { return self && m_capture.screenRecording()->isGranted(); };
    inputs.cloudConfigured = [self, this] {
        ScreenshotStore *store = self && m_parts.services ? m_parts.services->store() : nullptr;
        return store && store->isCloudConfigured();
    };
    // Both structs are recorded before they are moved into the controller.
    m_parts.hooks.record(actions);
    m_parts.hooks.record(inputs);
    m_statusItem = std::make_unique<StatusItemController>(
        m_statusView, *m_parts.env.clock, std::move(actions), std::move(inputs));
}

StatusItemController::Actions DesktopWiring::makeMenuActions()
{
    QPointer<TrayApplication> self = &m_app;
    StatusItemController::Actions actions;
    actions.performCapture = [self, this](CaptureMode mode, CaptureTrigger trigger) {
        if (self)
            m_parts.delegate->performCapture(mode, trigger);
    };
    actions.showShortcutsTutorial = [self, this] {
        // The delegate's capture service can be null, in which case the menu item does nothing.
        if (self && m_parts.delegate->captureService)
            m_parts.delegate->captureService->showShortcutsTutorialWindow();
    };
    actions.openSettings = [self, this] {
        if (self)
            m_parts.delegate->openSettings();
    };
    actions.isPanelShown = [self, this] { return self && m_panels.presenter()->isPanelShown(); };
    actions.hidePanel = [self, this] {
        if (self)
            m_panels.historyPanel()->hidePanel();
    };
    actions.presentHistoryPanel = [self, this](bool pinned) {
        if (self)
            m_panels.presenter()->presentHistoryPanel(pinned, false);
    };
    actions.openTrash = [self, this] {
        if (self)
            m_parts.delegate->openTrash();
    };
    actions.openPrivate = [self, this] {
        if (self)
            m_parts.delegate->openPrivate();
    };
    actions.openJunkTriage = [self, this] {
        if (self)
            m_maintenance.openJunkTriage(m_parts.services ? m_parts.services->store() : nullptr);
    };
    actions.exportLibrary = [self, this] {
        if (self)
            m_maintenance.openDataExport();
    };
    actions.openHelp = [self, this] {
        // Goes through the commands object, which exists between startCommands() and
        // takeDownCommands(), so the menu item must not be triggered outside that span.
        if (self)
            m_delegate.commands()->perform(TessalyCommands::Command::help);
    };
    actions.quit = [self] {
        if (self)
            self->quit();
    };
    return actions;
}

void DesktopWiring::watchNetworkAndSleep()
{
    QPointer<TrayApplication> self = &m_app;
    m_networkMonitor = std::make_unique<NetworkReachabilityMonitor>(m_networkPath);
    // Connected before start() below, so that a wake reported as soon as monitoring begins is not
    // missed.
    QObject::connect(&m_sleepMonitor, &SleepMonitor::didWake, &m_app, [self, this] {
        if (self)
            m_parts.delegate->systemDidWake();
    });
    m_sleepMonitor.start();
}

void DesktopWiring::followImportInTray()
{
    // The cast gives null when the services hold another kind of importer; then there is no
    // progress to follow and nothing is connected.
    auto *importer = m_parts.services
        ? dynamic_cast<ImportCoordinator *>(m_parts.services->openedFilesImporter())
        : nullptr;
    if (!importer)
        return;
    // Drops the connection of an earlier call, so following a new importer does not leave two of
    // them writing to the tray. On the first call the handle is empty and this has no effect.
    QObject::disconnect(m_importInTray);
    QPointer<TrayApplication> self = &m_app;
    // The panel's strip shows the import while the panel is out; the tray says it the rest of
    // the time, in the strip's words.
    m_importInTray
        = QObject::connect(importer, &ImportCoordinator::progressChanged, &m_app, [self, this, importer] {
              // The importer is captured as a plain pointer, which holds because it is also the
              // sender of the signal. The status item is null until startStatusItem() has run.
              if (!self || !m_statusItem)
                  return;
              m_statusItem->setActivityLine(TrayPanelWiring::importActivityLine(*importer));
          });
}

void DesktopWiring::followScenePhase()
{
    QPointer<TrayApplication> self = &m_app;
    const auto enter = [self, this](AppServices::ScenePhase phase) {
        // Repeats are dropped. The phase starts as active, so a first panel reveal sends nothing;
        // a hide then sends background, and the last window closing right after it sends nothing
        // more. Without services the phase is not stored either, so the change can still be sent
        // later.
        if (!self || !m_parts.services || m_scenePhase == phase)
            return;
        // Stored before the call, so a notice of the same phase raised while the services handle
        // it is dropped.
        m_scenePhase = phase;
        m_parts.services->handleScenePhase(phase);
    };
    QObject::connect(&m_parts.notifications, &InProcessNotificationCenter::posted, &m_app,
        [enter](const QString &name, const QVariantMap &) {
            // Other notification names pass through without effect; the two strings must match the
            // names posted by the panel.
            if (name == QLatin1String("tessaly.panelDidHide"))
                enter(AppServices::ScenePhase::background);
            else if (name == QLatin1String("tessaly.panelDidReveal"))
                enter(AppServices::ScenePhase::active);
        });
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &m_app,
        [enter] { enter(AppServices::ScenePhase::background); });
    QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged, &m_app, [enter](Qt::ApplicationState state) {
            // Losing activation does not mean background, since the panel or a window may still be
            // up; that phase comes from the two handlers above.
            if (state == Qt::ApplicationActive)
                enter(AppServices::ScenePhase::active);
        });
}

} // namespace tessaly
