/*
 * Answers capture requests from the public fields a test fills in. Each request method first
 * appends its name to `calls`, then throws the error set for it or returns a result made from
 * `content`, `desktop` or `picked`. The log is also an input: captureImage() reads the order of
 * "watch" and "sync" in it to decide whether to paint the repainted area.
 */
#include "Platform/ScreenCapture/FakeScreenCapture.h"

#include <QPainter>

#include "Core/Clock.h"

namespace tessaly {

FakeScreenCapture::FakeScreenCapture()
{
    setSingleDisplay(QSize(800, 600));
}

void FakeScreenCapture::setSingleDisplay(QSize size, QColor colour, uint32_t displayID)
{
    content.displays
        = { CaptureDisplay { displayID, QStringLiteral("fake-0"), QRect(QPoint(0, 0), size), 1.0 } };
    desktop = QImage(size, QImage::Format_RGB32);
    desktop.fill(colour);
}

QCoro::Task<ShareableContent> FakeScreenCapture::shareableContent(int64_t ownPid)
{
    calls << QStringLiteral("content");
    ++contentFetches;
    // The wait comes before the error check and the copy, so changes a test makes to either
    // meanwhile take effect.
    if (contentClock && contentDelay.count() > 0) {
        QCoro::Task<> waiting = contentClock->sleep(contentDelay);
        co_await std::move(waiting);
    }
    if (contentError)
        throw *contentError;
    ShareableContent answer = content;
    // An ownPid of 0 keeps every window, even those whose pid is 0.
    std::erase_if(
        answer.windows, [ownPid](const CaptureWindow &w) { return ownPid != 0 && w.pid == ownPid; });
    co_return answer;
}

QCoro::Task<QImage> FakeScreenCapture::captureImage(QRect rect)
{
    calls << QStringLiteral("capture %1,%2 %3x%4")
                 .arg(rect.x())
                 .arg(rect.y())
                 .arg(rect.width())
                 .arg(rect.height());
    // Runs before the error check and the cut, so the hook can still set captureError or replace
    // the desktop.
    if (onCapture)
        onCapture(rect);
    if (captureError)
        throw *captureError;
    // The image can be smaller than asked: on an 800x600 desktop, a 200x200 rect at 700,500 gives
    // 100x100.
    const QRect clipped = rect.intersected(desktop.rect());
    if (clipped.isEmpty())
        throw ScreenCaptureError(
            ScreenCaptureError::Code::requestFailed, QStringLiteral("outside the screen"));
    QImage image = desktop.copy(clipped);
    // Once our windows are gone (the sync after a watch), what is reported repainted shows what
    // lies beneath them, unlike the picture taken while they were there.
    if (repaints && calls.lastIndexOf(QStringLiteral("sync")) > calls.lastIndexOf(QStringLiteral("watch"))
        && calls.contains(QStringLiteral("watch"))) {
        // The regions are in desktop coordinates and the image starts at the clipped corner, so
        // with a corner of 700,500 a part at 710,510 is painted at 10,10.
        QPainter painter(&image);
        for (const QRect &part : repainted)
            painter.fillRect(part.translated(-clipped.topLeft()), Qt::magenta);
    }
    co_return image;
}

QCoro::Task<std::optional<QImage>> FakeScreenCapture::pickImage()
{
    calls << QStringLiteral("pick");
    // Shares captureError with captureImage(); a cancelled dialog is an empty result, not an
    // error.
    if (captureError)
        throw *captureError;
    co_return picked;
}

void FakeScreenCapture::activateWindow(uint32_t windowID)
{
    calls << QStringLiteral("activate %1").arg(windowID);
    active = windowID;
}

} // namespace tessaly
