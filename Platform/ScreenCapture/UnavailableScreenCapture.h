#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

namespace tessaly {

// The capture layer of a session with neither an X11 display nor the desktop portal: every
// request throws ScreenCaptureError noDisplayServer with a message the user can act on.
class UnavailableScreenCapture : public ScreenCapture {
public:
    static QString message();

    bool isAvailable() const override { return false; }
    QCoro::Task<ShareableContent> shareableContent(int64_t ownPid) override;
    QCoro::Task<QImage> captureImage(QRect rect) override;
};

} // namespace tessaly
