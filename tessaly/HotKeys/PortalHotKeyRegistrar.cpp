/*
 * Registers global shortcuts with the desktop portal by keeping a map of live registrations and
 * handing the portal the whole list whenever it changes. Adding or destroying a registration
 * changes the map and queues one bind for a later turn of the event loop. An activation comes back
 * with an id, which is looked up in the same map to find the handler. Key codes and modifier flags
 * are translated by the X11 registrar's static functions, so both facilities accept the same keys.
 */
#include "tessaly/HotKeys/PortalHotKeyRegistrar.h"

#include "Platform/HotKeys/KeyGrabber.h"
#include "tessaly/HotKeys/X11HotKeyRegistrar.h"

#include <QMetaObject>
#include <QStringList>

namespace tessaly {

namespace {
// The keysym names of the keys whose keysym is not their own character.
QString keysymName(uint32_t keysym)
{
    switch (keysym) {
    case 0xff0d:
        return QStringLiteral("Return");
    case 0xff09:
        return QStringLiteral("Tab");
    case ' ':
        return QStringLiteral("space");
    case '=':
        return QStringLiteral("equal");
    case '-':
        return QStringLiteral("minus");
    case '[':
        return QStringLiteral("bracketleft");
    case ']':
        return QStringLiteral("bracketright");
    case '\'':
        return QStringLiteral("apostrophe");
    case ';':
        return QStringLiteral("semicolon");
    case '\\':
        return QStringLiteral("backslash");
    case ',':
        return QStringLiteral("comma");
    case '/':
        return QStringLiteral("slash");
    case '.':
        return QStringLiteral("period");
    case '`':
        return QStringLiteral("grave");
    default:
        // Letters and digits name themselves: the keysym 'a' gives "a" and '2' gives "2".
        return QString(QChar(char16_t(keysym)));
    }
}
} // namespace

class PortalHotKeyRegistrar::Registration : public HotKeyRegistration {
public:
    Registration(PortalHotKeyRegistrar &registrar, uint64_t serial)
        : m_registrar(&registrar)
        , m_serial(serial)
    {
    }
    ~Registration() override
    {
        // The registrar may be gone before its registrations; the guarded pointer then reads null
        // and there is no entry left to remove.
        if (m_registrar)
            m_registrar->remove(m_serial);
    }

private:
    QPointer<PortalHotKeyRegistrar> m_registrar;
    uint64_t m_serial;
};

PortalHotKeyRegistrar::PortalHotKeyRegistrar(PortalGlobalShortcuts &portal, QObject *parent)
    : QObject(parent)
    , m_portal(portal)
{
    connect(&m_portal, &PortalGlobalShortcuts::activated, this, &PortalHotKeyRegistrar::onActivated);
}

PortalHotKeyRegistrar::~PortalHotKeyRegistrar() = default;

bool PortalHotKeyRegistrar::namesKey(int keyCode) const
{
    return X11HotKeyRegistrar::keysymForKeyCode(keyCode).has_value();
}

bool PortalHotKeyRegistrar::isTaken(int, int)
{
    return false;
}

QString PortalHotKeyRegistrar::trigger(int keyCode, int modifiers)
{
    const std::optional<uint32_t> keysym = X11HotKeyRegistrar::keysymForKeyCode(keyCode);
    if (!keysym)
        return {};
    const int grab = X11HotKeyRegistrar::grabModifiers(modifiers);
    QStringList parts;
    if (grab & KeyGrabber::control)
        parts << QStringLiteral("CTRL");
    if (grab & KeyGrabber::alt)
        parts << QStringLiteral("ALT");
    if (grab & KeyGrabber::shift)
        parts << QStringLiteral("SHIFT");
    if (grab & KeyGrabber::super)
        parts << QStringLiteral("LOGO");
    // The key comes last, after its modifiers: key code 19 with flags 0x120000 gives CTRL, SHIFT
    // and 2, joined as "CTRL+SHIFT+2".
    parts << keysymName(*keysym);
    return parts.join(QLatin1Char('+'));
}

std::unique_ptr<HotKeyRegistration> PortalHotKeyRegistrar::registerHotKey(
    int keyCode, int modifiers, std::function<void()> onKeyDown)
{
    const QString combination = trigger(keyCode, modifiers);
    // The id is derived from the keys, so "CTRL+SHIFT+2" becomes "key-ctrl-shift-2" and the same
    // combination gets the same id each time. A code that names no key still yields the id "key-",
    // but registerNamedHotKey() turns it down for its empty trigger.
    return registerNamedHotKey(
        QStringLiteral("key-") + combination.toLower().replace(QLatin1Char('+'), QLatin1Char('-')),
        combination, keyCode, modifiers, std::move(onKeyDown));
}

std::unique_ptr<HotKeyRegistration> PortalHotKeyRegistrar::registerNamedHotKey(const QString &id,
    const QString &description, int keyCode, int modifiers, std::function<void()> onKeyDown)
{
    const QString preferred = trigger(keyCode, modifiers);
    if (preferred.isEmpty() || id.isEmpty())
        return nullptr;
    // Serials only grow and the map is sorted by them, so walking the map visits registrations
    // from oldest to newest. Both shortcuts() and onActivated() rely on that order.
    const uint64_t serial = m_nextSerial++;
    m_entries.emplace(serial, Entry { { id, description, preferred }, std::move(onKeyDown) });
    scheduleBind();
    return std::make_unique<Registration>(*this, serial);
}

QList<PortalGlobalShortcuts::Shortcut> PortalHotKeyRegistrar::shortcuts() const
{
    QList<PortalGlobalShortcuts::Shortcut> list;
    for (const auto &[serial, entry] : m_entries) {
        // One shortcut per id: the newest registration of an id wins.
        list.removeIf([&](const PortalGlobalShortcuts::Shortcut &s) { return s.id == entry.shortcut.id; });
        // Appended after the older one is dropped, so a repeated id moves to the end:
        // registrations A, B, A list as B, A.
        list.append(entry.shortcut);
    }
    return list;
}

void PortalHotKeyRegistrar::remove(uint64_t serial)
{
    if (m_entries.erase(serial))
        scheduleBind();
}

void PortalHotKeyRegistrar::scheduleBind()
{
    if (m_bindScheduled)
        return;
    m_bindScheduled = true;
    // After the rest of this turn: the delegate drops and registers its keys one by one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the bind, so that a change made while bind() runs queues another one
            // instead of being lost.
            m_bindScheduled = false;
            m_portal.bind(shortcuts());
        },
        Qt::QueuedConnection);
}

void PortalHotKeyRegistrar::onActivated(const QString &id)
{
    // The last match wins, the same newest registration that shortcuts() lists. The handler is
    // copied and called after the loop because it may itself register or drop keys, which would
    // change the map being walked.
    std::function<void()> handler;
    for (const auto &[serial, entry] : m_entries) {
        if (entry.shortcut.id == id)
            handler = entry.onKeyDown;
    }
    if (handler)
        handler();
}

} // namespace tessaly
