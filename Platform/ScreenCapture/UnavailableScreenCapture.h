#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

namespace tessaly {

// The capture layer of a session with neither an X11 display nor the desktop portal: every
// request throws ScreenCaptureError noDisplayServer with a message the user can act on.
class UnavailableScreenCapture : public ScreenCapture {
public:
    // A session with no X11 display and no portal.
    static QString message();
    // A Wayland session whose screenshot portal cannot be reached (no session bus, or no portal
    // on it). Such a session never captures through X11: its X server is Xwayland, which shows
    // none of the Wayland windows.
    static QString waylandMessage();

    explicit UnavailableScreenCapture(QString message = UnavailableScreenCapture::message());

    bool isAvailable() const override { return false; }
    QCoro::Task<ShareableContent> shareableContent(int64_t ownPid) override;
    QCoro::Task<QImage> captureImage(QRect rect) override;

private:
    QString m_message;
};

} // namespace tessaly
