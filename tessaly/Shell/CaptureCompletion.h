#pragma once

#include "tessaly/Services/CaptureRequestTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace tessaly {

class Clock;
class InProcessNotificationCenter;

// The capture task the capture gate starts, and the reveal of the panel as soon as the captured
// pixels are ready. The gate clears its "capturing" flag when run() ends, whatever the outcome.
// Main thread.
class CaptureCompletion : public QObject {
    Q_OBJECT
public:
    // Runs one capture; calls the image-ready callback on the main thread when the pixels are
    // there; true when the capture succeeded.
    using CaptureFunction = std::function<QCoro::Task<bool>(CaptureMode, CaptureTrigger, std::function<void()>)>;

    static constexpr const char *imageReadyNotification = "tessaly.captureImageReady";
    static constexpr const char *failedNotification = "tessaly.captureFailed";

    struct Dependencies {
        // Unset while the capture subsystem is not there: the task then only logs.
        CaptureFunction capture;
        InProcessNotificationCenter *notificationCenter = nullptr;
        Clock *clock = nullptr; // Clock::system() when null
        std::function<bool()> isPanelShown;
        std::function<void()> presentPanelPinned;
        // Whether the capture service exists yet (it is made with the library store); a capture
        // before that only logs. Assumed present when unset.
        std::function<bool()> hasCaptureService;
    };

    explicit CaptureCompletion(Dependencies dependencies, QObject *parent = nullptr);

    QCoro::Task<> runCaptureTask(CaptureMode mode, CaptureTrigger trigger);
    void revealPanelAfterCapture();

private:
    Dependencies m_deps;
    Clock *m_clock;
};

} // namespace tessaly
