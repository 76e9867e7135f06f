#pragma once

#include <cstddef>

namespace tessaly {

// Has the kernel make the pages of a fresh buffer (memory just mapped, never written) in one
// call, instead of one page fault at each page's first write. On virtual machines a page fault
// costs tens of microseconds, so a screen-sized buffer filled page by page takes longer than the
// work that fills it; made in one call it takes a few milliseconds. Only the whole pages inside
// [start, start + length) are made. False where the kernel does not offer it (before Linux
// 5.14) or refuses: the buffer works as before, its pages made at first write. Any thread.
bool makeFreshPages(void *start, size_t length);

} // namespace tessaly
