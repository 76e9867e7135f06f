/*
 * Reads memory figures from the text of a process status file and turns them into bytes, a display
 * text or a throttling decision. Reading failures travel up as an empty optional, and
 * shouldThrottle() works on plain numbers without reading anything.
 */
#include "Telemetry/MemoryFootprint.h"

#include <QFile>

namespace tessaly {

namespace {

// A "Name:   1234 kB" line of /proc/<pid>/status, in bytes.
std::optional<uint64_t> kilobyteField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith(name + ':'))
            continue;
        // "VmRSS:   1234 kB" becomes "1234" and "kB", giving 1234 * 1024 = 1263616 bytes. An empty
        // or non-numeric field fails the conversion and yields none.
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const uint64_t kilobytes = parts.value(0).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        return kilobytes * 1024;
    }
    return std::nullopt;
}

} // namespace

std::optional<uint64_t> MemoryFootprint::physicalFootprintBytes(const QString &statusPath)
{
    QFile file(statusPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray status = file.readAll();
    const auto resident = kilobyteField(status, "RssAnon");
    if (!resident)
        return std::nullopt;
    // RssAnon is required, but a missing VmSwap counts as zero swapped memory.
    return *resident + kilobyteField(status, "VmSwap").value_or(0);
}

std::optional<uint64_t> MemoryFootprint::residentBytes(const QString &statusPath)
{
    QFile file(statusPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return kilobyteField(file.readAll(), "VmRSS");
}

QString MemoryFootprint::formattedMegabytes(const QString &statusPath)
{
    const auto bytes = physicalFootprintBytes(statusPath);
    if (!bytes)
        return QStringLiteral("unknown");
    return QString::asprintf("%.0f", double(*bytes) / 1048576.0);
}

// Footprint and budget must share a unit. With high 800 and low 600, a footprint of 700 keeps the
// current state either way; with budget 1000 and fraction 0.6 it throttles regardless, as 0.7 >
// 0.6. Without a footprint the state stays as it was.
bool MemoryFootprint::shouldThrottle(std::optional<double> footprint, std::optional<double> budget,
    bool throttled, double high, double low, double fraction)
{
    if (!footprint)
        return throttled;
    const bool overBudget = budget && *budget > 0 && *footprint / *budget > fraction;
    const double threshold = throttled ? low : high;
    return *footprint > threshold || overBudget;
}

} // namespace tessaly
