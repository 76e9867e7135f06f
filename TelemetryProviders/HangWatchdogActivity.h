#pragma once

#include <functional>

namespace tessaly {

// When the GUI thread wakes to handle something and when it goes back to waiting for more: what
// the hang watchdog follows instead of polling. Both callbacks run on the GUI thread, directly
// from its event loop, so they must be cheap and must not block.
class HangWatchdogActivity {
public:
    virtual ~HangWatchdogActivity() = default;

    // Starts calling `awake` each time the GUI thread's event loop wakes and `aboutToBlock` each
    // time it is about to wait for events. Called once.
    virtual void watch(std::function<void()> awake, std::function<void()> aboutToBlock) = 0;
    // No callback runs once this returns (call it on the GUI thread, or once its loop has ended).
    virtual void unwatch() = 0;
};

} // namespace tessaly
