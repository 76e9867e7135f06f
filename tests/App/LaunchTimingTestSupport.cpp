/*
 * Forwards both helpers straight to the tracker's static functions, so callers need no tracker
 * object.
 */
#include "LaunchTimingTestSupport.h"

#include "Telemetry/LaunchTimingTracker.h"

namespace tessaly::test {

void resetLaunchTiming()
{
    LaunchTimingTracker::resetForTesting();
}

void markLaunchStart(const QDateTime &at)
{
    LaunchTimingTracker::markLaunchStart(at);
}

} // namespace tessaly::test
