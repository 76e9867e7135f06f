// The installed program, as a package puts it in place: staged under a prefix of its own, with
// a private session bus whose configuration adds the staged D-Bus services folder (as the
// system's bus reads /usr/share/dbus-1/services). `tessaly open <uuid>`, with no copy running,
// has the bus start the installed program, which reveals that screenshot in its panel, carries
// its own icon on its windows and writes no launcher of its own into the user's folder.

#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Platform/SingleInstance/DBusSingleInstanceChannel.h"
#include "tests/Persistence/AppDatabaseTestSupport.h"
#include "tests/support/TessalyProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace tessaly::test {
namespace {

// One screenshot in the library the program finds in `home`.
void seedLibrary(const QString &home, const Screenshot &shot)
{
    const QString folder = home + QStringLiteral("/library/Tessaly");
    ASSERT_TRUE(QDir().mkpath(folder));
    std::shared_ptr<AppDatabase> db = wait(AppDatabase::open(folder + QStringLiteral("/tessaly.sqlite")));
    db->migrate();
    wait(db->save(shot));
}

// The environment of process `pid`, from /proc.
QStringList environmentOf(uint pid)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(environ.readAll()).split(QChar(0), Qt::SkipEmptyParts);
}

// A private session bus from `config`, in the environment `env` (the program it starts gets that
// environment); ended with the test.
class PrivateBus {
public:
    PrivateBus(const QString &config, const QProcessEnvironment &environment)
        : env(environment)
    {
        daemon.setProcessEnvironment(env);
        daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (daemon.waitForStarted(processWaitMs) && waitUntil([&] {
                address += QString::fromUtf8(daemon.readAllStandardOutput());
                return address.contains(u'\n');
            }))
            address = address.trimmed();
        else
            address.clear();
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("installed-program-test"));
        daemon.terminate();
        if (!daemon.waitForFinished(processWaitMs))
            daemon.kill();
    }
    QDBusConnection connection() const
    {
        return QDBusConnection::connectToBus(
            env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("installed-program-test"));
    }
    // The process that owns `name` now, or 0.
    uint owner(const QString &name) const
    {
        QDBusConnectionInterface *bus = connection().interface();
        if (!bus || !bus->isServiceRegistered(name).value())
            return 0;
        return bus->servicePid(name).value();
    }

    QProcessEnvironment env;
    QProcess daemon;
    QString address;
};

TEST(InstalledProgramX11, OpenHasTheSessionBusStartTheInstalledProgram)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString prefix = work.filePath(QStringLiteral("prefix"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TESSALY_CMAKE),
        { QStringLiteral("--install"), QStringLiteral(TESSALY_BUILD_DIR), QStringLiteral("--prefix"), prefix,
            QStringLiteral("--strip") });
    ASSERT_TRUE(install.waitForFinished(processWaitMs));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    const QString services = prefix + QStringLiteral("/share/dbus-1/services");
    ASSERT_TRUE(QFile::exists(services + QStringLiteral("/com.halvrn7.tessaly.service")));

    const QString home = work.filePath(QStringLiteral("home"));
    const Screenshot shot = sampleScreenshot(7);
    seedLibrary(home, shot);
    finishOnboarding(home);

    QFile config(work.filePath(QStringLiteral("session.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <include>/usr/share/dbus-1/session.conf</include>\n"
                                "  <listen>unix:path=%2</listen>\n"
                                "  <servicedir>%1</servicedir>\n"
                                "</busconfig>\n")
                     .arg(services, work.filePath(QStringLiteral("bus")))
                     .toUtf8());
    config.close();
    // The bus's own address in its environment, which the programs it starts inherit.
    QProcessEnvironment env = tessalyProcessEnvironment(home);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + work.filePath(QStringLiteral("bus")));
    // The staged prefix alone: nothing of the build tree on the program's way.
    env.remove(QStringLiteral("TESSALY_PROGRAM"));
    PrivateBus bus(config.fileName(), env);
    ASSERT_FALSE(bus.address.isEmpty());
    const QString name = QString::fromLatin1(DBusSingleInstanceChannel::serviceName);
    ASSERT_EQ(bus.owner(name), 0u);

    QProcess verb;
    verb.setProcessEnvironment(env);
    verb.setProcessChannelMode(QProcess::MergedChannels);
    verb.start(prefix + QStringLiteral("/bin/tessaly"), { QStringLiteral("open"), uuidText(shot.id()) });
    ASSERT_TRUE(verb.waitForFinished(processWaitMs));
    const QString said = QString::fromUtf8(verb.readAll());
    ASSERT_EQ(verb.exitCode(), 0) << said.toStdString();
    // Nothing said: the bus knew the service and started it.
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();

    // The copy that owns the name is the installed tray program, started by the bus itself (which
    // tells the programs it starts who started them).
    const uint started = bus.owner(name);
    ASSERT_NE(started, 0u);
    EXPECT_TRUE(environmentOf(started).contains(QStringLiteral("DBUS_STARTER_BUS_TYPE=session")))
        << environmentOf(started).join(u' ').toStdString();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(started)).canonicalFilePath(),
        QFileInfo(prefix + QStringLiteral("/bin/tessaly-tray")).canonicalFilePath());

    LibraryLog log(home);
    EXPECT_TRUE(log.waitFor(QStringLiteral("handoff: selected ") + uuidText(shot.id()).left(8))) << log.text();
    EXPECT_TRUE(log.waitFor(QStringLiteral("panel: revealed"))) << log.text();
    QStringList panels;
    EXPECT_TRUE(waitUntil([&] {
        panels = TessalyProcess::visibleWindows(QStringLiteral("^Tessaly History$"));
        return !panels.isEmpty();
    }));
    // The panel carries the program's own icon.
    if (!panels.isEmpty()) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), { QStringLiteral("-id"), panels.constFirst(), QStringLiteral("_NET_WM_ICON") });
        ASSERT_TRUE(xprop.waitForFinished(processWaitMs));
        const QString icon = QString::fromUtf8(xprop.readAllStandardOutput());
        EXPECT_TRUE(icon.contains(QStringLiteral("Icon ("))) << icon.left(200).toStdString();
    }
    // An installed program leaves the launcher to the system's folder.
    EXPECT_TRUE(log.waitFor(QStringLiteral("launch: installed program, the system's launcher entry serves"))) << log.text();
    EXPECT_FALSE(QFile::exists(home + QStringLiteral("/data/applications/tessaly.desktop")));

    ASSERT_EQ(::kill(pid_t(started), SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] { return bus.owner(name) == 0; }));
    EXPECT_TRUE(log.waitFor(QStringLiteral("quit: services stopped, database closed"))) << log.text();
}

} // namespace
} // namespace tessaly::test
