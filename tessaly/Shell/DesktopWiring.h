#pragma once

#include "Platform/DesktopEntry/XdgDesktopIntegration.h"
#include "Platform/LoginItem/XdgAutostartLoginItem.h"
#include "Platform/Network/QtNetworkPathSource.h"
#include "Platform/Sleep/LogindSleepMonitor.h"
#include "tessaly/Shell/AppServices.h"
#include "tessaly/Shell/LoginItemService.h"
#include "tessaly/Shell/StatusItemController.h"
#include "tessaly/Shell/TrayStatusItemView.h"

#include <QMetaObject>

#include <memory>

namespace tessaly {

class CaptureWiring;
class DelegateWiring;
class MaintenanceWiring;
class NetworkReachabilityMonitor;
class PanelWiring;
class TrayApplication;
struct TrayParts;

// The program on the desktop: its launcher entry and login item, the tray icon and its menu,
// the network and sleep notices, and the scene phase the desktop reports. Main thread.
class DesktopWiring {
public:
    DesktopWiring(TrayApplication &app, TrayParts &parts, const QString &program, PanelWiring &panels,
        CaptureWiring &capture, MaintenanceWiring &maintenance, DelegateWiring &delegate);
    ~DesktopWiring();
    DesktopWiring(const DesktopWiring &) = delete;
    DesktopWiring &operator=(const DesktopWiring &) = delete;

    // An installed program has its launcher in the system's applications folder; only a program
    // run from its build tree writes one of its own into the user's.
    void installDesktopEntry();
    // The tray icon's controller with the menu's actions; the icon shows once the delegate sets
    // it up.
    void startStatusItem();
    // The network's reachability for the services, and the machine's wake for the delegate.
    void watchNetworkAndSleep();
    // Hands the services the scene phase: background when the panel hides or the last window
    // closes, active when the panel shows or a window of ours becomes active.
    void followScenePhase();
    // The import's progress as the tray icon's tooltip while the import runs.
    void followImportInTray();

    LoginItemService &loginItems() { return m_loginItems; }
    TrayStatusItemView &statusView() { return m_statusView; }
    // None before startStatusItem().
    StatusItemController *statusItem() const { return m_statusItem.get(); }
    QtNetworkPathSource &networkPath() { return m_networkPath; }
    NetworkReachabilityMonitor *networkMonitor() const { return m_networkMonitor.get(); }

private:
    StatusItemController::Actions makeMenuActions();

    TrayApplication &m_app;
    TrayParts &m_parts;
    PanelWiring &m_panels;
    CaptureWiring &m_capture;
    MaintenanceWiring &m_maintenance;
    DelegateWiring &m_delegate;
    XdgDesktopIntegration m_desktop;
    XdgAutostartLoginItem m_autostart;
    LoginItemService m_loginItems;
    QtNetworkPathSource m_networkPath;
    std::unique_ptr<NetworkReachabilityMonitor> m_networkMonitor;
    LogindSleepMonitor m_sleepMonitor;
    TrayStatusItemView m_statusView;
    std::unique_ptr<StatusItemController> m_statusItem;
    QMetaObject::Connection m_importInTray; // the import's progress in the tray's tooltip
    // The last scene phase handed to the services: the program is "active" while the panel or
    // a window of ours is up, "background" once the panel hid or the last window closed.
    AppServices::ScenePhase m_scenePhase = AppServices::ScenePhase::active;
};

} // namespace tessaly
