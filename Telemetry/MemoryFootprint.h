#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tessaly {

// The process's physical memory footprint, read from /proc/self/status as the resident
// anonymous memory plus the anonymous memory swapped out (file-backed pages that the kernel
// can drop at will are not counted).
class MemoryFootprint {
public:
    // None when the reading fails. `statusPath` exists for tests.
    static std::optional<uint64_t> physicalFootprintBytes(
        const QString &statusPath = QStringLiteral("/proc/self/status"));
    // The resident set (VmRSS: anonymous and file-backed pages in memory); none when the reading
    // fails. A pid's own "/proc/<pid>/status" reads another process.
    static std::optional<uint64_t> residentBytes(const QString &statusPath = QStringLiteral("/proc/self/status"));
    // Whole mebibytes without unit, or "unknown".
    static QString formattedMegabytes(const QString &statusPath = QStringLiteral("/proc/self/status"));
    // Throttling with hysteresis: on above `high`, off again only at `low` or below; or on
    // while the footprint exceeds `fraction` of a positive budget.
    static bool shouldThrottle(std::optional<double> footprint, std::optional<double> budget, bool throttled,
        double high, double low, double fraction);
};

} // namespace tessaly
