#include "Platform/MemoryPressure/LinuxMemoryPressureSource.h"

#include "Core/Clock.h"

#include <QFile>

namespace tessaly {

LinuxMemoryPressureSource::LinuxMemoryPressureSource(
    Clock &clock, QString path, std::chrono::milliseconds pollInterval, QObject *parent)
    : MemoryPressureSource(parent)
    , m_clock(clock)
    , m_path(std::move(path))
    , m_pollInterval(pollInterval)
{
    schedule();
}

std::optional<LinuxMemoryPressureSource::Stall> LinuxMemoryPressureSource::parse(const QByteArray &text)
{
    Stall stall;
    bool sawSome = false;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith("avg10="))
            continue;
        bool ok = false;
        const double value = fields[1].mid(6).toDouble(&ok);
        if (!ok)
            continue;
        if (fields[0] == "some") {
            stall.someAvg10 = value;
            sawSome = true;
        } else if (fields[0] == "full") {
            stall.fullAvg10 = value;
        }
    }
    if (!sawSome)
        return std::nullopt;
    return stall;
}

std::optional<MemoryPressureSource::Level> LinuxMemoryPressureSource::levelFor(const Stall &stall)
{
    if (stall.fullAvg10 >= criticalFullAvg10)
        return Level::critical;
    if (stall.someAvg10 >= warningSomeAvg10)
        return Level::warning;
    return std::nullopt;
}

void LinuxMemoryPressureSource::poll()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const std::optional<Stall> stall = parse(file.readAll());
    if (!stall)
        return;
    const std::optional<Level> level = levelFor(*stall);
    const bool rose = level && (!m_lastLevel || int(*level) > int(*m_lastLevel));
    m_lastLevel = level;
    if (rose)
        Q_EMIT pressureRaised(*level);
}

void LinuxMemoryPressureSource::schedule()
{
    m_clock.scheduleAfter(m_pollInterval, this, [this] {
        poll();
        schedule();
    });
}

} // namespace tessaly
