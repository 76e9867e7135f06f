#pragma once

namespace tessaly {

// Hands the heap's free memory back to the system (glibc keeps freed pages of its arenas
// otherwise, and the launch's reads and sweeps free a lot at once).
void releaseFreeHeapMemory();

} // namespace tessaly
