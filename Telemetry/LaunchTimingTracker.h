#pragma once

#include "Telemetry/AnalyticsEnumerations.h"

#include <QDateTime>

namespace tessaly {

// Reports how long the program took from launch to its first visible milestones, each phase
// once per process, as "launch_timing". Callable from any thread.
class LaunchTimingTracker {
public:
    // Sets the launch start unless one is set.
    static void markLaunchStart(const QDateTime &at);
    // Reports the phase once; before markLaunchStart() it does nothing (and can report later).
    static void record(LaunchTimingPhase phase, const QDateTime &at);
    static void resetForTesting();
};

} // namespace tessaly
