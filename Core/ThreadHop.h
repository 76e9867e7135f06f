#pragma once

#include "Core/SerialExecutor.h"
#include "Core/ThreadContext.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

// Hands a job to another thread: runs it there, or drops it unrun (its thread is gone).
using ThreadHopDispatch = std::function<void(std::function<void()>)>;

// To the thread behind a context handle (a job posted after that thread ended is dropped).
inline ThreadHopDispatch hopToThread(ThreadContext::Handle thread)
{
    return [thread = std::move(thread)](std::function<void()> job) { thread.post(std::move(job)); };
}

// To the thread `target` lives in, through a context of our own there: its job runs after
// every earlier post to that thread, and is dropped unrun when the thread's loop is gone.
inline ThreadHopDispatch hopToThreadOf(QObject *target)
{
    return [thread = target->thread()](std::function<void()> job) {
        auto *receiver = new ThreadContext;
        receiver->moveToThread(thread);
        receiver->post([job = std::move(job), receiver] {
            job();
            receiver->deleteLater();
        });
    };
}

// To the global thread pool (image work that must not hold up an actor).
inline ThreadHopDispatch hopToPool()
{
    return [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
}

// A thread pool of its own with at most `threads` threads, for work that must stay bounded
// (each job holding a decoded picture, say) whatever else the global pool runs.
class SizedThreadPool : public QThreadPool {
public:
    explicit SizedThreadPool(int threads) { setMaxThreadCount(threads); }
};

// To `pool` (which outlives every job handed to it).
inline ThreadHopDispatch hopToPool(QThreadPool &pool)
{
    return [&pool](std::function<void()> job) { pool.start(std::move(job)); };
}

namespace detail {

// Brings a suspended coroutine back to its own thread when the last holder lets go of it:
// after the job holding it ran, or when that job was dropped unrun. A coroutine of an
// abandoned executor item is not resumed (SerialExecutor::resumeItem).
struct HopResumption {
    ThreadContext::Handle home;
    std::shared_ptr<SerialExecutor::ItemLife> item;
    std::coroutine_handle<> handle;

    ~HopResumption()
    {
        home.post([item = std::move(item), handle = handle] { SerialExecutor::resumeItem(item, handle); });
    }
};

} // namespace detail

// Runs `work` on another thread (`dispatch` says which) and resumes the awaiting coroutine on
// its own thread afterwards, also when the work never ran (then without a value). Code that
// must stay on its thread (an actor, or a caller on the main thread) awaits this instead of
// switching threads and finishing elsewhere, which would resume its own awaiter on the wrong
// thread.
template<class R>
QCoro::Task<std::optional<R>> hopAndReturn(ThreadHopDispatch dispatch, std::function<R()> work)
{
    struct Outcome {
        std::optional<R> value;
    };
    struct Awaiter {
        ThreadHopDispatch *dispatch;
        std::function<R()> *work;
        std::shared_ptr<Outcome> outcome;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            auto item = SerialExecutor::currentItem();
            if (item)
                item->park(awaiting);
            auto resumption = std::shared_ptr<detail::HopResumption>(
                new detail::HopResumption { ThreadContext::currentHandle(), std::move(item), awaiting });
            (*dispatch)([work = std::move(*work), outcome = outcome, resumption]() mutable {
                outcome->value = work();
                resumption.reset();
            });
        }
        void await_resume() const noexcept { }
    };
    auto outcome = std::make_shared<Outcome>();
    // Named before the await: g++ 12 destroys a temporary with members inside co_await twice.
    Awaiter awaiter { &dispatch, &work, outcome };
    co_await awaiter;
    co_return std::move(outcome->value);
}

} // namespace tessaly
