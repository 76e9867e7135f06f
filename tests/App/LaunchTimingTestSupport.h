#pragma once

#include <QDateTime>

// The launch-timing tracker for tests whose headers already name the shell's capture modes,
// which the analytics enumerations name differently: its header stays out of those files.
namespace tessaly::test {

void resetLaunchTiming();
void markLaunchStart(const QDateTime &at);

} // namespace tessaly::test
