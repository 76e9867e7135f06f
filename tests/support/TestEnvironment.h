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

// Runs whatever work the last test left posted to the main thread (answers of reads and work
// items that finished as it ended), so that the frames and pools it holds are freed before the
// leak check at exit. Called by the test mains after the last test.
void finishPostedWork();

} // namespace tessaly::test
