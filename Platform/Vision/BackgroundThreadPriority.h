#pragma once

namespace tessaly {

// Lowers the calling thread's scheduling priority (nice 10 on Linux, where niceness is per
// thread), so background recognition yields to the desktop. Once per thread; later calls do
// nothing.
void lowerCurrentThreadPriority();

} // namespace tessaly
