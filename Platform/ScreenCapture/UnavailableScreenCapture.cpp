#include "Platform/ScreenCapture/UnavailableScreenCapture.h"

namespace tessaly {

QString UnavailableScreenCapture::message()
{
    return QStringLiteral("No screen to capture: this session has no X11 display and no desktop portal for screenshots.");
}

QCoro::Task<ShareableContent> UnavailableScreenCapture::shareableContent(int64_t)
{
    throw ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer, message());
    co_return ShareableContent {};
}

QCoro::Task<QImage> UnavailableScreenCapture::captureImage(QRect)
{
    throw ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer, message());
    co_return QImage {};
}

} // namespace tessaly
