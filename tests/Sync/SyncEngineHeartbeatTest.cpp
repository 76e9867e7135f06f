/*
 * Drives a SyncEngine's heartbeat with a manual clock and checks how long each interval becomes,
 * what a beat fetches and when the originals folder is measured. The probe reads and sets the
 * engine's private state in tasks on the engine's executor and waits for each, so a test sees a
 * finished step. A recording delegate sits between the cloud engine and the sync engine's own
 * bridge and notes which operation group started each fetch pass. The fixture builds these parts
 * in order, and its tests advance the clock and then wait for a log line that marks the end of the
 * beat.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include "Persistence/AppFileLocations.h"
#include "Sync/SyncActivityReporter.h"
#include "tests/support/RecordedLogLines.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <mutex>

namespace tessaly {
namespace {
// Being in an unnamed namespace, the tag makes the probe specialisation below this file's own,
// even if another test file picks the same tag name.
struct HeartbeatTag;
}

template<>
struct SyncEngineTestProbe<HeartbeatTag> {
    using ms = std::chrono::milliseconds;

    // What decides the next interval, set on the engine before one interval update.
    struct Situation {
        // The case table fills these fields by position, so their order matters: swapping
        // floorArmed and fetchedChanges, for instance, would still compile but change what the
        // cases mean.
        bool panelVisible = false;
        int pending = 0;
        // Empty means no earlier update has remembered a count; the log prints that as
        // previousPending=-1.
        std::optional<int64_t> previousPending;
        bool floorArmed = false;
        bool fetchedChanges = false;
        ms current { 45'000 };
    };

    // Takes the delegate as a parameter, unlike the harness's attach, which always uses the
    // engine's own bridge; this is what lets a test listen in. Capturing by reference is fine
    // because the wait keeps the arguments alive until the task has run.
    static void attach(SyncEngine &e, CloudSyncEngineDelegate &delegate, CloudService &service, Clock &clock)
    {
        test::wait(e.executor().run([&] {
            CloudSyncEngine::Configuration configuration { service.privateDatabase(), std::nullopt, delegate,
                clock, &service, false };
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
        }));
    }
    // Stops the heartbeat before dropping the cloud engine, both in one task, so no beat is left
    // scheduled for an engine that is gone. The cloud engine refers to the delegate, so this must
    // run while the delegate still exists.
    static void detach(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] {
            e.invalidateHeartbeat();
            e.m_engine.reset();
        }));
    }
    static CloudSyncEngineDelegate &bridge(SyncEngine &e) { return *e.m_delegateBridge; }

    static void start(SyncEngine &e, ms interval)
    {
        test::wait(e.executor().run([&e, interval] { e.startHeartbeat(interval); }));
    }
    static std::optional<ms> interval(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_heartbeatInterval; }));
    }
    static int enqueueRequests(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_heartbeatEnqueueRequests; }));
    }
    // Replaces the pending changes instead of adding to them, so a count of 0 empties the list.
    // The record names come from fresh UUIDs and match no row in the database. A cloud engine must
    // already be attached.
    static void setPendingSaves(SyncEngine &e, int count)
    {
        test::wait(e.executor().run([&e, count] {
            CloudSyncEngineState &state = e.m_engine->state();
            state.removePendingRecordZoneChanges(state.pendingRecordZoneChanges());
            std::vector<CloudPendingRecordZoneChange> saves;
            for (int i = 0; i < count; ++i)
                saves.push_back(CloudPendingRecordZoneChange::saveRecord(
                    CloudRecordID { SyncEngine::recordName(QUuid::createUuid()), e.m_zoneID }));
            state.addPendingRecordZoneChanges(saves);
        }));
    }
    static bool hasPendingUploads(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e]() -> QCoro::Task<bool> {
            auto checking = e.hasPendingUploads();
            co_return co_await checking;
        }));
    }
    // The interval after one update in that situation, and the pending count it remembered.
    static std::pair<std::optional<ms>, std::optional<int64_t>> update(SyncEngine &e, Situation s)
    {
        // Has to come first, because the update below takes its pending count from this state.
        setPendingSaves(e, s.pending);
        return test::wait(e.executor().run([&e, s] {
            e.m_isPanelVisible = s.panelVisible;
            e.m_lastHeartbeatPendingCount = s.previousPending;
            // The manual clock stands still during the update, so a floor 60 s ahead is still in
            // force when the interval is chosen.
            e.m_sendNotBefore = s.floorArmed ? std::optional(e.m_clock.now().addSecs(60)) : std::nullopt;
            // Starting afresh from s.current keeps the cases independent: each one begins at its
            // own interval, not at the one the previous case left behind.
            e.invalidateHeartbeat();
            e.startHeartbeat(s.current);
            e.updateHeartbeatInterval(s.fetchedChanges);
            return std::pair { e.m_heartbeatInterval, e.m_lastHeartbeatPendingCount };
        }));
    }

    static void onOriginalsCacheChanged(SyncEngine &e, std::function<void(int64_t)> callback)
    {
        test::wait(e.executor().run([&e, callback] { e.m_callbacks.onOriginalsCacheChanged = callback; }));
    }
    // Notes one more original; whether a measurement is now owed to the next fetch pass.
    static bool noteOriginal(SyncEngine &e)
    {
        // False means the note was measured at once and reported through the callback; true means
        // the measurement was put off.
        return test::wait(e.executor().run([&e] {
            e.noteOriginalsCacheChanged();
            return e.m_originalsPersistedSinceLastWalk;
        }));
    }
};

namespace {

using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<HeartbeatTag>;
using Situation = Probe::Situation;
using namespace std::chrono_literals;

// Passes every event on to the sync engine and notes the operation group of each fetch pass.
class RecordingDelegate final : public CloudSyncEngineDelegate {
public:
    explicit RecordingDelegate(CloudSyncEngineDelegate &inner)
        : m_inner(inner)
    {
    }
    QCoro::Task<> handleEvent(CloudSyncEvent event) override
    {
        // The event is inspected before it is moved into the inner delegate, and the lock ends
        // with this block, so the mutex is not held while the coroutine is suspended below.
        if (const auto *starting = event.as<CloudSyncEvents::WillFetchChanges>()) {
            std::lock_guard lock(m_mutex);
            m_groups << starting->context.options.operationGroup;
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
    QStringList groups() const
    {
        std::lock_guard lock(m_mutex);
        return m_groups;
    }

private:
    CloudSyncEngineDelegate &m_inner;
    mutable std::mutex m_mutex;
    QStringList m_groups;
};

// Uses its own SyncEngine in place of harness.engine, because the engine needs the reporter among
// its dependencies when it is constructed.
class Heartbeat : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests wait for log lines of this category, so its debug output must be on before the
        // first beat.
        QLoggingCategory::setFilterRules(QStringLiteral("halvrn7.tessaly.sync.debug=true"));
        SyncEngine::Dependencies deps = harness.dependencies();
        deps.reporter = &reporter;
        engine = std::make_unique<SyncEngine>(deps);
        // Wraps the bridge of the engine just built, and is in turn handed to attach, so these
        // steps cannot be reordered.
        delegate = std::make_unique<RecordingDelegate>(Probe::bridge(*engine));
        // The hot lane has nothing to do in these tests.
        reporter.setHasCompletedInitialSyncDown(true);
        Probe::attach(*engine, *delegate, *harness.service, harness.clock);
    }
    void TearDown() override
    {
        Probe::detach(*engine);
        engine.reset();
        QLoggingCategory::setFilterRules(QString());
    }

    // Lets the heartbeat due after `by` fire and waits for the line its firing ends with.
    void beat(std::chrono::milliseconds by, const QString &endLine)
    {
        // Marked before the clock moves; a line logged during the advance would otherwise be
        // missed. A failed assertion here ends only this helper, and the calling test continues.
        const qsizetype mark = log.mark();
        harness.clock.advance(by);
        ASSERT_TRUE(log.waitForSince(mark, endLine)) << endLine.toStdString();
    }

    SyncEngineHarness harness;
    // The engine holds a pointer to the reporter, so it is declared first and destroyed later.
    SyncActivityReporter reporter;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<RecordingDelegate> delegate;
    test::RecordedLogLines log;
};

// Used where an interval line cannot mark the end of the beat, as at the ceiling, where none is
// logged.
const QString kFetchComplete = QStringLiteral("heartbeat: fetch complete");

TEST_F(Heartbeat, AnIdleHeartbeatSlowsFrom45To90To180To300AndThePanelBringsItBackTo45)
{
    Probe::start(*engine, 45s);
    EXPECT_EQ(Probe::interval(*engine), 45s);

    beat(45s,
        QStringLiteral(
            "[off-by-one] heartbeat interval 45.000000s → 90.000000s (pending=0, previousPending=-1, "
            "floorArmed=false)"));
    EXPECT_EQ(Probe::interval(*engine), 90s);
    // Not earlier than the new interval.
    harness.clock.advance(89s);
    EXPECT_EQ(delegate->groups().size(), 1);
    beat(1s,
        QStringLiteral(
            "[off-by-one] heartbeat interval 90.000000s → 180.000000s (pending=0, previousPending=0, "
            "floorArmed=false)"));
    // Doubling 180 s would give 360 s, which is cut to the 300 s ceiling.
    beat(180s, QStringLiteral("[off-by-one] heartbeat interval 180.000000s → 300.000000s"));
    EXPECT_EQ(Probe::interval(*engine), 300s);

    // At the ceiling it stays, without a restart or a line.
    const qsizetype mark = log.mark();
    beat(300s, kFetchComplete);
    EXPECT_EQ(Probe::interval(*engine), 300s);
    EXPECT_FALSE(log.containsSince(mark, QStringLiteral("heartbeat interval")));
    // One fetch for each beat so far, at intervals of 45, 90, 180 and 300 s.
    EXPECT_EQ(delegate->groups(), QStringList(4, QStringLiteral("sync.private.heartbeat")));
    EXPECT_EQ(Probe::enqueueRequests(*engine), 0);

    engine->setPanelVisible(true);
    EXPECT_EQ(Probe::interval(*engine), 45s);
    engine->setPanelVisible(false);
    EXPECT_EQ(Probe::interval(*engine), 45s) << "hiding the panel changes nothing at once";
    // The beat arrives 45 s later, not 300 s, which shows that the panel rescheduled the timer and
    // did not just change the stored interval.
    beat(45s, QStringLiteral("[off-by-one] heartbeat interval 45.000000s → 90.000000s"));

    // A push also brings it back, and fetches with its own trigger.
    test::wait(engine->handlePush());
    EXPECT_EQ(Probe::interval(*engine), 45s);
    EXPECT_EQ(delegate->groups().back(), QStringLiteral("sync.private.push"));
}

TEST_F(Heartbeat, TheIntervalFollowsThePanelThePendingChangesTheSendFloorAndProgress)
{
    struct Case {
        const char *name;
        Situation situation;
        std::chrono::milliseconds expected;
    };
    // A visible panel, fetched changes, pending changes without a floor, or a pending count that
    // differs from the remembered one each give 45 s. Otherwise the interval doubles up to 300 s,
    // so 3 pending behind a floor with 3 remembered goes from 90 to 180 s, while 5 remembered
    // gives 45 s. An unknown previous count is treated as unchanged.
    const std::vector<Case> cases {
        { "idle doubles", { false, 0, 0, false, false, 45s }, 90s },
        { "idle reaches the ceiling", { false, 0, 0, false, false, 180s }, 300s },
        { "idle stays at the ceiling", { false, 0, 0, false, false, 300s }, 300s },
        { "fetched changes keep it short", { false, 0, 0, false, true, 180s }, 45s },
        { "pending without a floor", { false, 3, 3, false, false, 300s }, 45s },
        { "pending behind a floor, unchanged", { false, 3, 3, true, false, 90s }, 180s },
        { "pending behind a floor, changed", { false, 3, 5, true, false, 90s }, 45s },
        { "pending behind a floor, previous unknown", { false, 3, std::nullopt, true, false, 90s }, 180s },
        { "pending behind a floor, previous unknown, fetched", { false, 3, std::nullopt, true, true, 90s },
            45s },
        { "panel visible", { true, 0, 0, false, false, 180s }, 45s },
        { "panel visible with pending behind a floor", { true, 3, 3, true, false, 45s }, 45s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [interval, remembered] = Probe::update(*engine, c.situation);
        EXPECT_EQ(interval, c.expected);
        // The count is remembered whichever interval was chosen, so the next update has something
        // to compare with.
        EXPECT_EQ(remembered, c.situation.pending);
    }
    EXPECT_TRUE(log.containsSince(0,
        QStringLiteral(
            "[off-by-one] heartbeat interval 90.000000s → 180.000000s (pending=3, previousPending=-1, "
            "floorArmed=true)")));
}

TEST_F(Heartbeat, ABeatDuringASyncDownOnlyLogsAndKeepsItsInterval)
{
    // A skipped beat neither fetches nor doubles the interval, so the next one is due after
    // another 45 s.
    reporter.setIsSyncingDown(true);
    Probe::start(*engine, 45s);
    beat(45s, QStringLiteral("heartbeat: skipped — already syncing-down"));
    EXPECT_EQ(Probe::interval(*engine), 45s);
    EXPECT_TRUE(delegate->groups().isEmpty());

    // It keeps beating.
    reporter.setIsSyncingDown(false);
    beat(45s, QStringLiteral("[off-by-one] heartbeat interval 45.000000s → 90.000000s"));
    EXPECT_EQ(delegate->groups(), QStringList { QStringLiteral("sync.private.heartbeat") });
}

TEST_F(Heartbeat, WaitingUploadsAreEnqueuedAgainBeforeTheFetch)
{
    EXPECT_FALSE(Probe::hasPendingUploads(*engine));
    Probe::setPendingSaves(*engine, 1);
    EXPECT_TRUE(Probe::hasPendingUploads(*engine)) << "the cloud engine's pending changes count too";
    // Cleared so that the next positive answer can come only from the inserted rows.
    Probe::setPendingSaves(*engine, 0);
    harness.insert(harness.makeShots(2));
    EXPECT_TRUE(Probe::hasPendingUploads(*engine));

    Probe::start(*engine, 45s);
    beat(45s, kFetchComplete);
    EXPECT_EQ(Probe::enqueueRequests(*engine), 1);
    // The re-enqueued uploads went up; their sent changes ask for an interleave fetch of their
    // own, which may run before or after the beat's. When it runs first, the beat's fetch is its
    // follow-up and comes after the beat has finished.
    EXPECT_TRUE(test::processEventsUntil([&] {
        return delegate->groups().count(QStringLiteral("sync.private.heartbeat")) == 1;
    })) << delegate->groups().join(u',').toStdString();
}

TEST_F(Heartbeat, TheOriginalsFolderIsMeasuredAtMostOnceAMinuteAndOnlyItsOwnFiles)
{
    const QString folder = AppFileLocations::originalsDirectory();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/nested")));
    const QString original = folder + QStringLiteral("/heartbeat-test-original.png");
    const QString nested = folder + QStringLiteral("/nested/heartbeat-test-nested.png");
    const auto writeFile = [](const QString &path, int bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    std::mutex mutex;
    std::vector<int64_t> sizes;
    Probe::onOriginalsCacheChanged(*engine, [&](int64_t size) {
        std::lock_guard lock(mutex);
        sizes.push_back(size);
    });

    // The first note has no earlier measurement to wait for, so it reports at once. Its size
    // serves as the baseline, since the folder may already hold other files.
    EXPECT_FALSE(Probe::noteOriginal(*engine));
    ASSERT_EQ(sizes.size(), 1u);
    const int64_t before = sizes[0];

    writeFile(original, 1000);
    writeFile(nested, 500);
    EXPECT_TRUE(Probe::noteOriginal(*engine)) << "within a minute: owed to the next fetch pass";
    harness.clock.advance(59s);
    EXPECT_TRUE(Probe::noteOriginal(*engine));
    EXPECT_EQ(sizes.size(), 1u);
    // 59 s plus 1 s makes exactly a minute, which is enough. The two notes put off before it add
    // no reports of their own, so this is only the second size.
    harness.clock.advance(1s);
    EXPECT_FALSE(Probe::noteOriginal(*engine));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], before + 1000) << "files in subfolders do not count";

    // The originals folder is not inside the harness's temporary folder, so the test removes what
    // it wrote there.
    QFile::remove(original);
    QDir(folder + QStringLiteral("/nested")).removeRecursively();
}

} // namespace
} // namespace tessaly
