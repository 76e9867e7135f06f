#pragma once

#include <QCoro/QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace tessaly {

// One entry of the interface's shortcut lists (D-Bus a(sa{sv})): the id and its properties
// ("description", "preferred_trigger"; from the portal also "trigger_description").
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
    friend bool operator==(const PortalShortcutEntry &, const PortalShortcutEntry &) = default;
};
using PortalShortcutEntries = QList<PortalShortcutEntry>;

// Global shortcuts of a Wayland session through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts, xdg-desktop-portal 1.16 and later): the program names
// its shortcuts with an id, a description and the trigger it would like; the portal asks the user
// in a dialog of its own which keys to give them and reports a press by id.
//
// start() reads the interface's version property to learn whether the portal offers it at all.
// bind() binds a list in a new session: a portal binds a session's shortcuts once, so a changed
// list closes the previous session and asks again. Calls made while a bind is out are coalesced:
// the last list wins. Only signals sent by the owner of the portal's name, for our current
// session, are taken. Main thread.
class PortalGlobalShortcuts : public QObject {
    Q_OBJECT
public:
    static constexpr const char *interface = "org.freedesktop.portal.GlobalShortcuts";

    struct Shortcut {
        QString id;
        QString description;
        // In the form of the freedesktop shortcuts format: "CTRL+SHIFT+4".
        QString preferredTrigger;
        friend bool operator==(const Shortcut &, const Shortcut &) = default;
    };

    enum class State {
        // The interface is being looked up.
        asking,
        // No portal answers, or it has no GlobalShortcuts interface.
        absent,
        // Offered; nothing bound yet.
        unbound,
        // A session or bind request is out; the portal's dialog may be up.
        binding,
        bound,
        // The user cancelled the portal's dialog, or the portal ended or failed the request.
        refused,
    };
    Q_ENUM(State)

    // Registers the D-Bus types of the shortcut lists (PortalShortcutEntries); idempotent.
    static void registerTypes();

    explicit PortalGlobalShortcuts(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // Looks the interface up (once); stateChanged() tells the answer.
    void start();
    State state() const { return m_state; }
    // The interface's version; 0 until known, or when absent.
    uint version() const { return m_version; }
    // Binds `shortcuts` (replacing what is bound) once the portal is known to offer the
    // interface; nothing when the list equals the one bound last or being bound.
    void bind(QList<Shortcut> shortcuts);
    // The list of the last bind the portal accepted.
    const QList<Shortcut> &boundShortcuts() const { return m_bound; }
    QString sessionHandle() const { return m_session; }

Q_SIGNALS:
    void stateChanged(tessaly::PortalGlobalShortcuts::State state);
    void activated(const QString &id);
    void deactivated(const QString &id);

private Q_SLOTS:
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);

private:
    QCoro::Task<> probe();
    QCoro::Task<> run();
    // One request of the interface answered through a Response signal: the answer, or none
    // when the call itself failed.
    QCoro::Task<std::optional<std::pair<uint, QVariantMap>>> request(
        const QString &method, QVariantList arguments, QString token);
    void closeSession();
    // The id of an Activated or Deactivated signal for our current session; none for another.
    std::optional<QString> shortcutOfOurSession(const QDBusMessage &message) const;
    void setState(State state);

    QDBusConnection m_bus;
    State m_state = State::asking;
    uint m_version = 0;
    bool m_started = false;
    bool m_running = false;
    bool m_signalsConnected = false;
    int m_tokens = 0;
    QList<Shortcut> m_wanted;
    bool m_hasWanted = false;
    int m_wantedGeneration = 0;
    int m_doneGeneration = 0;
    QList<Shortcut> m_bound;
    QString m_session;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcutEntry &entry);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcutEntry &entry);

} // namespace tessaly

Q_DECLARE_METATYPE(tessaly::PortalShortcutEntry)
Q_DECLARE_METATYPE(tessaly::PortalShortcutEntries)
