#pragma once

#include "Core/Debouncer.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "tessaly/Shell/AppDelegate.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/CaptureWiring.h"
#include "tessaly/Shell/DelegateWiring.h"
#include "tessaly/Shell/DesktopWiring.h"
#include "tessaly/Shell/HookLedger.h"
#include "tessaly/Shell/HotEdgeWiring.h"
#include "tessaly/Shell/IntentsWiring.h"
#include "tessaly/Shell/MaintenanceWiring.h"
#include "tessaly/Shell/NotificationWiring.h"
#include "tessaly/Shell/OnboardingWiring.h"
#include "tessaly/Shell/PanelWiring.h"
#include "tessaly/Shell/QuickLookWiring.h"
#include "tessaly/Shell/ServicesWiring.h"
#include "tessaly/Shell/SettingsWiring.h"
#include "tessaly/Shell/ShellEnvironment.h"
#include "tessaly/Shell/SyncWiring.h"
#include "tessaly/Shell/TelemetryWiring.h"
#include "tessaly/Shell/TrayApplication.h"

#include <QList>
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
    // The hot keys, the capture layer and its permission, the capture windows and service.
    // Before the services and the delegate, so it goes after them: the capture service the
    // delegate owns uses its layer, permission and windows to the end.
    CaptureWiring captureWiring;
    // The desktop's notices, the user's answers to them and the notifiers.
    NotificationWiring notificationWiring;
    // The launcher entry, the login item, the tray icon and its menu, network, sleep and the
    // scene phase.
    DesktopWiring desktopWiring;
    // The open requests, shares, sync progress and the sync log: they outlive the services,
    // which report into them to the end.
    SyncWiring syncWiring;
    // Set once the library has opened; what later copies hand over before that waits here.
    bool libraryOpened = false;
    QList<QStringList> forwardedBeforeOpen;
    static constexpr qsizetype maxForwardedBeforeOpen = 64;
    // What the services are built over (the machine's power and heat, which outlive them) and how
    // they are built and opened; the services sit in the slot below, which every unit reaches.
    ServicesWiring servicesWiring;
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
};

} // namespace tessaly
