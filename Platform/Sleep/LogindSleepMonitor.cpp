/*
 * Turns one boolean bus signal from logind into willSleep() or didWake(). start() subscribes
 * through a worker thread, the bus then calls prepareForSleep() on this object's own thread, and
 * the destructor ends the subscription. When there is no bus or the subscription fails, that is
 * only logged and the monitor stays silent.
 */
#include "Platform/Sleep/LogindSleepMonitor.h"

#include "Core/Logging.h"

#include <QPointer>
#include <QThread>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcSleep, "lifecycle")

namespace {
const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString prepareForSleepSignal = QStringLiteral("PrepareForSleep");
} // namespace

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection connection, QObject *parent)
    : SleepMonitor(parent)
    , m_connection(std::move(connection))
{
}

LogindSleepMonitor::~LogindSleepMonitor()
{
    if (m_started && m_connection.isConnected()) {
        // A D-Bus match is undone only by the same service, path, interface, signal and slot, so
        // these arguments must mirror the connect() in start().
        m_connection.disconnect(login1Service, login1Path, login1Manager, prepareForSleepSignal, this,
            SLOT(prepareForSleep(bool)));
    }
}

void LogindSleepMonitor::start()
{
    if (m_started)
        return;
    // Set before the bus is checked, so a start() without a bus is not tried again and later calls
    // do nothing.
    m_started = true;
    if (!m_connection.isConnected()) {
        qCInfo(lcSleep) << "sleepMonitor: no system bus, sleep and wake are not followed";
        return;
    }
    // The receiver stays on the main thread, so the slot runs there; only the subscription
    // (a round trip to the bus daemon) happens on the worker.
    QDBusConnection connection = m_connection;
    QPointer<LogindSleepMonitor> self = this;
    QThread *worker = QThread::create([connection, self]() mutable {
        if (!self)
            return;
        if (!connection.connect(login1Service, login1Path, login1Manager, prepareForSleepSignal, self.data(),
                SLOT(prepareForSleep(bool))))
            qCInfo(lcSleep) << "sleepMonitor: cannot follow logind's PrepareForSleep";
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Looked up by its text in SLOT(): renaming it or changing its parameter still compiles, but the
// subscription then fails at run time.
void LogindSleepMonitor::prepareForSleep(bool sleeping)
{
    qCInfo(lcSleep) << (sleeping ? "sleepMonitor: going to sleep" : "sleepMonitor: woke up");
    if (sleeping)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

} // namespace tessaly
