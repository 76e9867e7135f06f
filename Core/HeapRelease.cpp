#include "Core/HeapRelease.h"

#include <malloc.h>

namespace tessaly {

void releaseFreeHeapMemory()
{
    malloc_trim(0);
}

void keepLargeBlocksOutOfHeap()
{
    // A fixed threshold also turns off glibc's raising of it.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
}

} // namespace tessaly
