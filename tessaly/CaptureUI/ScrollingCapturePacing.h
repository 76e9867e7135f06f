#pragma once

#include <chrono>

namespace tessaly {

// The pieces a scrolling capture's frame stream relies on beside the run itself: its frame
// interval, and the two callbacks that carry "a frame was added" and "the stream stopped by
// itself" from the stream's threads to the main thread. The callbacks capture nothing, never
// wait for the main thread and may be called from any thread, also with a lock held.
class ScrollingCapturePacing {
public:
    // The shortest time between two frames of the stream (at most four a second). Made once, on
    // first use from any thread.
    static std::chrono::milliseconds frameInterval();

    // The frame collector calls this for each frame that made the capture longer: the current
    // hint (if any) is marked as scrolled, on the main thread.
    static void frameAppended();
    // Called after the stream reported that it stopped with an error: the current hint (if
    // any) is finished, on the main thread, which lets the run stitch what it collected.
    static void streamStopped();

    // The main-thread steps the callbacks start (also the hint's cancellation path).
    static void markScrolledStep();
    static void finishStep();

    // Queues `step` to run on the main thread and returns at once; nothing tracks it. Does
    // nothing when there is no application object.
    static void startOnMainThread(void (*step)());
};

} // namespace tessaly
