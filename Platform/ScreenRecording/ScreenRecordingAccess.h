#pragma once

#include <QCoro/QCoroTask>

namespace tessaly {

// The desktop's side of the screen-recording permission. X11 lets every client read the screen,
// so its answers are yes wherever a display can be opened; the interface keeps the permission
// flow (asking, waiting for a grant, proving it with a tiny capture) testable with a fake.
// Main thread; the probe's read runs where the capture layer runs it.
class ScreenRecordingAccess {
public:
    virtual ~ScreenRecordingAccess() = default;

    // The desktop's own answer, without asking anyone.
    virtual bool preflight() const = 0;
    // Asks the desktop for access; true when it is granted now.
    virtual QCoro::Task<bool> request() = 0;
    // Proves access by reading one pixel of the screen: true when the read succeeded.
    virtual QCoro::Task<bool> probe() = 0;
    // Whether the desktop has a permission to grant before a program may read the screen.
    virtual bool needsGrant() const { return true; }
    // Whether the desktop asks the user in its own dialog at each capture instead.
    virtual bool asksAtEachCapture() const { return false; }
};

} // namespace tessaly
