#pragma once

namespace tessaly {

// Hands the heap's free memory back to the system (glibc keeps freed pages of its arenas
// otherwise, and the launch's reads and sweeps free a lot at once).
void releaseFreeHeapMemory();

// Keeps image-sized blocks (decoded screenshots, thumbnails, the recogniser's page buffers) out of
// the heap's arenas: each is mapped on its own and handed back when freed. glibc otherwise raises
// its threshold to the largest block freed so far, after which every later image is carved
// from the arena of the thread that made it and stays there when freed; each worker and pool
// thread has an arena of its own, so what the process keeps grew with the number of cores.
// Call once, early, before threads start.
void keepLargeBlocksOutOfHeap();
// The size from which a block is mapped on its own.
inline constexpr int largeBlockBytes = 256 * 1024;

} // namespace tessaly
