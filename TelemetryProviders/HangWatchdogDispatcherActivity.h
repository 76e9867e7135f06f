#pragma once

#include "TelemetryProviders/HangWatchdogActivity.h"

#include <QMetaObject>

#include <memory>

class QThread;

namespace tessaly {

// The GUI thread's activity as its event dispatcher and the application announce it: the
// dispatcher's aboutToBlock means waiting; its awake, and the start of every event delivered to
// an object of the thread (an application event filter), mean running. Both are needed: the
// glib dispatcher that desktop sessions use handles events inside the same call that waits, after
// aboutToBlock and before awake, so only the event deliveries show a handler starting there.
class HangWatchdogDispatcherActivity final : public HangWatchdogActivity {
public:
    // `thread` must already have its event dispatcher (the GUI thread once the application
    // object exists).
    explicit HangWatchdogDispatcherActivity(QThread *thread);
    ~HangWatchdogDispatcherActivity() override;

    void watch(std::function<void()> running, std::function<void()> waiting) override;
    void unwatch() override;

private:
    class EventStarts;
    QThread *m_thread;
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_aboutToBlock;
    std::unique_ptr<EventStarts> m_events;
};

} // namespace tessaly
