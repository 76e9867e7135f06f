#pragma once

namespace tessaly {

// The hint window of a running scrolling capture (the small panel with its Stop control), as
// the stream's callbacks reach it. The window makes itself current when it is presented and
// clears that when it finishes (or goes away). Main thread.
class ScrollingCaptureHint {
public:
    virtual ~ScrollingCaptureHint();

    // A frame made the capture longer: marks the panel as scrolled (observers hear of the first
    // change only) and restarts its idle watch.
    virtual void markScrolled() = 0;
    // Ends the hint; a second call does nothing. The awaiting run then stops the stream and
    // stitches what it has.
    virtual void finish() = 0;

    // The hint being shown, or none.
    static ScrollingCaptureHint *current();
    static void setCurrent(ScrollingCaptureHint *hint);
};

} // namespace tessaly
