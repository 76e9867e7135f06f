/*
 * Keeps a wall time and an elapsed time that move together in advance(), and a list of pending
 * calls whose due times are measured in elapsed time. scheduleAfter() adds an entry and returns a
 * handle sharing its token; advance() takes due entries out one by one and runs or posts them. One
 * mutex guards the times and the list, and is released around inline callbacks.
 */
#include "Core/ManualClock.h"

#include "Core/HappensBefore.h"

#include <QThread>

#include <algorithm>

namespace tessaly {

ManualClock::ManualClock(QDateTime start)
    : m_now(start.toUTC())
{
}

QDateTime ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::chrono::milliseconds ManualClock::elapsed() const
{
    std::lock_guard lock(m_mutex);
    return m_elapsed;
}

Clock::Handle ManualClock::scheduleAfter(
    std::chrono::milliseconds delay, QObject *context, std::function<void()> callback)
{
    auto token = std::make_shared<Handle::Token>();
    std::lock_guard lock(m_mutex);
    // A negative delay counts as zero. Such a call still waits for an advance(), and advance(0) is
    // enough to run it.
    m_entries.push_back(Entry { m_elapsed + std::max(delay, std::chrono::milliseconds(0)), m_nextSequence++,
        context, std::move(callback), token });
    return Handle(token);
}

void ManualClock::setNow(const QDateTime &when)
{
    std::lock_guard lock(m_mutex);
    m_now = when.toUTC();
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    std::unique_lock lock(m_mutex);
    const auto target = m_elapsed + std::max(by, std::chrono::milliseconds(0));
    // Never moves time back, as a nested advance() may already have passed `when`. Adding the
    // difference keeps any offset made by setNow().
    const auto stepTo = [this](std::chrono::milliseconds when) {
        if (when > m_elapsed) {
            m_now = m_now.addMSecs((when - m_elapsed).count());
            m_elapsed = when;
        }
    };
    // Searched afresh on each pass, since a callback may have changed the list. With calls due at
    // 10 and 30 ms, advance(20) from 0 runs the first at 10 and ends at 20.
    while (true) {
        const auto next
            = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
                  return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
              });
        if (next == m_entries.end() || next->due > target)
            break;
        // Taken out before it runs, so a nested advance() cannot find it again.
        Entry entry = std::move(*next);
        m_entries.erase(next);
        stepTo(entry.due);
        QObject *context = entry.context.data();
        if (!context || entry.token->cancelled || entry.token->fired)
            continue;
        if (context->thread() != QThread::currentThread()) {
            // As with the system clock's timers: the call is decided on the context's thread,
            // so a cancel() made before it runs there still prevents it.
            handingOver(entry.token.get());
            QMetaObject::invokeMethod(
                context,
                [token = entry.token, callback = std::move(entry.callback)] {
                    handedOver(token.get());
                    if (token->claimRun())
                        callback();
                },
                Qt::QueuedConnection);
            continue;
        }
        if (!entry.token->claimRun())
            continue;
        // Run without the lock: the callback may schedule, read the time or advance again.
        lock.unlock();
        entry.callback();
        lock.lock();
    }
    stepTo(target);
}

int ManualClock::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(
        m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.context && !e.token->cancelled; }));
}

} // namespace tessaly
