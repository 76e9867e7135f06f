#include "Platform/Thermal/LinuxThermalStateSource.h"

#include "Core/Clock.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>

#include <algorithm>
#include <optional>

namespace tessaly {
namespace {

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
}

LinuxThermalStateSource::~LinuxThermalStateSource() = default;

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

void LinuxThermalStateSource::connectNotify(const QMetaMethod &signal)
{
    // Called on the connecting thread, possibly under a lock of Qt's: only queue the start here.
    if (signal == QMetaMethod::fromSignal(&ThermalStateSource::stateChanged))
        QMetaObject::invokeMethod(
            this, [this] { startPolling(); }, Qt::QueuedConnection);
}

void LinuxThermalStateSource::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    m_lastSeen = readState(m_root);
    m_clock.scheduleAfter(m_pollInterval, this, [this] { poll(); });
}

void LinuxThermalStateSource::poll()
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&ThermalStateSource::stateChanged))) {
        m_polling = false; // nobody listens any more; the next connection starts again
        return;
    }
    const ThermalState state = readState(m_root);
    const bool changed = state != m_lastSeen;
    m_lastSeen = state;
    m_clock.scheduleAfter(m_pollInterval, this, [this] { poll(); });
    if (changed)
        Q_EMIT stateChanged();
}

} // namespace tessaly
