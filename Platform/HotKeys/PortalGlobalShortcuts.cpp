/*
 * Registers global shortcuts with the desktop portal over D-Bus and passes their key presses on as
 * signals. start() probes the portal once; bind() only records the wanted list, and run() carries
 * it out in a loop of CreateSession and BindShortcuts calls, each going through request(). Two
 * counters tie this together: the wanted generation rises with every new list, the done generation
 * follows when a list is settled, and work remains while they differ. Every coroutine guards
 * itself with a QPointer, because the object may be deleted during an await.
 */
#include "Platform/HotKeys/PortalGlobalShortcuts.h"

#include "Core/Logging.h"
#include "Platform/DBus/DBusReply.h"
#include "Platform/DBus/PortalRequest.h"
#include "Platform/ScreenCapture/PortalResponseListener.h"

#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QPointer>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcPortalShortcuts, "hotkeys.portal")

namespace {
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

QString serviceName()
{
    return QString::fromLatin1(PortalRequest::service);
}

QString portalPath()
{
    return QString::fromLatin1(PortalRequest::objectPath);
}

QString interfaceName()
{
    return QString::fromLatin1(PortalGlobalShortcuts::interface);
}
// BindShortcuts(session_handle o, shortcuts a(sa{sv}), parent_window s, options a{sv}).
QVariantList bindShortcutsArguments(
    const QString &session, const QList<PortalGlobalShortcuts::Shortcut> &shortcuts, const QString &token)
{
    // The custom entry types have to be registered with Qt's D-Bus layer before this is sent,
    // which the constructor sees to.
    PortalShortcutEntries entries;
    for (const PortalGlobalShortcuts::Shortcut &shortcut : shortcuts) {
        QVariantMap properties { { QStringLiteral("description"), shortcut.description } };
        // Without a preferred trigger the key is left out entirely, so the portal is not handed an
        // empty key description.
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        entries.append({ shortcut.id, properties });
    }
    // The order and exact types form the D-Bus signature, hence the explicit object path and entry
    // list. The empty string means no parent window, and the token has to be the one given to
    // request(), which listens at the path made from it.
    return { QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(entries), QString(),
        QVariantMap { { QStringLiteral("handle_token"), token } } };
}
} // namespace

// Writes one (sa{sv}) structure. The reading operator below has to take the fields in the same
// order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcutEntry &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcutEntry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

void PortalGlobalShortcuts::registerTypes()
{
    // Initialising a static local runs the registration once per process, however many objects are
    // made.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<PortalShortcutEntries>();
        return true;
    }();
    Q_UNUSED(registered);
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    registerTypes();
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    // Tells the portal that the session is over without waiting for a reply.
    closeSession();
    if (m_signalsConnected) {
        m_bus.disconnect(serviceName(), portalPath(), interfaceName(), QStringLiteral("Activated"), this,
            SLOT(onActivated(QDBusMessage)));
        m_bus.disconnect(serviceName(), portalPath(), interfaceName(), QStringLiteral("Deactivated"), this,
            SLOT(onDeactivated(QDBusMessage)));
        m_bus.disconnect(serviceName(), portalPath(), interfaceName(), QStringLiteral("ShortcutsChanged"),
            this, SLOT(onShortcutsChanged(QDBusMessage)));
    }
}

void PortalGlobalShortcuts::start()
{
    if (m_started)
        return;
    m_started = true;
    // Dropping the task does not stop it: a QCoro coroutine starts at once and runs on after its
    // Task is destroyed.
    [[maybe_unused]] auto probing = probe();
}

void PortalGlobalShortcuts::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

QCoro::Task<> PortalGlobalShortcuts::probe()
{
    QPointer<PortalGlobalShortcuts> self(this);
    if (!m_bus.isConnected()) {
        qCInfo(lcPortalShortcuts) << "probe: no session bus, no global shortcuts through the portal";
        setState(State::absent);
        co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName(), portalPath(), propertiesInterface, QString::fromLatin1("Get"));
    call << interfaceName() << QString::fromLatin1("version");
    const QDBusMessage reply = co_await dbusReply(m_bus.asyncCall(call));
    if (!self)
        co_return;
    // Properties.Get wraps the value in a D-Bus variant, which is unpacked here. An error reply,
    // or one without a usable number, ends up as version 0 and is treated as no support.
    const uint version = reply.type() == QDBusMessage::ReplyMessage
        ? qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toUInt()
        : 0;
    if (version == 0) {
        qCInfo(lcPortalShortcuts).noquote()
            << "probe: the desktop portal offers no global shortcuts —"
            << (reply.type() == QDBusMessage::ErrorMessage ? reply.errorName()
                                                           : QString::fromLatin1("no version"));
        setState(State::absent);
        co_return;
    }
    m_version = version;
    // With the service named, the bus library delivers only signals whose sender owns the name.
    m_signalsConnected = m_bus.connect(serviceName(), portalPath(), interfaceName(),
                             QString::fromLatin1("Activated"), this, SLOT(onActivated(QDBusMessage)))
        && m_bus.connect(serviceName(), portalPath(), interfaceName(), QString::fromLatin1("Deactivated"),
            this, SLOT(onDeactivated(QDBusMessage)))
        && m_bus.connect(serviceName(), portalPath(), interfaceName(),
            QString::fromLatin1("ShortcutsChanged"), this, SLOT(onShortcutsChanged(QDBusMessage)));
    if (!m_signalsConnected)
        qCWarning(lcPortalShortcuts) << "probe: cannot listen to the portal's shortcut signals";
    qCInfo(lcPortalShortcuts) << "probe: the desktop portal offers global shortcuts, version" << version;
    // This emits stateChanged() synchronously, and a slot may call bind() and so start run()
    // itself. The test for m_running below keeps a second loop from starting.
    setState(State::unbound);
    if (m_doneGeneration != m_wantedGeneration && !m_running) {
        [[maybe_unused]] auto running = run();
    }
}

// Asking again for the same list does nothing, even when the portal refused it. m_hasWanted tells
// a first request for an empty list from no request at all.
void PortalGlobalShortcuts::bind(QList<Shortcut> shortcuts)
{
    if (m_hasWanted && shortcuts == m_wanted)
        return;
    m_wanted = std::move(shortcuts);
    m_hasWanted = true;
    ++m_wantedGeneration;
    // In these cases the recorded list is enough: probe() starts run() when it finds the portal,
    // an absent portal has nobody to ask, and a running loop sees the raised generation by itself.
    if (m_state == State::asking || m_state == State::absent || m_running)
        return;
    [[maybe_unused]] auto running = run();
}

// Makes one portal call and waits for its separate response signal. Gives the response code, 0
// being success, and the results; gives nothing when the call failed or when this object or the
// listener went away. The token must also be the handle_token inside the arguments. The method
// name is held by reference across the awaits, so callers await in the same expression that
// creates the string.
QCoro::Task<std::optional<std::pair<uint, QVariantMap>>> PortalGlobalShortcuts::request(
    const QString &method, QVariantList arguments, QString token)
{
    QPointer<PortalGlobalShortcuts> self(this);
    // Parented to us: should we go while the portal's dialog is up, the answer is not awaited.
    QPointer<PortalResponseListener> listener = new PortalResponseListener(m_bus, serviceName(), this);
    // Listen before asking, at the path the portal will use, so an early answer is not missed.
    listener->listen(PortalRequest::requestPath(m_bus, token));
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), portalPath(), interfaceName(), method);
    call.setArguments(arguments);
    const QDBusMessage reply = co_await dbusReply(m_bus.asyncCall(call));
    if (!self || !listener)
        co_return std::nullopt;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcPortalShortcuts).noquote()
            << method.toLower() + QString::fromLatin1(": the portal call failed —") << reply.errorName()
            << reply.errorMessage();
        delete listener.data();
        co_return std::nullopt;
    }
    // Older portals choose the path themselves.
    const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
    // Skipped once an answer is in, since there is then nothing left to listen for.
    if (!listener->answer() && !handle.isEmpty())
        listener->listen(handle);
    // An answer may already have come while the call was awaited. Waiting for its signal then
    // would never end, as it has already been emitted.
    if (!listener->answer())
        co_await qCoro(listener.data(), &PortalResponseListener::answered);
    if (!self || !listener)
        co_return std::nullopt;
    const PortalResponseListener::Answer answer = *listener->answer();
    // The coroutine may be resumed from inside the listener's own signal, so the listener is
    // deleted later and not while it is still emitting.
    listener->deleteLater();
    co_return std::pair { answer.response, answer.results };
}

// Works until the newest list is settled. Say list 1 is waiting for its session when bind() raises
// the wanted generation to 2: after the await 1 no longer equals 2, so the loop starts over,
// closes that session and binds list 2. Only then does the done generation become 2.
QCoro::Task<> PortalGlobalShortcuts::run()
{
    QPointer<PortalGlobalShortcuts> self(this);
    // Set before the first await, so that a bind() arriving during one leaves the work to this
    // loop.
    m_running = true;
    while (m_doneGeneration != m_wantedGeneration) {
        // Number and list are copied together, because bind() can change both members during the
        // awaits.
        const int generation = m_wantedGeneration;
        const QList<Shortcut> shortcuts = m_wanted;
        // A session binds its shortcuts once: a new list goes into a new session.
        closeSession();
        // An empty list needs no session: closing the old one has already unbound everything.
        if (shortcuts.isEmpty()) {
            m_doneGeneration = generation;
            setState(State::unbound);
            continue;
        }
        setState(State::binding);
        // The two tokens name different objects: this one the session, the next one the request
        // whose response is awaited. Raising the counter for each keeps their paths from
        // repeating.
        const QString sessionToken
            = PortalRequest::token(QString::fromLatin1("tessaly_shortcuts"), ++m_tokens);
        const QString createToken = PortalRequest::token(QString::fromLatin1("tessaly"), ++m_tokens);
        // Argument lists are built apart from the awaits (g++ 12 miscompiles initializer lists
        // inside a co_await expression).
        QVariantMap createOptions;
        createOptions.insert(QString::fromLatin1("handle_token"), createToken);
        createOptions.insert(QString::fromLatin1("session_handle_token"), sessionToken);
        QVariantList createArguments;
        createArguments.append(createOptions);
        const auto created
            = co_await request(QString::fromLatin1("CreateSession"), createArguments, createToken);
        if (!self)
            co_return;
        // Fails both when no answer came and when the portal answered with a code other than 0.
        const bool sessionMade = created && created->first == 0;
        QString session;
        if (sessionMade) {
            session = created->second.value(QString::fromLatin1("session_handle")).toString();
            if (session.isEmpty())
                session = PortalRequest::sessionPath(m_bus, sessionToken);
            // Stored before the generation is checked, because closeSession() at the loop's top
            // can only close a session it finds in this member.
            m_session = session;
        }
        // A list asked for meanwhile is bound in a session of its own (closed at the loop's top).
        if (generation != m_wantedGeneration)
            continue;
        State outcome = State::refused;
        if (sessionMade) {
            const QString bindToken = PortalRequest::token(QString::fromLatin1("tessaly"), ++m_tokens);
            const QVariantList bindArguments = bindShortcutsArguments(session, shortcuts, bindToken);
            const auto bound
                = co_await request(QString::fromLatin1("BindShortcuts"), bindArguments, bindToken);
            if (!self)
                co_return;
            if (bound && bound->first == 0) {
                outcome = State::bound;
                m_bound = shortcuts;
                qCInfo(lcPortalShortcuts)
                    << "bind:" << shortcuts.size() << "shortcuts bound through the portal";
            } else {
                qCInfo(lcPortalShortcuts) << "bind: the portal did not bind the shortcuts, response"
                                          << (bound ? int(bound->first) : -1);
                // A session without shortcuts is of no use, and leaving m_session set would let
                // its signals through.
                closeSession();
            }
        } else {
            qCInfo(lcPortalShortcuts)
                << "bind: the portal made no session, response" << (created ? int(created->first) : -1);
        }
        // The outcome for an outdated list is not announced; the state stays at binding until the
        // newest list is settled.
        if (generation != m_wantedGeneration)
            continue;
        // Uses the copied number, not the current one. If a slot of stateChanged() calls bind() on
        // the next line, the wanted generation moves ahead and the loop condition picks it up.
        m_doneGeneration = generation;
        setState(outcome);
    }
    // Nothing suspends between the last loop test and this line, so no bind() can slip in between
    // and be left waiting.
    m_running = false;
}

// Can be called with or without an open session; the list of bound shortcuts is emptied either
// way.
void PortalGlobalShortcuts::closeSession()
{
    m_bound.clear();
    if (m_session.isEmpty())
        return;
    const QDBusMessage close
        = QDBusMessage::createMethodCall(serviceName(), m_session, sessionInterface, QStringLiteral("Close"));
    m_bus.asyncCall(close);
    // Cleared without waiting for the portal, so signals of the old session that are still on
    // their way no longer match.
    m_session.clear();
}

// Picks the shortcut id out of a signal, or gives nothing when the signal belongs to another
// session or is malformed. Arguments of our session path, "capture", a time and options give
// "capture".
std::optional<QString> PortalGlobalShortcuts::shortcutOfOurSession(const QDBusMessage &message) const
{
    // (session_handle o, shortcut_id s, timestamp t, options a{sv})
    const QList<QVariant> arguments = message.arguments();
    // The empty-session test matters: a first argument that is no object path converts to an empty
    // path, which would equal a cleared m_session.
    if (arguments.size() < 2 || m_session.isEmpty())
        return std::nullopt;
    if (qvariant_cast<QDBusObjectPath>(arguments.at(0)).path() != m_session
        || arguments.at(1).userType() != QMetaType::QString)
        return std::nullopt;
    return arguments.at(1).toString();
}

void PortalGlobalShortcuts::onActivated(const QDBusMessage &message)
{
    const std::optional<QString> id = shortcutOfOurSession(message);
    if (!id)
        return;
    qCInfo(lcPortalShortcuts).noquote() << "activated:" << *id;
    Q_EMIT activated(*id);
}

void PortalGlobalShortcuts::onDeactivated(const QDBusMessage &message)
{
    if (const std::optional<QString> id = shortcutOfOurSession(message))
        Q_EMIT deactivated(*id);
}

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage &message)
{
    // A signal without arguments gives an empty path here, which the next test turns away.
    const QString session = qvariant_cast<QDBusObjectPath>(message.arguments().value(0)).path();
    if (m_session.isEmpty() || session != m_session)
        return;
    // The user gave the shortcuts other keys in the desktop's settings: the ids stay bound.
    qCInfo(lcPortalShortcuts) << "shortcuts changed: the desktop gave our shortcuts other keys";
}

} // namespace tessaly
