#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QStringList>

#include <chrono>

#include <functional>

namespace tessaly {

class Clock;

// A desktop made of values for tests: displays and windows as set, images cut from one
// picture of the whole desktop, and a log of the calls in order.
class FakeScreenCapture : public ScreenCapture {
public:
    FakeScreenCapture();

    bool available = true;
    ShareableContent content;
    // The desktop as a picture in root pixels; captureImage() cuts from it.
    QImage desktop;
    std::optional<QPoint> pointer = QPoint(10, 10);
    uint32_t active = 0;
    // When set, shareableContent() / captureImage() throw it.
    std::optional<ScreenCaptureError> contentError;
    std::optional<ScreenCaptureError> captureError;
    // Called inside captureImage(), before the cut (tests change the desktop under a capture).
    std::function<void(QRect)> onCapture;
    // Called on every releaseGrabMemory().
    std::function<void()> onRelease;
    // Set to act as a desktop with a capture dialog of its own (the portal): pickImage()
    // answers `picked` (none = cancelled in the dialog).
    bool ownPicker = false;
    // Set to act as a desktop whose every grab is a request of its own (the portal) without a
    // dialog to choose in: our overlay is shown over a still it answered.
    bool throughDesktop = false;
    // Set to act as a desktop with a compositing manager.
    bool compositor = false;
    std::optional<QImage> picked;
    // With a clock set, shareableContent() answers `contentDelay` later on it (a busy server).
    Clock *contentClock = nullptr;
    std::chrono::milliseconds contentDelay { 0 };
    // With `repaints` set, watchRepaint() succeeds and repaintedArea() answers `repainted`.
    bool repaints = false;
    QRegion repainted;
    std::optional<QRegion> watched;
    std::function<void()> screensChanged;
    std::function<void()> desktopSwitched;
    // "content", "capture x,y wxh", "activate id", "sync", "pick", "release", "watch", "unwatch"
    // in call order.
    QStringList calls;
    int contentFetches = 0;

    bool isAvailable() const override { return available; }
    QCoro::Task<ShareableContent> shareableContent(int64_t ownPid) override;
    QCoro::Task<QImage> captureImage(QRect rect) override;
    std::optional<QPoint> pointerPosition() override { return pointer; }
    void activateWindow(uint32_t windowID) override;
    uint32_t activeWindow() override { return active; }
    void syncServer() override { calls << QStringLiteral("sync"); }
    bool hasOwnPicker() const override { return ownPicker; }
    bool grabsThroughDesktop() const override { return ownPicker || throughDesktop; }
    bool hasCompositor() override { return compositor; }
    QCoro::Task<std::optional<QImage>> pickImage() override;
    void releaseGrabMemory() override
    {
        calls << QStringLiteral("release");
        if (onRelease)
            onRelease();
    }
    void setScreensChangedHandler(std::function<void()> handler) override
    {
        screensChanged = std::move(handler);
    }
    void setDesktopSwitchedHandler(std::function<void()> handler) override
    {
        desktopSwitched = std::move(handler);
    }
    bool watchRepaint(const QRegion &area, uint32_t leavingWindow = 0, const QRect &goingTo = QRect()) override
    {
        Q_UNUSED(leavingWindow);
        Q_UNUSED(goingTo);
        calls << QStringLiteral("watch");
        watched = watched ? watched->united(area) : area;
        watching = repaints;
        return repaints;
    }
    bool watchingRepaint() const override { return watching; }
    QRegion repaintedArea() override { return repaints ? repainted : QRegion(); }
    void endRepaintWatch() override
    {
        calls << QStringLiteral("unwatch");
        watching = false;
    }
    bool watching = false;

    // One display of `size` at the origin with a desktop picture of flat `colour`.
    void setSingleDisplay(QSize size, QColor colour = Qt::darkCyan, uint32_t displayID = 7);
};

} // namespace tessaly
