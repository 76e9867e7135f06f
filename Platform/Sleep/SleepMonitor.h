#pragma once

#include <QObject>

namespace tessaly {

// The machine going to sleep and waking up. Main thread; signals arrive on the main thread.
class SleepMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SleepMonitor() override = default;

    virtual void start() = 0;

Q_SIGNALS:
    void willSleep();
    void didWake();
};

} // namespace tessaly
