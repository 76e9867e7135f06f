#pragma once

#include <functional>

namespace tessaly {

// When the GUI thread is busy and when it goes back to waiting for events: what the hang
// watchdog follows instead of polling. Both callbacks run on the GUI thread, directly from its
// event loop, so they must be cheap and must not block.
class HangWatchdogActivity {
public:
    virtual ~HangWatchdogActivity() = default;

    // Starts calling `running` each time the GUI thread takes up something new (wakes up, or
    // starts handling an event) and `waiting` each time it is about to wait for events. Called
    // once, on the GUI thread.
    virtual void watch(std::function<void()> running, std::function<void()> waiting) = 0;
    // No callback runs once this returns (call it on the GUI thread, or once its loop has ended).
    virtual void unwatch() = 0;
};

} // namespace tessaly
