#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QDBusConnection>
#include <QStringList>

namespace tessaly {

// Screen capture in a Wayland session without X11, through the desktop portal's Screenshot
// interface (org.freedesktop.portal.Screenshot on the session bus). The portal answers
// asynchronously with a Response signal carrying the URI of a picture file; the file is read
// defensively and removed when the portal left it in a temporary folder. Every capture asks the
// portal for the whole desktop without a dialog: portals differ in the dialog they offer (the
// wlroots one has none, and fails an interactive request), so an area or a window is chosen in
// our overlay over that still, as on an X11 desktop without a compositor. Wayland does not tell
// other programs about windows: shareableContent() lists the displays only. Main thread; the
// file is read on a worker.
class PortalScreenCapture : public ScreenCapture {
public:
    static constexpr const char *service = "org.freedesktop.portal.Desktop";
    static constexpr const char *objectPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *interface = "org.freedesktop.portal.Screenshot";

    explicit PortalScreenCapture(
        QDBusConnection bus = QDBusConnection::sessionBus(), QStringList temporaryFolders = {});

    bool isAvailable() const override;
    QCoro::Task<ShareableContent> shareableContent(int64_t ownPid) override;
    // A whole-desktop screenshot without a dialog, cut to `rect`.
    QCoro::Task<QImage> captureImage(QRect rect) override;
    bool grabsThroughDesktop() const override { return true; }
    // The portal's interactive request, with whatever dialog the desktop's portal shows.
    QCoro::Task<std::optional<QImage>> pickImage() override;

    // One Screenshot request: the picture, or none when the user cancelled. Throws
    // ScreenCaptureError (noDisplayServer when no portal answers the call).
    QCoro::Task<std::optional<QImage>> requestScreenshot(bool interactive);

    // The displays as the toolkit knows them, in device pixels.
    static std::vector<CaptureDisplay> toolkitDisplays();
    // The part of a whole-desktop `picture` that shows `rect` of the desktop spanned by
    // `displays` (the picture may be scaled against the displays' pixels).
    static QImage cut(const QImage &picture, QRect rect, const std::vector<CaptureDisplay> &displays);

private:
    QDBusConnection m_bus;
    QStringList m_temporaryFolders;
    int m_requests = 0;
};

} // namespace tessaly
