#pragma once

#include "Platform/HotKeys/PortalGlobalShortcuts.h"
#include "tessaly/HotKeys/HotKeyRegistrar.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>

namespace tessaly {

// The hot-key facility of a Wayland session over the desktop portal's global shortcuts. Each
// registration becomes a shortcut of the portal's session, named by its id, with its stored
// combination as the preferred trigger; the portal (and the user, in its dialog) decides the
// keys. Registrations made or dropped in one turn of the event loop are bound together, once:
// the program registers its four shortcuts one by one, and again after a settings change.
// An Activated signal with a shortcut's id runs that registration's handler. Main thread.
class PortalHotKeyRegistrar : public QObject, public HotKeyRegistrar {
    Q_OBJECT
public:
    // `portal` must outlive the registrar.
    explicit PortalHotKeyRegistrar(PortalGlobalShortcuts &portal, QObject *parent = nullptr);
    ~PortalHotKeyRegistrar() override;

    bool namesKey(int keyCode) const override;
    // The portal settles clashes with its user: nothing reads as taken.
    bool isTaken(int keyCode, int modifiers) override;
    std::unique_ptr<HotKeyRegistration> registerHotKey(
        int keyCode, int modifiers, std::function<void()> onKeyDown) override;
    std::unique_ptr<HotKeyRegistration> registerNamedHotKey(const QString &id, const QString &description,
        int keyCode, int modifiers, std::function<void()> onKeyDown) override;

    // A stored key code and stored modifier flags as a trigger of the freedesktop shortcuts
    // format ("CTRL+SHIFT+4", "ALT+Return"); empty when the code names no key.
    static QString trigger(int keyCode, int modifiers);
    // The shortcuts registered now, in the order they were registered.
    QList<PortalGlobalShortcuts::Shortcut> shortcuts() const;

private:
    class Registration;
    struct Entry {
        PortalGlobalShortcuts::Shortcut shortcut;
        std::function<void()> onKeyDown;
    };

    void remove(uint64_t serial);
    void scheduleBind();
    void onActivated(const QString &id);

    PortalGlobalShortcuts &m_portal;
    std::map<uint64_t, Entry> m_entries;
    uint64_t m_nextSerial = 1;
    bool m_bindScheduled = false;
};

} // namespace tessaly
