// Code that hops to another thread for a piece of work comes back to its own thread, also when
// the work never runs there, and an executor item abandoned meanwhile stays where it was.

#include "Core/SerialExecutor.h"
#include "Core/ThreadHop.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

using tessaly::SerialExecutor;
using tessaly::ThreadContext;
namespace test = tessaly::test;

namespace {

// The thread a hop's work ran on and the one its awaiter went on with.
struct Threads {
    QThread *work = nullptr;
    QThread *after = nullptr;
    std::optional<int> value;
};

} // namespace

// Starts each hop from a coroutine on the actor's thread, records where the work and the
// continuation ran, and compares those threads after the coroutine has finished.
TEST(ThreadHop, EachDispatchRunsTheWorkElsewhereAndTheAwaiterGoesOnAtHome)
{
    SerialExecutor actor(QStringLiteral("actor"));
    QThread *main = QCoreApplication::instance()->thread();
    QObject onMain;
    // Taken here and not in the coroutine, where the current thread would be the actor's.
    const auto viaMain = tessaly::hopToThread(ThreadContext::currentHandle());
    const struct {
        const char *name;
        tessaly::ThreadHopDispatch dispatch;
        bool onTheMainThread;
    } cases[] = {
        { "a context handle", viaMain, true },
        { "the thread of an object", tessaly::hopToThreadOf(&onMain), true },
        { "the thread pool", tessaly::hopToPool(), false },
    };
    for (const auto &c : cases) {
        auto hopping = actor.run([dispatch = c.dispatch]() -> QCoro::Task<Threads> {
            Threads seen;
            // The job may keep a reference to `seen` because the coroutine frame holding it stays
            // alive, suspended at co_await, while the work runs.
            auto hop = tessaly::hopAndReturn<int>(dispatch, [&seen] {
                seen.work = QThread::currentThread();
                return 42;
            });
            seen.value = co_await hop;
            seen.after = QThread::currentThread();
            co_return seen;
        });
        // Two of the cases run their work on the main thread, which is waiting here, so this wait
        // must keep delivering events.
        const Threads seen = test::wait(std::move(hopping));
        EXPECT_EQ(seen.value, std::optional<int>(42)) << c.name;
        EXPECT_EQ(seen.after, actor.thread()) << c.name << ": the awaiter went on elsewhere";
        EXPECT_NE(seen.work, actor.thread()) << c.name;
        // For the pool this demands a thread other than main; with the check above, the work ran
        // on neither of the two.
        EXPECT_EQ(seen.work == main, c.onTheMainThread) << c.name;
    }
}

TEST(ThreadHop, WorkDroppedUnrunStillBringsTheAwaiterBackWithoutAValue)
{
    SerialExecutor actor(QStringLiteral("actor"));
    // A dispatch whose thread is gone: it destroys the job without running it.
    const tessaly::ThreadHopDispatch gone = [](std::function<void()> job) { job = nullptr; };
    std::atomic<bool> ran { false };
    auto hopping = actor.run([&]() -> QCoro::Task<std::pair<std::optional<int>, bool>> {
        auto hop = tessaly::hopAndReturn<int>(gone, [&ran] {
            ran = true;
            return 1;
        });
        const std::optional<int> value = co_await hop;
        // The thread is compared inside the coroutine, because the code after test::wait() runs on
        // the test's thread again.
        co_return std::pair { value, QThread::currentThread() == actor.thread() };
    });
    const auto [value, atHome] = test::wait(std::move(hopping));
    EXPECT_FALSE(value);
    EXPECT_TRUE(atHome);
    EXPECT_FALSE(ran);
}

TEST(ThreadHop, AnItemAbandonedWhileItsWorkRanIsNotResumed)
{
    auto executor = SerialExecutor::boundTo(QCoreApplication::instance()->thread());
    // The list belongs to the test and not to the coroutine, so it can still be read after the
    // item has been abandoned.
    auto owner = std::make_unique<QStringList>();
    QStringList *state = owner.get();
    std::promise<void> release;
    // A shared future can be copied into both lambdas; a plain std::future could only be moved.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> workDone { false };
    auto hopping = executor->run([state, released, &workDone]() -> QCoro::Task<> {
        *state << QStringLiteral("hopping");
        auto hop = tessaly::hopAndReturn<bool>(tessaly::hopToPool(), [released, &workDone] {
            released.wait();
            workDone = true;
            return true;
        });
        co_await hop;
        *state << QStringLiteral("back");
    });
    // One entry means the item has started. It then runs on to co_await without another pause, and
    // its work cannot finish before `release` is set.
    ASSERT_TRUE(test::processEventsUntil([&] { return state->size() == 1; }));
    executor.reset();
    EXPECT_THROW(test::wait(std::move(hopping)), SerialExecutor::Abandoned);
    // Released only after the abandonment has been seen; any earlier, the item could resume in the
    // normal way and the test would prove nothing.
    release.set_value();
    ASSERT_TRUE(test::processEventsUntil([&] { return workDone.load(); }));
    // First the pool job ends completely, then events it posted to this thread are delivered. A
    // wrong resumption would thus have added "back" before the list is compared.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(*state, QStringList { QStringLiteral("hopping") });
}
