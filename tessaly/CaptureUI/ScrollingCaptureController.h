#pragma once

#include "Platform/ScreenCapture/ScreenCapture.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QRect>

#include <functional>
#include <optional>

namespace tessaly {

class CaptureInteraction;
class Clock;

// One scrolling capture, from a selected area of a display to one tall image. Frames of the
// area are grabbed every quarter second on the injected clock while the user scrolls (a tick
// that finds the previous frame still in hand is dropped), unchanged frames are skipped, the rest
// are stitched on a worker thread. The outline and the hint stay on screen until the hint
// finishes (Stop, Escape, the tray's stop item, no input for a while, or a grab that fails);
// then the image is built. Main thread.
class ScrollingCaptureController {
public:
    struct Dependencies {
        ScreenCapture *screenCapture = nullptr;
        // Shows the outline and the hint (whose end ends the capture).
        CaptureInteraction *windows = nullptr;
        Clock *clock = nullptr;
        // Called on the main thread once each tick's frame has been handled (taken, dropped as
        // unchanged or refused). Unset: nobody is told.
        std::function<void()> onFrameHandled;
    };

    // `pixels`: the area in root pixels, already clipped to the display. The stitched image, or
    // none when nothing scrolled (or the area is empty). Throws CaptureError when the image
    // cannot be built.
    static QCoro::Task<std::optional<QImage>> run(Dependencies deps, CaptureDisplay display, QRect pixels);
};

} // namespace tessaly
