// Defaults of the sanitized test executables (tests/CMakeLists.txt), compiled into each of them.

extern "C" {

// Stack use-after-return detection makes every coroutine-heavy test several times slower; the
// container-overflow check misfires when a container is grown by uninstrumented code (Qt) and read
// by instrumented code. Leaks are checked; the suppressions below name the ones known on purpose.
const char *__asan_default_options()
{
    return "detect_stack_use_after_return=0:detect_container_overflow=0";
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
