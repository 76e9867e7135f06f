#include "Core/SerialExecutor.h"

#include "Core/HappensBefore.h"
#include "Core/LiveExecutors.h"
#include "Core/SuspendedTaskChain.h"

#include <algorithm>
#include <utility>

namespace tessaly {

namespace {
std::atomic<int> g_liveExecutors { 0 };
thread_local std::shared_ptr<SerialExecutor::ItemLife> t_currentItem;
} // namespace

std::shared_ptr<SerialExecutor::ItemLife> SerialExecutor::currentItem()
{
    return t_currentItem;
}

SerialExecutor::ItemScope::ItemScope(std::shared_ptr<ItemLife> item)
    : m_previous(std::exchange(t_currentItem, std::move(item)))
{
}

SerialExecutor::ItemScope::~ItemScope()
{
    t_currentItem = std::move(m_previous);
}

void SerialExecutor::resumeItem(const std::shared_ptr<ItemLife> &item, std::coroutine_handle<> handle)
{
    if (item && item->abandoned)
        return;
    if (item) {
        void *expected = handle.address();
        item->parked.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    ItemScope scope(item);
    handle.resume();
}

SerialExecutor::SerialExecutor(const QString &name)
    : m_thread(new QThread)
    , m_context(new ThreadContext)
    , m_ownsThread(true)
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread);
    // The join's hand-off is marked as the thread finishes, after the last job and the loop's
    // own clean-up, so that everything the thread did is ordered before wait() returns.
    QObject::connect(
        m_thread, &QThread::finished, m_thread, [thread = m_thread] { handingOver(thread); },
        Qt::DirectConnection);
    m_thread->start();
    g_liveExecutors.fetch_add(1, std::memory_order_relaxed);
}

SerialExecutor::SerialExecutor(QThread *thread, BoundTag)
    : m_thread(thread)
    , m_context(new ThreadContext)
{
    m_context->moveToThread(thread);
    g_liveExecutors.fetch_add(1, std::memory_order_relaxed);
}

int liveSerialExecutorCount()
{
    return g_liveExecutors.load(std::memory_order_acquire);
}

std::unique_ptr<SerialExecutor> SerialExecutor::boundTo(QThread *thread)
{
    return std::unique_ptr<SerialExecutor>(new SerialExecutor(thread, BoundTag {}));
}

SerialExecutor::~SerialExecutor()
{
    Q_ASSERT_X(!isCurrent() || !m_ownsThread, "SerialExecutor", "destroyed on its own thread");
    {
        std::lock_guard lock(m_mutex);
        m_accepting = false;
    }
    if (m_ownsThread) {
        // Everything queued before this point runs first; then the loop ends.
        m_context->post([thread = m_thread] { thread->quit(); });
        m_thread->wait();
        handedOver(m_thread);
    }
    // Jobs still queued are destroyed unrun, which resumes their awaiters with Abandoned.
    delete m_context;
    std::vector<std::weak_ptr<StateBase>> inFlight;
    {
        std::lock_guard lock(m_mutex);
        inFlight.swap(m_inFlight);
    }
    for (const auto &weak : inFlight) {
        auto state = weak.lock();
        if (!state || !state->abandon())
            continue;
        // Its frames are all suspended now (its thread has ended, or is this one), and what they
        // awaited will find the item abandoned: free them, unless it waits on something that
        // resumes it without asking.
        const auto root = state->item->root.exchange(nullptr, std::memory_order_acq_rel);
        const auto parked = state->item->parked.exchange(nullptr, std::memory_order_acq_rel);
        if (root && parked)
            destroySuspendedTaskChain(std::coroutine_handle<>::from_address(root),
                                      std::coroutine_handle<>::from_address(parked));
    }
    if (m_ownsThread)
        delete m_thread;
    g_liveExecutors.fetch_sub(1, std::memory_order_release);
}

void SerialExecutor::submit(StateBase *state, std::unique_ptr<ThreadContext::Job> job)
{
    std::unique_lock lock(m_mutex);
    if (!m_accepting) {
        lock.unlock();
        job.reset(); // abandons
        return;
    }
    if (m_inFlight.size() >= m_pruneAt) {
        std::erase_if(m_inFlight, [](const std::weak_ptr<StateBase> &weak) {
            const auto locked = weak.lock();
            return !locked || locked->completed.load();
        });
        m_pruneAt = std::max<size_t>(64, m_inFlight.size() * 2);
    }
    m_inFlight.push_back(state->weak_from_this());
    m_context->post(std::move(job));
}

} // namespace tessaly
