#pragma once

#include "TelemetryProviders/HangWatchdogActivity.h"

#include <QMetaObject>

class QThread;

namespace tessaly {

// The GUI thread's activity as its event dispatcher announces it (awake / aboutToBlock). The
// dispatcher emits aboutToBlock before every wait and awake after it, even when events are
// already pending, so a loop that keeps handling events passes through both on each round: only
// a thread stuck inside one handler stays awake.
class HangWatchdogDispatcherActivity final : public HangWatchdogActivity {
public:
    // `thread` must already have its event dispatcher (the GUI thread once the application
    // object exists).
    explicit HangWatchdogDispatcherActivity(QThread *thread);
    ~HangWatchdogDispatcherActivity() override;

    void watch(std::function<void()> awake, std::function<void()> aboutToBlock) override;
    void unwatch() override;

private:
    QThread *m_thread;
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_aboutToBlock;
};

} // namespace tessaly
