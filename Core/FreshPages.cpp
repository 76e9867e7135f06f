/*
 * Narrows a buffer to its whole pages and has the kernel populate them for writing.
 */
#include "Core/FreshPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tessaly {

bool makeFreshPages(void *start, size_t length)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(start);
    // With 4096-byte pages, start 5000 and length 10000 give 8192 to 12288: one whole page.
    const uintptr_t from = (begin + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t to = (begin + length) & ~(pageSize - 1);
    if (to <= from)
        return false;
    return madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_POPULATE_WRITE) == 0;
#else
    (void)start;
    (void)length;
    return false;
#endif
}

} // namespace tessaly
