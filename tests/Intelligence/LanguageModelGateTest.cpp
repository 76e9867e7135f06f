/*
 * Checks that the gate lets one operation at a time use a language model session, and how it
 * queues, cancels, prewarms and streams. Operations are coroutines that note their turn in a
 * shared list and can hold the gate by sleeping on a manual clock, so a test builds a queue first
 * and then releases it by advancing the clock. The fake model numbers its sessions from 1, and
 * those serials show whether a caller got a prewarmed session or a new one. Tasks progress through
 * this thread's event loop, so a test has to wait for them or process events before checking
 * results.
 */
#include "tests/support/TaskWait.h"
#include "Intelligence/LanguageModelGate.h"

#include "Core/ManualClock.h"
#include "Platform/LanguageModel/FakeLanguageModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tessaly {
namespace {

using Operation = std::function<QCoro::Task<int>(LanguageModelSession &)>;

// QCoro::waitFor never returns from a task that fails, so failures are caught inside a task.
// (A task cannot carry an exception_ptr itself: QCoro keeps its own in the same variant.)
struct Failure {
    // Null when the task completed.
    std::exception_ptr error;
};

// Takes the task by value, so it lives in this coroutine's frame until it has finished. The task's
// own result is dropped; only success or failure comes out.
template<class T>
QCoro::Task<Failure> failureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Failure { std::current_exception() };
    }
    co_return Failure {};
}

// Waits for the task and throws what it failed with, for EXPECT_THROW.
template<class T>
void waitAndRethrow(QCoro::Task<T> task)
{
    // The exception is thrown again here, outside any coroutine, where a plain catch or
    // EXPECT_THROW can see it.
    if (const Failure failure = test::wait(failureOf(std::move(task))); failure.error)
        std::rethrow_exception(failure.error);
}

// Members are destroyed in reverse order, so the gate goes before the model its requests point to
// and the clock it was built with. Keep the gate declared after both.
class LanguageModelGateTest : public ::testing::Test {
protected:
    ManualClock clock;
    FakeLanguageModel model;
    LanguageModelGate gate { clock };
    std::vector<QString> order;

    // By default a low-priority request without instructions or tools, with a token that nobody
    // cancels.
    LanguageModelGate::SessionRequest request(bool highPriority = false,
        std::optional<QString> instructions = std::nullopt, CancellationToken cancellation = {})
    {
        LanguageModelGate::SessionRequest request;
        request.instructions = std::move(instructions);
        request.model = &model;
        request.highPriority = highPriority;
        request.cancellation = std::move(cancellation);
        return request;
    }

    // Notes its name when it gets the gate, holds it for `hold` of clock time, and answers
    // the serial of the session it was given.
    Operation operation(const QString &name, std::chrono::milliseconds hold = 0ms)
    {
        // A coroutine lambda reads its captures through the closure, not from the coroutine frame,
        // so the Operation has to stay alive until its task ends.
        return [this, name, hold](LanguageModelSession &session) -> QCoro::Task<int> {
            order.push_back(name);
            // Without a hold the clock is not touched, and the operation can finish without any
            // advance().
            if (hold > 0ms)
                co_await clock.sleep(hold);
            co_return FakeLanguageModel::serialOf(session);
        };
    }

    // Runs this thread's events until done() holds; the bound only guards against a hang.
    template<class Predicate>
    bool processEventsUntil(Predicate done)
    {
        // Real time, not the manual clock, which would never expire by itself.
        QDeadlineTimer deadline(10s);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::yieldCurrentThread();
        }
        // Asked once more, so a condition met by the last round of events still counts when the
        // deadline has passed.
        return done();
    }

    // Starts an operation that holds the gate until the clock moves by one second.
    QCoro::Task<int> holdGate()
    {
        // Returns once the holder sleeps on the clock, which proves that it has the gate; requests
        // made after this must queue. The caller advances the clock by a second and then waits for
        // the returned task.
        auto task = gate.withSession<int>(request(), operation(QStringLiteral("holder"), 1s));
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(processEventsUntil([this] { return clock.pendingCount() == 1; }));
        return task;
    }

    // Counts ended sessions too, since the fake keeps them in its list; liveSessions() is the
    // count of those still alive.
    int sessionsMade() const { return int(model.sessions().size()); }
};

TEST_F(LanguageModelGateTest, servesHighPriorityFirstThenEachQueueInArrivalOrder)
{
    auto holder = holdGate();
    auto a = gate.withSession<int>(request(false), operation(QStringLiteral("A")));
    auto b = gate.withSession<int>(request(true), operation(QStringLiteral("B")));
    auto c = gate.withSession<int>(request(false), operation(QStringLiteral("C")));
    auto d = gate.withSession<int>(request(true), operation(QStringLiteral("D")));

    // Ends the holder's sleep, which sets the queue moving. The waits below are deliberately not
    // in serving order: C is awaited first but served last, so the recorded order comes from the
    // gate and not from the waiting.
    clock.advance(1s);
    test::wait(std::move(c));
    test::wait(std::move(holder));
    test::wait(std::move(a));
    test::wait(std::move(b));
    test::wait(std::move(d));

    // B and D overtake A although A arrived first; within each priority the arrival order stays.
    EXPECT_EQ(order, (std::vector<QString> { "holder", "B", "D", "A", "C" }));
    EXPECT_FALSE(test::wait(gate.isBusy()));
    EXPECT_EQ(model.liveSessions(), 0);
}

TEST_F(LanguageModelGateTest, handsTheGateStraightToTheNextWaiter)
{
    auto holder = holdGate();
    bool busyDuringHandOver = false;
    Operation next = [&](LanguageModelSession &) -> QCoro::Task<int> {
        order.push_back(QStringLiteral("next"));
        // Asked from inside the second operation: the gate must still count as busy although the
        // holder has finished.
        busyDuringHandOver = co_await gate.isBusy();
        co_return 0;
    };
    auto waiter = gate.withSession<int>(request(), next);

    clock.advance(1s);
    test::wait(std::move(waiter));
    test::wait(std::move(holder));

    EXPECT_EQ(order, (std::vector<QString> { "holder", "next" }));
    EXPECT_TRUE(busyDuringHandOver);
    EXPECT_FALSE(test::wait(gate.isBusy()));
}

TEST_F(LanguageModelGateTest, cancelledWaiterTakesItsTurnThenFailsAndPassesTheGateOn)
{
    auto holder = holdGate();
    CancellationToken token;
    auto cancelled
        = gate.withSession<int>(request(false, std::nullopt, token), operation(QStringLiteral("X")));
    auto after = gate.withSession<int>(request(false), operation(QStringLiteral("Y")));
    // X is already queued here, so this tests cancellation during the wait, not before it.
    token.cancel();

    // Cancellation does not cut the wait short.
    QCoreApplication::processEvents();
    EXPECT_FALSE(cancelled.isReady());

    clock.advance(1s);
    EXPECT_THROW(waitAndRethrow(std::move(cancelled)), CancellationError);
    // The holder had session 1. Y gets 2 and not 3 because X's turn ends before a session is made,
    // and X's operation never runs, so its name is missing from the order below.
    EXPECT_EQ(test::wait(std::move(after)), 2);
    test::wait(std::move(holder));

    EXPECT_EQ(order, (std::vector<QString> { "holder", "Y" }));
    EXPECT_EQ(sessionsMade(), 2); // none for the cancelled caller
    EXPECT_FALSE(test::wait(gate.isBusy()));
}

TEST_F(LanguageModelGateTest, operationErrorReachesTheCallerAfterTheGateIsFree)
{
    Operation failing = [](LanguageModelSession &) -> QCoro::Task<int> {
        throw FakeLanguageModel::error(LanguageModelError::Kind::rateLimited);
        // Never reached, but co_return is what makes this lambda a coroutine. Without it the throw
        // would leave the call itself, before there was a task to carry the error.
        co_return 0;
    };
    try {
        // Caught by hand because the kind is checked too, which EXPECT_THROW does not do;
        // ADD_FAILURE covers the case that nothing is thrown.
        waitAndRethrow(gate.withSession<int>(request(), failing));
        ADD_FAILURE() << "no error";
    } catch (const LanguageModelError &error) {
        EXPECT_EQ(error.kind(), LanguageModelError::Kind::rateLimited);
    }
    EXPECT_FALSE(test::wait(gate.isBusy()));
    EXPECT_EQ(model.liveSessions(), 0);
}

TEST_F(LanguageModelGateTest, prewarmedSessionIsReusedUpToFiveSecondsLater)
{
    const QDateTime start = clock.now();
    test::wait(gate.prewarm(QStringLiteral("X"), model, QStringLiteral("prefix")));
    ASSERT_EQ(sessionsMade(), 1);
    EXPECT_EQ(
        model.sessions()[0].prewarms, (std::vector<std::optional<QString>> { QStringLiteral("prefix") }));

    // setNow() changes the time without firing the pending timer, so the age limit is tested apart
    // from the timer. Exactly 5000 ms still counts as fresh; the next test shows that 5010 ms does
    // not.
    clock.setNow(start.addMSecs(5000));
    // Serial 1 is the prewarmed session, so no new one was made.
    EXPECT_EQ(
        test::wait(gate.withSession<int>(request(false, QStringLiteral("X")), operation("first"))), 1);
    EXPECT_FALSE(test::wait(gate.hasPrewarmedSession()));

    // Handed out once: the next request gets a session of its own.
    EXPECT_EQ(
        test::wait(gate.withSession<int>(request(false, QStringLiteral("X")), operation("second"))), 2);
}

TEST_F(LanguageModelGateTest, stalePrewarmedSessionIsNotHandedOutAndItsTimerClearsIt)
{
    const QDateTime start = clock.now();
    test::wait(gate.prewarm(QStringLiteral("X"), model, std::nullopt));

    clock.setNow(start.addMSecs(5010));
    // Ten milliseconds too old: the caller gets a new session, but the stale one stays stored
    // until its timer fires.
    EXPECT_EQ(
        test::wait(gate.withSession<int>(request(false, QStringLiteral("X")), operation("late"))), 2);
    EXPECT_TRUE(test::wait(gate.hasPrewarmedSession()));

    clock.advance(5s);
    // The timer's continuation runs through the event loop, so the session may still be alive
    // right after advance().
    EXPECT_TRUE(processEventsUntil([this] { return model.liveSessions() == 0; }));
    EXPECT_FALSE(test::wait(gate.hasPrewarmedSession()));
}

TEST_F(LanguageModelGateTest, prewarmedSessionGoesOnlyToEqualInstructionsWithoutTools)
{
    // Session 1 is the prewarmed one. The three requests that do not match get 2, 3 and 4 and
    // leave it in place, so the last request, with equal instructions and no tools, still receives
    // 1.
    test::wait(gate.prewarm(QStringLiteral("X"), model, std::nullopt));

    EXPECT_EQ(test::wait(gate.withSession<int>(request(false, QStringLiteral("Y")), operation("Y"))), 2);
    EXPECT_EQ(test::wait(gate.withSession<int>(request(false, std::nullopt), operation("none"))), 3);
    auto withTools = request(false, QStringLiteral("X"));
    withTools.tools = { { QStringLiteral("search"), QStringLiteral("finds screenshots") } };
    EXPECT_EQ(test::wait(gate.withSession<int>(withTools, operation("tools"))), 4);
    // Index 3 is serial 4; the tools asked for have reached the session's options.
    EXPECT_EQ(model.sessions()[3].options.tools.size(), 1u);

    EXPECT_EQ(test::wait(gate.withSession<int>(request(false, QStringLiteral("X")), operation("X"))), 1);
}

TEST_F(LanguageModelGateTest, laterPrewarmReplacesTheEarlierAndRestartsTheTimer)
{
    test::wait(gate.prewarm(QStringLiteral("X"), model, std::nullopt));
    clock.advance(2s);
    test::wait(gate.prewarm(QStringLiteral("X"), model, std::nullopt));
    // The replaced session is released at once, not at its timer.
    EXPECT_FALSE(model.sessions()[0].alive);

    clock.advance(3s); // the first timer would have fired here
    EXPECT_TRUE(test::wait(gate.hasPrewarmedSession()));

    // Now 7 seconds in: the second prewarm was made at 2 and lasts 5.
    clock.advance(2s);
    EXPECT_TRUE(processEventsUntil([this] { return model.liveSessions() == 0; }));
    EXPECT_FALSE(test::wait(gate.hasPrewarmedSession()));
}

TEST_F(LanguageModelGateTest, streamPassesEachTextOnAndAnswersTheLast)
{
    model.enqueue(FakeLanguageModel::Step::stream(
        { QJsonObject {}, QJsonObject { { "summary", "A" } }, QJsonObject { { "summary", "A receipt" } } }));
    std::vector<QString> partials;
    // nullopt marks a snapshot that has no text yet. The empty first snapshot is passed over, so
    // three snapshots give two partial texts.
    const auto transform = [](const QJsonObject &snapshot) -> std::optional<QString> {
        if (!snapshot.contains(QStringLiteral("summary")))
            return std::nullopt;
        return snapshot.value(QStringLiteral("summary")).toString();
    };
    const auto makeStream = [](LanguageModelSession &session) {
        return session.streamResponse({ QStringLiteral("prompt"), std::nullopt, {} });
    };

    const auto latest = test::wait(gate.withResponseStream(
        std::nullopt, model, makeStream, transform, [&](const QString &text) { partials.push_back(text); }));

    EXPECT_EQ(latest, QStringLiteral("A receipt"));
    EXPECT_EQ(partials, (std::vector<QString> { "A", "A receipt" }));
    EXPECT_FALSE(test::wait(gate.isBusy()));
}

TEST_F(LanguageModelGateTest, streamWithoutTextAnswersNothing)
{
    model.enqueue(FakeLanguageModel::Step::stream({ QJsonObject {}, QJsonObject {} }));
    int partials = 0;
    const auto latest = test::wait(gate.withResponseStream(
        std::nullopt, model, [](LanguageModelSession &session) { return session.streamResponse({}); },
        [](const QJsonObject &) -> std::optional<QString> { return std::nullopt; },
        [&](const QString &) { ++partials; }));
    // With no text at all the answer is nullopt, which a caller can tell from an empty string.
    EXPECT_EQ(latest, std::nullopt);
    EXPECT_EQ(partials, 0);
}

TEST_F(LanguageModelGateTest, streamStopsAtTheSnapshotAfterCancellationAndOnErrors)
{
    // The two scripts are used up in order: the first stream meets the cancellation, the second
    // fails after its only snapshot.
    model.enqueue(
        FakeLanguageModel::Step::stream({ QJsonObject { { "t", "a" } }, QJsonObject { { "t", "b" } } }));
    model.enqueue(FakeLanguageModel::Step::stream({ QJsonObject { { "t", "a" } } },
        FakeLanguageModel::error(LanguageModelError::Kind::guardrailViolation)));
    CancellationToken token;
    std::vector<QString> partials;
    const auto makeStream = [](LanguageModelSession &session) { return session.streamResponse({}); };
    const auto transform
        = [](const QJsonObject &s) -> std::optional<QString> { return s.value("t").toString(); };
    const auto cancelOnFirst = [&](const QString &text) {
        partials.push_back(text);
        // Cancels from inside the callback for "a". The stream then ends at "b", before the
        // callback sees it.
        token.cancel();
    };

    EXPECT_THROW(waitAndRethrow(gate.withResponseStream(
                     std::nullopt, model, makeStream, transform, cancelOnFirst, token)),
        CancellationError);
    EXPECT_EQ(partials, (std::vector<QString> { "a" }));
    EXPECT_THROW(waitAndRethrow(gate.withResponseStream(
                     std::nullopt, model, makeStream, transform, [](const QString &) {})),
        LanguageModelError);
    // Both the cancelled and the failed stream have given back the gate and their sessions.
    EXPECT_FALSE(test::wait(gate.isBusy()));
    EXPECT_EQ(model.liveSessions(), 0);
}

} // namespace
} // namespace tessaly
