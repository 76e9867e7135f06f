#pragma once

#include "Core/SerialExecutor.h"
#include "Platform/Thermal/ThermalState.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QUuid>

#include <memory>
#include <optional>

namespace tessaly {

class ThermalStateSource;

// Turns the machine's thermal state into one stream of changes per subscriber, so that background
// workers can each react to every change on their own schedule.
//
// An actor: every operation runs on the monitor's own executor, and callers await it. The first
// subscription starts one observation of the source; later subscriptions share it. On each change
// notice the monitor reads the source's current state afresh and hands it to every subscriber, so two
// quick notices may hand on the same state twice: repeats are passed on, not filtered.
//
// A subscriber receives only the states broadcast after updates() returned; one that needs the state
// at the start reads currentState() itself.
class ThermalMonitor {
public:
    class Updates;

    // Observes `source` (shared, so it lives at least as long as the monitor). Its change notices are
    // handled on the monitor's executor thread; currentState() of the source is called there too.
    explicit ThermalMonitor(std::shared_ptr<ThermalStateSource> source);
    // Pending removals and broadcasts finish first; subscriptions still alive simply receive nothing
    // more.
    ~ThermalMonitor();

    ThermalMonitor(const ThermalMonitor &) = delete;
    ThermalMonitor &operator=(const ThermalMonitor &) = delete;

    // The process-wide monitor over the machine's thermal zones, made on first use and kept for the
    // life of the process. Components take a ThermalMonitor& so that tests can hand them their own.
    static ThermalMonitor &shared();

    // The source's state, read afresh.
    QCoro::Task<ThermalState> currentState();
    // Starts following the source's change notices, unless that was done before.
    QCoro::Task<> startObserving();
    // Hands the state to every current subscriber.
    QCoro::Task<> broadcast(ThermalState state);
    // Subscribes: starts the observation if needed and registers a new subscriber before returning.
    QCoro::Task<Updates> updates();
    // Forgets the subscriber; an unknown id changes nothing.
    QCoro::Task<> removeSubscriber(QUuid id);

    // For tests and diagnostics.
    QCoro::Task<bool> isObserving();
    QCoro::Task<int> subscriberCount();

    // The buffer shared by the monitor and one subscription. Internal.
    class Channel;

private:
    struct Anchor;

    void broadcastNow(ThermalState state);
    void startObservingNow();

    std::shared_ptr<ThermalStateSource> m_source;
    QHash<QUuid, std::shared_ptr<Channel>> m_continuations;
    bool m_observing = false;
    std::shared_ptr<Anchor> m_anchor; // lets subscriptions reach the monitor while it exists
    SerialExecutor m_executor { QStringLiteral("ThermalMonitor") }; // last: destroyed first
};

// One subscriber's stream of thermal states, in the order they were broadcast, buffered without
// bound so a slow reader misses none.
//
// Read it with `co_await updates.next()` in a loop. next() resumes on the thread that awaited it,
// through that thread's event loop. The subscription ends when it is closed or destroyed: it is
// then removed from the monitor (asynchronously), an awaiting next() and every later one yield
// nothing, and states already buffered are dropped. Move-only; one object per subscriber.
class ThermalMonitor::Updates {
public:
    // An empty subscription that has already ended (a placeholder to assign to).
    Updates() = default;
    Updates(Updates &&other) noexcept = default;
    Updates &operator=(Updates &&other) noexcept;
    ~Updates();

    // The next state, or nothing once the subscription has ended.
    QCoro::Task<std::optional<ThermalState>> next();
    // Ends the subscription from any thread. Idempotent.
    void close();

    QUuid id() const { return m_id; }

private:
    friend class ThermalMonitor;
    Updates(QUuid id, std::shared_ptr<Channel> channel, std::weak_ptr<Anchor> monitor);

    QUuid m_id;
    std::shared_ptr<Channel> m_channel;
    std::weak_ptr<Anchor> m_monitor;
};

} // namespace tessaly
