#pragma once

#include "Platform/ScreenRecording/ScreenRecordingAccess.h"

namespace tessaly {

class ScreenCapture;

// The permission over the session's capture layer: always granted (X11 has no such permission);
// the probe grabs a 1 × 1 piece of the root window. A desktop whose capture goes through
// its own dialog (the screenshot portal) asks there each time, so the probe never grabs on it.
class CaptureScreenRecordingAccess final : public ScreenRecordingAccess {
public:
    explicit CaptureScreenRecordingAccess(ScreenCapture &capture);

    bool preflight() const override;
    QCoro::Task<bool> request() override;
    QCoro::Task<bool> probe() override;
    bool needsGrant() const override { return false; }
    bool asksAtEachCapture() const override;

private:
    ScreenCapture &m_capture;
};

} // namespace tessaly
