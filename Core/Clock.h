#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace tessaly {

// The one source of time. Every delay, debounce, throttle, timeout and "now" goes through a
// Clock so that tests drive time by hand (ManualClock) and never sleep.
class Clock {
public:
    // A scheduled callback. Copies share the call; cancel() from any copy prevents it. A
    // handle going out of scope does not cancel (use the context object to tie a call to an
    // owner's lifetime).
    class Handle {
    public:
        Handle() = default;
        void cancel();
        // True until the call ran or was cancelled.
        bool isPending() const;

        // Shared between a handle and the clock's entry.
        struct Token {
            std::atomic<bool> cancelled { false };
            std::atomic<bool> fired { false };
            // Decided on the context's thread just before the call runs, so a cancel() that
            // comes first always wins, whichever clock scheduled the call.
            bool claimRun() { return !cancelled && !fired.exchange(true); }
        };
        explicit Handle(std::shared_ptr<Token> token)
            : m_token(std::move(token))
        {
        }

    private:
        std::shared_ptr<Token> m_token;
    };

    virtual ~Clock() = default;

    // The current wall-clock time, in UTC.
    virtual QDateTime now() const = 0;
    // Monotonic time since the clock started; never jumps with the wall clock.
    virtual std::chrono::milliseconds elapsed() const = 0;
    // Calls callback on context's thread once delay has passed. The call is dropped if context
    // is destroyed first. Safe to call from any thread.
    virtual Handle scheduleAfter(
        std::chrono::milliseconds delay, QObject *context, std::function<void()> callback)
        = 0;

    // Resumes the awaiting coroutine on its own thread after delay.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // The process-wide system clock. Code receives a Clock& by injection; only composition
    // roots reach for this.
    static Clock &system();
};

} // namespace tessaly
