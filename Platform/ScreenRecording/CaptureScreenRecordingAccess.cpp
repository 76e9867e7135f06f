#include "Platform/ScreenRecording/CaptureScreenRecordingAccess.h"

#include "Platform/ScreenCapture/ScreenCapture.h"

namespace tessaly {

CaptureScreenRecordingAccess::CaptureScreenRecordingAccess(ScreenCapture &capture)
    : m_capture(capture)
{
}

bool CaptureScreenRecordingAccess::preflight() const
{
    // Neither X11 nor the screenshot portal has a permission to wait for: every program may read
    // the screen (the portal asks in its own dialog at each capture). A session without any
    // capture layer is a capture failure, which the capture reports itself, not a missing grant.
    return true;
}

bool CaptureScreenRecordingAccess::asksAtEachCapture() const
{
    return m_capture.grabsThroughDesktop();
}

QCoro::Task<bool> CaptureScreenRecordingAccess::request()
{
    // Nobody to ask: the answer is whether a read works.
    co_return co_await probe();
}

QCoro::Task<bool> CaptureScreenRecordingAccess::probe()
{
    if (!m_capture.isAvailable())
        co_return false;
    if (m_capture.grabsThroughDesktop())
        co_return true;
    try {
        const QImage pixel = co_await m_capture.captureImage(QRect(0, 0, 1, 1));
        co_return !pixel.isNull();
    } catch (const ScreenCaptureError &) {
        co_return false;
    }
}

} // namespace tessaly
