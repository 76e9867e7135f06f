#pragma once

namespace tessaly {

// SerialExecutors alive in this process. Work handed to an executor keeps it alive (a database
// pool lives while a read is in flight), so zero means nothing is left running on one: test
// programs wait for it before they exit and check for leaks.
int liveSerialExecutorCount();

} // namespace tessaly
