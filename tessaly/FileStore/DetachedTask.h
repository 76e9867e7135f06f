#pragma once

#include "Core/HappensBefore.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <exception>
#include <type_traits>
#include <utility>

namespace tessaly {

// The priorities of work handed to the global thread pool: a queued item of a higher priority
// starts before one of a lower priority.
enum class TaskPriority { background = -1, utility = 0, userInitiated = 1 };

namespace detail {
// One piece of detached work as the thread pool runs it. It is made and filled on the caller's
// thread and marked as handed over before the pool sees it: the pool's queue is inside Qt, whose
// ordering a ThreadSanitizer build cannot see (QtConcurrent::task would make its own object
// inside Qt, after any mark the caller could set).
template<class R, class F>
class DetachedWork final : public QRunnable {
public:
    explicit DetachedWork(F f)
        : m_f(std::move(f))
    {
        m_promise.start();
    }
    QFuture<R> future() { return m_promise.future(); }
    void run() override
    {
        handedOver(this);
        try {
            if constexpr (std::is_void_v<R>)
                m_f();
            else
                m_promise.addResult(m_f());
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        m_promise.finish();
    }

private:
    F m_f;
    QPromise<R> m_promise;
};
} // namespace detail

// Runs f on the global thread pool (or the given one) at the priority; co_await the returned future to resume
// on the awaiting thread with f's result (or its exception). The work does not observe the awaiter's
// cancellation.
template<class F>
auto runDetached(QThreadPool &pool, TaskPriority priority, F f)
{
    using R = std::invoke_result_t<F &>;
    auto *work = new detail::DetachedWork<R, F>(std::move(f)); // the pool deletes it after run()
    QFuture<R> future = work->future();
    handingOver(work);
    pool.start(work, int(priority));
    return future;
}

template<class F>
auto runDetached(TaskPriority priority, F f)
{
    return runDetached(*QThreadPool::globalInstance(), priority, std::move(f));
}

} // namespace tessaly
