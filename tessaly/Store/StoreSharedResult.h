#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// The result of a task that several callers await (a running clean-up, a limit commit). A
// QCoro task can be awaited once; this slot can be awaited by any number of coroutines, before
// or after the result arrives. Copies share one slot. Main thread only.
//
// Waiters are resumed from the event loop, not from inside complete(), so the code that
// completes the slot finishes its own step before anyone else runs.
template<class T>
class StoreSharedResult {
public:
    static StoreSharedResult make() { return StoreSharedResult(std::make_shared<State>()); }

    bool isDone() const { return m_state->value.has_value() || m_state->error; }
    bool isSameSlot(const StoreSharedResult &other) const { return m_state == other.m_state; }

    // Stores the result (the first outcome wins) and wakes every waiter.
    void complete(T value)
    {
        if (isDone())
            return;
        m_state->value = std::move(value);
        wake();
    }
    // Stores a failure instead (the first outcome wins): every waiter gets the exception.
    void fail(std::exception_ptr error)
    {
        if (isDone())
            return;
        m_state->error = std::move(error);
        wake();
    }

    // Awaiting: keep the slot in a named local and `co_await slot;`.
    bool await_ready() const noexcept { return isDone(); }
    void await_suspend(std::coroutine_handle<> handle) const { m_state->waiters.push_back(handle); }
    T await_resume() const
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        return *m_state->value;
    }

private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    void wake()
    {
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto handle : waiters)
            QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    explicit StoreSharedResult(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<State> m_state;
};

// Lets other main-thread work run before the awaiting coroutine goes on (between the chunks of a
// long job). The coroutine resumes from the event loop.
struct YieldToEventLoop {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace tessaly
