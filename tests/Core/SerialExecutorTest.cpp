/*
 * Checks how SerialExecutor orders work, which thread work and answers run on, and what happens to
 * unfinished items when it is destroyed. An executor either owns a worker thread or is bound to an
 * existing one; the two differ in that the owned one finishes queued plain work on destruction
 * while the bound one abandons it. ManualClock keeps sleeping items suspended until a test
 * advances it. Many tests queue an empty item and wait for it, which shows that earlier items have
 * run or reached their first suspension.
 */
#include "Core/SerialExecutor.h"
#include "Core/ManualClock.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using tessaly::ManualClock;
using tessaly::SerialExecutor;
namespace test = tessaly::test;

TEST(SerialExecutor, RunsOnItsWorkerThread)
{
    SerialExecutor executor(QStringLiteral("worker"));
    QThread *ran = test::wait(executor.run([] { return QThread::currentThread(); }));
    EXPECT_EQ(ran, executor.thread());
    EXPECT_NE(ran, QThread::currentThread());
    EXPECT_EQ(executor.thread()->objectName(), QStringLiteral("worker"));
    // Asked from the test's own thread, which is not the worker.
    EXPECT_FALSE(executor.isCurrent());
}

TEST(SerialExecutor, PlainItemsRunInSubmissionOrder)
{
    SerialExecutor executor;
    std::vector<int> seen; // touched only on the executor
    // Keeps the task objects alive while their items run; none of them is awaited directly.
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 200; ++i)
        tasks.push_back(executor.run([&seen, i] { seen.push_back(i); }));
    // Queued behind the 200 items, so its answer proves they are done. Returning a copy from the
    // executor spares the test thread from reading the vector itself.
    const std::vector<int> result = test::wait(executor.run([&seen] { return seen; }));
    ASSERT_EQ(result.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(result[size_t(i)], i);
}

TEST(SerialExecutor, ResultsAndExceptionsReachTheCallerOnItsThread)
{
    SerialExecutor executor;
    QThread *const caller = QThread::currentThread();
    auto body = [&]() -> QCoro::Task<QString> {
        auto answer = executor.run([] { return 41 + 1; });
        const int value = co_await answer;
        // The lambda ran on the worker, but the coroutine must go on where it awaited. A wrong
        // thread is reported through the returned text, which the final comparison shows.
        if (QThread::currentThread() != caller)
            co_return QStringLiteral("value resumed on the wrong thread");
        try {
            auto throwing = executor.run([]() -> int { throw std::runtime_error("boom"); });
            co_await throwing;
        } catch (const std::runtime_error &error) {
            if (QThread::currentThread() != caller)
                co_return QStringLiteral("exception resumed on the wrong thread");
            co_return QStringLiteral("%1 %2").arg(value).arg(QString::fromUtf8(error.what()));
        }
        co_return QStringLiteral("no exception");
    };
    EXPECT_EQ(test::wait(body()), QStringLiteral("42 boom"));
}

TEST(SerialExecutor, CoroutineItemsRunAndThrowOnTheExecutor)
{
    SerialExecutor first;
    SerialExecutor second;
    // An item of one executor awaiting another comes back to its own thread.
    auto item = [&]() -> QCoro::Task<bool> {
        auto onSecond = second.run([&] { return second.isCurrent(); });
        const bool inner = co_await onSecond;
        // True only if the inner item ran on the second executor and this one has come back to the
        // first.
        co_return inner &&first.isCurrent();
    };
    EXPECT_TRUE(test::wait(first.run(item)));

    auto failing = [&]() -> QCoro::Task<int> {
        // The hop makes the exception arise after a suspension, so it tests a resumed item and not
        // just its first stretch.
        auto hop = second.run([] {});
        co_await hop;
        throw std::logic_error("late");
    };
    auto body = [&]() -> QCoro::Task<QString> {
        try {
            co_await first.run(failing);
        } catch (const std::logic_error &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    EXPECT_EQ(test::wait(body()), QStringLiteral("late"));
}

TEST(SerialExecutor, CoroutineItemsInterleaveAtAnAwait)
{
    ManualClock clock;
    SerialExecutor executor;
    QStringList log; // touched only on the executor
    auto first = executor.run([&]() -> QCoro::Task<> {
        log << QStringLiteral("A1");
        // Suspending here frees the executor for the next item, so items are serial only between
        // awaits. State shared by items can change across one.
        co_await clock.sleep(10ms);
        log << (executor.isCurrent() ? QStringLiteral("A2") : QStringLiteral("A2 off-thread"));
    });
    auto second = executor.run([&] {
        log << QStringLiteral("B");
        return log;
    });
    // B returns its copy of the log while the first item still sleeps, so A2 cannot be in it yet.
    EXPECT_EQ(test::wait(std::move(second)), (QStringList { QStringLiteral("A1"), QStringLiteral("B") }));
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(10ms);
    test::wait(std::move(first));
    EXPECT_EQ(test::wait(executor.run([&] { return log; })),
        (QStringList { QStringLiteral("A1"), QStringLiteral("B"), QStringLiteral("A2") }));
}

TEST(SerialExecutor, DestructionFinishesQueuedWork)
{
    std::atomic<int> done { 0 };
    auto executor = std::make_unique<SerialExecutor>();
    for (int i = 0; i < 50; ++i)
        executor->post([&done] { ++done; });
    // The destructor returns only after the queue has been worked off, so the count can be read at
    // once.
    executor.reset();
    EXPECT_EQ(done.load(), 50);
}

TEST(SerialExecutor, DestructionAbandonsSuspendedItems)
{
    ManualClock clock;
    auto executor = std::make_unique<SerialExecutor>();
    // A named lambda: a coroutine lambda's captures live in the closure, not the frame.
    auto awaiterBody = [&]() -> QCoro::Task<QString> {
        try {
            // Nothing advances the clock in this test, so only the destruction of the executor can
            // end this item.
            auto sleeping = executor->run([&]() -> QCoro::Task<> { co_await clock.sleep(1h); });
            co_await sleeping;
            co_return QStringLiteral("finished");
        } catch (const SerialExecutor::Abandoned &) {
            co_return QStringLiteral("abandoned");
        }
    };
    auto awaiter = awaiterBody();
    test::wait(executor->run([] {})); // the sleeping item is suspended by now
    executor.reset();
    EXPECT_EQ(test::wait(std::move(awaiter)), QStringLiteral("abandoned"));
}

TEST(SerialExecutor, BoundToTheMainThread)
{
    // No thread is started; the items wait for the main thread's event loop, which test::wait
    // runs.
    auto executor = SerialExecutor::boundTo(QCoreApplication::instance()->thread());
    EXPECT_TRUE(executor->isCurrent());
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i)
        executor->post([&seen, i] { seen.push_back(i); });
    EXPECT_TRUE(seen.empty()); // never inline, even on its own thread
    // Queued after the five posts, so the copy it returns must hold all of them in order.
    EXPECT_EQ(test::wait(executor->run([&] { return seen; })), (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST(SerialExecutor, BoundExecutorAbandonsQueuedWorkOnDestruction)
{
    auto executor = SerialExecutor::boundTo(QCoreApplication::instance()->thread());
    bool ran = false;
    // A named lambda: a coroutine lambda's captures live in the closure, not the frame.
    auto awaiterBody = [&]() -> QCoro::Task<QString> {
        try {
            auto running = executor->run([&] { ran = true; });
            co_await running;
            co_return QStringLiteral("ran");
        } catch (const SerialExecutor::Abandoned &) {
            co_return QStringLiteral("abandoned");
        }
    };
    auto awaiter = awaiterBody();
    // No events are processed between queuing the item and this line, so the item is dropped
    // before it has started.
    executor.reset();
    EXPECT_EQ(test::wait(std::move(awaiter)), QStringLiteral("abandoned"));
    EXPECT_FALSE(ran);
}

TEST(SerialExecutor, AnAbandonedItemNeverRunsAgainWhenWhatItAwaitedCompletes)
{
    ManualClock clock;
    SerialExecutor other;
    auto executor = SerialExecutor::boundTo(QCoreApplication::instance()->thread());
    // Stands for the owner's state: the items must not touch it once the executor is gone.
    auto owner = std::make_unique<QStringList>();
    // The items capture this plain pointer by value. The list itself outlives them here so that a
    // stray write shows up in the final comparison.
    QStringList *state = owner.get();
    auto sleeping = executor->run([&clock, state]() -> QCoro::Task<> {
        *state << QStringLiteral("sleeping");
        co_await clock.sleep(10ms);
        *state << QStringLiteral("woke");
    });
    std::promise<void> release;
    // A shared future can be copied, which lets the item and the inner lambda each hold their own.
    std::shared_future<void> released = release.get_future().share();
    auto hopping = executor->run([&other, state, released]() -> QCoro::Task<> {
        *state << QStringLiteral("hopping");
        auto away = other.run([released] { released.wait(); });
        co_await away;
        *state << QStringLiteral("back");
    });
    // Two entries mean both items have started and gone on to their awaits: one on the clock, one
    // on the other executor.
    ASSERT_TRUE(test::processEventsUntil([&] { return state->size() == 2; }));
    executor.reset();
    EXPECT_THROW(test::wait(std::move(sleeping)), SerialExecutor::Abandoned);
    EXPECT_THROW(test::wait(std::move(hopping)), SerialExecutor::Abandoned);
    // Only now do the awaited hop and sleep complete, after the executor is gone. A leftover
    // resumption would add "back" or "woke".
    release.set_value();
    clock.advance(10ms);
    test::wait(other.run([] {})); // the other executor's work is done and its answer posted
    QCoreApplication::processEvents();
    EXPECT_EQ(*state, (QStringList { QStringLiteral("sleeping"), QStringLiteral("hopping") }));
}


namespace {

// Counts the destruction of the frame that holds it.
struct FrameWitness {
    // Not owned: the counter has to outlive every frame that points to it. It is atomic because
    // frames may be destroyed on a worker thread.
    std::atomic<int> *destroyed;
    ~FrameWitness() { ++*destroyed; }
};

// Tells freed from resumed: destroyed counts frames that are gone, continued counts code that ran
// past an await.
struct ChainCounts {
    std::atomic<int> destroyed { 0 };
    std::atomic<int> continued { 0 };
};

// A chain of depth + 1 nested coroutines whose innermost one awaits leaf().
QCoro::Task<> awaitAtDepth(int depth, ChainCounts &counts, const std::function<QCoro::Task<>()> &leaf)
{
    // Created before the first await, so it lives in the frame during the suspension. Depth 3
    // gives frames for 3, 2, 1 and 0, four witnesses in all.
    FrameWitness witness { &counts.destroyed };
    if (depth == 0) {
        auto waiting = leaf();
        co_await waiting;
    } else {
        co_await awaitAtDepth(depth - 1, counts, leaf);
    }
    // Reached only when the await returns normally; freeing the frame or throwing skips it.
    ++counts.continued;
}

} // namespace

// Destroying the executor frees an item suspended deep in nested coroutines at an
// executor-aware await: every frame's locals are destroyed, the captures released, and none of
// the item's code runs again, whether the executor owns its thread or is bound to the main one
// and whether the item sleeps or waits for another executor.
TEST(SerialExecutor, AnAbandonedItemsFramesAreFreedWithoutRunningItsCode)
{
    struct Case {
        const char *name;
        bool bound;
        bool hop;
    };
    for (const Case &c : { Case { "owned, sleeping", false, false }, Case { "owned, waiting for another executor", false, true },
             Case { "bound, sleeping", true, false }, Case { "bound, waiting for another executor", true, true } }) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        SerialExecutor other;
        ChainCounts counts;
        auto captured = std::make_shared<int>(0);
        // A plain function that returns a task, not a coroutine, so it adds no frame of its own to
        // the chain.
        std::function<QCoro::Task<>()> leaf = [&]() -> QCoro::Task<> {
            if (c.hop)
                return other.run([&clock]() -> QCoro::Task<> { co_await clock.sleep(1h); });
            return clock.sleep(1h);
        };
        std::unique_ptr<SerialExecutor> executor = c.bound ? SerialExecutor::boundTo(QCoreApplication::instance()->thread())
                                                           : std::make_unique<SerialExecutor>();
        // Atomic because an owned executor sets it on its worker while the test thread polls it.
        std::atomic<bool> started { false };
        // The shared pointer is captured by copy, so the item's closure holds a second reference
        // until it is destroyed.
        auto item = executor->run([&, captured]() -> QCoro::Task<> {
            started = true;
            co_await awaitAtDepth(3, counts, leaf);
            ++counts.continued;
        });
        ASSERT_TRUE(test::processEventsUntil([&] { return started.load(); }));
        test::wait(executor->run([] {})); // the item is suspended by now
        EXPECT_EQ(counts.destroyed.load(), 0);
        executor.reset();
        // One per frame of the chain. The item's own outer frame has no witness and is not
        // counted.
        EXPECT_EQ(counts.destroyed.load(), 4);
        // Back to the test's own reference, so the closure with its copy has been released.
        EXPECT_EQ(captured.use_count(), 1);
        EXPECT_THROW(test::wait(std::move(item)), SerialExecutor::Abandoned);
        // Moves past the one-hour sleep, so any waiter still registered would fire now.
        clock.advance(2h);
        QCoreApplication::processEvents();
        EXPECT_EQ(counts.continued.load(), 0);
    }
}

// A task that some Task object outside the item still owns is not the item's to free: the item's
// own frames go, that task stays with its owner and never resumes the freed awaiter.
TEST(SerialExecutor, AnAbandonedItemLeavesATaskOwnedElsewhereToItsOwner)
{
    ManualClock clock;
    ChainCounts counts;
    ChainCounts shared;
    // Held outside the item, which only awaits it by reference; this makes the test the owner of
    // the inner frame.
    auto sharedTask = std::make_unique<QCoro::Task<>>();
    auto executor = SerialExecutor::boundTo(QCoreApplication::instance()->thread());
    auto item = executor->run([&]() -> QCoro::Task<> {
        FrameWitness witness { &counts.destroyed };
        *sharedTask = awaitAtDepth(0, shared, [&clock] { return clock.sleep(1h); });
        co_await *sharedTask;
        ++counts.continued;
    });
    test::wait(executor->run([] {}));
    executor.reset();
    // The item's own frame is gone, while the shared task's frame still exists because sharedTask
    // holds it.
    EXPECT_EQ(counts.destroyed.load(), 1);
    EXPECT_EQ(shared.destroyed.load(), 0);
    EXPECT_THROW(test::wait(std::move(item)), SerialExecutor::Abandoned);
    clock.advance(2h);
    QCoreApplication::processEvents();
    // The sum covers the shared task too: it stays allocated, but its code does not go on either
    // once the clock has passed the hour.
    EXPECT_EQ(counts.continued.load() + shared.continued.load(), 0);
}
