#pragma once

#include "Platform/Notifications/FreedesktopNotificationAuthorization.h"
#include "Platform/Notifications/FreedesktopNotifications.h"
#include "tessaly/Notifications/NotificationActionHandler.h"

#include <memory>

namespace tessaly {

class Clock;
class CrossDeviceNotifier;
class DetectedDataNotifier;
class PanelWiring;
class ShareInviteNotifier;
class ShareSheetPresenter;
class SyncNotifier;
class SyncWiring;
class TrayApplication;
struct TrayParts;

// The program's notices on the desktop: the user's answers to them (carried out by the delegate,
// the panel and the open requests), the share sheet an answer opens, and the notifiers of
// detected data, sync, other devices' captures and share invites. Main thread.
class NotificationWiring {
public:
    // `clock` is the one the notice authorization's answers age on.
    NotificationWiring(
        TrayApplication &app, TrayParts &parts, Clock &clock, SyncWiring &sync, PanelWiring &panels);
    ~NotificationWiring();
    NotificationWiring(const NotificationWiring &) = delete;
    NotificationWiring &operator=(const NotificationWiring &) = delete;

    // The answers, the desktop's notice service started, then the notifiers, which post through
    // them.
    void start();

    FreedesktopNotificationAuthorization &authorization() { return m_authorization; }
    // None before start().
    NotificationActionHandler *actions() const { return m_actions.get(); }
    DetectedDataNotifier *detectedData() const { return m_detectedData.get(); }
    SyncNotifier *syncNotifier() const { return m_syncNotifier.get(); }
    CrossDeviceNotifier *crossDevice() const { return m_crossDevice.get(); }
    ShareInviteNotifier *shareInvites() const { return m_shareInvites.get(); }

private:
    NotificationActionHandler::Delegate makeAnswers();
    void makeShareSheet();
    void makeNotifiers();

    TrayApplication &m_app;
    TrayParts &m_parts;
    SyncWiring &m_sync;
    PanelWiring &m_panels;
    FreedesktopNotifications m_desktopNotifications;
    FreedesktopNotificationAuthorization m_authorization;
    std::unique_ptr<NotificationActionHandler> m_actions;
    std::unique_ptr<ShareSheetPresenter> m_shareSheet;
    std::unique_ptr<DetectedDataNotifier> m_detectedData;
    std::unique_ptr<SyncNotifier> m_syncNotifier;
    std::unique_ptr<CrossDeviceNotifier> m_crossDevice;
    std::unique_ptr<ShareInviteNotifier> m_shareInvites;
};

} // namespace tessaly
