#pragma once

// A desktop keyring of the test's own: a private session bus (a dbus-daemon of its own, without
// service activation, so nothing of the machine's starts on it) and, when asked, GNOME Keyring's
// Secret Service on that bus with its login keyring unlocked, everything under a temporary HOME.
// The test process talks to that bus from then on (DBUS_SESSION_BUS_ADDRESS), which the D-Bus
// libraries read once per process: one PrivateKeyring per test process (ctest runs each test in
// a process of its own).

#include "tests/support/TaskWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>


namespace tessaly::test {

class PrivateKeyring {
public:
    enum class SecretService { none, unlocked };

    explicit PrivateKeyring(SecretService service)
    {
        m_failure = start(service);
    }
    ~PrivateKeyring()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("tessaly-test-keyring"));
        // GLib's connection to a session bus ends its process with SIGTERM when the bus goes
        // (libsecret's, in this process): the test is over by now, so that signal is ignored.
        std::signal(SIGTERM, SIG_IGN);
        // GNOME Keyring ends with its bus.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(eventDeadlineMs);
        }
    }
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Empty when the bus (and the keyring asked for) runs; otherwise what failed.
    const QString &failure() const { return m_failure; }
    // Points this process at the private bus again (after a TrayRoot pointed it nowhere); before
    // anything of the process first talks to the session bus.
    void useBus() const { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address); }

private:
    QString start(SecretService service)
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString data = m_dir.filePath(QStringLiteral("data"));
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        for (const QString &folder : { home, data, runtime })
            QDir().mkpath(folder);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        file.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_dir.filePath(QStringLiteral("bus")))
                       .toUtf8());
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The bus runs as this test's child and ends with it; its first line is its address.
        m_bus.setProcessEnvironment(environment);
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"),
                QStringLiteral("--nofork") });
        QByteArray printed;
        const bool addressed = processEventsUntil(
            [&] {
                printed += m_bus.readAllStandardOutput();
                return printed.contains('\n') || m_bus.state() == QProcess::NotRunning;
            },
            eventDeadlineMs);
        if (!addressed || !printed.contains('\n'))
            return QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(m_bus.readAllStandardError());
        const QByteArray address = printed.left(printed.indexOf('\n')).trimmed();
        m_address = address;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        if (service == SecretService::none)
            return {};

        // --unlock reads the login keyring's password on stdin (making the keyring on first use).
        QProcess keyring;
        keyring.setProcessEnvironment(environment);
        // A session of its own: as its bus goes, GNOME Keyring signals its whole process group,
        // which must not be this test's.
        keyring.setChildProcessModifier([] { ::setsid(); });
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        if (!keyring.waitForStarted(eventDeadlineMs))
            return QStringLiteral("gnome-keyring-daemon cannot be started (install gnome-keyring)");
        keyring.write("test-login-keyring");
        keyring.closeWriteChannel();
        if (!keyring.waitForFinished(eventDeadlineMs) || keyring.exitCode() != 0)
            return QStringLiteral("gnome-keyring-daemon failed: ")
                + QString::fromUtf8(keyring.readAllStandardError());
        // Its daemon takes the Secret Service's name a moment after the launcher returned.
        QDBusConnection watcher
            = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("tessaly-test-keyring"));
        const bool named = processEventsUntil(
            [&] {
                return watcher.isConnected()
                    && watcher.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
            },
            eventDeadlineMs);
        if (!named)
            return QStringLiteral("the Secret Service did not appear on the private bus");
        return {};
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QByteArray m_address;
    QString m_failure;
};

} // namespace tessaly::test
