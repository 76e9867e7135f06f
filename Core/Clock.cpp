/*
 * Cancels scheduled calls through a shared token, and suspends a coroutine by scheduling its own
 * resumption. sleep() goes through the virtual scheduleAfter(), so the wait follows whichever
 * clock it was called on.
 */
#include "Core/Clock.h"

#include "Core/SerialExecutor.h"
#include "Core/SystemClock.h"
#include "Core/ThreadContext.h"

#include <coroutine>

namespace tessaly {

void Clock::Handle::cancel()
{
    // A default-made handle has no token; cancelling it does nothing.
    if (m_token)
        m_token->cancelled = true;
}

bool Clock::Handle::isPending() const
{
    return m_token && !m_token->cancelled && !m_token->fired;
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    struct Awaiter {
        Clock &clock;
        std::chrono::milliseconds delay;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            // The per-thread context brings the coroutine back to the thread that slept; a work
            // item abandoned meanwhile is not resumed.
            auto item = SerialExecutor::currentItem();
            // Parked before the lambda below moves the item away.
            if (item)
                item->park(awaiting);
            clock.scheduleAfter(delay, ThreadContext::current(),
                [awaiting, item = std::move(item)] { SerialExecutor::resumeItem(item, awaiting); });
        }
        void await_resume() const noexcept { }
    };
    co_await Awaiter { *this, delay };
}

Clock &Clock::system()
{
    // Made on the first call; the language makes that initialization thread-safe.
    static SystemClock clock;
    return clock;
}

} // namespace tessaly
