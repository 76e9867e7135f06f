#pragma once

#include <QString>

namespace tessaly {

// Removes the lock file ("<settingsFile>.lock") that a process killed in the middle of writing the
// settings left behind: one that is empty (killed between creating and filling it) or names a
// process that no longer runs. Qt waits 30 s before it takes such a lock as stale, holding every
// other settings access of the process meanwhile, so a start after a crash would hang that long.
// A lock of a running process stays. True when a lock was removed. Call at start, before the
// settings are used.
bool clearAbandonedSettingsLock(const QString &settingsFile);

} // namespace tessaly
