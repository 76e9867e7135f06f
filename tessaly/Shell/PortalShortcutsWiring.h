#pragma once

#include "tessaly/HotKeys/GlobalShortcutStatus.h"
#include "tessaly/HotKeys/SessionHotKeys.h"

#include <QDBusConnection>

#include <memory>

namespace tessaly {

class HotKeyRegistrar;
class PortalGlobalShortcuts;
class PortalHotKeyRegistrar;

// The global shortcuts of the session the program runs in: the X11 key grabs, the desktop
// portal's global shortcuts on a Wayland session, or nothing; and the status the settings'
// shortcut rows and the onboarding's shortcuts page read. Main thread.
class PortalShortcutsWiring {
public:
    explicit PortalShortcutsWiring(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalShortcutsWiring();

    // The facility the delegate registers its shortcuts with, chosen for this process's
    // session; `x11` is the key grabs' facility, null when no X11 display takes grabs. On a
    // Wayland session the portal is asked at once (without waiting for its answer).
    HotKeyRegistrar *choose(HotKeyRegistrar *x11);
    // The same for a session described by the arguments.
    HotKeyRegistrar *choose(HotKeyRegistrar *x11, bool waylandSession);

    SessionHotKeys::Kind kind() const { return m_kind; }
    GlobalShortcutStatus &status() { return m_status; }
    // The portal's client, while the portal is the facility.
    PortalGlobalShortcuts *portal() const { return m_portal.get(); }

private:
    void followPortal();

    QDBusConnection m_bus;
    SessionHotKeys::Kind m_kind = SessionHotKeys::Kind::none;
    GlobalShortcutStatus m_status;
    std::unique_ptr<PortalGlobalShortcuts> m_portal;
    std::unique_ptr<PortalHotKeyRegistrar> m_registrar;
};

} // namespace tessaly
