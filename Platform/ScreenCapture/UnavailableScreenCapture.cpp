#include "Platform/ScreenCapture/UnavailableScreenCapture.h"

namespace tessaly {

QString UnavailableScreenCapture::message()
{
    return QStringLiteral("No screen to capture: this session has no X11 display and no desktop portal for screenshots.");
}

QString UnavailableScreenCapture::waylandMessage()
{
    // xdg-desktop-portal offers screenshots only beside a back-end that can ask the user for
    // access: on wlroots desktops the wlr back-end takes the picture and the GTK one asks.
    return QStringLiteral("No screen to capture: this Wayland session has no desktop portal for screenshots. "
                          "Install xdg-desktop-portal with your desktop's back-end: xdg-desktop-portal-gnome "
                          "or -kde, or on sway and other wlroots desktops xdg-desktop-portal-wlr with -gtk.");
}

UnavailableScreenCapture::UnavailableScreenCapture(QString message)
    : m_message(std::move(message))
{
}

QCoro::Task<ShareableContent> UnavailableScreenCapture::shareableContent(int64_t)
{
    throw ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer, m_message);
    co_return ShareableContent {};
}

QCoro::Task<QImage> UnavailableScreenCapture::captureImage(QRect)
{
    throw ScreenCaptureError(ScreenCaptureError::Code::noDisplayServer, m_message);
    co_return QImage {};
}

} // namespace tessaly
