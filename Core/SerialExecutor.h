#pragma once

#include "Core/ThreadContext.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QThread>

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

// GCC 12 warns that a coroutine frame holding a lambda from a source file "has no linkage";
// the frame type is never shared between translation units, so the warning is noise.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif

namespace tessaly {

namespace detail {
template<class T>
struct ExecutorResult {
    using type = T;
    static constexpr bool isTask = false;
};
template<class T>
struct ExecutorResult<QCoro::Task<T>> {
    using type = T;
    static constexpr bool isTask = true;
};
template<class F>
using ExecutorResultT = typename ExecutorResult<std::invoke_result_t<F &>>::type;

template<class R>
struct ExecutorValue {
    std::optional<R> value;
};
template<>
struct ExecutorValue<void> {
};
} // namespace detail

// The one "actor" pattern of this code base.
//
// An actor is a class that owns a SerialExecutor, touches its state only on that executor,
// and exposes its operations as QCoro::Task methods that wrap their body in run():
//
//     class Indexer {
//     public:
//         QCoro::Task<int> count() { return m_executor.run([this] { return m_count; }); }
//         QCoro::Task<> refresh()
//         {
//             return m_executor.run([this]() -> QCoro::Task<> {
//                 const int before = m_count;
//                 co_await m_source.fetch(); // other work items may run here
//                 m_count = before + 1;      // wrong: m_count may have changed meanwhile
//             });
//         }
//     private:
//         int m_count = 0;
//         SerialExecutor m_executor{QStringLiteral("Indexer")}; // last member: destroyed first
//     };
//
// Work items start one at a time in submission order. A plain callable runs to completion
// before the next item starts. A coroutine body runs until its first co_await; while it is
// suspended the next item may start (re-entrancy, as with actors), so state may change at
// every co_await: re-check whatever was read before an await. Awaits inside a body resume on
// the executor's thread when they are executor-aware (another run(), Clock::sleep); Qt
// awaitables resume where their object's signals are delivered, so keep their objects on the
// executor's thread.
//
// The compiler pitfall (g++ 12): a lambda expression written inside the operand of co_await,
// whose captures need destroying, is miscompiled (its closure is destroyed twice or too early):
//
//     co_await m_executor.run([name = m_name] { ... });           // wrong
//     auto task = m_executor.run([name = m_name] { ... });        // right: bind it first,
//     co_await task;                                              // then await the local
//
// Nothing else needs this care: `co_await f()`, `co_await task` and `co_await std::move(task)`
// are compiled correctly, as are lambdas without captures or with captures by reference only.
//
// The awaiting coroutine always resumes on its own thread, through that thread's event loop
// (ThreadContext), never inline, so the awaiting thread must run a Qt event loop. Exceptions
// thrown by the work propagate to the awaiter. The executor keeps the callable alive until
// its work has finished, so a coroutine lambda passed to run() may safely use its captures
// across awaits. Work starts as soon as run() is called, whether or not the task is awaited.
//
// Destruction: destroying an executor that owns its thread lets every item queued before
// finish (it blocks until the queue drained), then stops the thread. A coroutine item still
// suspended at that point is abandoned: its awaiter resumes with SerialExecutor::Abandoned
// and the item's frame never runs again, also when what it awaited completes later: the
// executor-aware awaits (another run(), Clock::sleep) resume an item through resumeItem(),
// which drops the resumption of an abandoned item, and the executor frees the frames of an item
// suspended at such an await (see destroySuspendedTaskChain); an item waiting on anything else
// (a Qt signal, say) cannot be freed from outside and stays allocated. An executor bound to an
// existing thread cannot drain without a nested event loop, so its queued items are
// abandoned the same way. Never destroy an executor on its own thread, and declare it as the
// owner's last member so queued work still finds the state it touches.
class SerialExecutor {
public:
    // The awaiter's exception for work that never ran or never finished because the executor
    // was destroyed first.
    class Abandoned : public std::runtime_error {
    public:
        Abandoned()
            : std::runtime_error("serial executor destroyed before the work finished")
        {
        }
    };

    // The life of one work item, shared with whatever will resume its coroutine.
    struct ItemLife {
        std::atomic<bool> abandoned { false };
        // The item's outermost coroutine frame, while it lives; and the innermost one while the
        // item waits at an executor-aware await (another run(), Clock::sleep), whose resumption
        // comes through resumeItem(). Together they let an abandoned item's frames be freed.
        std::atomic<void *> root { nullptr };
        std::atomic<void *> parked { nullptr };

        // Called by an executor-aware await as `frame` suspends.
        void park(std::coroutine_handle<> frame) { parked.store(frame.address(), std::memory_order_release); }
    };
    // The item whose code runs on this thread right now; null outside work items.
    static std::shared_ptr<ItemLife> currentItem();
    // Resumes a coroutine suspended while `item` ran (null: outside any item), unless the item
    // was abandoned meanwhile; the resumed code runs as that item again. On the coroutine's
    // thread.
    static void resumeItem(const std::shared_ptr<ItemLife> &item, std::coroutine_handle<> handle);

    // Starts an executor with its own worker thread, named for debuggers and logs.
    explicit SerialExecutor(const QString &name = QStringLiteral("SerialExecutor"));
    // An executor that runs its work on an existing thread (for example the main thread,
    // QCoreApplication::instance()->thread()) without owning it. Call on that thread.
    static std::unique_ptr<SerialExecutor> boundTo(QThread *thread);
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    QThread *thread() const { return m_thread; }
    // An object living on the executor's thread, usable as a context for connections and
    // timers whose callbacks touch the actor's state.
    QObject *context() const { return m_context; }
    bool isCurrent() const { return QThread::currentThread() == m_thread; }

    // Runs f on the executor's thread. f is a callable returning R, or returning
    // QCoro::Task<R> (a coroutine, started there); the task gives R to the awaiter.
    template<class F>
    QCoro::Task<detail::ExecutorResultT<F>> run(F f)
    {
        return runImpl<detail::ExecutorResultT<F>>(std::move(f));
    }

    // Runs f like run() without awaiting it: results and exceptions are dropped.
    template<class F>
    void post(F f)
    {
        [[maybe_unused]] auto task = run(std::move(f));
    }

private:
    struct StateBase : std::enable_shared_from_this<StateBase> {
        std::atomic<bool> completed { false };
        std::coroutine_handle<> continuation;
        ThreadContext::Handle caller;
        std::shared_ptr<ItemLife> callerItem; // the awaiter's own item, if it is one
        std::shared_ptr<ItemLife> item = std::make_shared<ItemLife>(); // this work's
        std::exception_ptr exception;

        // The first of the work and the executor's shutdown to claim the state writes the
        // outcome and resumes the awaiter; the other leaves it alone.
        bool claim() { return !completed.exchange(true); }
        // Resumes the awaiter on its own thread.
        void resume()
        {
            caller.post([handle = continuation, awaiter = callerItem] { resumeItem(awaiter, handle); });
        }
        // Returns whether the work had not finished yet.
        bool abandon()
        {
            item->abandoned = true;
            if (!claim())
                return false;
            exception = std::make_exception_ptr(Abandoned());
            resume();
            return true;
        }
    };

    template<class R>
    struct State : StateBase, detail::ExecutorValue<R> {
    };

    // Records the coroutine's own frame as its item's root without suspending it.
    struct RecordRoot {
        ItemLife *item;

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> self) noexcept
        {
            item->root.store(self.address(), std::memory_order_release);
            return false;
        }
        void await_resume() const noexcept { }
    };

    template<class R, class F>
    static QCoro::Task<> drive(F f, std::shared_ptr<State<R>> state)
    {
        co_await RecordRoot { state->item.get() };
        detail::ExecutorValue<R> outcome;
        std::exception_ptr exception;
        try {
            if constexpr (detail::ExecutorResult<std::invoke_result_t<F &>>::isTask) {
                if constexpr (std::is_void_v<R>)
                    co_await f();
                else
                    outcome.value.emplace(co_await f());
            } else {
                if constexpr (std::is_void_v<R>)
                    f();
                else
                    outcome.value.emplace(f());
            }
        } catch (...) {
            exception = std::current_exception();
        }
        state->item->root.store(nullptr, std::memory_order_release);
        if (!state->claim())
            co_return; // abandoned meanwhile
        if constexpr (!std::is_void_v<R>)
            state->value = std::move(outcome.value);
        state->exception = exception;
        state->resume();
    }

    template<class R, class F>
    class Job final : public ThreadContext::Job {
    public:
        Job(F f, std::shared_ptr<State<R>> state)
            : m_f(std::move(f))
            , m_state(std::move(state))
        {
        }
        ~Job() override
        {
            if (!m_started)
                m_state->abandon();
        }
        void run() override
        {
            m_started = true;
            ItemScope scope(m_state->item);
            drive<R>(std::move(m_f), m_state);
        }

    private:
        F m_f;
        std::shared_ptr<State<R>> m_state;
        bool m_started = false;
    };

    // Owns nothing (the coroutine frame does): QCoro may copy awaiters, and a copy must not
    // own the job.
    struct Submission {
        SerialExecutor *executor;
        StateBase *state;
        std::unique_ptr<ThreadContext::Job> *job;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            state->continuation = awaiting;
            state->caller = ThreadContext::currentHandle();
            state->callerItem = currentItem();
            if (state->callerItem)
                state->callerItem->park(awaiting);
            executor->submit(state, std::move(*job));
        }
        void await_resume() const noexcept { }
    };

    template<class R, class F>
    QCoro::Task<R> runImpl(F f)
    {
        auto state = std::make_shared<State<R>>();
        std::unique_ptr<ThreadContext::Job> job = std::make_unique<Job<R, F>>(std::move(f), state);
        co_await Submission { this, state.get(), &job };
        if (state->exception)
            std::rethrow_exception(state->exception);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*state->value);
    }

    // Marks the code run in its lifetime as the item's.
    class ItemScope {
    public:
        explicit ItemScope(std::shared_ptr<ItemLife> item);
        ~ItemScope();
        ItemScope(const ItemScope &) = delete;
        ItemScope &operator=(const ItemScope &) = delete;

    private:
        std::shared_ptr<ItemLife> m_previous;
    };

    struct BoundTag { };
    SerialExecutor(QThread *thread, BoundTag);
    void submit(StateBase *state, std::unique_ptr<ThreadContext::Job> job);

    QThread *m_thread = nullptr;
    ThreadContext *m_context = nullptr;
    bool m_ownsThread = false;
    std::mutex m_mutex;
    bool m_accepting = true;
    std::vector<std::weak_ptr<StateBase>> m_inFlight; // to abandon on destruction
    size_t m_pruneAt = 64;
};

} // namespace tessaly

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
