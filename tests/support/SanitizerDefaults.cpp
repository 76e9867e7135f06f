// Defaults of the sanitized test executables (tests/CMakeLists.txt), compiled into each of them.

extern "C" {

// Stack use-after-return detection makes every coroutine-heavy test several times slower; the
// container-overflow check misfires when a container is grown by uninstrumented code (Qt) and read
// by instrumented code.
// The core/SQL and store sets check memory errors only: some of their tests end with database
// reads still posted to the main thread, whose frames (and the pool they hold) are reported as
// leaks at exit. The suppressions below name the leaks known when checks are turned on.
const char *__asan_default_options()
{
#ifdef TESSALY_SANITIZED_WITHOUT_LEAK_CHECK
    return "detect_stack_use_after_return=0:detect_container_overflow=0:detect_leaks=0";
#else
    return "detect_stack_use_after_return=0:detect_container_overflow=0";
#endif
}

// Known leaks, each on purpose:
// - a coroutine work item abandoned by its executor's destruction is never run again, and its
//   frame (with what it awaited) stays allocated: QCoro gives no way to free a chain of
//   suspended frames from outside;
// - the tests that abandon coroutines on purpose, and the read whose thread ended while it waited
//   for a reader (its frame, which holds the pool, can never resume);
// - what SQLite allocates inside a connection that one of the above keeps.
const char *__lsan_default_suppressions()
{
    return "leak:SerialExecutor_AnAbandonedItemLeavesATaskOwnedElsewhereToItsOwner_Test\n"
           "leak:SqlDatabasePoolTest_AReaderHandedToAReadWhoseThreadEndedGoesBackToThePool_Test\n"
           "leak:libsqlite3.so\n";
}

} // extern "C"
