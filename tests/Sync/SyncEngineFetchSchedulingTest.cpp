/*
 * Checks when a sync engine fetches from the cloud and when it holds a fetch back: triggers that
 * arrive during a fetch, retries after a cancellation, the spacing of interleave fetches, and the
 * hot lane, a query for the newest records that runs beside a fetch. The fixture puts a fault
 * injector between the engine and the harness's private database, so a test can hold, fail or
 * count cloud calls. A probe runs the engine's internal steps on its executor and copies its
 * scheduling fields out, while a recording delegate notes each fetch pass before handing the event
 * on. Time comes from the harness's clock, which moves when a test advances it. Tests attach a
 * cloud engine, script faults, ask for a fetch, and wait for a state or a call count before they
 * check.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include "Core/Uuid.h"
#include "Sync/SyncActivityReporter.h"
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "tests/support/RecordedLogLines.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <mutex>

namespace tessaly {
namespace {
// Never defined, as it serves only to select the probe specialization below. Being in an unnamed
// namespace, it keeps that specialization distinct from one made elsewhere with a tag of the same
// name.
struct FetchTag;
}

// Apart from bridge(), the helpers touch the engine's members inside a job on the engine's
// executor, not directly from the test thread. Most wait for that job before they return; fetch()
// hands its task back instead, so that a test can act while the fetch is still running.
template<>
struct SyncEngineTestProbe<FetchTag> {
    // A copy of the scheduling fields taken in one executor job, so the values belong to the same
    // moment. state() fills it by position: the order here must match its initializer, and because
    // several neighbours share a type, a swap would still compile.
    struct State {
        int startGeneration = 0;
        bool fetchInFlight = false;
        bool fetchAgain = false;
        SyncTrigger queuedFetchTrigger = SyncTrigger::launch;
        SyncTrigger currentFetchTrigger = SyncTrigger::launch;
        int consecutiveCancelledFetchRetries = 0;
        int fetchCancelledSinceLastSettle = 0;
        bool interleaveFetchRunning = false;
        bool pendingInterleaveFetch = false;
        bool hotLaneRunning = false;
    };

    // A cloud engine over `database` whose events go to `delegate`, as the start would make it.
    static void attach(SyncEngine &e, CloudDatabase &database, CloudSyncEngineDelegate &delegate,
        CloudService &service, Clock &clock)
    {
        // The job captures the arguments by reference, so it has to be waited for before this
        // function returns.
        auto attaching = e.executor().run([&] {
            CloudSyncEngine::Configuration configuration { database, std::nullopt, delegate, clock, &service,
                false };
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
        });
        test::wait(attaching);
    }
    // What stop() does to the fetch scheduling: a new generation and no engine.
    static void stop(SyncEngine &e)
    {
        auto stopping = e.executor().run([&e] {
            // Work begun before the stop can tell from the raised number, once it resumes, that
            // its start is over. The retry count, the in-flight flag and the hot lane flag are
            // left as they are, so a test can watch the engine deal with them itself.
            ++e.m_startGeneration;
            e.m_engine.reset();
            e.m_interleaveFetchRunning = false;
            e.m_pendingInterleaveFetch = false;
        });
        test::wait(stopping);
    }
    static CloudSyncEngineDelegate &bridge(SyncEngine &e) { return *e.m_delegateBridge; }

    // The number is what fetchChangesNow() returns. It is 0 for a request without an engine, for
    // one folded into a running fetch and for a cancelled pass alike, so tests tell these apart by
    // call counts, operation groups and state.
    static QCoro::Task<int> fetch(SyncEngine &e, SyncTrigger trigger)
    {
        return e.executor().run([&e, trigger]() -> QCoro::Task<int> {
            auto fetching = e.fetchChangesNow(trigger);
            co_return co_await fetching;
        });
    }
    static void requestInterleave(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.requestInterleaveFetch(); }));
    }
    static void reschedule(SyncEngine &e, SyncTrigger trigger)
    {
        test::wait(e.executor().run([&e, trigger] { e.rescheduleCancelledFetch(trigger); }));
    }
    static void startLaunchFetch(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.startLaunchFetch(); }));
    }
    static State state(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            return State { e.m_startGeneration, e.m_fetchInFlight, e.m_fetchAgain, e.m_queuedFetchTrigger,
                e.m_currentFetchTrigger, e.m_consecutiveCancelledFetchRetries,
                e.m_fetchCancelledSinceLastSettle, e.m_interleaveFetchRunning, e.m_pendingInterleaveFetch,
                e.m_hotLaneRunning };
        }));
    }
    // Drops the cloud engine but keeps the generation, unlike stop(). It is meant for teardown,
    // where the cloud engine has to go before the delegate and database it was configured with.
    static void detach(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.m_engine.reset(); }));
    }
};

namespace {

using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<FetchTag>;
using namespace std::chrono_literals;

// Passes every event on to the sync engine and notes each fetch pass as it starts: its operation
// group and the clock's elapsed time.
class RecordingDelegate final : public CloudSyncEngineDelegate {
public:
    struct Pass {
        QString operationGroup;
        // Time on the given clock, not real time, so the gap between two passes shows exactly how
        // long the scheduling held the second one back.
        std::chrono::milliseconds at;
    };

    RecordingDelegate(CloudSyncEngineDelegate &inner, Clock &clock)
        : m_inner(inner)
        , m_clock(clock)
    {
    }

    QCoro::Task<> handleEvent(CloudSyncEvent event) override
    {
        // The pass is noted before the event is forwarded, so it is on record by the time the
        // engine reacts. It also has to be read before the event is moved from below. The lock
        // ends with this block and is not held across the co_await, after which the coroutine may
        // continue on another thread.
        if (const auto *starting = event.as<CloudSyncEvents::WillFetchChanges>()) {
            std::lock_guard lock(m_mutex);
            m_passes.push_back(Pass { starting->context.options.operationGroup, m_clock.elapsed() });
        }
        auto handled = m_inner.handleEvent(std::move(event));
        co_await handled;
    }
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        const CloudSyncContext &context, CloudSyncEngine &engine) override
    {
        auto batch = m_inner.nextRecordZoneChangeBatch(context, engine);
        co_return co_await batch;
    }

    // Returns a copy made under the lock, because the engine may add a pass while the test thread
    // goes through the earlier ones.
    std::vector<Pass> passes() const
    {
        std::lock_guard lock(m_mutex);
        return m_passes;
    }
    QStringList groups() const
    {
        QStringList names;
        for (const Pass &pass : passes())
            names << pass.operationGroup;
        return names;
    }

private:
    // Borrowed, like the clock. In the fixture this is the bridge held by the sync engine, so no
    // event may arrive here once that engine is gone.
    CloudSyncEngineDelegate &m_inner;
    Clock &m_clock;
    mutable std::mutex m_mutex;
    std::vector<Pass> m_passes;
};

// The harness's cloud with its private database seen through a fault injector.
class RoutedService final : public CloudService {
public:
    RoutedService(CloudService &inner, CloudDatabase &privateDatabase)
        : m_inner(inner)
        , m_private(privateDatabase)
    {
    }
    QString containerIdentifier() const override { return m_inner.containerIdentifier(); }
    QCoro::Task<CloudResult<CloudAccountState>> accountStatus() override { return m_inner.accountStatus(); }
    QCoro::Task<CloudResult<QString>> currentUserName() override { return m_inner.currentUserName(); }
    // The one call that is rerouted. The shared database still comes from the inner service, so
    // injected faults and call counts cover private database traffic alone.
    CloudDatabase &privateDatabase() override { return m_private; }
    CloudDatabase &sharedDatabase() override { return m_inner.sharedDatabase(); }
    CloudAssetStore &assetStore() override { return m_inner.assetStore(); }
    QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl url) override
    {
        return m_inner.fetchShareMetadata(url);
    }
    QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata metadata) override
    {
        return m_inner.acceptShare(metadata);
    }

private:
    CloudService &m_inner;
    CloudDatabase &m_private;
};

// A sync engine whose cloud goes through the fault injector, with a reporter on this thread.
class FetchScheduling : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filter rules apply to the whole process, so TearDown() sets them again to keep this
        // category's debug output from reaching later tests.
        QLoggingCategory::setFilterRules(QStringLiteral("halvrn7.tessaly.sync.debug=true"));
        SyncEngine::Dependencies deps = harness.dependencies();
        deps.container = &routed;
        deps.reporter = &reporter;
        engine = std::make_unique<SyncEngine>(deps);
        // Wraps the engine's own bridge and therefore can be made only after the engine. The cloud
        // engine gets to know it in attach().
        delegate = std::make_unique<RecordingDelegate>(Probe::bridge(*engine), harness.clock);
    }
    void TearDown() override
    {
        // The order matters: held calls are let go first so that no pass stays suspended, then the
        // cloud engine goes, then the sync engine. The delegate, the router and the fault injector
        // are fixture members and still exist through all of this.
        faults.releaseHeldCalls();
        Probe::detach(*engine);
        engine.reset();
        QLoggingCategory::setFilterRules(QString());
    }

    // Left out of SetUp() so that a test can first install record operations, or see how the
    // engine behaves with no cloud engine at all.
    void attach() { Probe::attach(*engine, faults, *delegate, routed, harness.clock); }
    int fetchCalls() const { return faults.calls(test::CloudCall::fetchDatabaseChanges); }
    // Runs the event loop until the engine's state satisfies the condition.
    bool waitForState(const std::function<bool(const Probe::State &)> &condition)
    {
        // Each try fetches a fresh copy of the state through the executor. The condition should
        // describe a state that lasts, since a brief one can come and go between two tries.
        return test::processEventsUntil([&] { return condition(Probe::state(*engine)); });
    }
    bool waitForFetchCalls(int calls)
    {
        // Compares for equality, so a count that has already gone past `calls` does not satisfy
        // the wait and a surplus fetch is not overlooked.
        return test::processEventsUntil([&] { return fetchCalls() == calls; });
    }
    bool waitForIdle()
    {
        // Idle means no fetch in flight and no hot lane. It does not cover a cancelled fetch
        // waiting out its half second, nor an interleave task waiting for its next turn, so tests
        // that care about those check them separately.
        return waitForState([](const Probe::State &s) { return !s.fetchInFlight && !s.hotLaneRunning; });
    }

    // Declaration order is construction order: the injector needs the harness's database, and the
    // router needs both. Destruction runs the other way, so the harness outlives everything that
    // refers to it.
    SyncEngineHarness harness;
    test::FaultInjectingCloudDatabase faults { harness.service->privateDatabase(), harness.clock };
    RoutedService routed { *harness.service, faults };
    SyncActivityReporter reporter;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<RecordingDelegate> delegate;
    test::RecordedLogLines log;
};

// The text of a trigger ends up in operation groups and log lines, so this pins it in both
// directions together with the order of the cases.
TEST(SyncTriggerText, EveryCaseTravelsAsItsOwnNameInDeclarationOrder)
{
    const std::vector<std::pair<SyncTrigger, QString>> table {
        { SyncTrigger::push, QStringLiteral("push") },
        { SyncTrigger::foreground, QStringLiteral("foreground") },
        { SyncTrigger::foregroundTimer, QStringLiteral("foregroundTimer") },
        { SyncTrigger::heartbeat, QStringLiteral("heartbeat") },
        { SyncTrigger::bgProcessing, QStringLiteral("bgProcessing") },
        { SyncTrigger::bgRefresh, QStringLiteral("bgRefresh") },
        { SyncTrigger::launch, QStringLiteral("launch") },
        { SyncTrigger::reachability, QStringLiteral("reachability") },
        { SyncTrigger::userRetry, QStringLiteral("userRetry") },
        { SyncTrigger::interleave, QStringLiteral("interleave") },
        { SyncTrigger::grace, QStringLiteral("grace") },
        { SyncTrigger::shareAccepted, QStringLiteral("shareAccepted") },
        { SyncTrigger::relay, QStringLiteral("relay") },
    };
    const std::vector<SyncTrigger> cases = allCases<SyncTrigger>();
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(cases.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const auto &[trigger, text] = table[i];
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(cases[i], trigger);
        EXPECT_EQ(rawValue(trigger), text);
        EXPECT_EQ(syncTriggerFromText(text), trigger);
        EXPECT_EQ(privateOperationGroup(trigger), QStringLiteral("sync.private.") + text);
        EXPECT_EQ(sharedOperationGroup(trigger), QStringLiteral("sync.shared.") + text);
        // A trigger hashes like its text under the same seed, here 7 for both.
        EXPECT_EQ(qHash(trigger, 7), qHash(text, 7));
    }
}

TEST(SyncTriggerText, UnknownTextsGiveNoTrigger)
{
    // Matching is exact: different case, a leading or trailing blank, or a whole operation group
    // in place of the bare trigger all give no result.
    for (const QString &text :
        { QStringLiteral("Push"), QString(), QStringLiteral("PUSH"), QStringLiteral(" push"),
            QStringLiteral("push "), QStringLiteral("sync.private.push"), QStringLiteral("heartBeat"),
            QStringLiteral("foregroundtimer"), QStringLiteral("bgprocessing"), QStringLiteral("never") }) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(syncTriggerFromText(text), std::nullopt);
    }
}

TEST_F(FetchScheduling, RequestsWithoutAnEngineDoNothingAndLeaveNoTrace)
{
    EXPECT_EQ(test::wait(Probe::fetch(*engine, SyncTrigger::push)), 0);
    Probe::requestInterleave(*engine);
    Probe::reschedule(*engine, SyncTrigger::push);
    // Longer than both the half-second retry wait and the five-second interleave gap, so anything
    // the three requests had scheduled would have come due by now.
    harness.clock.advance(10s);
    Probe::State state = Probe::state(*engine);
    EXPECT_FALSE(state.fetchInFlight);
    EXPECT_FALSE(state.fetchAgain);
    EXPECT_EQ(state.queuedFetchTrigger, SyncTrigger::launch);
    // A reschedule without an engine is not even counted as a retry.
    EXPECT_EQ(state.consecutiveCancelledFetchRetries, 0);
    EXPECT_FALSE(state.interleaveFetchRunning);
    EXPECT_FALSE(state.pendingInterleaveFetch);
    EXPECT_FALSE(state.hotLaneRunning);

    // Once an engine exists, a request fetches with its own trigger, as if none came before.
    attach();
    EXPECT_EQ(test::wait(Probe::fetch(*engine, SyncTrigger::heartbeat)), 0);
    // A single group shows that the earlier push request was dropped, not queued for the first
    // engine to come along.
    EXPECT_EQ(delegate->groups(), QStringList { QStringLiteral("sync.private.heartbeat") });
    EXPECT_TRUE(log.containsSince(0, QStringLiteral("fetchChanges completed (trigger=heartbeat)")));
    ASSERT_TRUE(waitForIdle());
    EXPECT_FALSE(Probe::state(*engine).fetchAgain);
}

// Requests during a fetch are kept as one flag and one trigger, not as a list. Heartbeat, push and
// foreground arrive while the first pass is held; each overwrites the queued trigger, so
// foreground is left and two passes run in all.
TEST_F(FetchScheduling, ThreeTriggersDuringAFetchGiveOneFollowUpWithTheLastTrigger)
{
    attach();
    // Holds the first fetch call until releaseHeldCalls(), which keeps the pass in flight for as
    // long as the test needs.
    faults.failNext(test::CloudCall::fetchDatabaseChanges, test::CloudFault::never());
    auto first = Probe::fetch(*engine, SyncTrigger::heartbeat);
    ASSERT_TRUE(test::processEventsUntil([&] { return faults.heldCalls() == 1; }));

    for (SyncTrigger trigger : { SyncTrigger::heartbeat, SyncTrigger::push, SyncTrigger::foreground })
        EXPECT_EQ(test::wait(Probe::fetch(*engine, trigger)), 0); // folded in, not waited for
    Probe::State during = Probe::state(*engine);
    EXPECT_TRUE(during.fetchInFlight);
    EXPECT_TRUE(during.fetchAgain);
    EXPECT_EQ(during.queuedFetchTrigger, SyncTrigger::foreground);
    EXPECT_EQ(during.currentFetchTrigger, SyncTrigger::heartbeat);

    faults.releaseHeldCalls();
    test::wait(first);
    // The follow-up is awaited through the call count, as the end of `first` alone does not show
    // that the second pass has reached the cloud.
    ASSERT_TRUE(waitForFetchCalls(2));
    ASSERT_TRUE(waitForState([](const Probe::State &s) { return !s.fetchInFlight; }));
    EXPECT_EQ(delegate->groups(),
        (QStringList {
            QStringLiteral("sync.private.heartbeat"), QStringLiteral("sync.private.foreground") }));
    Probe::State after = Probe::state(*engine);
    EXPECT_EQ(after.currentFetchTrigger, SyncTrigger::foreground);
    EXPECT_FALSE(after.fetchAgain);
    EXPECT_EQ(fetchCalls(), 2);
}

// Counted from the first pass at 0 ms, the retries run at 500, 1000 and 1500 ms. All four passes
// are cancelled, which brings the count to 4, above the cap of 3, so there is no fifth.
TEST_F(FetchScheduling, FourCancellationsGiveThreeReschedulesHalfASecondApartAndThenTheCapLine)
{
    attach();
    faults.failNext(test::CloudCall::fetchDatabaseChanges,
        test::CloudFault::failing(CloudErrorCode::operationCancelled), 4);

    EXPECT_EQ(test::wait(Probe::fetch(*engine, SyncTrigger::push)), 0);
    for (int cancelled = 1; cancelled <= 3; ++cancelled) {
        SCOPED_TRACE(cancelled);
        // The clock may move only once the cancellation has been counted. Advancing it earlier
        // would use up time before the retry had begun its wait, and the 499 ms check would prove
        // nothing.
        ASSERT_TRUE(waitForState([&](const Probe::State &s) {
            return !s.fetchInFlight && s.consecutiveCancelledFetchRetries == cancelled;
        }));
        // The reschedule waits half a second on the clock, then fetches with the same trigger.
        harness.clock.advance(499ms);
        EXPECT_EQ(fetchCalls(), cancelled);
        harness.clock.advance(1ms);
        ASSERT_TRUE(waitForFetchCalls(cancelled + 1));
    }
    ASSERT_TRUE(waitForState(
        [](const Probe::State &s) { return !s.fetchInFlight && s.consecutiveCancelledFetchRetries == 4; }));
    EXPECT_TRUE(log.containsSince(0,
        QStringLiteral(
            "[off-by-one] cancelled-fetch retry cap (3) reached — not rescheduling (trigger=push); "
            "push/foreground/heartbeat will recover")));
    // Twenty times the retry delay, to show that no further fetch is waiting on the clock after
    // the cap.
    harness.clock.advance(10s);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(fetchCalls(), 4);
    // Each cancelled pass still ends with its did-fetch event, which settles the count before
    // the cancellation is counted: the last one waits for the next settle.
    EXPECT_EQ(Probe::state(*engine).fetchCancelledSinceLastSettle, 1);
    EXPECT_EQ(delegate->groups(), QStringList(4, QStringLiteral("sync.private.push")));
}

// The count starts again in two ways: a pass that goes through sets it to 0, and the first
// reschedule under a new generation counts from 0.
TEST_F(FetchScheduling, ASuccessfulPassAndANewGenerationStartTheCancellationCountAgain)
{
    attach();
    faults.failNext(test::CloudCall::fetchDatabaseChanges,
        test::CloudFault::failing(CloudErrorCode::operationCancelled), 2);
    test::wait(Probe::fetch(*engine, SyncTrigger::foreground));
    ASSERT_TRUE(waitForState([](const Probe::State &s) { return s.consecutiveCancelledFetchRetries == 1; }));
    harness.clock.advance(500ms);
    ASSERT_TRUE(waitForState([](const Probe::State &s) { return s.consecutiveCancelledFetchRetries == 2; }));
    harness.clock.advance(500ms); // the third pass goes through
    ASSERT_TRUE(waitForFetchCalls(3));
    ASSERT_TRUE(waitForState([](const Probe::State &s) { return !s.fetchInFlight; }));
    EXPECT_EQ(Probe::state(*engine).consecutiveCancelledFetchRetries, 0);

    // Beyond the cap in one generation; a restart counts from 0 again.
    for (int i = 0; i < 4; ++i)
        Probe::reschedule(*engine, SyncTrigger::heartbeat);
    // The count goes on past the cap of 3 even though the fourth call schedules nothing. The clock
    // stands still from here on, so the waiting retries do not get to fetch.
    EXPECT_EQ(Probe::state(*engine).consecutiveCancelledFetchRetries, 4);
    Probe::stop(*engine);
    attach();
    Probe::reschedule(*engine, SyncTrigger::heartbeat);
    // The probe's stop() leaves the count at 4, so a 1 here, not a 5, means that the reschedule
    // itself noticed the new generation.
    EXPECT_EQ(Probe::state(*engine).consecutiveCancelledFetchRetries, 1);
}

TEST_F(FetchScheduling, AFetchWhoseStartEndedDuringTheReporterHopIsSkipped)
{
    attach();
    // The hop to the reporter's thread runs before the stop's answer comes back here, so the
    // fetch resumes after the stop.
    auto fetching = Probe::fetch(*engine, SyncTrigger::push);
    Probe::stop(*engine);
    EXPECT_EQ(test::wait(fetching), 0);
    // Neither a cloud call nor a log line naming fetchChanges, so the skip comes before the pass
    // begins.
    EXPECT_EQ(fetchCalls(), 0);
    EXPECT_FALSE(Probe::state(*engine).fetchInFlight);
    EXPECT_FALSE(log.containsSince(0, QStringLiteral("fetchChanges")));
}

// The first fetch is held while three more requests arrive, and these only set the pending flag.
// After the release the same task waits until five seconds have passed since the first pass and
// then fetches once for all three.
TEST_F(FetchScheduling, InterleaveFetchesAreAtLeastFiveSecondsApartAndRequestsCoalesce)
{
    attach();
    faults.failNext(test::CloudCall::fetchDatabaseChanges, test::CloudFault::never());
    Probe::requestInterleave(*engine);
    ASSERT_TRUE(test::processEventsUntil([&] { return faults.heldCalls() == 1; }));
    for (int i = 0; i < 3; ++i)
        Probe::requestInterleave(*engine);
    EXPECT_TRUE(Probe::state(*engine).pendingInterleaveFetch);
    EXPECT_TRUE(log.containsSince(0, QStringLiteral("interleave fetch in flight; coalescing request")));

    faults.releaseHeldCalls();
    // The task now waits for its next fetch.
    ASSERT_TRUE(waitForState([](const Probe::State &s) {
        // No fetch is in flight, yet the task counts as running and the request as pending: it is
        // sitting out the gap. Advancing the clock before this point could miss the start of that
        // wait.
        return !s.fetchInFlight && s.interleaveFetchRunning && s.pendingInterleaveFetch;
    }));
    harness.clock.advance(4999ms);
    EXPECT_EQ(fetchCalls(), 1);
    harness.clock.advance(1ms);
    ASSERT_TRUE(waitForFetchCalls(2));
    ASSERT_TRUE(
        waitForState([](const Probe::State &s) { return !s.interleaveFetchRunning && !s.fetchInFlight; }));

    const std::vector<RecordingDelegate::Pass> passes = delegate->passes();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].operationGroup, QStringLiteral("sync.private.interleave"));
    EXPECT_EQ(passes[1].operationGroup, QStringLiteral("sync.private.interleave"));
    EXPECT_GE(passes[1].at - passes[0].at, 5000ms);
    // The second pass has used up the pending flag, so more time brings no third.
    harness.clock.advance(10s);
    EXPECT_EQ(fetchCalls(), 2);

    // With the task over, the next request starts a new one at once.
    Probe::requestInterleave(*engine);
    // The ten seconds above already cover the gap, so the clock need not move for this pass.
    ASSERT_TRUE(waitForFetchCalls(3));
}

// After the cancellation the interleave task ends, and the retry makes a new request half a second
// later. The second pass then follows the first after 500 ms, so the five-second gap does not hold
// back this retry.
TEST_F(FetchScheduling, ACancelledInterleaveFetchGoesBackThroughTheInterleaveRequest)
{
    attach();
    faults.failNext(
        test::CloudCall::fetchDatabaseChanges, test::CloudFault::failing(CloudErrorCode::operationCancelled));
    Probe::requestInterleave(*engine);
    ASSERT_TRUE(waitForState([](const Probe::State &s) {
        return s.consecutiveCancelledFetchRetries == 1 && !s.interleaveFetchRunning;
    }));
    harness.clock.advance(500ms);
    ASSERT_TRUE(waitForFetchCalls(2));
    ASSERT_TRUE(
        waitForState([](const Probe::State &s) { return !s.interleaveFetchRunning && !s.fetchInFlight; }));
    EXPECT_EQ(delegate->groups(), QStringList(2, QStringLiteral("sync.private.interleave")));
    // The retried pass went through, which cleared the one cancellation counted before.
    EXPECT_EQ(Probe::state(*engine).consecutiveCancelledFetchRetries, 0);
}

// While the launch fetch runs, an interleave request sets the pending flag and nothing more. The
// end of the launch fetch does not act on the flag, so ten seconds later launch is still the only
// pass.
TEST_F(FetchScheduling, InterleaveRequestsDuringTheLaunchFetchOnlyWaitForTheNextRequest)
{
    attach();
    faults.failNext(test::CloudCall::fetchDatabaseChanges, test::CloudFault::never());
    Probe::startLaunchFetch(*engine);
    ASSERT_TRUE(test::processEventsUntil([&] { return faults.heldCalls() == 1; }));
    Probe::requestInterleave(*engine);
    EXPECT_TRUE(Probe::state(*engine).pendingInterleaveFetch);

    faults.releaseHeldCalls();
    ASSERT_TRUE(
        waitForState([](const Probe::State &s) { return !s.interleaveFetchRunning && !s.fetchInFlight; }));
    harness.clock.advance(10s);
    EXPECT_EQ(delegate->groups(), QStringList { QStringLiteral("sync.private.launch") });

    Probe::requestInterleave(*engine);
    // The flag left over from before and this new request lead to one pass together: the count
    // reaches 2 and the task ends.
    ASSERT_TRUE(waitForFetchCalls(2));
    ASSERT_TRUE(
        waitForState([](const Probe::State &s) { return !s.interleaveFetchRunning && !s.fetchInFlight; }));
    EXPECT_EQ(delegate->groups().back(), QStringLiteral("sync.private.interleave"));
}

// Records of the names, newest first, one minute apart.
void saveScreenshotRecords(CloudDatabase &database, const QStringList &names)
{
    const CloudZoneID zone = CloudConfig::screenshotsZoneID();
    // The zone has to exist before records are saved into it. A failed ASSERT here leaves only
    // this helper, not the test that called it, although it still marks the test as failed.
    ASSERT_TRUE(test::wait(database.saveZone(zone)).ok());
    CloudModifyRequest request;
    for (int i = 0; i < names.size(); ++i) {
        CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { names[i], zone });
        // Milliseconds, falling with the index: names[0] gets 1'700'000'000'000 and names[2] gets
        // 120'000 less, so the order of the list is also the order from newest to oldest.
        record.setValue(QStringLiteral("createdAt"), CloudDate { 1'700'000'000'000 - int64_t(i) * 60'000 });
        request.recordsToSave.push_back(record);
    }
    auto saved = test::wait(database.modifyRecords(request));
    ASSERT_TRUE(saved.ok());
}

// Newest first, one minute apart: "N00" is the newest.
void saveScreenshotRecords(CloudDatabase &database, int count)
{
    QStringList names;
    // Padded to two digits, so 3 gives "N03" and 51 gives "N51".
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("N%1").arg(i, 2, 10, QLatin1Char('0'));
    saveScreenshotRecords(database, names);
}

// What the hot lane prepared and handed to the merge, through scripted record operations:
// every record prepares but the one named `unpreparable`.
struct HotLaneScript {
    // Guards both lists, which the engine's coroutines fill while the test thread may read them. A
    // test takes it only after waitForIdle(); holding it during the wait would block the
    // operations.
    std::mutex mutex;
    QStringList prepared;
    // One entry for each batchUpsert call: the outer size counts the calls, the inner size the
    // records in that call.
    std::vector<std::vector<SyncEngine::PreparedUpsertItem>> upserts;

    // The operations keep a pointer to this script, so it must stay in place for as long as the
    // engine may still call them.
    SyncEngine::RecordOperations operations(const QString &unpreparable = {})
    {
        SyncEngine::RecordOperations scripted;
        scripted.prepareUpsertItem
            = [this, unpreparable](SyncEngine &, CloudRecord record, bool, SyncEngine::PersistencePolicy policy,
                  bool shared) -> QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> {
            // There is no co_await in this body, so the lock is taken and released without a
            // suspension in between.
            std::lock_guard lock(mutex);
            EXPECT_FALSE(policy.initialSyncDownCompleted);
            EXPECT_FALSE(shared);
            const QString name = record.recordID().recordName;
            // Noted before the check below, so a record that cannot be prepared still shows up in
            // `prepared` and is missing only from the upsert.
            prepared << name;
            if (name == unpreparable)
                co_return std::nullopt; // cannot be prepared: skipped
            SyncEngine::PreparedUpsertItem item;
            item.name = name;
            co_return item;
        };
        scripted.batchUpsert = [this](SyncEngine &, std::vector<SyncEngine::PreparedUpsertItem> items) -> QCoro::Task<> {
            std::lock_guard lock(mutex);
            upserts.push_back(std::move(items));
            co_return;
        };
        return scripted;
    }
};

// Of 52 records the hot lane takes N00 to N49 and leaves N50 and N51. N03 cannot be prepared, so
// 49 go into the upsert: index 2 is N02 and index 3 is already N04.
TEST_F(FetchScheduling, TheHotLaneUpsertsTheFiftyNewestPreparedRecordsInOneCall)
{
    // Saved straight through the harness's database, past the fault injector, so the setup does
    // not show in its call counts.
    saveScreenshotRecords(harness.service->privateDatabase(), 52);
    HotLaneScript script;
    engine->setRecordOperations(script.operations(QStringLiteral("N03")));
    attach();

    test::wait(Probe::fetch(*engine, SyncTrigger::launch));
    ASSERT_TRUE(waitForIdle());
    std::lock_guard lock(script.mutex);
    EXPECT_EQ(faults.calls(test::CloudCall::performQuery), 1);
    ASSERT_EQ(script.prepared.size(), 50);
    EXPECT_EQ(script.prepared.front(), QStringLiteral("N00"));
    EXPECT_EQ(script.prepared.back(), QStringLiteral("N49"));
    ASSERT_EQ(script.upserts.size(), 1u);
    ASSERT_EQ(script.upserts[0].size(), 49u);
    EXPECT_EQ(script.upserts[0][2].name, QStringLiteral("N02"));
    EXPECT_EQ(script.upserts[0][3].name, QStringLiteral("N04"));
    EXPECT_TRUE(log.containsSince(0, QStringLiteral("hotLane: upserting 49 newest records")));
}

TEST_F(FetchScheduling, TheHotLaneOnlyBringsRecordsTheLibraryHasNoRowFor)
{
    // One record the fetch beside the query has merged already, one the library lacks.
    const std::vector<Screenshot> merged = harness.makeShots(1);
    harness.insert(merged);
    const QString missing = uuidText(QUuid::createUuid());
    // A record belongs to a library row when its name is the text of the row's id. The second name
    // has a row from the insert above, the first has none.
    saveScreenshotRecords(harness.service->privateDatabase(), { missing, uuidText(merged.front().id()) });
    HotLaneScript script;
    engine->setRecordOperations(script.operations());
    attach();

    test::wait(Probe::fetch(*engine, SyncTrigger::launch));
    ASSERT_TRUE(waitForIdle());
    std::lock_guard lock(script.mutex);
    // The record with a row is dropped before preparation, not merely left out of the upsert.
    EXPECT_EQ(script.prepared, QStringList { missing });
    ASSERT_EQ(script.upserts.size(), 1u);
    ASSERT_EQ(script.upserts[0].size(), 1u);
    EXPECT_EQ(script.upserts[0][0].name, missing);
    // A row the fetch adds while this one is prepared is left to the fetch as well.
    EXPECT_TRUE(script.upserts[0][0].onlyAsNewRow);
}

TEST_F(FetchScheduling, TheHotLaneQueriesNothingOnceTheInitialDownloadIsDoneAndEndsQuietlyOnAQueryError)
{
    saveScreenshotRecords(harness.service->privateDatabase(), 3);
    // A plain counter is enough, as it is read only after waitForIdle() has seen the hot lane
    // finish.
    int upserts = 0;
    SyncEngine::RecordOperations operations;
    operations.batchUpsert = [&](SyncEngine &, std::vector<SyncEngine::PreparedUpsertItem>) -> QCoro::Task<> {
        ++upserts;
        co_return;
    };
    engine->setRecordOperations(operations);
    attach();

    // With the initial download reported as done, the fetch still runs but the hot lane sends no
    // query.
    reporter.setHasCompletedInitialSyncDown(true);
    test::wait(Probe::fetch(*engine, SyncTrigger::push));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(faults.calls(test::CloudCall::performQuery), 0);

    // Taking the report back lets the next fetch query again, so the flag is looked at for each
    // fetch and not just once for each engine.
    reporter.setHasCompletedInitialSyncDown(false);
    faults.failNext(test::CloudCall::performQuery, test::CloudFault::failing(CloudErrorCode::networkFailure));
    test::wait(Probe::fetch(*engine, SyncTrigger::push));
    ASSERT_TRUE(waitForIdle());
    // This is the total over both fetches: none from the first, the failed one from the second.
    EXPECT_EQ(faults.calls(test::CloudCall::performQuery), 1);
    EXPECT_TRUE(log.containsSince(0, QStringLiteral("hotLane: CKQuery failed:")));
    EXPECT_EQ(upserts, 0);
    // The fetch itself went on regardless.
    EXPECT_EQ(delegate->groups(), QStringList(2, QStringLiteral("sync.private.push")));
}

TEST_F(FetchScheduling, AStopDuringTheHotLaneQueryUpsertsNothing)
{
    saveScreenshotRecords(harness.service->privateDatabase(), 3);
    int prepared = 0;
    int upserts = 0;
    SyncEngine::RecordOperations operations;
    operations.prepareUpsertItem = [&](SyncEngine &, CloudRecord, bool, SyncEngine::PersistencePolicy,
                                       bool) -> QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> {
        ++prepared;
        co_return SyncEngine::PreparedUpsertItem();
    };
    operations.batchUpsert = [&](SyncEngine &, std::vector<SyncEngine::PreparedUpsertItem>) -> QCoro::Task<> {
        ++upserts;
        co_return;
    };
    engine->setRecordOperations(operations);
    attach();
    // The query is held, not the fetch, so the fetch can finish and the wait below can return
    // while the hot lane is still suspended.
    faults.failNext(test::CloudCall::performQuery, test::CloudFault::never());
    test::wait(Probe::fetch(*engine, SyncTrigger::launch));
    ASSERT_TRUE(test::processEventsUntil([&] { return faults.heldCalls() == 1; }));

    // The generation changes while the query is out. When the query is let go, the hot lane finds
    // its start over and drops the answer before preparing a single record.
    Probe::stop(*engine);
    faults.releaseHeldCalls();
    // The probe's stop() does not touch the hot lane flag, so reaching idle shows that the hot
    // lane has ended and cleared it by itself. Checking the counters sooner could pass merely
    // because it had not resumed yet.
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(upserts, 0);
}

} // namespace
} // namespace tessaly
