/*
 * Picks the facility that global shortcuts are registered with and keeps a status in step with it.
 * choose() returns the caller's X11 registrar, a portal registrar owned here, or null. On the
 * portal path followPortal() carries the client's state changes into the status, and an absent
 * portal also changes the recorded kind.
 */
#include "tessaly/Shell/PortalShortcutsWiring.h"

#include "Core/Logging.h"
#include "Platform/HotKeys/PortalGlobalShortcuts.h"
#include "Platform/ScreenCapture/SessionScreenCapture.h"
#include "tessaly/HotKeys/PortalHotKeyRegistrar.h"

#include <QProcessEnvironment>

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcTray)

namespace {
// Asking, unbound and binding all count as pending, so the status leaves pending only on bound,
// refused or absent. The return after the switch covers a value outside the enumerators.
GlobalShortcutStatus::Kind statusOf(PortalGlobalShortcuts::State state)
{
    switch (state) {
    case PortalGlobalShortcuts::State::asking:
    case PortalGlobalShortcuts::State::unbound:
    case PortalGlobalShortcuts::State::binding:
        return GlobalShortcutStatus::Kind::portalPending;
    case PortalGlobalShortcuts::State::bound:
        return GlobalShortcutStatus::Kind::portalBound;
    case PortalGlobalShortcuts::State::refused:
        return GlobalShortcutStatus::Kind::portalNotBound;
    case PortalGlobalShortcuts::State::absent:
        return GlobalShortcutStatus::Kind::none;
    }
    return GlobalShortcutStatus::Kind::none;
}
} // namespace

PortalShortcutsWiring::PortalShortcutsWiring(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

PortalShortcutsWiring::~PortalShortcutsWiring()
{
    // The registrar's registrations may outlive it (they hold it weakly); the client goes last.
    m_registrar.reset();
    m_portal.reset();
}

HotKeyRegistrar *PortalShortcutsWiring::choose(HotKeyRegistrar *x11)
{
    return choose(x11, SessionScreenCapture::isWaylandSession(QProcessEnvironment::systemEnvironment()));
}

HotKeyRegistrar *PortalShortcutsWiring::choose(HotKeyRegistrar *x11, bool waylandSession)
{
    // The portal has not been asked yet, so its answer goes in as nullopt, not false.
    m_kind = SessionHotKeys::choose(waylandSession, std::nullopt, x11 != nullptr);
    switch (m_kind) {
    case SessionHotKeys::Kind::x11:
        m_status.setKind(GlobalShortcutStatus::Kind::keyGrabs);
        return x11;
    case SessionHotKeys::Kind::portal:
        m_portal = std::make_unique<PortalGlobalShortcuts>(m_bus);
        m_registrar = std::make_unique<PortalHotKeyRegistrar>(*m_portal);
        // Connected before start(), so a state change emitted during start() still reaches the
        // status.
        followPortal();
        m_portal->start();
        qCInfo(lcTray) << "launch: Wayland session; global shortcuts go through the desktop portal";
        return m_registrar.get();
    case SessionHotKeys::Kind::none:
        break;
    }
    m_status.setKind(GlobalShortcutStatus::Kind::none);
    qCInfo(lcTray) << "launch: no global shortcuts on this session; bind the tessaly commands in the desktop";
    return nullptr;
}

void PortalShortcutsWiring::followPortal()
{
    // The signal reports only changes, so the current state is copied first.
    m_status.setKind(statusOf(m_portal->state()));
    QObject::connect(m_portal.get(), &PortalGlobalShortcuts::stateChanged, &m_status,
        [this](PortalGlobalShortcuts::State state) {
            m_status.setKind(statusOf(state));
            if (state != PortalGlobalShortcuts::State::absent)
                return;
            // The portal now counts as unavailable, and so do the key grabs, because the registrar
            // choose() handed out is not swapped here. The client and its registrar stay alive, so
            // that pointer remains valid.
            m_kind = SessionHotKeys::choose(true, false, false);
            qCInfo(lcTray) << "global shortcuts: the desktop portal offers none; bind the tessaly commands "
                              "in the desktop";
        });
}

} // namespace tessaly
