#include "Core/SerialExecutor.h"
#include "Core/ManualClock.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace std::chrono_literals;
using tessaly::ManualClock;
using tessaly::SerialExecutor;

TEST(SerialExecutor, RunsOnItsWorkerThread)
{
    SerialExecutor executor(QStringLiteral("worker"));
    QThread *ran = QCoro::waitFor(executor.run([] { return QThread::currentThread(); }));
    EXPECT_EQ(ran, executor.thread());
    EXPECT_NE(ran, QThread::currentThread());
    EXPECT_EQ(executor.thread()->objectName(), QStringLiteral("worker"));
    EXPECT_FALSE(executor.isCurrent());
}

TEST(SerialExecutor, PlainItemsRunInSubmissionOrder)
{
    SerialExecutor executor;
    std::vector<int> seen; // touched only on the executor
    std::vector<QCoro::Task<>> tasks;
    for (int i = 0; i < 200; ++i)
        tasks.push_back(executor.run([&seen, i] { seen.push_back(i); }));
    const std::vector<int> result = QCoro::waitFor(executor.run([&seen] { return seen; }));
    ASSERT_EQ(result.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(result[size_t(i)], i);
}

TEST(SerialExecutor, ResultsAndExceptionsReachTheCallerOnItsThread)
{
    SerialExecutor executor;
    QThread *const caller = QThread::currentThread();
    auto body = [&]() -> QCoro::Task<QString> {
        const int value = co_await executor.run([] { return 41 + 1; });
        if (QThread::currentThread() != caller)
            co_return QStringLiteral("value resumed on the wrong thread");
        try {
            co_await executor.run([]() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error &error) {
            if (QThread::currentThread() != caller)
                co_return QStringLiteral("exception resumed on the wrong thread");
            co_return QStringLiteral("%1 %2").arg(value).arg(QString::fromUtf8(error.what()));
        }
        co_return QStringLiteral("no exception");
    };
    EXPECT_EQ(QCoro::waitFor(body()), QStringLiteral("42 boom"));
}

TEST(SerialExecutor, CoroutineItemsRunAndThrowOnTheExecutor)
{
    SerialExecutor first;
    SerialExecutor second;
    // An item of one executor awaiting another comes back to its own thread.
    auto item = [&]() -> QCoro::Task<bool> {
        const bool inner = co_await second.run([&] { return second.isCurrent(); });
        co_return inner &&first.isCurrent();
    };
    EXPECT_TRUE(QCoro::waitFor(first.run(item)));

    auto failing = [&]() -> QCoro::Task<int> {
        co_await second.run([] {});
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
    EXPECT_EQ(QCoro::waitFor(body()), QStringLiteral("late"));
}

TEST(SerialExecutor, CoroutineItemsInterleaveAtAnAwait)
{
    ManualClock clock;
    SerialExecutor executor;
    QStringList log; // touched only on the executor
    auto first = executor.run([&]() -> QCoro::Task<> {
        log << QStringLiteral("A1");
        co_await clock.sleep(10ms);
        log << (executor.isCurrent() ? QStringLiteral("A2") : QStringLiteral("A2 off-thread"));
    });
    auto second = executor.run([&] {
        log << QStringLiteral("B");
        return log;
    });
    EXPECT_EQ(QCoro::waitFor(second), (QStringList { QStringLiteral("A1"), QStringLiteral("B") }));
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(10ms);
    QCoro::waitFor(first);
    EXPECT_EQ(QCoro::waitFor(executor.run([&] { return log; })),
        (QStringList { QStringLiteral("A1"), QStringLiteral("B"), QStringLiteral("A2") }));
}

TEST(SerialExecutor, DestructionFinishesQueuedWork)
{
    std::atomic<int> done { 0 };
    auto executor = std::make_unique<SerialExecutor>();
    for (int i = 0; i < 50; ++i)
        executor->post([&done] { ++done; });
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
            co_await executor->run([&]() -> QCoro::Task<> { co_await clock.sleep(1h); });
            co_return QStringLiteral("finished");
        } catch (const SerialExecutor::Abandoned &) {
            co_return QStringLiteral("abandoned");
        }
    };
    auto awaiter = awaiterBody();
    QCoro::waitFor(executor->run([] {})); // the sleeping item is suspended by now
    executor.reset();
    EXPECT_EQ(QCoro::waitFor(awaiter), QStringLiteral("abandoned"));
}

TEST(SerialExecutor, BoundToTheMainThread)
{
    auto executor = SerialExecutor::boundTo(QCoreApplication::instance()->thread());
    EXPECT_TRUE(executor->isCurrent());
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i)
        executor->post([&seen, i] { seen.push_back(i); });
    EXPECT_TRUE(seen.empty()); // never inline, even on its own thread
    EXPECT_EQ(QCoro::waitFor(executor->run([&] { return seen; })), (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST(SerialExecutor, BoundExecutorAbandonsQueuedWorkOnDestruction)
{
    auto executor = SerialExecutor::boundTo(QCoreApplication::instance()->thread());
    bool ran = false;
    // A named lambda: a coroutine lambda's captures live in the closure, not the frame.
    auto awaiterBody = [&]() -> QCoro::Task<QString> {
        try {
            co_await executor->run([&] { ran = true; });
            co_return QStringLiteral("ran");
        } catch (const SerialExecutor::Abandoned &) {
            co_return QStringLiteral("abandoned");
        }
    };
    auto awaiter = awaiterBody();
    executor.reset();
    EXPECT_EQ(QCoro::waitFor(awaiter), QStringLiteral("abandoned"));
    EXPECT_FALSE(ran);
}
