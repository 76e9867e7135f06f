/*
 * Pins down how a Clock delivers scheduled calls, mostly through ManualClock, whose time moves
 * when a test calls advance, so due times are exact and need no real waiting. Where the context
 * lives on the advancing thread, due calls run inside advance itself. Where the context or the
 * sleeping coroutine belongs to another thread, the work is handed over there, and the test has to
 * synchronize with that thread before it reads the outcome. The system clock is tested last, with
 * zero delays, by the thread a call runs on rather than by exact times.
 */
#include "Core/ManualClock.h"
#include "Core/SerialExecutor.h"
#include "Core/SystemClock.h"
#include "tests/support/InvokeOn.h"
#include "tests/support/TaskWait.h"

#include <QEventLoop>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tessaly::Clock;
using tessaly::ManualClock;
namespace test = tessaly::test;

namespace {
const QDateTime start(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
}

TEST(ManualClock, AdvanceRunsDueCallsInOrderAtTheirDueTime)
{
    ManualClock clock(start);
    QObject context;
    QStringList log;
    // The name is captured by value because the inner lambda outlives this parameter. An entry
    // reads name@elapsed/wall, both in milliseconds since the start, so "a@10/10" shows the two
    // clocks moving together.
    const auto record = [&](const char *name) {
        return [&, name] {
            log << QStringLiteral("%1@%2/%3")
                       .arg(QString::fromLatin1(name))
                       .arg(clock.elapsed().count())
                       .arg(start.msecsTo(clock.now()));
        };
    };
    clock.scheduleAfter(30ms, &context, record("c"));
    clock.scheduleAfter(10ms, &context, record("a"));
    clock.scheduleAfter(20ms, &context, record("b1"));
    clock.scheduleAfter(20ms, &context, record("b2")); // same due time: scheduling order
    clock.scheduleAfter(10ms, &context, [&] {
        // The first call builds the closure and the second pair of parentheses runs it, so
        // "nested" is logged before its two calls are scheduled.
        record("nested")();
        clock.scheduleAfter(5ms, &context, record("inner")); // due at 15, within the advance
        // Due at 10 + 50 = 60, past the first advance.
        clock.scheduleAfter(50ms, &context, record("later"));
    });
    EXPECT_EQ(clock.pendingCount(), 5);
    clock.advance(25ms);
    EXPECT_EQ(log,
        (QStringList { QStringLiteral("a@10/10"), QStringLiteral("nested@10/10"),
            QStringLiteral("inner@15/15"), QStringLiteral("b1@20/20"), QStringLiteral("b2@20/20") }));
    EXPECT_EQ(clock.elapsed(), 25ms);
    EXPECT_EQ(clock.now(), start.addMSecs(25));
    // Five calls were scheduled at first and two more from inside "nested"; five have run, leaving
    // "c" and "later".
    EXPECT_EQ(clock.pendingCount(), 2);
    log.clear();
    // Ends at 25 + 35 = 60, exactly when "later" is due: a call due at the very end of an advance
    // still runs.
    clock.advance(35ms);
    EXPECT_EQ(log, (QStringList { QStringLiteral("c@30/30"), QStringLiteral("later@60/60") }));
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(ManualClock, CancelledAndOrphanedCallsAreDropped)
{
    ManualClock clock;
    int runs = 0;
    QObject kept;
    // Held by pointer so that the context can be destroyed while its call is still waiting.
    auto doomed = std::make_unique<QObject>();
    Clock::Handle cancelled = clock.scheduleAfter(10ms, &kept, [&] { ++runs; });
    Clock::Handle orphaned = clock.scheduleAfter(10ms, doomed.get(), [&] { ++runs; });
    // Adds 10 instead of 1, so the total tells which calls ran: 10 means this one alone.
    Clock::Handle kept1 = clock.scheduleAfter(10ms, &kept, [&] { runs += 10; });
    EXPECT_TRUE(cancelled.isPending());
    cancelled.cancel();
    doomed.reset();
    EXPECT_FALSE(cancelled.isPending());
    // The cancelled and the orphaned call leave the count at once, before any time passes.
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(10ms);
    EXPECT_EQ(runs, 10);
    EXPECT_FALSE(kept1.isPending());
}

TEST(ManualClock, SetNowMovesOnlyTheWallClock)
{
    ManualClock clock(start);
    QObject context;
    bool ran = false;
    clock.scheduleAfter(100ms, &context, [&] { ran = true; });
    // Putting the wall clock back a day must not delay the call, since its 100 ms are measured in
    // elapsed time.
    clock.setNow(start.addDays(-1));
    EXPECT_EQ(clock.now(), start.addDays(-1));
    EXPECT_EQ(clock.elapsed(), 0ms);
    clock.advance(99ms);
    EXPECT_FALSE(ran);
    clock.advance(1ms);
    EXPECT_TRUE(ran);
    EXPECT_EQ(clock.now(), start.addDays(-1).addMSecs(100));
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);
}

TEST(ManualClock, SleepResumesWhenTimeReachesIt)
{
    ManualClock clock;
    bool woke = false;
    // A named lambda: a coroutine lambda's captures live in the closure, not the frame.
    auto sleeperBody = [&]() -> QCoro::Task<> {
        co_await clock.sleep(1s);
        woke = true;
    };
    // A QCoro task starts running when called, so the sleep is already scheduled before the first
    // advance.
    auto sleeper = sleeperBody();
    clock.advance(999ms);
    EXPECT_FALSE(woke);
    clock.advance(1ms);
    EXPECT_TRUE(woke); // resumed inline: the sleeper's thread is the advancing thread
}

TEST(ManualClock, CallsForAnotherThreadRunThere)
{
    ManualClock clock;
    tessaly::SerialExecutor executor;
    // A plain pointer is enough: the executor's thread writes it, and this thread reads it after
    // waiting for the sleeper.
    QThread *ranOn = nullptr;
    auto sleeper = executor.run([&]() -> QCoro::Task<> {
        co_await clock.sleep(5ms);
        ranOn = QThread::currentThread();
    });
    // The sleep is scheduled once the item ran up to its await.
    test::wait(executor.run([] {}));
    clock.advance(5ms);
    test::wait(std::move(sleeper));
    EXPECT_EQ(ranOn, executor.thread());
}

TEST(ManualClock, CallPostedToAnotherThreadStaysCancellableUntilItRuns)
{
    ManualClock clock;
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();
    // The thread's event loop is held until the test lets it go.
    std::promise<void> release;
    // A shared future can be copied into the lambda, which a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    test::invokeOn(&context, [released] { released.wait(); }, Qt::QueuedConnection);
    std::atomic<int> runs { 0 };
    Clock::Handle call = clock.scheduleAfter(5ms, &context, [&] { ++runs; });
    clock.advance(5ms); // posted to the held thread
    // The call is due but has not run, so its handle must still be able to stop it.
    EXPECT_TRUE(call.isPending());
    call.cancel();
    EXPECT_FALSE(call.isPending());
    // The held thread has to be released first, or the blocking call below would never return.
    release.set_value();
    // Whatever the thread had queued has run once this returns.
    test::invokeOn(&context, [] {}, Qt::BlockingQueuedConnection);
    EXPECT_EQ(runs.load(), 0);
    thread.quit();
    // The thread must have ended before the context that lives on it and the thread object itself
    // are destroyed.
    thread.wait();
}

TEST(SystemClock, CallsRunOnTheContextThread)
{
    tessaly::SerialExecutor executor;
    Clock &clock = Clock::system();
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);
    const auto before = clock.elapsed();
    EXPECT_GE(clock.elapsed(), before);
    auto body = [&]() -> QCoro::Task<bool> {
        QThread *ranOn = nullptr;
        auto sleeping = executor.run([&]() -> QCoro::Task<> {
            co_await Clock::system().sleep(0ms);
            ranOn = QThread::currentThread();
        });
        // Awaiting the sleeper first makes sure that ranOn has been written before it is compared.
        co_await sleeping;
        co_return ranOn == executor.thread();
    };
    EXPECT_TRUE(test::wait(body()));
    // A call scheduled from this thread for a context on the executor runs there.
    QEventLoop loop;
    std::atomic<QThread *> ranOn = nullptr;
    clock.scheduleAfter(0ms, executor.context(), [&] {
        ranOn = QThread::currentThread();
        // Queued, so that a quit requested before loop.exec() has started is handled once it runs;
        // a direct quit() at that point would be lost.
        test::invokeOn(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    EXPECT_EQ(ranOn.load(), executor.thread());
}
