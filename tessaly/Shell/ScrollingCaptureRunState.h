#pragma once

#include <QObject>

#include <functional>

namespace tessaly {

// Whether a scrolling capture runs, and how to end it: the capture sets itself running with
// the finish of its hint window and clears both when it ends. The stop command asks for that
// finish; with no capture running it does nothing. Main thread.
class ScrollingCaptureRunState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static ScrollingCaptureRunState &shared();

    bool isRunning() const { return m_running; }
    // Running with the hint window's finish, or (finish empty) not running.
    void setRunning(std::function<void()> finish);
    void setStopped() { setRunning({}); }
    // "Stop Scrolling Capture": runs the current finish, if any.
    void stop();

Q_SIGNALS:
    void runningChanged(bool running);

private:
    bool m_running = false;
    std::function<void()> m_finish;
};

} // namespace tessaly
