/*
 * Checks when a sync engine sends, waits, backs off or merges requests, with time under the tests'
 * control. A probe reads and sets the engine's send state through tasks on the engine's executor,
 * and the harness's clock stands still until a test advances it, so that delays can be compared to
 * the millisecond. Some tests hand a failure straight to the engine; others run a real pass over a
 * fault-injecting database that holds one cloud call, change the state meanwhile, then release the
 * call and look at what is left. Such a database must outlive the cloud engine that calls it,
 * which is why those tests detach the engine at their end.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include "Persistence/Sql/SqlStatement.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Telemetry/AnalyticsEvent.h"

#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "tests/support/RecordedLogLines.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <atomic>

namespace tessaly {
namespace {
// Never defined: the tag only selects the probe specialization below. Being in an unnamed
// namespace, it makes that specialization a type of this source alone.
struct SendTag;
}

// Each helper does its work in a task on the engine's executor, where the send state is also used
// by the engine itself. All but sendChanges block the calling thread until that task has ended, so
// a test sees the effect on the next line.
template<>
struct SyncEngineTestProbe<SendTag> {
    // A copy made in a single task, so the fields belong to the same moment. state() fills them by
    // position: a field added or moved here must be added or moved there too.
    struct State {
        std::optional<QDateTime> sendNotBefore;
        std::optional<QDateTime> pendingSendDeadline;
        bool scheduled = false;
        int consecutiveSendFailures = 0;
        int sendFloorEpoch = 0;
        bool sendInFlight = false;
        bool sendAgain = false;
        std::optional<QDateTime> throttledSendScheduledAt;
    };

    static State state(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            return State { e.m_sendNotBefore, e.m_pendingSendDeadline, e.hasScheduledSend(),
                e.m_consecutiveSendFailures, e.m_sendFloorEpoch, e.m_sendInFlight, e.m_sendAgain,
                e.m_throttledSendScheduledAt };
        }));
    }
    static void scheduleThrottledSend(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.scheduleThrottledSend(); }));
    }
    // Puts the floor, the time before which no pass may go, at `seconds` from now: 10 gives a
    // floor 10'000 ms ahead of the clock and raises the floor epoch by one.
    static void deferSends(SyncEngine &e, double seconds)
    {
        test::wait(e.executor().run([&e, seconds] { e.deferSends(seconds); }));
    }
    // Counts one more failure and sets the floor from it: the delay is `base` times two to the
    // power of the earlier failures, up to an hour. With a base of 5 the third call in a row gives
    // 20 s.
    static void scheduleSendRetryBackoff(SyncEngine &e, double base)
    {
        test::wait(e.executor().run([&e, base] { e.scheduleSendRetryBackoff(base); }));
    }
    // A failed pass of the current start, as its end hands it over.
    static void handleSendFailure(SyncEngine &e, const SyncError &error)
    {
        test::wait(e.executor().run([&e, error]() -> QCoro::Task<> {
            co_await e.handleSendFailure(error, e.m_engine.get(), e.m_startGeneration);
        }));
    }
    // A pass of the current start; the caller keeps the task and waits for it when it likes.
    static QCoro::Task<> sendChanges(SyncEngine &e)
    {
        // The start generation is read when the task runs, so the pass belongs to the start that
        // is current at that moment. The engine is captured by reference and has to outlive the
        // returned task.
        return e.executor().run([&e]() -> QCoro::Task<> {
            co_await e.sendChanges(
                QStringLiteral("sendChanges"), SyncTrigger::interleave, e.m_startGeneration);
        });
    }
    // Writes the floor alone. Unlike deferSends it neither schedules a send nor touches the epoch,
    // so a test can put a floor in the past.
    static void setSendFloor(SyncEngine &e, std::optional<QDateTime> floor)
    {
        test::wait(e.executor().run([&e, floor] { e.m_sendNotBefore = floor; }));
    }
    // Sets the two counts that the next send reports to onSendCompleted, so a test needs no real
    // records or failures to get them.
    static void setSendCounters(SyncEngine &e, int sent, int noise)
    {
        test::wait(e.executor().run([&e, sent, noise] {
            e.m_sendRecordCount = sent;
            e.m_retryableNoiseCount = noise;
        }));
    }
    static void setOnSendCompleted(SyncEngine &e, std::function<void(SyncCompletionSummary)> callback)
    {
        test::wait(e.executor().run([&e, callback] { e.m_callbacks.onSendCompleted = callback; }));
    }
    // Sets both reasons for holding sends back at once; a test that wants only one passes false
    // for the other.
    static void setHeldBack(SyncEngine &e, bool uploadsPaused, bool accountMismatch)
    {
        test::wait(e.executor().run([&e, uploadsPaused, accountMismatch] {
            e.m_uploadsPaused = uploadsPaused;
            e.m_accountMismatch = accountMismatch;
        }));
    }
    // A cloud engine over `database` (a fault-injecting wrapper), with a zone save pending so
    // that each pass makes one call the wrapper can hold or fail.
    static CloudSyncEngine *attachCloudEngine(
        SyncEngine &e, CloudDatabase &database, CloudService &service, Clock &clock)
    {
        return test::wait(e.executor().run([&e, &database, &service, &clock] {
            // No saved state is passed, so this cloud engine starts from nothing. The
            // configuration refers to the database, the bridge and the clock of the caller.
            CloudSyncEngine::Configuration configuration { database, std::nullopt, *e.m_delegateBridge, clock,
                &service, false };
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
            e.m_engine->state().addPendingDatabaseChanges(
                { CloudPendingDatabaseChange::saveZone(e.m_zoneID) });
            // The pointer is borrowed: m_engine keeps ownership, and the pointer dangles once
            // detachCloudEngine or a stop has dropped the cloud engine.
            return e.m_engine.get();
        }));
    }
    // What a stop does to the send state, without the stop: the next start's generation.
    static void moveToNextGeneration(SyncEngine &e)
    {
        // m_engine is left in place, since the pass of the earlier start is still waiting on a
        // call of that cloud engine and has to be able to end.
        test::wait(e.executor().run([&e] {
            ++e.m_startGeneration;
            e.m_pendingSendTask.cancel();
            e.m_pendingSendTask = {};
            e.m_pendingSendDeadline.reset();
            e.m_sendNotBefore.reset();
            e.m_sendFloorEpoch = 0;
            e.m_sendInFlight = false;
            e.m_sendInFlightGeneration.reset();
            e.m_sendAgain = false;
            e.m_consecutiveSendFailures = 0;
        }));
    }
    // A pass of the current generation is running and another was asked for.
    static void markPassRunningWithFollowUp(SyncEngine &e)
    {
        // No pass is really started. Only the marks of one are set, tied to the current
        // generation, so that a test can see whether a pass of an earlier start wipes them.
        test::wait(e.executor().run([&e] {
            e.m_sendInFlight = true;
            e.m_sendInFlightGeneration = e.m_startGeneration;
            e.m_sendAgain = true;
        }));
    }
    static void setSendFloorEpoch(SyncEngine &e, int epoch)
    {
        test::wait(e.executor().run([&e, epoch] { e.m_sendFloorEpoch = epoch; }));
    }
    // Destroys the cloud engine on the executor it works on. Pointers taken earlier from
    // attachCloudEngine or cloudEngine are invalid afterwards.
    static void detachCloudEngine(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.m_engine.reset(); }));
    }
    static CloudSyncEngine *cloudEngine(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_engine.get(); }));
    }
    // A cloud engine over `database` that already synced for the signed-in account, its zone yet
    // to be saved.
    static void attachSyncedCloudEngine(SyncEngine &e, CloudDatabase &database, CloudService &service,
        Clock &clock, const QString &account, bool overlapSends = false)
    {
        // The account is written into a state of its own, which is serialized before the task
        // starts. The cloud engine then loads it as if left by an earlier run, and does not meet
        // the account as a new one.
        CloudSyncEngineState synced;
        synced.setAccount(account);
        test::wait(e.executor().run([&e, &database, &service, &clock, overlapSends, state = synced.serialize()] {
            CloudSyncEngine::Configuration configuration { database, state, *e.m_delegateBridge, clock,
                &service, false };
            // With overlapSends off, a batch waits for the answer to the one before it; with it
            // on, the next request may already be on its way.
            configuration.overlapSends = overlapSends;
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
            e.m_engine->state().addPendingDatabaseChanges(
                { CloudPendingDatabaseChange::saveZone(e.m_zoneID) });
        }));
    }
    // Needs an attached cloud engine, as m_engine is dereferenced without a check. Counts the
    // record changes only; the pending zone save is kept in another list.
    static size_t pendingChanges(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_engine->state().pendingRecordZoneChanges().size(); }));
    }
    // Needs an attached cloud engine. The names become record IDs in the engine's own zone, in the
    // order given, so the order of `names` is the order in which the saves are queued.
    static void addPendingSaves(SyncEngine &e, const QStringList &names)
    {
        test::wait(e.executor().run([&e, names] {
            std::vector<CloudPendingRecordZoneChange> saves;
            for (const QString &name : names)
                saves.push_back(CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, e.m_zoneID }));
            e.m_engine->state().addPendingRecordZoneChanges(saves);
        }));
    }
};

namespace {

using Probe = SyncEngineTestProbe<SendTag>;
using test::SyncEngineHarness;

// Without a retry-after the field stays empty, which leaves the choice of the first delay to the
// engine.
SyncError cloudError(CloudErrorCode code, std::optional<double> retryAfter = std::nullopt)
{
    CloudError error = CloudError::make(code);
    error.retryAfterSeconds = retryAfter;
    return SyncError::fromCloud(error);
}

// An empty list is allowed and is a case of its own: a partial failure that names nothing is
// backed off like a network failure.
SyncError partialFailure(std::vector<CloudItemError> items)
{
    CloudError error = CloudError::make(CloudErrorCode::partialFailure);
    error.partialErrors = std::move(items);
    return SyncError::fromCloud(error);
}

// Keyed by the zone rather than by a record. That key matters: a failed zone item can back the
// whole send off, while a failed record item does not.
CloudItemError zoneItem(CloudErrorCode code, std::optional<double> retryAfter = std::nullopt)
{
    CloudError error = CloudError::make(code);
    error.retryAfterSeconds = retryAfter;
    return { CloudConfig::screenshotsZoneID(), error };
}

// Keyed by a single record of the same zone, for a partial failure that must schedule nothing and
// count no failure.
CloudItemError recordItem(CloudErrorCode code)
{
    return { CloudRecordID {
                 QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), CloudConfig::screenshotsZoneID() },
        CloudError::make(code) };
}

// Milliseconds from the harness's standing clock to a date, or none.
std::optional<int64_t> msFromNow(const SyncEngineHarness &harness, const std::optional<QDateTime> &when)
{
    // A date that has passed gives a negative number. An empty date stays empty instead of
    // becoming 0, so one comparison tells "no floor" from "a floor right now".
    return when ? std::optional<int64_t>(harness.clock.now().msecsTo(*when)) : std::nullopt;
}

// Keeps the test thread's event loop turning while it polls, since a blocked loop would hold up
// work queued to that thread. It returns false when the deadline passes, so callers assert on the
// result.
bool waitFor(const std::function<bool()> &condition)
{
    return test::processEventsUntil(condition, test::eventDeadlineMs);
}

// Counts the send passes of a cloud engine as they end.
struct PassCounter {
    explicit PassCounter(CloudSyncEngine *engine)
    {
        // Connected without a context object, so the lambda runs directly in the thread that emits
        // the signal. That is why the count is atomic.
        connection = QObject::connect(engine, &CloudSyncEngine::passFinished, [this] { ++passes; });
    }
    // The lambda holds a pointer to this counter, so the connection must end with it. Tests
    // declare the counter after the harness, which makes it go while the cloud engine may still
    // emit.
    ~PassCounter() { QObject::disconnect(connection); }
    std::atomic<int> passes { 0 };
    QMetaObject::Connection connection;
};

// The facade's analytics events reach a hub of the test's own.
class SendTelemetry {
public:
    SendTelemetry()
    {
        // m_hub is null until this call fills it, so it has to come before the lines that use the
        // hub.
        test::installTelemetryForTesting(m_dir.path(), m_clock, m_kv, m_hub);
        TelemetryConsent::storeInstallID(
            QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"), m_clock.now());
        (void)m_hub->configure({}, { analytics }, false);
        drain();
    }
    ~SendTelemetry() { test::uninstallTelemetryForTesting(m_hub); }

    static void drain()
    {
        // Handling an event may post another, so one round could leave some behind.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Returns the properties of each stall event since construction, not since the last call:
    // after a second stall the list has two entries.
    QList<QMap<QString, QString>> stalls()
    {
        drain();
        QList<QMap<QString, QString>> found;
        for (const auto &[name, properties] : analytics->events) {
            if (name == QLatin1String(AnalyticsEvent::Name::icloudSyncStalled))
                found << properties;
        }
        return found;
    }

    std::shared_ptr<test::RecordingAnalyticsProvider> analytics
        = std::make_shared<test::RecordingAnalyticsProvider>();

private:
    // Destruction runs from the bottom up, so the hub goes before the clock and the directory that
    // were handed over along with it.
    QTemporaryDir m_dir;
    ManualClock m_clock;
    std::shared_ptr<test::FakeKeyValueStore> m_kv;
    std::unique_ptr<TelemetryHub> m_hub;
};

TEST(SyncEngineSend, NetworkFailuresBackOffFromFiveSecondsAndReportTheStallOnceUntilASuccess)
{
    // Declared before the harness, so that telemetry is installed before the engine exists and
    // removed only after the engine has gone.
    SendTelemetry telemetry;
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    PassCounter counter(Probe::cloudEngine(*harness.engine));

    // Five seconds doubled per failure: the tenth gives 5 * 512 = 2560 s, and the eleventh would
    // give 5120 s but is held at 3600 s.
    const std::vector<int64_t> expectedSeconds { 5, 10, 20, 40, 80, 160, 320, 640, 1280, 2560, 3600, 3600 };
    for (size_t i = 0; i < expectedSeconds.size(); ++i) {
        Probe::handleSendFailure(*harness.engine, cloudError(CloudErrorCode::networkFailure));
        const auto state = Probe::state(*harness.engine);
        EXPECT_EQ(state.consecutiveSendFailures, int(i + 1));
        EXPECT_EQ(msFromNow(harness, state.sendNotBefore), expectedSeconds[i] * 1000) << "failure " << i + 1;
        // The first retry stands: later floors only move the floor, not the scheduled send.
        EXPECT_EQ(msFromNow(harness, state.pendingSendDeadline), 5000);
    }
    // Twelve failures in a row, yet one event: the ninth failure reports the stall, and the tenth
    // to twelfth add nothing.
    const auto stalls = telemetry.stalls();
    ASSERT_EQ(stalls.size(), 1);
    EXPECT_EQ(stalls[0].value(QStringLiteral("consecutive_failures")), QStringLiteral("9"));
    EXPECT_EQ(stalls[0].value(QStringLiteral("next_retry_at")), QStringLiteral("2024-01-01T13:00:00Z"));

    // The retry at 5 s finds the floor still ahead and waits for it; the pass at the floor
    // succeeds and clears the back-off.
    harness.clock.advance(std::chrono::seconds(5));
    // The floor was set 3600 s ahead and 5 s have gone by, so the new deadline lies 3595 s ahead.
    // The wait is needed because the engine reschedules on its executor after the clock has moved.
    ASSERT_TRUE(waitFor(
        [&] { return msFromNow(harness, Probe::state(*harness.engine).pendingSendDeadline) == 3595'000; }));
    EXPECT_EQ(counter.passes, 0);
    harness.clock.advance(std::chrono::seconds(3595));
    // Waits for the cleared count rather than for the end of the pass, because the engine may
    // handle the result after passFinished was emitted.
    ASSERT_TRUE(waitFor([&] { return Probe::state(*harness.engine).consecutiveSendFailures == 0; }));
    const auto cleared = Probe::state(*harness.engine);
    EXPECT_EQ(counter.passes, 1);
    EXPECT_FALSE(cleared.sendNotBefore);
    EXPECT_FALSE(cleared.scheduled);

    // Counting starts again: the ninth failure after the success is reported again.
    for (int i = 0; i < 9; ++i)
        Probe::handleSendFailure(*harness.engine, cloudError(CloudErrorCode::networkFailure));
    // The list still holds the first stall, so two entries mean exactly one new report.
    EXPECT_EQ(telemetry.stalls().size(), 2);
}

TEST(SyncEngineSend, FirstFailureWaitsWhatTheErrorAsksOrSchedulesNothing)
{
    struct Case {
        const char *name;
        SyncError error;
        std::optional<int64_t> floorMs; // none: nothing scheduled, no failure counted
    };
    // A retry-after takes the place of the usual first delay, 120 s giving 120'000 ms, but not
    // below 0.4 s: a request to wait 0.1 s still gives 400 ms. Without one, a full quota waits an
    // hour and a network failure 5 s.
    const std::vector<Case> cases {
        { "networkFailure", cloudError(CloudErrorCode::networkFailure), 5'000 },
        { "quotaExceeded, retry after 120 s", cloudError(CloudErrorCode::quotaExceeded, 120), 120'000 },
        { "quotaExceeded without retry-after", cloudError(CloudErrorCode::quotaExceeded), 3'600'000 },
        { "rate limited for less than the lowest base", cloudError(CloudErrorCode::requestRateLimited, 0.1),
            400 },
        { "partial failure without items", partialFailure({}), 5'000 },
        { "zone-level partial failure with retry-after",
            partialFailure({ zoneItem(CloudErrorCode::serviceUnavailable, 42) }), 42'000 },
        { "zone-level partial failure of another code",
            partialFailure({ zoneItem(CloudErrorCode::invalidArguments) }), 5'000 },
        { "record-keyed partial failure", partialFailure({ recordItem(CloudErrorCode::networkFailure) }),
            std::nullopt },
        { "zone missing in a partial failure", partialFailure({ zoneItem(CloudErrorCode::zoneNotFound) }),
            std::nullopt },
        { "invalidArguments", cloudError(CloudErrorCode::invalidArguments), std::nullopt },
        { "zoneNotFound", cloudError(CloudErrorCode::zoneNotFound), std::nullopt },
        { "no network, from the transport",
            SyncError::fromCloud(CloudError::transport(urlErrorDomain(), kUrlNotConnectedToInternet)),
            std::nullopt },
        { "a database error",
            SyncError::fromException(std::make_exception_ptr(std::runtime_error("disk I/O"))), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, since a failure counted in one case would double the delay
        // of the next.
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        Probe::handleSendFailure(*harness.engine, c.error);
        const auto state = Probe::state(*harness.engine);
        EXPECT_EQ(msFromNow(harness, state.sendNotBefore), c.floorMs);
        // On a first failure the retry is scheduled exactly at the floor. Later failures move the
        // floor alone, which is why the two are compared only here.
        EXPECT_EQ(msFromNow(harness, state.pendingSendDeadline), c.floorMs);
        EXPECT_EQ(state.consecutiveSendFailures, c.floorMs ? 1 : 0);
    }
}

TEST(SyncEngineSend, BackoffDoublesFromItsBaseUpToTheCeiling)
{
    struct Case {
        double base;
        // Expected delay in milliseconds for failures 1, 2, ...
        std::vector<int64_t> delaysMs;
    };
    // The base 0.4 reaches 0.4 * 8192 = 3276.8 s at failure 14, and the next doubling is cut to
    // 3600 s. A base that starts at the ceiling stays there.
    const std::vector<Case> cases {
        { 0.4,
            { 400, 800, 1'600, 3'200, 6'400, 12'800, 25'600, 51'200, 102'400, 204'800, 409'600, 819'200,
                1'638'400, 3'276'800, 3'600'000, 3'600'000 } },
        { 5,
            { 5'000, 10'000, 20'000, 40'000, 80'000, 160'000, 320'000, 640'000, 1'280'000, 2'560'000,
                3'600'000 } },
        { 3600, { 3'600'000, 3'600'000, 3'600'000 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        SyncEngineHarness harness;
        harness.attachCloudEngine();
        for (size_t i = 0; i < c.delaysMs.size(); ++i) {
            Probe::scheduleSendRetryBackoff(*harness.engine, c.base);
            EXPECT_EQ(msFromNow(harness, Probe::state(*harness.engine).sendNotBefore), c.delaysMs[i])
                << "failure " << i + 1;
        }
    }
}

TEST(SyncEngineSend, NotAuthenticatedStopsTheEngineInsteadOfBackingOff)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    // Makes sure there was a cloud engine to lose; otherwise the check that none is running would
    // pass without a stop.
    ASSERT_NE(Probe::cloudEngine(*harness.engine), nullptr);

    Probe::handleSendFailure(*harness.engine, cloudError(CloudErrorCode::notAuthenticated));

    // Stopped until the account changes: no engine, a new generation, and nothing backed off.
    const SyncEngine::Snapshot snapshot = test::wait(harness.engine->snapshot());
    EXPECT_FALSE(snapshot.engineRunning);
    EXPECT_EQ(snapshot.startGeneration, 2);
    const auto state = Probe::state(*harness.engine);
    EXPECT_FALSE(state.sendNotBefore);
    EXPECT_FALSE(state.scheduled);
    EXPECT_EQ(state.consecutiveSendFailures, 0);
}

TEST(SyncEngineSend, ABurstOfThrottledRequestsBecomesOnePassFourTenthsAfterTheFirst)
{
    test::RecordedLogLines log;
    const qsizetype mark = log.mark();
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    PassCounter counter(Probe::cloudEngine(*harness.engine));
    // Kept before the clock moves, because the deadline is measured from the first request.
    const QDateTime first = harness.clock.now();

    Probe::scheduleThrottledSend(*harness.engine);
    harness.clock.advance(std::chrono::milliseconds(300));
    Probe::scheduleThrottledSend(*harness.engine);
    // Now 399 ms after the first request, one short of the deadline. Had the second request
    // restarted the wait, the deadline would be at 700 ms instead of 400.
    harness.clock.advance(std::chrono::milliseconds(99));
    auto waiting = Probe::state(*harness.engine);
    EXPECT_TRUE(waiting.scheduled);
    EXPECT_EQ(waiting.pendingSendDeadline, first.addMSecs(400));
    EXPECT_EQ(waiting.throttledSendScheduledAt, first);
    EXPECT_EQ(counter.passes, 0);

    harness.clock.advance(std::chrono::milliseconds(1));
    // Both conditions are needed: passFinished can be counted while the engine still has the pass
    // marked as in flight.
    ASSERT_TRUE(waitFor([&] { return counter.passes == 1 && !Probe::state(*harness.engine).sendInFlight; }));
    const auto after = Probe::state(*harness.engine);
    EXPECT_FALSE(after.scheduled);
    EXPECT_FALSE(after.throttledSendScheduledAt);
    // The gap runs from the first request of the burst, so it reads 400 ms and not the 100 ms
    // since the second.
    EXPECT_TRUE(log.containsSince(
        mark, QStringLiteral("[off-by-one] send start sendChanges: enqueue→send gap=400ms")));
    EXPECT_EQ(counter.passes, 1);
}

// A pass held at its one cloud call, to change the engine while it runs.
struct HeldPass {
    explicit HeldPass(SyncEngineHarness &harness)
        : harness(harness)
        , faults(harness.service->privateDatabase(), harness.clock)
    {
        // The zone save that this leaves pending is the call that the fault set on the next line
        // will hold.
        cloud = Probe::attachCloudEngine(*harness.engine, faults, *harness.service, harness.clock);
        // Set before a pass can be running, hence directly from the test thread. Once a pass has
        // started, this type reaches the wrapper through the executor.
        faults.failNext(test::CloudCall::saveZone, test::CloudFault::never());
    }
    ~HeldPass()
    {
        // A test that leaves early through a failed ASSERT still has its call held; releasing it
        // lets the pass go on.
        release();
        // The cloud engine goes before the wrapper it calls.
        Probe::detachCloudEngine(*harness.engine);
    }
    // Starts the pass and returns once it waits for the cloud.
    QCoro::Task<> start()
    {
        QCoro::Task<> pass = Probe::sendChanges(*harness.engine);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(waitFor([&] {
            return test::wait(harness.engine->executor().run([this] { return faults.heldCalls(); })) == 1;
        }));
        return pass;
    }
    void release()
    {
        test::wait(harness.engine->executor().run([this] { faults.releaseHeldCalls(); }));
    }

    SyncEngineHarness &harness;
    // As a member, the wrapper is destroyed after the destructor's body has run, and so after the
    // cloud engine was detached.
    test::FaultInjectingCloudDatabase faults;
    CloudSyncEngine *cloud = nullptr;
};

TEST(SyncEngineSend, AFloorRaisedDuringASendSurvivesItsSuccess)
{
    for (const bool raisedDuringPass : { true, false }) {
        SCOPED_TRACE(raisedDuringPass ? "raised during the pass" : "passed floor only");
        SyncEngineHarness harness;
        HeldPass held(harness);
        // A floor one second in the past does not stop the pass, but gives its success something
        // to clear.
        Probe::setSendFloor(*harness.engine, harness.clock.now().addSecs(-1));

        QCoro::Task<> pass = held.start();
        const int epochDuringPass = Probe::state(*harness.engine).sendFloorEpoch;
        // The deferral comes while the pass is held at the cloud, so the pass started without
        // knowing of it. Its success may drop the old floor but not this newer one.
        if (raisedDuringPass)
            Probe::deferSends(*harness.engine, 10);
        held.release();
        test::wait(pass);

        const auto state = Probe::state(*harness.engine);
        EXPECT_FALSE(state.sendInFlight);
        EXPECT_EQ(state.consecutiveSendFailures, 0);
        if (raisedDuringPass) {
            EXPECT_EQ(state.sendFloorEpoch, epochDuringPass + 1);
            EXPECT_EQ(msFromNow(harness, state.sendNotBefore), 10'000);
        } else {
            EXPECT_FALSE(state.sendNotBefore);
        }
    }
}

TEST(SyncEngineSend, RequestsDuringAPassBecomeOneThrottledFollowUp)
{
    SyncEngineHarness harness;
    HeldPass held(harness);
    PassCounter counter(held.cloud);

    QCoro::Task<> pass = held.start();
    // These calls return although the first pass is still held: each one just leaves the mark for
    // a follow-up, so three requests cost one more pass and not three.
    for (int i = 0; i < 3; ++i)
        test::wait(Probe::sendChanges(*harness.engine));
    EXPECT_TRUE(Probe::state(*harness.engine).sendAgain);
    held.release();
    test::wait(pass);
    ASSERT_TRUE(waitFor([&] { return counter.passes == 1; }));

    const auto after = Probe::state(*harness.engine);
    EXPECT_FALSE(after.sendAgain);
    // The follow-up takes the throttled way, 400 ms after the first pass ended, instead of
    // starting at once.
    EXPECT_EQ(msFromNow(harness, after.pendingSendDeadline), 400);
    harness.clock.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(waitFor([&] { return counter.passes == 2 && !Probe::state(*harness.engine).sendInFlight; }));
    EXPECT_FALSE(Probe::state(*harness.engine).scheduled);
}

TEST(SyncEngineSend, AFailedPassBacksOffAndCountsTheFailure)
{
    SyncEngineHarness harness;
    HeldPass held(harness);

    // The pass is cut short (as a stop cuts it): the cloud engine answers operationCancelled.
    QCoro::Task<> pass = held.start();
    // Cancelled while the call is still held. After the release the pass could succeed, and there
    // would be no failure to count.
    test::wait(harness.engine->executor().run([&] { held.cloud->cancelOperations(); }));
    held.release();
    test::wait(pass);

    const auto state = Probe::state(*harness.engine);
    EXPECT_FALSE(state.sendInFlight);
    EXPECT_EQ(state.consecutiveSendFailures, 1);
    EXPECT_EQ(msFromNow(harness, state.sendNotBefore), 5'000);
    EXPECT_EQ(msFromNow(harness, state.pendingSendDeadline), 5'000);
}

TEST(SyncEngineSend, APassOfAnEarlierStartLeavesTheNextStartsSendStateAlone)
{
    SyncEngineHarness harness;
    HeldPass held(harness);
    // Set before the pass starts, so that the old pass begins at epoch 2. The next start counts
    // from 0 and reaches 2 after two back-offs, so the epochs are equal and only the generation
    // tells the starts apart.
    Probe::setSendFloorEpoch(*harness.engine, 2);
    QCoro::Task<> oldPass = held.start();

    // A stop and a new start while the old pass waits for the cloud: the new start backs off
    // twice (its floor epoch reaching the old pass's) and runs a pass of its own.
    Probe::moveToNextGeneration(*harness.engine);
    Probe::scheduleSendRetryBackoff(*harness.engine, 5);
    Probe::scheduleSendRetryBackoff(*harness.engine, 5);
    Probe::markPassRunningWithFollowUp(*harness.engine);
    // The old pass ends with a success, which would normally clear the floor, the failure count
    // and the marks. The values kept here show that it changed none of them: the floor is still at
    // 5 * 2 = 10 s.
    const auto before = Probe::state(*harness.engine);
    ASSERT_EQ(before.sendFloorEpoch, 2);

    held.release();
    test::wait(oldPass);

    const auto after = Probe::state(*harness.engine);
    EXPECT_EQ(after.sendNotBefore, before.sendNotBefore);
    EXPECT_EQ(msFromNow(harness, after.sendNotBefore), 10'000);
    EXPECT_EQ(after.consecutiveSendFailures, 2);
    EXPECT_TRUE(after.sendInFlight);
    EXPECT_TRUE(after.sendAgain);
}

TEST(SyncEngineSend, SendTelemetryEmptiesTheCountersIntoOnSendCompleted)
{
    SyncEngineHarness harness;
    harness.attachCloudEngine();
    // The callback may run on a thread other than the test's, so the list is touched only under
    // this lock.
    QMutex lock;
    QList<SyncCompletionSummary> summaries;
    Probe::setOnSendCompleted(*harness.engine, [&](SyncCompletionSummary summary) {
        QMutexLocker locker(&lock);
        summaries << summary;
    });

    struct Case {
        int sent;
        int noise;
        std::optional<SyncCompletionSummary> expected;
    };
    // The clock stands still during a send, hence a duration of 0. With nothing sent, the duration
    // and the sent count are left out, and with both counts at zero the callback is not called at
    // all.
    const std::vector<Case> cases {
        { 3, 2,
            SyncCompletionSummary { { QStringLiteral("send_ms"), QStringLiteral("0") },
                { QStringLiteral("sent"), QStringLiteral("3") },
                { QStringLiteral("retryable_count"), QStringLiteral("2") } } },
        { 0, 4, SyncCompletionSummary { { QStringLiteral("retryable_count"), QStringLiteral("4") } } },
        { 0, 0, std::nullopt },
    };
    for (const Case &c : cases) {
        Probe::setSendCounters(*harness.engine, c.sent, c.noise);
        {
            QMutexLocker locker(&lock);
            summaries.clear();
        }
        test::wait(harness.engine->sendNow(
            QStringLiteral("enqueuePending.sendChanges"), SyncTrigger::foreground, false));
        // Taken after the send has been waited for, so the lock is not held while the callback
        // needs it.
        QMutexLocker locker(&lock);
        if (c.expected) {
            ASSERT_EQ(summaries.size(), 1);
            EXPECT_EQ(summaries[0], *c.expected);
        } else {
            EXPECT_TRUE(summaries.isEmpty());
        }
    }
}

TEST(SyncEngineSend, NothingIsScheduledOrSentWhileHeldBackOrWithoutAnEngine)
{
    struct Case {
        const char *name;
        bool attach;
        bool uploadsPaused;
        bool accountMismatch;
    };
    const std::vector<Case> cases {
        { "no engine", false, false, false },
        { "uploads paused", true, true, false },
        { "another account", true, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        // Optional because there is no cloud engine to connect to in the first case.
        std::optional<PassCounter> counter;
        if (c.attach) {
            harness.attachCloudEngine();
            counter.emplace(Probe::cloudEngine(*harness.engine));
        }
        Probe::setHeldBack(*harness.engine, c.uploadsPaused, c.accountMismatch);

        // Tries both ways to a scheduled send, the throttled request and the deferral; neither may
        // leave a deadline behind.
        Probe::scheduleThrottledSend(*harness.engine);
        Probe::deferSends(*harness.engine, 10);
        const auto held = Probe::state(*harness.engine);
        EXPECT_FALSE(held.scheduled);
        EXPECT_FALSE(held.pendingSendDeadline);
        // The floor still moves, so the back-off holds once sends may go again.
        EXPECT_EQ(msFromNow(harness, held.sendNotBefore), 10'000);

        // An immediate send with the reset drops the back-off whatever else holds it.
        test::wait(harness.engine->sendNow(
            QStringLiteral("enqueuePending.sendChanges"), SyncTrigger::userRetry, true));
        const auto after = Probe::state(*harness.engine);
        EXPECT_FALSE(after.sendNotBefore);
        EXPECT_EQ(after.consecutiveSendFailures, 0);
        // Even a retry by the user sends nothing for another account. The counter is set here,
        // since this case attaches a cloud engine.
        if (c.accountMismatch) {
            EXPECT_EQ(counter->passes, 0);
        }
    }
}

// Rows whose thumbnails went up before, so that each goes once, without files, with their saves
// pending; their record names, newest first.
QStringList insertPendingSentThumbnailRows(SyncEngineHarness &harness, int count)
{
    std::vector<Screenshot> shots = harness.makeShots(count);
    QStringList names;
    for (Screenshot &shot : shots) {
        shot.source = Screenshot::Source::macos;
        shot.thumbnailSynced = true;
        // The name is derived from the row's own id, so that a pending save can be traced back to
        // its row.
        shot.cloudRecordId = SyncEngine::recordName(shot.id());
        names.append(*shot.cloudRecordId);
    }
    harness.insert(shots);
    Probe::addPendingSaves(*harness.engine, names);
    return names;
}

// The rows of the next batch are read while the batch before it is in the cloud; a row changed
// in that time still goes up as it is when its own batch is made, and one made private not at all.
TEST(SyncEngineSend, ARowChangedWhileTheBatchBeforeItIsSentGoesUpInItsNewestForm)
{
    enum class Change { none, resized, madePrivate };
    for (const Change change : { Change::none, Change::resized, Change::madePrivate }) {
        SCOPED_TRACE(int(change));
        SyncEngineHarness harness;
        test::FaultInjectingCloudDatabase faults(harness.service->privateDatabase(), harness.clock);
        Probe::attachSyncedCloudEngine(
            *harness.engine, faults, *harness.service, harness.clock, *harness.service->signedInUser());
        // Two batches of rows; the oldest row is in the second batch.
        const QStringList names = insertPendingSentThumbnailRows(harness, 150);
        // The names run from newest to oldest. With at most 100 records to a request, 150 rows
        // make batches of 100 and 50, and the last name falls in the second.
        const QString oldest = names.back();
        faults.failNext(test::CloudCall::modifyRecords, test::CloudFault::never());

        QCoro::Task<> pass = Probe::sendChanges(*harness.engine);
        // From here the first batch is held at the cloud, so a change to the oldest row comes
        // before its own batch is sent, though the row may have been read already.
        ASSERT_TRUE(waitFor([&] {
            return test::wait(harness.engine->executor().run([&faults] { return faults.heldCalls(); })) == 1;
        }));
        if (change != Change::none) {
            const QString column
                = change == Change::resized ? QStringLiteral("width") : QStringLiteral("isPrivate");
            const int64_t value = change == Change::resized ? 4321 : 1;
            test::wait(harness.database->dbWriter().write([column, value, oldest](SqlConnection &db) {
                // A column name cannot be bound as a parameter, so it is put into the text; it is
                // one of the two fixed names above. The value and the id are bound.
                SqlStatement statement
                    = db.prepare(QStringLiteral("UPDATE screenshot SET %1 = ? WHERE id = ?").arg(column));
                statement.bind(1, value);
                // The record name serves as the row's id here, so it can be bound as it is.
                statement.bind(2, oldest);
                statement.execute();
            }));
        }
        test::wait(harness.engine->executor().run([&faults] { faults.releaseHeldCalls(); }));
        test::wait(pass);
        // The cloud engine goes before the wrapper it calls.
        Probe::detachCloudEngine(*harness.engine);

        std::optional<CloudRecord> sent;
        // Counted over all requests, to show that the change cost no other row its upload and sent
        // none twice: 150 saves, or 149 when the oldest row was made private.
        int saves = 0;
        for (const CloudModifyRequest &request : faults.forwardedModifies()) {
            saves += int(request.recordsToSave.size());
            for (const CloudRecord &record : request.recordsToSave) {
                if (record.recordID().recordName == oldest)
                    sent = record;
            }
        }
        if (change == Change::madePrivate) {
            EXPECT_FALSE(sent);
            EXPECT_EQ(saves, 149);
            continue;
        }
        ASSERT_TRUE(sent);
        EXPECT_EQ(saves, 150);
        // An unchanged row has the width 100 that the harness gave it; the resized one must carry
        // 4321 and not the value read ahead.
        EXPECT_EQ(sent->valueAs<int64_t>(QStringLiteral("width")), change == Change::resized ? 4321 : 100);
    }
}

// An engine that overlaps its requests hands the next batch to the cloud while the batch before
// it is still unanswered, leaves out the rows that batch carries, reports nothing of the second
// before the first, and sends every row once.
TEST(SyncEngineSend, TheNextBatchGoesWhileTheOneBeforeIsUnansweredAndEveryRowOnce)
{
    SyncEngineHarness harness;
    test::FaultInjectingCloudDatabase faults(harness.service->privateDatabase(), harness.clock);
    Probe::attachSyncedCloudEngine(
        *harness.engine, faults, *harness.service, harness.clock, *harness.service->signedInUser(), true);
    // With at most 100 records to a request, 250 rows need at least three, so there is a batch
    // left to go after the two that overlap.
    const QStringList names = insertPendingSentThumbnailRows(harness, 250);
    faults.failNext(test::CloudCall::modifyRecords, test::CloudFault::never());

    QCoro::Task<> pass = Probe::sendChanges(*harness.engine);
    // The first request is held; the second reached the cloud meanwhile, and waits for the
    // first one's event before its own.
    ASSERT_TRUE(waitFor([&] {
        // One call held and one forwarded can only mean that the second request overtook the
        // first; without overlap nothing would be forwarded yet.
        return test::wait(harness.engine->executor().run(
                   [&faults] { return faults.heldCalls() == 1 && faults.forwarded(test::CloudCall::modifyRecords) == 1; }));
    }));
    // The second request has reached the cloud, yet its rows still count as pending, because its
    // outcome may not be reported before that of the first.
    EXPECT_EQ(Probe::pendingChanges(*harness.engine), 250u);
    test::wait(harness.engine->executor().run([&faults] { faults.releaseHeldCalls(); }));
    test::wait(pass);
    EXPECT_EQ(Probe::pendingChanges(*harness.engine), 0u);
    Probe::detachCloudEngine(*harness.engine);

    // A list and not a set, so that a row sent twice shows up: 250 entries that form the same set
    // as the 250 names leave no room for a repeat.
    QStringList sent;
    for (const CloudModifyRequest &request : faults.forwardedModifies()) {
        EXPECT_LE(request.recordsToSave.size(), 100u);
        for (const CloudRecord &record : request.recordsToSave)
            sent.append(record.recordID().recordName);
    }
    EXPECT_EQ(sent.size(), 250);
    EXPECT_EQ(QSet<QString>(sent.begin(), sent.end()), QSet<QString>(names.begin(), names.end()));
    // Reads the rows themselves, as an empty pending list does not prove that each upload was also
    // recorded in the database.
    const int64_t uploaded = test::wait(harness.database->dbWriter().read([](SqlConnection &db) {
        return db.fetchOne<int64_t>(QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE syncState = ?"),
                     toString(Screenshot::SyncState::uploaded))
            .value_or(0);
    }));
    EXPECT_EQ(uploaded, 250);
}

} // namespace
} // namespace tessaly
