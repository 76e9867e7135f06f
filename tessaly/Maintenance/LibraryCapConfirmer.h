#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include <cstdint>
#include <source_location>

namespace tessaly {

class ScreenshotStore;

// Applies a limit the user confirmed through the store and tells what came of it: a completed
// trim is recorded as a changed setting, one that did not complete as a failed user action
// (the limit stays in force either way; the store records it before trimming). Main thread.
struct LibraryCapConfirmer {
    // True when the trim completed; false when it failed or the store is gone.
    static QCoro::Task<bool> confirm(QPointer<ScreenshotStore> store, int64_t newCap, int64_t totalCount,
        std::source_location caller = std::source_location::current());
    // The "setting_changed" event of the library limit.
    static void recordChanged();
};

} // namespace tessaly
