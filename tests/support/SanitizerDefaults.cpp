// Defaults of the sanitized test executables (tests/CMakeLists.txt), compiled into each of them.

extern "C" {

// Stack use-after-return detection makes every coroutine-heavy test several times slower; the
// container-overflow check misfires when a container is grown by uninstrumented code (Qt) and read
// by instrumented code. Leaks are checked; the suppressions below name the ones known on purpose.
const char *__asan_default_options()
{
    return "detect_stack_use_after_return=0:detect_container_overflow=0";
}

// ThreadSanitizer: Qt, glib and libstdc++ are not instrumented, so their own loads and stores are
// invisible, and so are the locks and atomics that order them; only their calls to intercepted
// functions (memmove, memcpy, free) are seen, and those show as races between threads that the
// invisible locks order (the thread pool's own queues, shared string data). Accesses are checked
// where this project's instrumented code makes them; the libraries' synchronisation calls are
// still followed.
const char *__tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}

// Known leaks, each on purpose:
// - a task that an abandoned work item awaited but did not own: its owner frees it, and here the
//   test's owner never does;
// - the read whose thread ended while it waited for a reader (its frame, which holds the pool,
//   can never resume);
// - what SQLite allocates inside a connection that the above keeps.
const char *__lsan_default_suppressions()
{
    return "leak:SerialExecutor_AnAbandonedItemLeavesATaskOwnedElsewhereToItsOwner_Test\n"
           "leak:SqlDatabasePoolTest_AReaderHandedToAReadWhoseThreadEndedGoesBackToThePool_Test\n"
           "leak:libsqlite3.so\n";
}

} // extern "C"
