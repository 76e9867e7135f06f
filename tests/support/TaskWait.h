#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessaly::test {

// Runs an event loop until the task has finished and gives its result; an exception of the task
// is rethrown here. Tests and benchmarks wait for tasks only through this: QCoro::waitFor() of
// QCoro 0.8 never returns when the task throws (its helper coroutine swallows the exception and
// never quits its event loop), which would turn a failing step into a hang.
namespace detail {
template<class T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> &task, std::exception_ptr *error)
{
    try {
        co_return co_await task;
    } catch (...) {
        *error = std::current_exception();
        co_return std::nullopt;
    }
}
inline QCoro::Task<bool> captureVoid(QCoro::Task<> &task, std::exception_ptr *error)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}
} // namespace detail

// Waits for a task the caller keeps (for example one of several started together).
template<class T>
T wait(QCoro::Task<T> &task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::captureVoid(task, &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value = QCoro::waitFor(detail::capture(task, &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

template<class T>
T wait(QCoro::Task<T> &&task)
{
    QCoro::Task<T> owned = std::move(task);
    return wait(owned);
}

// Runs the event loop until the condition holds, for every test and benchmark that waits on it;
// false when it still does not hold after ten seconds of real time. The deadline only stops a
// broken test from hanging, it is not part of what is tested. Between checks the loop waits for
// the next event instead of spinning, so threads doing the work get the processor; a short
// repeating timer wakes it to see conditions that another thread changes without posting an
// event.
inline bool processEventsUntil(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(2);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace tessaly::test
