#pragma once

#include <QObject>

namespace tessaly {

// Whether a scrolling capture is running; the tray's stop item is shown while it is. One shared
// instance, made on first use. A write of the value already held notifies nobody. Main thread.
class ScrollingCaptureRunState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning WRITE setRunning NOTIFY isRunningChanged)
public:
    static ScrollingCaptureRunState &shared();

    bool isRunning() const { return m_running; }
    void setRunning(bool running);

Q_SIGNALS:
    void isRunningChanged(bool running);

private:
    ScrollingCaptureRunState() = default;
    bool m_running = false;
};

} // namespace tessaly
