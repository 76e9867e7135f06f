#pragma once

#include "Core/Clock.h"
#include "Core/Debouncer.h"
#include "Core/LogFileSink.h"
#include "Persistence/MonitoredThermalState.h"
#include "Persistence/ThermalMonitor.h"
#include "Platform/Appearance/PortalMotionPreferenceSource.h"
#include "Platform/DesktopEntry/XdgDesktopIntegration.h"
#include "Platform/Handoff/UserActivityAdvertiser.h"
#include "Platform/HotKeys/XcbKeyGrabber.h"
#include "Platform/InputIdle/X11InputIdle.h"
#include "Platform/LoginItem/XdgAutostartLoginItem.h"
#include "Platform/Network/QtNetworkPathSource.h"
#include "Platform/Notifications/FreedesktopNotificationAuthorization.h"
#include "Platform/Notifications/FreedesktopNotifications.h"
#include "Platform/PanelWindow/X11PanelWindowSystem.h"
#include "Platform/Pasteboard/QtPasteboard.h"
#include "Platform/Power/LinuxPowerStateSource.h"
#include "Platform/ScreenCapture/SessionScreenCapture.h"
#include "Platform/ScreenRecording/CaptureScreenRecordingAccess.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "Platform/Sleep/LogindSleepMonitor.h"
#include "tessaly/App/AppIdentity.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/CaptureUI/CaptureService.h"
#include "tessaly/CaptureUI/CaptureWindows.h"
#include "tessaly/Diagnostics/SyncTelemetryAggregatorService.h"
#include "tessaly/Editor/ScreenshotEditorWindow.h"
#include "tessaly/Export/DataExportPresenter.h"
#include "tessaly/HotKeys/X11HotKeyRegistrar.h"
#include "tessaly/Maintenance/JunkTriagePresenter.h"
#include "tessaly/Maintenance/LibraryCapConfirmationHostWindow.h"
#include "tessaly/Notifications/CrossDeviceNotifier.h"
#include "tessaly/Notifications/DetectedDataNotifier.h"
#include "tessaly/Notifications/NotificationActionHandler.h"
#include "tessaly/Notifications/ShareInviteNotifier.h"
#include "tessaly/Notifications/SyncNotifier.h"
#include "tessaly/Onboarding/ContainerCloudAccount.h"
#include "tessaly/Onboarding/OnboardingPresenter.h"
#include "tessaly/Onboarding/SystemNotificationAuthorization.h"
#include "tessaly/Panel/HistoryPanel.h"
#include "tessaly/Progress/OverallProgressModel.h"
#include "tessaly/QuickLook/FileManagerReveal.h"
#include "tessaly/QuickLook/QuickLookSummarizer.h"
#include "tessaly/QuickLook/QuickLookWindow.h"
#include "tessaly/Services/OpenRequestHandler.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/AppWindows.h"
#include "tessaly/Shell/CaptureCompletion.h"
#include "tessaly/Shell/CaptureWiring.h"
#include "tessaly/Shell/DelegateWiring.h"
#include "tessaly/Shell/HistoryPanelPresenter.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/HotEdgeWiring.h"
#include "tessaly/Shell/IntentsWiring.h"
#include "tessaly/Shell/LoginItemService.h"
#include "tessaly/Shell/MaintenanceWiring.h"
#include "tessaly/Shell/NotificationWiring.h"
#include "tessaly/Shell/NetworkReachabilityMonitor.h"
#include "tessaly/Shell/OnboardingWiring.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/QuickLookWiring.h"
#include "tessaly/Shell/ScrollingCaptureStopItem.h"
#include "tessaly/Shell/ShareAcceptorAdapter.h"
#include "tessaly/Shell/ShareLinkOpener.h"
#include "tessaly/Shell/ShareSheetPresenter.h"
#include "tessaly/Shell/SettingsWiring.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/SyncWiring.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/SyncLogStoreBridge.h"
#include "tessaly/Shell/TelemetryStartup.h"
#include "tessaly/Shell/TelemetryWiring.h"
#include "tessaly/Shell/TessalyCommands.h"
#include "tessaly/Shell/TrayApplication.h"
#include "tessaly/Shell/TrayStatusItemView.h"
#include "tessaly/SystemIntegration/ScreenRecordingPermission.h"
#include "tessaly/UIKit/UploadProgressSource.h"
#include "Intelligence/VisionEngine.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace tessaly {

// What the running program is made of, in the order it is made (members are destroyed in the
// reverse order, after takeDownWindows() has taken down what shows the library). The tray
// application owns one; the wiring units reach the parts of the others through it.
struct TrayParts {
    TrayParts(const QString &program, TrayApplication &app);
    ~TrayParts();

    // Destroys what shows the library, newest first, while the services and the store still
    // stand: destructors of the feed and of the maintenance windows still reach the store.
    void takeDownWindows();

    // Every hook struct the root fills passes through it before it is handed on.
    HookLedger hooks;
    // The shared settings, activity centre, clock and telemetry the units' hooks reach; filled
    // when the program starts as the first copy.
    ShellEnvironment env;
    InProcessNotificationCenter notifications;
    DBusSingleInstanceChannel channel;
    // The bus name the channel owns serves scripts too.
    IntentsWiring intentsWiring;
    XdgDesktopIntegration desktop;
    XdgAutostartLoginItem autostart;
    LoginItemService loginItems;
    // The hot keys, the capture layer and its permission, the capture windows and service.
    // Before the services and the delegate, so it goes after them: the capture service the
    // delegate owns uses its layer, permission and windows to the end.
    CaptureWiring captureWiring;
    QtNetworkPathSource networkPath;
    // The machine's power and heat, read by the import and by the sync engine's prefetch alike.
    LinuxPowerStateSource power;
    MonitoredThermalState thermal { ThermalMonitor::shared() };
    std::unique_ptr<NetworkReachabilityMonitor> networkMonitor;
    LogindSleepMonitor sleepMonitor;
    // The desktop's notices, the user's answers to them and the notifiers.
    NotificationWiring notificationWiring;
    TrayStatusItemView statusView;
    std::unique_ptr<StatusItemController> statusItem;
    QMetaObject::Connection importInTray; // the import's progress in the tray's tooltip
    // The open requests, shares, sync progress and the sync log: they outlive the services,
    // which report into them to the end.
    SyncWiring syncWiring;
    // Set once the library has opened; what later copies hand over before that waits here.
    bool libraryOpened = false;
    QList<QStringList> forwardedBeforeOpen;
    static constexpr qsizetype maxForwardedBeforeOpen = 64;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<AppDelegate> delegate;
    TelemetryWiring telemetryWiring;
    // The units below go before the services (reverse order), and takeDownWindows() takes their
    // windows down earlier still, while the store stands.
    SettingsWiring settingsWiring;
    MaintenanceWiring maintenanceWiring;
    // The delegate's platform hooks and the program's commands.
    DelegateWiring delegateWiring;
    OnboardingWiring onboardingWiring;
    // The history panel, its presenter, the strip's progress and the library limit's host.
    PanelWiring panelWiring;
    // The preview and the editor the feed opens, and what they use.
    QuickLookWiring quickLookWiring;
    // The hot zone along the panel's edge and its controller.
    HotEdgeWiring hotEdgeWiring;
    // The memory the launch's work and the indexer's passes freed goes back to the system once the
    // program has been quiet for a while: trimming the heap and the library's page caches while
    // a capture is encoded and filed holds its workers up, and hands back pages it takes again.
    std::weak_ptr<SqlDatabasePool> restLibrary;
    Debouncer restRelease;
    // Set once quitting has taken the windows down: the desktop may still report the program
    // active or a setting changed meanwhile, and what those reach (the panel, the commands) is
    // gone.
    bool windowsTakenDown = false;
    // The last scene phase handed to the services: the program is "active" while the panel or
    // a window of ours is up, "background" once the panel hid or the last window closed.
    AppServices::ScenePhase scenePhase = AppServices::ScenePhase::active;
};

} // namespace tessaly
