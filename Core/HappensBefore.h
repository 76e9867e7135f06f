#pragma once

// The two hand-offs between threads that ThreadSanitizer cannot see, because they happen inside
// Qt, which is not instrumented: a posted event (QCoreApplication::postEvent orders the poster's
// writes before the receiver's handling) and the end of a thread (QThread::wait orders everything
// the thread did before the waiter goes on). The code that makes such a hand-off marks both ends
// with these calls on one address, so that a ThreadSanitizer build (scripts/tsan) sees the order;
// in every other build they compile to nothing.

#if defined(__SANITIZE_THREAD__)
#define TESSALY_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSALY_THREAD_SANITIZER 1
#endif
#endif

#ifdef TESSALY_THREAD_SANITIZER
extern "C" void AnnotateHappensBefore(const char *file, int line, const volatile void *address);
extern "C" void AnnotateHappensAfter(const char *file, int line, const volatile void *address);
#endif

namespace tessaly {

// Everything this thread did so far is visible to whoever calls handedOver() on the address.
inline void handingOver([[maybe_unused]] const void *address)
{
#ifdef TESSALY_THREAD_SANITIZER
    AnnotateHappensBefore(__FILE__, __LINE__, address);
#endif
}

// What the threads that called handingOver() on the address did before is visible from here on.
inline void handedOver([[maybe_unused]] const void *address)
{
#ifdef TESSALY_THREAD_SANITIZER
    AnnotateHappensAfter(__FILE__, __LINE__, address);
#endif
}

} // namespace tessaly
