#pragma once

namespace tessaly {

// The process's resident size in MiB, or a negative number when it cannot be read.
double residentMegabytes();

// Hands the heap's free memory back to the system (glibc keeps freed pages of its arenas
// otherwise, and the launch's reads and sweeps free a lot at once).
void releaseFreeHeapMemory();

} // namespace tessaly
