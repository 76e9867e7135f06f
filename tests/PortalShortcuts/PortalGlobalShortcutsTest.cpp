// The desktop portal's global shortcuts as the client and the registrar speak them, against a
// portal of our own on the private session bus that scripts/with-private-session-bus starts
// (a bus that starts no service of the machine's: a name nobody registered stays missing).

#include "Platform/HotKeys/PortalGlobalShortcuts.h"
#include "tessaly/HotKeys/HotKeyRegistrar.h"
#include "tessaly/HotKeys/PortalHotKeyRegistrar.h"
#include "tests/PortalShortcuts/FakeGlobalShortcutsPortal.h"
#include "tests/support/TaskWait.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

using State = PortalGlobalShortcuts::State;
using Shortcut = PortalGlobalShortcuts::Shortcut;

// Milliseconds, so each wait made through until() is given 20 seconds.
constexpr int deadlineMs = 20'000;

// Replies and signals from the bus are delivered through the event loop, so a test has to keep
// processing events while it waits. Callers check the result, since the condition may still be
// false at the deadline.
bool until(const std::function<bool()> &condition)
{
    return processEventsUntil(condition, deadlineMs);
}

// The order matters: tests compare this list with what the portal received index by index, change
// the trigger of entry 1 (capture-region), and drop the last entry to get a shorter list.
const QList<Shortcut> threeCaptures {
    { QStringLiteral("capture-full"), QStringLiteral("Capture the full screen"),
        QStringLiteral("CTRL+SHIFT+6") },
    { QStringLiteral("capture-region"), QStringLiteral("Capture a region"), QStringLiteral("CTRL+SHIFT+7") },
    { QStringLiteral("capture-interactive"), QStringLiteral("Open the capture bar"),
        QStringLiteral("CTRL+SHIFT+8") },
};

// Puts client and portal on one bus over two connections, so every call and signal between them
// really crosses the bus. The portal is built here but not started; each test first sets what it
// should offer or answer, then calls start().
class PortalGlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without the variable no
        // portal name is requested on the bus of the logged-in user.
        ASSERT_TRUE(qEnvironmentVariableIsSet("TESSALY_PRIVATE_SESSION_BUS"))
            << "run through scripts/with-private-session-bus, never on the user's bus";
        // A connection under its own name gets its own unique address on the bus. The client uses
        // QDBusConnection::sessionBus(), so it sees the portal as a separate peer.
        portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-shortcuts-portal")));
        ASSERT_TRUE(portalBus->isConnected());
        portal = std::make_unique<FakeGlobalShortcutsPortal>(*portalBus);
    }
    void TearDown() override
    {
        // The client goes first, while the portal and its connection still exist. The portal was
        // built on *portalBus, so it goes before that connection is closed by name.
        client.reset();
        portal.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-shortcuts-portal"));
        // Opened by one test only; closing it here also covers that test leaving early on a failed
        // assertion. For a name that was not opened the call does nothing.
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    }

    // A client that has asked the portal and heard whether it offers the interface.
    PortalGlobalShortcuts &started()
    {
        // The assignment destroys the client of an earlier call, so a reference returned by that
        // call dangles from here on.
        client = std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus());
        client->start();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a reference.
        EXPECT_TRUE(until([&] { return client->state() != State::asking; }));
        return *client;
    }

    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<FakeGlobalShortcutsPortal> portal;
    std::unique_ptr<PortalGlobalShortcuts> client;
};

TEST_F(PortalGlobalShortcutsTest, WithoutThePortalOrWithoutItsInterfaceThereAreNoShortcuts)
{
    // Nobody owns the portal's name, and the bus starts nothing for it.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(FakeGlobalShortcutsPortal::service)));
    // Asking for shortcuts without a portal is allowed: bind() leaves the state at absent, and the
    // test expects no other effect.
    EXPECT_EQ(started().state(), State::absent);
    client->bind(threeCaptures);
    EXPECT_EQ(client->state(), State::absent);

    portal->offersShortcuts = false; // an older desktop's portal: Screenshot, no GlobalShortcuts
    ASSERT_TRUE(portal->start());
    EXPECT_EQ(started().state(), State::absent);
    // The version stays 0 when the interface is not offered, even though the portal itself is now
    // on the bus.
    EXPECT_EQ(client->version(), 0u);
    EXPECT_TRUE(portal->sessions.isEmpty());
}

TEST_F(PortalGlobalShortcutsTest, BindingSendsIdsDescriptionsAndPreferredTriggersInASessionOfItsOwn)
{
    portal->version = 2;
    ASSERT_TRUE(portal->start());
    PortalGlobalShortcuts &shortcuts = started();
    // The interface is there but nothing was asked for yet, which is a different state from
    // absent.
    EXPECT_EQ(shortcuts.state(), State::unbound);
    EXPECT_EQ(shortcuts.version(), 2u);
    shortcuts.bind(threeCaptures);
    ASSERT_TRUE(until([&] { return shortcuts.state() == State::bound; }));

    ASSERT_EQ(portal->sessions.size(), 1);
    ASSERT_EQ(portal->binds.size(), 1);
    const FakeGlobalShortcutsPortal::Bind &bind = portal->binds.first();
    // The bind must name the one session that was created, and the client must report that same
    // handle.
    EXPECT_EQ(bind.session, portal->sessions.first());
    EXPECT_EQ(shortcuts.sessionHandle(), bind.session);
    ASSERT_EQ(bind.shortcuts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bind.shortcuts[i].id, threeCaptures[i].id);
        EXPECT_EQ(bind.shortcuts[i].properties.value(QStringLiteral("description")).toString(),
            threeCaptures[i].description);
        EXPECT_EQ(bind.shortcuts[i].properties.value(QStringLiteral("preferred_trigger")).toString(),
            threeCaptures[i].preferredTrigger);
    }
    // In the portal protocol the caller picks this token, which makes the path of the request
    // object predictable, so it can listen for the response before the call returns.
    EXPECT_FALSE(bind.options.value(QStringLiteral("handle_token")).toString().isEmpty());
    EXPECT_EQ(shortcuts.boundShortcuts(), threeCaptures);
}

TEST_F(PortalGlobalShortcutsTest, ACancelledOrEndedRequestLeavesTheShortcutsUnbound)
{
    ASSERT_TRUE(portal->start());
    // The first two fields are what the portal answers, the last two how many binds and closed
    // sessions must follow. With { 0, 1, 1, 1 } the session is made, its bind is cancelled and the
    // session is closed; with { 1, 0, 0, 0 } there is no session, so nothing is bound or closed.
    struct Case {
        uint createResponse;
        uint bindResponse;
        int binds;
        int closed;
    };
    // The dialog cancelled (1) or the request ended otherwise (2), at either step.
    const Case cases[] { { 0, 1, 1, 1 }, { 0, 2, 1, 1 }, { 1, 0, 0, 0 }, { 2, 0, 0, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "create " << c.createResponse << ", bind " << c.bindResponse);
        portal->createResponse = c.createResponse;
        portal->bindResponse = c.bindResponse;
        // One portal serves all the cases, and the counts below are per case.
        portal->binds.clear();
        portal->closedSessions.clear();
        // A fresh client each round: the previous one already stands at refused and would satisfy
        // the wait below at once.
        PortalGlobalShortcuts &shortcuts = started();
        shortcuts.bind(threeCaptures);
        ASSERT_TRUE(until([&] { return shortcuts.state() == State::refused; }));
        EXPECT_EQ(portal->binds.size(), c.binds);
        EXPECT_TRUE(shortcuts.boundShortcuts().isEmpty());
        // A session whose shortcuts were refused is closed, not left open at the portal.
        EXPECT_TRUE(until([&] { return portal->closedSessions.size() == c.closed; }));
        EXPECT_TRUE(shortcuts.sessionHandle().isEmpty());
    }
}

TEST_F(PortalGlobalShortcutsTest, ANewListIsBoundInANewSessionAndTheOldOneClosed)
{
    ASSERT_TRUE(portal->start());
    PortalGlobalShortcuts &shortcuts = started();
    shortcuts.bind(threeCaptures);
    ASSERT_TRUE(until([&] { return shortcuts.state() == State::bound; }));
    const QString first = shortcuts.sessionHandle();

    shortcuts.bind(threeCaptures); // the same list binds nothing again
    QList<Shortcut> changed = threeCaptures;
    changed[1].preferredTrigger = QStringLiteral("CTRL+SHIFT+9");
    shortcuts.bind(changed);
    // The state alone would not do, as the client was already bound to the first list; the second
    // bind has to have arrived too.
    ASSERT_TRUE(until([&] { return portal->binds.size() == 2 && shortcuts.state() == State::bound; }));
    EXPECT_EQ(portal->binds.last().triggers().value(QStringLiteral("capture-region")),
        QStringLiteral("CTRL+SHIFT+9"));
    EXPECT_NE(portal->binds.last().session, first);
    EXPECT_TRUE(until([&] { return portal->closedSessions == QStringList { first }; }));
    EXPECT_EQ(shortcuts.boundShortcuts(), changed);
}

TEST_F(PortalGlobalShortcutsTest, ListsAskedForWhileABindIsOutEndInOneBindOfTheLast)
{
    ASSERT_TRUE(portal->start());
    PortalGlobalShortcuts &shortcuts = started();
    QList<Shortcut> last = threeCaptures;
    last.removeLast();
    // No events are processed between the two calls, so the second list arrives before the
    // portal's answer to the first has been handled.
    shortcuts.bind(threeCaptures);
    shortcuts.bind(last);
    ASSERT_TRUE(until([&] { return shortcuts.state() == State::bound; }));
    ASSERT_EQ(portal->binds.size(), 1);
    EXPECT_EQ(portal->binds.first().shortcuts.size(), 2);
    EXPECT_EQ(shortcuts.boundShortcuts(), last);
    // The session made for the first list was closed before the second was asked for.
    EXPECT_EQ(portal->sessions.size(), 2);
    EXPECT_TRUE(until([&] { return portal->closedSessions == QStringList { portal->sessions.first() }; }));
}

TEST_F(PortalGlobalShortcutsTest, OnlyThePortalsSignalsForOurSessionRunAShortcut)
{
    ASSERT_TRUE(portal->start());
    PortalHotKeyRegistrar registrar(started());
    QStringList ran;
    // The returned handle keeps the registration alive; resetting it further down withdraws the
    // shortcut.
    auto region = registrar.registerNamedHotKey(QStringLiteral("capture-region"),
        QStringLiteral("Capture a region"), carbonKeyCodeForDigit(7), HotKeyRegistrar::commandShift,
        [&] { ran << QStringLiteral("region"); });
    auto panel
        = registrar.registerNamedHotKey(QStringLiteral("panel"), QStringLiteral("Show or hide the panel"),
            carbonKeyCodeForDigit(2), HotKeyRegistrar::commandShift, [&] { ran << QStringLiteral("panel"); });
    ASSERT_TRUE(region && panel);
    ASSERT_TRUE(until([&] { return client->state() == State::bound; }));
    ASSERT_EQ(portal->binds.size(), 1) << "the registrations of one turn are bound together";
    EXPECT_EQ(portal->binds.first().triggers(),
        (QMap<QString, QString> { { QStringLiteral("capture-region"), QStringLiteral("CTRL+SHIFT+7") },
            { QStringLiteral("panel"), QStringLiteral("CTRL+SHIFT+2") } }));
    const QString session = client->sessionHandle();

    QDBusConnection stranger
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stranger"));
    // Session and id are both right here, so only the sender tells this signal from a real one.
    FakeGlobalShortcutsPortal::send(stranger, session, QStringLiteral("panel"));
    // The stranger's signal has reached the bus before the portal's are sent.
    stranger.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    // Now the sender is right but the session is not ours.
    portal->activate(
        QStringLiteral("/org/freedesktop/portal/desktop/session/other/x"), QStringLiteral("panel"));
    portal->activate(session, QStringLiteral("panel"), QStringLiteral("Deactivated"));
    portal->activate(session, QStringLiteral("capture-unknown"));
    // The one signal that should run something is sent last. D-Bus keeps the order of messages
    // from one sender, so once it has run, the portal's earlier signals have been handled too and
    // no extra waiting is needed.
    portal->activate(session, QStringLiteral("capture-region"));
    ASSERT_TRUE(until([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList { QStringLiteral("region") }) << ran.join(u',').toStdString();

    // Dropping a registration binds what is left.
    region.reset();
    ASSERT_TRUE(until([&] { return portal->binds.size() == 2 && client->state() == State::bound; }));
    EXPECT_EQ(portal->binds.last().triggers().keys(), QStringList { QStringLiteral("panel") });
    // The handle is read again because a changed list is bound in a new session; the one saved
    // above is out of date.
    portal->activate(client->sessionHandle(), QStringLiteral("panel"));
    ASSERT_TRUE(until([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran.last(), QStringLiteral("panel"));
}

} // namespace
} // namespace tessaly::test
