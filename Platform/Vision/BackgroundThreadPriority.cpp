#include "Platform/Vision/BackgroundThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaly {

void lowerCurrentThreadPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // Failure (a sandbox that forbids it) leaves the thread as it was; indexing still works.
    (void)setpriority(PRIO_PROCESS, tid, 10);
}

} // namespace tessaly
