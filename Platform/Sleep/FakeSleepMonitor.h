#pragma once

#include "Platform/Sleep/SleepMonitor.h"

namespace tessaly {

// Sleep and wake for tests: sleep() and wake() emit the signals.
class FakeSleepMonitor : public SleepMonitor {
    Q_OBJECT
public:
    using SleepMonitor::SleepMonitor;

    void start() override { started = true; }
    void sleep() { Q_EMIT willSleep(); }
    void wake() { Q_EMIT didWake(); }

    bool started = false;
};

} // namespace tessaly
