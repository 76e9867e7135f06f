#include "Platform/Thermal/LinuxThermalStateSource.h"

#include "Core/Clock.h"
#include "Platform/Thermal/ThermalZoneEvents.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace tessaly {
namespace {

Q_LOGGING_CATEGORY(lcThermal, "halvrn7.tessaly.thermal", QtInfoMsg)

// Sysfs attributes are tiny; reading a bounded amount keeps a strange file from costing much.
std::optional<QByteArray> readAttribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(64).trimmed();
}

// Temperatures are in millidegrees Celsius.
std::optional<qint64> readMilliCelsius(const QString &path)
{
    const auto text = readAttribute(path);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

ThermalState stateForTripType(const QByteArray &type)
{
    if (type == "critical")
        return ThermalState::critical;
    if (type == "hot")
        return ThermalState::serious;
    if (type == "passive")
        return ThermalState::fair;
    return ThermalState::nominal;
}

ThermalState zoneState(const QDir &zone)
{
    const auto temperature = readMilliCelsius(zone.filePath(QStringLiteral("temp")));
    if (!temperature)
        return ThermalState::nominal;
    ThermalState state = ThermalState::nominal;
    const QStringList types = zone.entryList({ QStringLiteral("trip_point_*_type") }, QDir::Files);
    for (const QString &typeFile : types) {
        const QString stem = typeFile.chopped(int(qstrlen("_type")));
        const auto type = readAttribute(zone.filePath(typeFile));
        const auto tripTemperature = readMilliCelsius(zone.filePath(stem + QStringLiteral("_temp")));
        // Zones report disabled trip points with a zero or negative temperature; those are never
        // "reached".
        if (!type || !tripTemperature || *tripTemperature <= 0)
            continue;
        if (*temperature >= *tripTemperature)
            state = std::max(state, stateForTripType(*type));
    }
    return state;
}

} // namespace

LinuxThermalStateSource::LinuxThermalStateSource(
    Clock &clock, QString root, std::chrono::milliseconds pollInterval, QObject *parent)
    : ThermalStateSource(parent)
    , m_clock(clock)
    , m_root(std::move(root))
    , m_pollInterval(pollInterval)
{
    if (m_root == defaultRoot())
        m_openNotices = &ThermalZoneEvents::open;
}

LinuxThermalStateSource::~LinuxThermalStateSource()
{
    delete m_noticeNotifier;
    if (m_notices >= 0)
        ::close(m_notices);
}

ThermalState LinuxThermalStateSource::currentState() const
{
    return readState(m_root);
}

ThermalState LinuxThermalStateSource::readState(const QString &root)
{
    const QDir base(root);
    ThermalState state = ThermalState::nominal;
    // Zones are symbolic links to their devices, so links to folders count.
    const QStringList zones
        = base.entryList({ QStringLiteral("thermal_zone*") }, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &zone : zones)
        state = std::max(state, zoneState(QDir(base.filePath(zone))));
    return state;
}

bool LinuxThermalStateSource::hasZones(const QString &root)
{
    return !QDir(root).entryList({ QStringLiteral("thermal_zone*") }, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

void LinuxThermalStateSource::connectNotify(const QMetaMethod &signal)
{
    // Called on the connecting thread, possibly under a lock of Qt's: only queue the start here.
    if (signal == QMetaMethod::fromSignal(&ThermalStateSource::stateChanged))
        QMetaObject::invokeMethod(
            this, [this] { startWatching(); }, Qt::QueuedConnection);
}

void LinuxThermalStateSource::startWatching()
{
    if (m_noticeNotifier)
        return; // notices keep coming whether or not anyone listens in between
    if (!m_watching) {
        m_watching = true;
        m_lastSeen = readState(m_root);
        if (!hasZones(m_root)) {
            // Zones come with the machine's drivers, at boot: without any the state stays nominal.
            qCDebug(lcThermal).noquote() << QStringLiteral("no thermal zones in %1: the state stays nominal").arg(m_root);
            return;
        }
        if (m_openNotices)
            m_notices = m_openNotices();
        if (m_notices >= 0) {
            m_noticeNotifier = new QSocketNotifier(m_notices, QSocketNotifier::Read, this);
            QObject::connect(m_noticeNotifier, &QSocketNotifier::activated, this, [this] { readNotices(); });
            return;
        }
        qCInfo(lcThermal) << "no thermal notices from the kernel: reading the zones every"
                          << m_pollInterval.count() << "ms while someone listens";
    } else if (!hasZones(m_root)) {
        return;
    }
    startPolling();
}

void LinuxThermalStateSource::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    m_lastSeen = readState(m_root);
    m_clock.scheduleAfter(m_pollInterval, this, [this] { poll(); });
}

void LinuxThermalStateSource::readNotices()
{
    // What a notice says matters less than that one came: the zones are read afresh either way.
    char buffer[4096];
    while (true) {
        const ssize_t got = ::recv(m_notices, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got < 0 && (errno == EINTR || errno == ENOBUFS))
            continue; // ENOBUFS: notices were dropped, which the fresh read below makes up for
        // The channel is gone: fall back to reading the zones regularly.
        qCWarning(lcThermal) << "thermal notices ended; reading the zones every" << m_pollInterval.count() << "ms";
        m_noticeNotifier->setEnabled(false);
        m_noticeNotifier->deleteLater();
        m_noticeNotifier = nullptr;
        ::close(m_notices);
        m_notices = -1;
        announceIfChanged();
        if (isSignalConnected(QMetaMethod::fromSignal(&ThermalStateSource::stateChanged)))
            startPolling();
        return;
    }
    announceIfChanged();
}

void LinuxThermalStateSource::announceIfChanged()
{
    const ThermalState state = readState(m_root);
    const bool changed = state != m_lastSeen;
    m_lastSeen = state;
    if (changed)
        Q_EMIT stateChanged();
}

void LinuxThermalStateSource::poll()
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&ThermalStateSource::stateChanged))) {
        m_polling = false; // nobody listens any more; the next connection starts again
        return;
    }
    m_clock.scheduleAfter(m_pollInterval, this, [this] { poll(); });
    announceIfChanged();
}

} // namespace tessaly
