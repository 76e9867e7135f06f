// The power state from the system bus, against stand-ins for UPower and power-profiles-daemon
// on a private bus of the test's own: properties read asynchronously, followed through
// PropertiesChanged, the newer daemon name as fallback, and an absent service as unknown.

#include "Platform/Power/LinuxPowerStateSource.h"

#include "tests/support/TaskWait.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

// A dbus-daemon of the test's own (no system bus is touched).
class PrivateBus {
public:
    // Leaves `address` empty when the daemon is not installed, or does not start or print anything
    // within its five-second limits. The tests take an empty address as the reason to skip.
    PrivateBus()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        // Without forking, the daemon stays the direct child of `m_daemon`, so the kill in the
        // destructor reaches it. It prints the bus address to standard output, where the first
        // line is read below.
        m_daemon.start(program, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // QtDBus keeps named connections in a registry for the whole process, so they are removed by
    // name before the daemon goes. The tests declare the bus first, which makes it the last of
    // their locals to be destroyed.
    ~PrivateBus()
    {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    // Each connection needs a name of its own: connectToBus hands back the existing connection
    // when the name is already taken.
    QDBusConnection connect(const QString &name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(address, name);
    }

    QString address;

private:
    QProcess m_daemon;
    QStringList m_names;
};

// Holds the value only. The adaptor attached to it is what the bus sees, and changing the field
// sends no signal.
class UPowerObject : public QObject {
    Q_OBJECT
public:
    bool onBattery = true;
};

// Exports the parent's field as a D-Bus property. The class info gives the interface name, and the
// property name is spelled as on the bus, capital letter included.
class UPowerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
    Q_PROPERTY(bool OnBattery READ onBattery)
public:
    explicit UPowerAdaptor(UPowerObject *object)
        : QDBusAbstractAdaptor(object)
        , m_object(object)
    {
    }
    bool onBattery() const { return m_object->onBattery; }

private:
    UPowerObject *m_object;
};

class ProfilesObject : public QObject {
    Q_OBJECT
public:
    QString profile = QStringLiteral("power-saver");
};

// The same pattern as for the battery, with the profile given as text under the newer interface
// name.
class NewProfilesAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower.PowerProfiles")
    Q_PROPERTY(QString ActiveProfile READ activeProfile)
public:
    explicit NewProfilesAdaptor(ProfilesObject *object)
        : QDBusAbstractAdaptor(object)
        , m_object(object)
    {
    }
    QString activeProfile() const { return m_object->profile; }

private:
    ProfilesObject *m_object;
};

// Builds the standard change notice by hand. Its arguments must be, in this order, the interface
// name, the changed values and the list of invalidated names, here empty. It does not touch the
// objects themselves, so the caller sets their fields too.
void announce(QDBusConnection &bus, const QString &path, const QString &interface, const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    bus.send(signal);
}

TEST(LinuxPowerStateSource, ReadsBatteryAndProfileAndFollowsTheirChanges)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection services = bus.connect(QStringLiteral("power-test-services"));
    ASSERT_TRUE(services.isConnected());
    UPowerObject upower;
    // The adaptor becomes a child of the object, which deletes it; hence the bare `new`.
    new UPowerAdaptor(&upower);
    ProfilesObject profiles;
    new NewProfilesAdaptor(&profiles);
    // The object is registered before the service name is claimed, so whoever sees the name finds
    // the object already answering.
    ASSERT_TRUE(services.registerObject(QLatin1String(LinuxPowerStateSource::upowerPath), &upower));
    ASSERT_TRUE(services.registerService(QLatin1String(LinuxPowerStateSource::upowerService)));
    // Only the newer name of the profiles daemon: the source falls back to it.
    ASSERT_TRUE(services.registerObject(QLatin1String(LinuxPowerStateSource::newProfilesPath), &profiles));
    ASSERT_TRUE(services.registerService(QLatin1String(LinuxPowerStateSource::newProfilesService)));

    // The source gets a connection apart from that of the services, so questions and answers pass
    // through the daemon as between two programs.
    LinuxPowerStateSource source(bus.connect(QStringLiteral("power-test-client")));
    int changes = 0;
    QObject::connect(&source, &PowerStateSource::stateChanged, [&] { ++changes; });
    EXPECT_EQ(source.currentState(), PowerState {}) << "unknown until the answers arrive";
    source.start();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return source.currentState() == PowerState { true, true }; }, 10000));
    EXPECT_TRUE(source.currentState().isLowPowerMode());
    EXPECT_TRUE(source.currentState().savesEnergy());

    // The subscription is made on a worker; announce until the source has heard one.
    upower.onBattery = false;
    // The fields change before any signal goes out, so a property read that comes late agrees with
    // the signals.
    profiles.profile = QStringLiteral("balanced");
    // D-Bus does not keep a signal for those who subscribe later. Sending from within the
    // condition repeats both signals at each check, and the repeats are harmless because they
    // carry the same values.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            announce(services, QLatin1String(LinuxPowerStateSource::upowerPath),
                QLatin1String(LinuxPowerStateSource::upowerInterface), { { QStringLiteral("OnBattery"), false } });
            announce(services, QLatin1String(LinuxPowerStateSource::newProfilesPath),
                QLatin1String(LinuxPowerStateSource::newProfilesInterface),
                { { QStringLiteral("ActiveProfile"), QStringLiteral("balanced") } });
            return source.currentState() == PowerState { false, false };
        },
        10000));
    EXPECT_FALSE(source.currentState().savesEnergy());
    // One change at least leads from unknown to both flags set, and one more to both cleared.
    // Battery and profile may also be announced apart, so only the lower bound is fixed.
    EXPECT_GE(changes, 2);
}

TEST(LinuxPowerStateSource, WithoutTheServicesTheStateStaysUnknown)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    LinuxPowerStateSource source(bus.connect(QStringLiteral("power-test-lonely")));
    int changes = 0;
    QObject::connect(&source, &PowerStateSource::stateChanged, [&] { ++changes; });
    source.start();
    // Both questions get their error answers (no such service); nothing becomes known.
    QDBusConnection probe = bus.connect(QStringLiteral("power-test-probe"));
    // A working connection shows that the bus is up, so the state below is unknown for want of the
    // services and not for want of a daemon.
    ASSERT_TRUE(probe.isConnected());
    // No change is expected, so there is no condition to wait for; the event loop gets twenty
    // turns with a limit of 20 ms each.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(source.currentState(), PowerState {});
    EXPECT_FALSE(source.currentState().savesEnergy());
    EXPECT_EQ(changes, 0);

    // A connection object made from a name that was never registered is simply not connected.
    // Starting on it has to leave the state unknown.
    LinuxPowerStateSource disconnected(QDBusConnection(QStringLiteral("not-connected")));
    disconnected.start();
    EXPECT_EQ(disconnected.currentState(), PowerState {});
}

} // namespace

#include "LinuxPowerStateSourceTest.moc"
