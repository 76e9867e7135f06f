#include "Persistence/ThermalMonitor.h"

#include "Core/Clock.h"
#include "Core/ThreadContext.h"
#include "Platform/Thermal/LinuxThermalStateSource.h"
#include "Platform/Thermal/ThermalStateSource.h"

#include <coroutine>
#include <deque>
#include <mutex>
#include <utility>

namespace tessaly {

// States wait here until the subscriber reads them. Any thread may deliver or close; a reader that
// finds nothing waiting parks its coroutine, which is resumed on its own thread's event loop.
class ThermalMonitor::Channel {
public:
    void deliver(ThermalState state)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return; // the subscriber is gone; its removal is on its way
        if (m_waiters.empty()) {
            m_buffer.push_back(state);
            return;
        }
        Waiter waiter = m_waiters.front();
        m_waiters.pop_front();
        *waiter.slot = state;
        waiter.thread.post([handle = waiter.handle] { handle.resume(); });
    }

    void close()
    {
        std::deque<Waiter> waiters;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_buffer.clear();
            waiters.swap(m_waiters);
        }
        for (const Waiter &waiter : waiters)
            waiter.thread.post([handle = waiter.handle] { handle.resume(); });
    }

    // Awaiting a channel yields its next state, or nothing once it is closed.
    struct NextState {
        std::shared_ptr<Channel> channel;
        std::optional<ThermalState> result;

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(channel->m_mutex);
            if (!channel->m_buffer.empty()) {
                result = channel->m_buffer.front();
                channel->m_buffer.pop_front();
                return false;
            }
            if (channel->m_closed)
                return false;
            channel->m_waiters.push_back({ handle, ThreadContext::currentHandle(), &result });
            return true;
        }
        std::optional<ThermalState> await_resume() { return result; }
    };

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        ThreadContext::Handle thread;
        std::optional<ThermalState> *slot; // in the parked awaiter, valid until it is resumed
    };

    std::mutex m_mutex;
    std::deque<ThermalState> m_buffer;
    std::deque<Waiter> m_waiters;
    bool m_closed = false;
};

// What a subscription holds of its monitor: enough to ask for its own removal while the monitor
// exists, and nothing once it is gone.
struct ThermalMonitor::Anchor {
    std::mutex mutex;
    ThermalMonitor *monitor = nullptr;
};

ThermalMonitor::ThermalMonitor(std::shared_ptr<ThermalStateSource> source)
    : m_source(std::move(source))
    , m_anchor(std::make_shared<Anchor>())
{
    m_anchor->monitor = this;
}

ThermalMonitor::~ThermalMonitor()
{
    std::lock_guard lock(m_anchor->mutex);
    m_anchor->monitor = nullptr;
}

ThermalMonitor &ThermalMonitor::shared()
{
    // Never destroyed: workers may still hold subscriptions while the process exits.
    static ThermalMonitor *const instance = [] {
        auto source = std::make_shared<LinuxThermalStateSource>(Clock::system());
        auto *monitor = new ThermalMonitor(source);
        // The source polls from its own thread's event loop; the monitor's thread always has one and
        // is no GUI thread, so the sysfs reads never stall the interface.
        source->moveToThread(monitor->m_executor.thread());
        return monitor;
    }();
    return *instance;
}

QCoro::Task<ThermalState> ThermalMonitor::currentState()
{
    return m_executor.run([this] { return m_source->currentState(); });
}

QCoro::Task<> ThermalMonitor::startObserving()
{
    return m_executor.run([this] { startObservingNow(); });
}

QCoro::Task<> ThermalMonitor::broadcast(ThermalState state)
{
    return m_executor.run([this, state] { broadcastNow(state); });
}

QCoro::Task<ThermalMonitor::Updates> ThermalMonitor::updates()
{
    return m_executor.run([this] {
        startObservingNow();
        const QUuid id = QUuid::createUuid();
        auto channel = std::make_shared<Channel>();
        m_continuations.insert(id, channel);
        return Updates(id, std::move(channel), m_anchor);
    });
}

QCoro::Task<> ThermalMonitor::removeSubscriber(QUuid id)
{
    return m_executor.run([this, id] { m_continuations.remove(id); });
}

QCoro::Task<bool> ThermalMonitor::isObserving()
{
    return m_executor.run([this] { return m_observing; });
}

QCoro::Task<int> ThermalMonitor::subscriberCount()
{
    return m_executor.run([this] { return int(m_continuations.size()); });
}

void ThermalMonitor::startObservingNow()
{
    if (m_observing)
        return;
    m_observing = true;
    // The notice is handled on the executor's thread, one at a time with the other operations. The
    // state is read when the notice is handled, not when it was sent. The connection ends with the
    // executor's context, that is with the monitor.
    QObject::connect(m_source.get(), &ThermalStateSource::stateChanged, m_executor.context(),
        [this] { broadcastNow(m_source->currentState()); });
}

void ThermalMonitor::broadcastNow(ThermalState state)
{
    for (const auto &channel : std::as_const(m_continuations))
        channel->deliver(state);
}

ThermalMonitor::Updates::Updates(QUuid id, std::shared_ptr<Channel> channel, std::weak_ptr<Anchor> monitor)
    : m_id(id)
    , m_channel(std::move(channel))
    , m_monitor(std::move(monitor))
{
}

ThermalMonitor::Updates &ThermalMonitor::Updates::operator=(Updates &&other) noexcept
{
    if (this != &other) {
        close();
        m_id = std::exchange(other.m_id, QUuid());
        m_channel = std::move(other.m_channel);
        m_monitor = std::move(other.m_monitor);
    }
    return *this;
}

ThermalMonitor::Updates::~Updates()
{
    close();
}

QCoro::Task<std::optional<ThermalState>> ThermalMonitor::Updates::next()
{
    // Holds the channel itself, so a subscription destroyed while this waits leaves nothing dangling.
    auto channel = m_channel;
    if (!channel)
        co_return std::nullopt;
    // The parked reader's result slot is this awaiter: a named local, so it lives in the frame
    // across the suspension.
    Channel::NextState nextState { std::move(channel), std::nullopt };
    co_return co_await nextState;
}

void ThermalMonitor::Updates::close()
{
    if (!m_channel)
        return;
    std::shared_ptr<Channel> channel = std::exchange(m_channel, nullptr);
    channel->close();
    const std::shared_ptr<Anchor> anchor = m_monitor.lock();
    if (!anchor)
        return;
    std::lock_guard lock(anchor->mutex);
    if (ThermalMonitor *monitor = anchor->monitor) {
        monitor->m_executor.post([monitor, id = m_id] { monitor->m_continuations.remove(id); });
    }
}

} // namespace tessaly
