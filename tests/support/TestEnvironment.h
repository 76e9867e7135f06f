#pragma once

#include <QString>

namespace tessaly::test {

// Points HOME and every XDG folder at a fresh temporary folder before Qt starts, so that no
// test can read or write the user's real data, settings or caches. Call first thing in main().
void isolateUserFolders();

// Prints the stack of a crashing test to stderr (called by isolateUserFolders()).
void installCrashReporter();

// The temporary home created by isolateUserFolders(); removed when the process exits.
QString isolatedHome();

// Waits for the work the last test left running (reads in flight, background writes) and runs
// what it posted to the main thread, so that the frames and pools it holds are freed before the
// leak check at exit. Called by the test mains after the last test.
void finishPostedWork();
// Ends the test process with `result` once the tests and finishPostedWork() are done. The
// process-wide executors live on by design, each with its thread: returning from main destroys
// the application object while one of those threads may be delivering an event, which crashed
// runs whose tests had all passed. Outside the sanitized executables (whose leak check runs at
// exit and needs the normal end) the process ends here, after removing its temporary home.
int endRun(int result);
// For a test that leaves work that can never finish (a read whose thread has ended): the test
// main then takes posted work only, without waiting for the executors to go.
void leaveWorkInFlightAtExit();

} // namespace tessaly::test
