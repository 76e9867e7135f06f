#include "Core/HeapRelease.h"

#include <malloc.h>

namespace tessaly {

void releaseFreeHeapMemory()
{
    malloc_trim(0);
}

} // namespace tessaly
