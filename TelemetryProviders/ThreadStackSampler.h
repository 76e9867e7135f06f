#pragma once

#include <QStringList>

#include <chrono>
#include <optional>

#include <pthread.h>

namespace tessaly {

// Takes the stack of another thread of this process while it runs: the thread is interrupted
// by a signal whose handler only records its return addresses; they are symbolised afterwards
// on the sampling thread. One sample at a time, process-wide.
class ThreadStackSampler {
public:
    // The symbolised frames of `thread`, innermost first, or none when it did not answer within
    // `timeout` (a safety bound: a thread answers within microseconds unless signals are blocked).
    static std::optional<QStringList> sample(
        pthread_t thread, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
};

} // namespace tessaly
