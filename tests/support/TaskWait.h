#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QTimer>
#include <QEventLoop>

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

namespace detail {
// Runs an event loop until `finished` holds. A nested QEventLoop returns at once once the
// application has been told to quit (a test that quit the whole program leaves that state to
// the tests after it in the same process), so the wait then goes on by processing events
// itself, deferred deletions included, as the loop would have.
inline void runUntil(const bool &finished, QEventLoop &loop)
{
    if (!finished)
        loop.exec();
    if (finished)
        return;
    QTimer wake;
    wake.start(2);
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
} // namespace detail

namespace detail {
// Awaits the task, keeps its result in *value, then marks it finished and ends the loop. The
// parameters live in the coroutine's frame (a capturing lambda's closure would be gone by the
// time it resumes), and the awaited task is named first (GCC 12 destroys a temporary inside a
// co_await expression twice).
template<class T>
QCoro::Task<> finishInto(QCoro::Task<T> *task, std::optional<T> *value, std::exception_ptr *error, bool *finished,
    QEventLoop *loop)
{
    QCoro::Task<std::optional<T>> captured = capture(*task, error);
    *value = co_await captured;
    *finished = true;
    loop->quit();
}
inline QCoro::Task<> finishVoid(QCoro::Task<> *task, std::exception_ptr *error, bool *finished, QEventLoop *loop)
{
    QCoro::Task<bool> captured = captureVoid(*task, error);
    co_await captured;
    *finished = true;
    loop->quit();
}
} // namespace detail

// Waits for a task the caller keeps (for example one of several started together).
template<class T>
T wait(QCoro::Task<T> &task)
{
    std::exception_ptr error;
    bool finished = false;
    QEventLoop loop;
    if constexpr (std::is_void_v<T>) {
        QCoro::Task<> waiting = detail::finishVoid(&task, &error, &finished, &loop);
        detail::runUntil(finished, loop);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        QCoro::Task<> waiting = detail::finishInto(&task, &value, &error, &finished, &loop);
        detail::runUntil(finished, loop);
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

// The deadline of a wait for what another process does (the X server, the window manager, a
// program the test started): a loaded machine may answer many seconds late, so a test waits
// this long for the event it asserts. Only a broken test ever reaches it.
inline constexpr int eventDeadlineMs = 30'000;

// Runs the event loop until the condition holds; the deadline only stops a broken test from
// hanging, it is not part of what is tested. A wait on another process gives it eventDeadlineMs.
inline bool processEventsUntil(const std::function<bool()> &condition, int giveUpAfterMs = 10000)
{
    QDeadlineTimer deadline(giveUpAfterMs);
    // Waits in the event loop rather than spinning (the overload with a time limit ignores
    // WaitForMoreEvents). A condition another thread makes true posts no event, so a short timer
    // wakes the wait to look again.
    QTimer wake;
    wake.start(2);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace tessaly::test
