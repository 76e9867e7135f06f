#pragma once

#include <QString>

#include <cstdint>

namespace tessaly {

// Coarse text ranges for counts and durations, so that analytics carries a range instead of
// an exact number. The labels are sent as they are.
class AnalyticsBucket {
public:
    static QString smallCount(int64_t count);
    static QString largeCount(int64_t count);
    static QString librarySize(int64_t count);
    static QString libraryTotal(int64_t count);
    static QString syncDuration(double seconds);
    static QString sessionDuration(double seconds);
    static QString shortDuration(double seconds);
    static QString resumeDuration(double seconds) { return shortDuration(seconds); }
    static QString elapsedMinutes(int64_t minutes);
};

} // namespace tessaly
