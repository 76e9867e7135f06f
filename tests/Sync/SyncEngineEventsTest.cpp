// Events of the cloud engine: the stale-engine filter, state updates, sent changes, fetched
// changes and the fetch pass, with the record operations scripted.

#include "tests/Sync/SyncEngineHarness.h"
#include "tests/Sync/SyncTelemetryRecorder.h"
#include "tests/support/RecordedLogLines.h"

#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncStageTelemetry.h"

#include <QLoggingCategory>
#include <QMutex>

#include <gtest/gtest.h>

namespace tessaly {
namespace {
// Hands events to the engine's handleEvent as if its cloud engine had sent them, with the record
// operations replaced by scripted ones that write a line for each request. A test then looks at up
// to three traces: those lines, the pass counters read through the probe, and the stage telemetry
// after a flush. The probe touches the engine's members in executor tasks and waits for each of
// them. The fixture wires the reporter, telemetry and operations before it attaches a cloud
// engine, and attaching clears the counters, so a test sets its own values afterwards. A scripted
// operation can also drop the cloud engine midway, to show where the handling stops.
struct EventsTag;

// What the scripted record operations were asked, in order, as readable lines.
struct Calls {
    void add(const QString &line)
    {
        QMutexLocker locker(&mutex);
        lines.append(line);
    }
    // Hands over the lines and leaves the list empty, so one Calls can serve several cases of a
    // loop without the lines of one showing up in the next.
    QStringList take()
    {
        QMutexLocker locker(&mutex);
        return std::exchange(lines, {});
    }
    // Open to the tests as well: one of them locks it to look at the lines while the handling is
    // still running, without taking them.
    QMutex mutex;
    QStringList lines;
};

// Where a scripted operation stops the cloud engine (as a stop() during its await would).
enum class DropEngineIn { nothing, markUploaded, prepare, firstDelete };
} // namespace

template<>
struct SyncEngineTestProbe<EventsTag> {
    // A snapshot of the engine's pass members. The tests fill it by position, so a change to the
    // order of the fields changes the meaning of every braced list below.
    struct Pass {
        int changes = 0;
        int inserted = 0;
        int merged = 0;
        int deleted = 0;
        // Set by a state update that has something to store and is not discarded; a will-fetch
        // clears it.
        bool tokenAdvanced = false;
        // Above zero it makes the summary say interleaved=true. A did-fetch of the running engine
        // sets it back to 0, with or without a summary.
        int cancelledSinceSettle = 0;
        int retryableNoise = 0;
        std::optional<QDateTime> passStart;
        bool waveInFlight = false;
        // Mirrors m_napAssertionHeld, the assertion held from a will-fetch to its did-fetch.
        bool waveHeld = false;
        int sendRecordCount = 0;
    };
    static Pass pass(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] {
            return Pass { e.m_fetchChangeCount, e.m_fetchInsertedCount, e.m_fetchMergedCount,
                e.m_fetchDeletedCount, e.m_fetchTokenAdvanced, e.m_fetchCancelledSinceLastSettle,
                e.m_retryableNoiseCount, e.m_fetchPassStart, e.m_fetchWaveInFlight, e.m_napAssertionHeld,
                e.m_sendRecordCount };
        }));
    }
    // Writes every field but waveHeld, which therefore keeps whatever the engine's own handlers
    // left there.
    static void setPass(SyncEngine &e, const Pass &p)
    {
        test::wait(e.executor().run([&e, p] {
            e.m_fetchChangeCount = p.changes;
            e.m_fetchInsertedCount = p.inserted;
            e.m_fetchMergedCount = p.merged;
            e.m_fetchDeletedCount = p.deleted;
            e.m_fetchTokenAdvanced = p.tokenAdvanced;
            e.m_fetchCancelledSinceLastSettle = p.cancelledSinceSettle;
            e.m_retryableNoiseCount = p.retryableNoise;
            e.m_fetchPassStart = p.passStart;
            e.m_fetchWaveInFlight = p.waveInFlight;
            e.m_sendRecordCount = p.sendRecordCount;
        }));
    }
    // The pointer does not keep the cloud engine alive. After a replacement or a drop it still
    // serves as the identity of the sender that a stale event names.
    static CloudSyncEngine *current(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_engine.get(); }));
    }
    // Resets m_engine and nothing else. m_startGeneration is not touched here, so a handler called
    // afterwards with the current generation can tell from the missing engine alone that its event
    // came too late.
    static void dropEngine(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.m_engine.reset(); }));
    }
    static int generation(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_startGeneration; }));
    }
    static void setDiscardStateUpdates(SyncEngine &e, bool discard)
    {
        test::wait(e.executor().run([&e, discard] { e.m_discardStateUpdates = discard; }));
    }
    // The engine receives plain pointers, so the reporter and the telemetry both have to outlive
    // it.
    static void wire(SyncEngine &e, SyncActivityReporter *reporter, SyncStageTelemetry *telemetry)
    {
        test::wait(e.executor().run([&e, reporter, telemetry] {
            e.m_reporter = reporter;
            e.m_stageTelemetry = telemetry;
        }));
    }
    // The second value is the flag that makes the next did-fetch measure the size of the
    // originals.
    static void setTrigger(SyncEngine &e, SyncTrigger trigger, bool originalsPersisted)
    {
        test::wait(e.executor().run([&e, trigger, originalsPersisted] {
            e.m_currentFetchTrigger = trigger;
            e.m_originalsPersistedSinceLastWalk = originalsPersisted;
        }));
    }
    static std::optional<QDateTime> lastOriginalsSizeWalk(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_lastOriginalsSizeWalk; }));
    }
    // Both callbacks are replaced at once; a test that passes {} for the second one clears the
    // cache callback.
    static void onFetchCompleted(SyncEngine &e, std::function<void(SyncCompletionSummary)> completed,
        std::function<void(int64_t)> cacheChanged)
    {
        test::wait(e.executor().run([&e, completed, cacheChanged] {
            e.m_callbacks.onFetchCompleted = completed;
            e.m_callbacks.onOriginalsCacheChanged = cacheChanged;
        }));
    }
    // Pending changes in the cloud engine's state, and the state update that announces them
    // handled before the call returns.
    static void addPending(SyncEngine &e, const std::vector<CloudPendingRecordZoneChange> &changes)
    {
        test::wait(
            e.executor().run([&e, changes] { e.m_engine->state().addPendingRecordZoneChanges(changes); }));
        // The empty task queues behind the state update that the added changes set off, so once it
        // has ended that update has been dealt with.
        test::wait(e.executor().run([] {}));
    }
    // The pass handlers, for an event of `engine` that passed the stale-engine filter before
    // the engine went (on the actor).
    static QCoro::Task<> willFetch(SyncEngine &e, CloudSyncEngine *engine)
    {
        // The generation is read at the call and so is the current one. This has to run on the
        // executor, as it reads a member directly.
        return e.handleWillFetchChanges(engine, e.m_startGeneration);
    }
    // Goes around handleEvent, whose filter would drop the event as soon as the engine is gone and
    // leave the handler's own check untried.
    static QCoro::Task<> didFetch(SyncEngine &e, CloudSyncEngine *engine)
    {
        return e.handleDidFetchChanges(engine, e.m_startGeneration);
    }

    // Record operations that write what they were asked into `calls`; prepare gives an item for
    // every record, the upsert counts every item as a new row.
    static SyncEngine::RecordOperations scripted(
        std::shared_ptr<Calls> calls, DropEngineIn drop = DropEngineIn::nothing)
    {
        // Each lambda below holds the shared pointer by value, so the list lives as long as any
        // copy of the operations the engine keeps.
        SyncEngine::RecordOperations ops;
        ops.markUploaded = [calls, drop](SyncEngine &e, std::vector<CloudRecord> saved) -> QCoro::Task<> {
            // The line is written before the engine is dropped, so a test can see that the
            // operation was asked for even when it ends the handling.
            calls->add(QStringLiteral("markUploaded %1").arg(saved.size()));
            if (drop == DropEngineIn::markUploaded)
                e.m_engine.reset();
            // With no co_await in the body, this statement is what makes the lambda a coroutine;
            // without it the function would run off its end and return no task.
            co_return;
        };
        ops.handleFailedSaves = [calls](SyncEngine &e, std::vector<CloudSyncEvents::FailedRecordSave> failed,
                                    CloudSyncEngine *engine, int generation) -> QCoro::Task<> {
            // current=1 means that the engine passed along is still the one in m_engine at the
            // time of the call.
            calls->add(QStringLiteral("handleFailedSaves %1 current=%2 generation=%3")
                           .arg(failed.size())
                           .arg(engine == e.m_engine.get())
                           .arg(generation));
            co_return;
        };
        ops.buildPersistencePolicy
            = [calls](SyncEngine &, QStringList names, std::vector<QDateTime> createdAts,
                  bool initialDone) -> QCoro::Task<SyncEngine::PersistencePolicy> {
            // Writes the names themselves but just the number of dates, which is enough to see
            // that a record without a date adds none.
            calls->add(QStringLiteral("policy %1 dates=%2 initialDone=%3")
                           .arg(names.join(QLatin1Char(',')))
                           .arg(createdAts.size())
                           .arg(initialDone));
            SyncEngine::PersistencePolicy policy;
            // The flag travels on inside the policy, so the prepare line can show it twice:
            // initialDone comes from the argument and policy from this object. Both being 1 means
            // that the policy built here reached the preparation.
            policy.initialSyncDownCompleted = initialDone;
            co_return policy;
        };
        ops.prepareUpsertItem
            = [calls, drop](SyncEngine &e, CloudRecord record, bool initialDone,
                  SyncEngine::PersistencePolicy policy,
                  bool full) -> QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> {
            calls->add(QStringLiteral("prepare %1 initialDone=%2 policy=%3 full=%4")
                           .arg(record.recordID().recordName)
                           .arg(initialDone)
                           .arg(policy.initialSyncDownCompleted)
                           .arg(full));
            // Happens for each prepared record; from the second one on the pointer is already
            // empty and the reset changes nothing.
            if (drop == DropEngineIn::prepare)
                e.m_engine.reset();
            SyncEngine::PreparedUpsertItem item;
            item.name = record.recordID().recordName;
            co_return item;
        };
        ops.batchUpsert
            = [calls](SyncEngine &e, std::vector<SyncEngine::PreparedUpsertItem> items) -> QCoro::Task<> {
            QStringList names;
            for (const auto &item : items)
                names.append(item.name);
            calls->add(QStringLiteral("batchUpsert ") + names.join(QLatin1Char(',')));
            e.m_fetchChangeCount += int(items.size());
            e.m_fetchInsertedCount += int(items.size());
            co_return;
        };
        // Leaves the counters alone. The deletions a test finds in the pass were counted by the
        // engine's own handling.
        ops.deleteLocal = [calls, drop](SyncEngine &e, QString name) -> QCoro::Task<> {
            calls->add(QStringLiteral("deleteLocal ") + name);
            if (drop == DropEngineIn::firstDelete)
                e.m_engine.reset();
            co_return;
        };
        return ops;
    }
};

namespace {

using Probe = SyncEngineTestProbe<EventsTag>;
using namespace std::chrono_literals;
using test::SyncEngineHarness;

// A record the engine can read in full, with a 32-byte sha256 as a SHA-256 digest has. Tests make
// it unreadable by changing one field, for example by setting "source" to nil or giving "width" a
// text.
CloudRecord record(const QString &name, const QString &type = CloudConfig::recordType())
{
    CloudRecord r(type, CloudRecordID { name, CloudConfig::screenshotsZoneID() });
    r.setValue(QStringLiteral("source"), QStringLiteral("macos"));
    r.setValue(QStringLiteral("sha256"), QByteArray(32, '\x11'));
    r.setValue(QStringLiteral("createdAt"), CloudDate { 1'700'000'000'000 });
    r.setValue(QStringLiteral("width"), int64_t(100));
    r.setValue(QStringLiteral("height"), int64_t(80));
    return r;
}

CloudRecordID recordID(const QString &name)
{
    return CloudRecordID { name, CloudConfig::screenshotsZoneID() };
}

class SyncEngineEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Turns on the debug lines of the sync category for the tests that look for log lines;
        // TearDown takes the rule away again.
        QLoggingCategory::setFilterRules(QStringLiteral("halvrn7.tessaly.sync.debug=true"));
        // The wiring and the operations come before attach(), so the events a new cloud engine
        // sends by itself already meet them.
        Probe::wire(engine(), &reporter, &telemetry);
        engine().setRecordOperations(Probe::scripted(calls));
        attach();
    }
    // A new cloud engine, once it has announced its account and first state by itself (which
    // would otherwise land in the middle of a test), with the pass fields cleared.
    void attach()
    {
        harness.attachFreshCloudEngine();
        cloud = Probe::current(engine());
        // The first state update sets tokenAdvanced, which makes the flag the sign that the
        // start-up events are through. It has to be false beforehand, or a later attach() would
        // return before the new engine has announced anything; the clearing on the next line takes
        // care of that.
        ASSERT_TRUE(test::processEventsUntil([this] { return Probe::pass(engine()).tokenAdvanced; }));
        Probe::setPass(engine(), {});
    }
    void TearDown() override
    {
        // The engine goes before the reporter and the stage telemetry it was wired to: its fetch
        // passes may still be reporting.
        harness.engine.reset();
        QLoggingCategory::setFilterRules(QString());
    }

    SyncEngine &engine() { return *harness.engine; }
    // Returns once the handling has ended, so a test can check operations and counters straight
    // away. Naming the sender separately lets a test play an engine that is no longer current.
    void deliver(CloudSyncEvent::Payload payload, CloudSyncEngine *from)
    {
        test::wait(engine().handleEvent(CloudSyncEvent { from, std::move(payload) }));
    }
    void deliver(CloudSyncEvent::Payload payload) { deliver(std::move(payload), cloud); }
    // The stage counts recorded so far, as the events they become.
    QList<test::SyncTelemetryRecorder::Event> stageEvents()
    {
        // Flushes as of an hour after the harness clock's time, so that counts still being
        // gathered come out as events. The clock itself does not move.
        test::wait(telemetry.flush(harness.clock.now().addSecs(3600)));
        return recorder.events();
    }

    // Members are destroyed in reverse order, so this one would go last, after the reporter and
    // telemetry its engine points to; hence the explicit reset in TearDown. The telemetry in turn
    // is built from the clock and the recorder, which must stay declared above it.
    SyncEngineHarness harness;
    test::SyncTelemetryRecorder recorder;
    SyncStageTelemetry telemetry { harness.clock, recorder.track(), recorder.suite };
    SyncActivityReporter reporter;
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    CloudSyncEngine *cloud = nullptr;
};

// ---- The stale-engine filter ------------------------------------------------------------------

TEST_F(SyncEngineEvents, EventsOfAReplacedOrStoppedEngineAreDroppedWhateverTheirKind)
{
    // Each payload would leave a trace if it were handled: the state update sets the token flag,
    // the sent and fetched changes ask the operations, the will-fetch clears the counters and the
    // did-fetch clears the cancellation count.
    const std::vector<std::pair<const char *, CloudSyncEvent::Payload>> events = {
        { "state update", CloudSyncEvents::StateUpdate { QByteArray("{}") } },
        { "sent changes",
            CloudSyncEvents::SentRecordZoneChanges { { record(QStringLiteral("A")) }, {}, {}, {} } },
        { "fetched changes",
            CloudSyncEvents::FetchedRecordZoneChanges { { record(QStringLiteral("B")) },
                { { recordID(QStringLiteral("C")), CloudConfig::recordType() } } } },
        { "will fetch", CloudSyncEvents::WillFetchChanges {} },
        { "did fetch", CloudSyncEvents::DidFetchChanges {} },
    };

    // Another engine replaces the first one: the first one's events are stale.
    CloudSyncEngine *replaced = cloud;
    // attach() overwrites the fixture's pointer, so the old one has to be kept before this call.
    attach();
    // The sender's pointer is what tells the two engines apart, so the checks below mean something
    // only if the pointers differ.
    ASSERT_NE(Probe::current(engine()), replaced);
    // The counts are above zero and the token flag is false, so both a reset and an update by a
    // handler would show.
    const Probe::Pass untouched { 3, 1, 1, 1, false, 2, 1, std::nullopt, false, false, 4 };
    Probe::setPass(engine(), untouched);

    test::RecordedLogLines lines;
    const auto check = [&](CloudSyncEngine *from) {
        for (const auto &[name, payload] : events) {
            SCOPED_TRACE(name);
            // A new mark for each event, so the log line of one cannot pass for that of the next.
            const auto mark = lines.mark();
            deliver(payload, from);
            EXPECT_TRUE(lines.containsSince(mark, QStringLiteral("ignoring event from stale CKSyncEngine")));
            const auto pass = Probe::pass(engine());
            EXPECT_EQ(pass.changes, 3);
            EXPECT_EQ(pass.deleted, 1);
            EXPECT_FALSE(pass.tokenAdvanced);
            EXPECT_EQ(pass.cancelledSinceSettle, 2);
            EXPECT_FALSE(pass.passStart);
            EXPECT_FALSE(pass.waveHeld);
            EXPECT_EQ(pass.sendRecordCount, 4);
        }
    };
    {
        SCOPED_TRACE("replaced engine");
        check(replaced);
    }
    {
        SCOPED_TRACE("no engine");
        CloudSyncEngine *last = Probe::current(engine());
        // The pointer was that of the current engine until here: nothing replaces it, and its
        // events must still be dropped.
        Probe::dropEngine(engine());
        check(last);
    }
    // Looked at once, after both rounds: ten stale events together may not have asked for a single
    // operation.
    EXPECT_EQ(calls->take(), QStringList());
    EXPECT_TRUE(stageEvents().isEmpty());
}

// ---- State updates ----------------------------------------------------------------------------

TEST_F(SyncEngineEvents, AStateUpdateAdvancesTheTokenUnlessUpdatesAreDiscarded)
{
    struct Case {
        const char *name;
        bool discard;
        QByteArray serialization;
        bool advanced;
    };
    const Case cases[] = {
        { "stored", false, QByteArray(R"({"version":1})"), true },
        { "discarded after a failed apply", true, QByteArray(R"({"version":1})"), false },
        { "nothing to store", false, QByteArray(), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the flag set, so without clearing it the two cases that expect
        // false would fail.
        Probe::setPass(engine(), {});
        Probe::setDiscardStateUpdates(engine(), c.discard);
        deliver(CloudSyncEvents::StateUpdate { c.serialization });
        EXPECT_EQ(Probe::pass(engine()).tokenAdvanced, c.advanced);
    }
}

// ---- Sent changes -----------------------------------------------------------------------------

TEST_F(SyncEngineEvents, SentChangesCompleteRowsHandleFailuresAndCountForStageTelemetry)
{
    CloudSyncEvents::SentRecordZoneChanges sent;
    sent.savedRecords
        = { record(QStringLiteral("S1")), record(QStringLiteral("S2")), record(QStringLiteral("S3")) };
    sent.failedRecordSaves = { { record(QStringLiteral("F1")), CloudError {} } };
    sent.deletedRecordIDs = { recordID(QStringLiteral("D1")), recordID(QStringLiteral("D2")) };
    sent.failedRecordDeletes = { { recordID(QStringLiteral("D3")), CloudError {} } };
    deliver(sent);

    // The generation is read from the engine and put into the expected line, so the test does not
    // depend on how many starts the harness has made.
    const int generation = Probe::generation(engine());
    EXPECT_EQ(calls->take(),
        (QStringList { QStringLiteral("markUploaded 3"),
            QStringLiteral("handleFailedSaves 1 current=1 generation=%1").arg(generation) }));
    // Just the three saved records count here, whereas the stage telemetry below also takes in the
    // failed save and the deletions.
    EXPECT_EQ(Probe::pass(engine()).sendRecordCount, 3);

    // 3 saved + 1 failed save + 2 deleted = 6; the failed delete does not count.
    const auto events = stageEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("stage")), QStringLiteral("sentRecord"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("database")), QStringLiteral("private"));
    // No test code set a trigger, so this is the one the engine begins with.
    EXPECT_EQ(events[0].properties.value(QStringLiteral("trigger")), QStringLiteral("launch"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("count_bucket")), QStringLiteral("2_9"));
}

// One deletion and three failed ones. Counting the failures would give 4 and the bucket 2_9, so
// bucket 1 shows that they are left out. The test above cannot show it, since 6 and 7 fall into
// the same bucket.
TEST_F(SyncEngineEvents, FailedDeletesAreNotCounted)
{
    CloudSyncEvents::SentRecordZoneChanges sent;
    sent.deletedRecordIDs = { recordID(QStringLiteral("D1")) };
    for (const char *name : { "D2", "D3", "D4" })
        sent.failedRecordDeletes.push_back({ recordID(QString::fromLatin1(name)), CloudError {} });
    deliver(sent);
    const auto events = stageEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("count_bucket")), QStringLiteral("1"));
}

// The engine goes while markUploaded is awaited. The failed save that came in the same event is
// then not handled, and the saved record is not counted for telemetry either.
TEST_F(SyncEngineEvents, AnEngineStoppedWhileRowsAreMarkedUploadedEndsTheHandling)
{
    engine().setRecordOperations(Probe::scripted(calls, DropEngineIn::markUploaded));
    CloudSyncEvents::SentRecordZoneChanges sent;
    sent.savedRecords = { record(QStringLiteral("S1")) };
    sent.failedRecordSaves = { { record(QStringLiteral("F1")), CloudError {} } };
    deliver(sent);
    EXPECT_EQ(calls->take(), QStringList { QStringLiteral("markUploaded 1") });
    EXPECT_TRUE(stageEvents().isEmpty());
}

TEST_F(SyncEngineEvents, AnOperationThatThrowsNeverReachesTheCloudEngine)
{
    SyncEngine::RecordOperations ops = Probe::scripted(calls);
    ops.deleteLocal = [](SyncEngine &, QString) -> QCoro::Task<> {
        throw std::runtime_error("disk gone");
        // Never reached, but it makes the lambda a coroutine. The exception is thus kept in the
        // task and comes out where the engine awaits it, not at the call itself.
        co_return;
    };
    engine().setRecordOperations(ops);
    test::RecordedLogLines lines;
    // The event has a deletion and no modifications, so the throwing operation is the first one
    // that is asked.
    EXPECT_NO_THROW(deliver(CloudSyncEvents::FetchedRecordZoneChanges {
        {}, { { recordID(QStringLiteral("X1")), CloudConfig::recordType() } } }));
    EXPECT_TRUE(lines.containsSince(0, QStringLiteral("failed: disk gone")));
    // The engine goes on with the next event.
    deliver(CloudSyncEvents::StateUpdate { QByteArray(R"({"version":1})") });
    EXPECT_TRUE(Probe::pass(engine()).tokenAdvanced);
}

// ---- Lifecycle events -------------------------------------------------------------------------

TEST_F(SyncEngineEvents, LifecycleEventsOnlyLog)
{
    const std::vector<CloudSyncEvent::Payload> events = {
        CloudSyncEvents::FetchedDatabaseChanges {},
        CloudSyncEvents::SentDatabaseChanges {},
        CloudSyncEvents::WillFetchRecordZoneChanges { CloudConfig::screenshotsZoneID() },
        CloudSyncEvents::DidFetchRecordZoneChanges { CloudConfig::screenshotsZoneID(), std::nullopt },
        CloudSyncEvents::WillSendChanges {},
        CloudSyncEvents::DidSendChanges {},
    };
    // The token flag is true and the counts are above zero, so a handler that wrongly started a
    // new pass would be seen clearing them.
    const Probe::Pass before { 2, 1, 0, 1, true, 1, 0, std::nullopt, false, false, 5 };
    Probe::setPass(engine(), before);
    test::RecordedLogLines lines;
    for (const auto &payload : events) {
        // The expected log line is built from the event's own description, which saves the table a
        // column of texts.
        const CloudSyncEvent event { cloud, payload };
        SCOPED_TRACE(event.description().toStdString());
        const auto mark = lines.mark();
        deliver(payload);
        EXPECT_TRUE(lines.containsSince(mark, QStringLiteral("lifecycle event: ") + event.description()));
        const auto pass = Probe::pass(engine());
        EXPECT_EQ(pass.changes, 2);
        EXPECT_TRUE(pass.tokenAdvanced);
        EXPECT_EQ(pass.sendRecordCount, 5);
        // WillFetchRecordZoneChanges is among these events: unlike WillFetchChanges it must not
        // open a wave.
        EXPECT_FALSE(pass.waveHeld);
    }
    EXPECT_EQ(calls->take(), QStringList());
}

// ---- Fetched changes --------------------------------------------------------------------------

TEST_F(SyncEngineEvents, FetchedRecordsAreUpsertedInOneBatchAndUnreadableOnesSkipped)
{
    // The log lines below show eight characters of a name, so each record begins with letters of
    // its own.
    const QString a = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
    const QString b = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");
    const QString c = QStringLiteral("CCCCCCCC-0000-0000-0000-000000000003");
    const QString noSha = QStringLiteral("DDDDDDDD-0000-0000-0000-000000000004");
    const QString textWidth = QStringLiteral("EEEEEEEE-0000-0000-0000-000000000005");
    CloudRecord missingSha = record(noSha);
    missingSha.setNil(QStringLiteral("sha256"));
    // The field is there but holds a text, which is reported as mistyped and not as missing.
    CloudRecord mistypedWidth = record(textWidth);
    mistypedWidth.setValue(QStringLiteral("width"), QStringLiteral("100"));
    CloudRecord noDate = record(c);
    noDate.setNil(QStringLiteral("createdAt"));

    CloudSyncEvents::FetchedRecordZoneChanges fetched;
    // Six records of which five are kept: the foreign type comes first and has no place in the
    // policy line. Of the five, one has no date, hence dates=4. The readable ones are a and b,
    // with an unreadable record between them.
    fetched.modifications
        = { record(QStringLiteral("devicePresence.macos"), QStringLiteral("DevicePresence")), record(a),
              missingSha, record(b), mistypedWidth, noDate };
    fetched.deletions = { { recordID(QStringLiteral("X1")), CloudConfig::recordType() },
        { recordID(QStringLiteral("X2")), CloudConfig::recordType() } };

    // Shows up as initialDone=1 in the policy line and in both prepare lines.
    reporter.setHasCompletedInitialSyncDown(true);
    test::RecordedLogLines lines;
    deliver(fetched);

    // The order matters as much as the content: one policy for the event, then the preparations, a
    // single batch, and the deletions after the batch.
    EXPECT_EQ(calls->take(),
        (QStringList {
            // The policy covers every kept record, readable or not; dates only where there is one.
            QStringLiteral("policy %1 dates=4 initialDone=1")
                .arg(QStringList { a, noSha, b, textWidth, c }.join(QLatin1Char(','))),
            QStringLiteral("prepare %1 initialDone=1 policy=1 full=1").arg(a),
            QStringLiteral("prepare %1 initialDone=1 policy=1 full=1").arg(b),
            QStringLiteral("batchUpsert %1,%2").arg(a, b),
            QStringLiteral("deleteLocal X1"),
            QStringLiteral("deleteLocal X2"),
        }));
    // A record without "createdAt" is unreadable too, so it is skipped after the policy.
    EXPECT_TRUE(lines.containsSince(
        0, QStringLiteral("[relaunch-reimport] skipped undecodable record DDDDDDDD: missing sha256")));
    EXPECT_TRUE(lines.containsSince(
        0, QStringLiteral("[relaunch-reimport] skipped undecodable record EEEEEEEE: mistyped width")));
    EXPECT_TRUE(lines.containsSince(
        0, QStringLiteral("[relaunch-reimport] skipped undecodable record CCCCCCCC: missing createdAt")));

    const auto pass = Probe::pass(engine());
    // Two rows counted by the scripted upsert and two deletions counted by the engine.
    EXPECT_EQ(pass.changes, 2 + 2);
    EXPECT_EQ(pass.inserted, 2);
    EXPECT_EQ(pass.deleted, 2);

    // Every modification counts, the foreign and the skipped ones too: 6 + 2.
    const auto events = stageEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].properties.value(QStringLiteral("stage")), QStringLiteral("fetchedRecord"));
    EXPECT_EQ(events[0].properties.value(QStringLiteral("count_bucket")), QStringLiteral("2_9"));
}

TEST_F(SyncEngineEvents, FetchedRecordsArePreparedAFewAtOnceAndUpsertedInTheirOrder)
{
    // Each preparation waits on the clock, the later records the shorter: they finish in the
    // reverse of their order, and the batch still lists the records in the order they came.
    // (More than the width, and few enough for one part of the event.)
    constexpr int count = 24;
    // The first number is how many preparations are waiting at the moment, the second the highest
    // value that number has reached.
    struct Flight {
        std::atomic<int> now { 0 };
        std::atomic<int> most { 0 };
    };
    auto flight = std::make_shared<Flight>();
    SyncEngine::RecordOperations ops = Probe::scripted(calls);
    ops.prepareUpsertItem = [this, flight](SyncEngine &, CloudRecord record, bool, SyncEngine::PersistencePolicy,
                                bool) -> QCoro::Task<std::optional<SyncEngine::PreparedUpsertItem>> {
        // The index is the number in the name, so "R7" gives 7.
        const int index = record.recordID().recordName.mid(1).toInt();
        const int inFlight = ++flight->now;
        flight->most = std::max(flight->most.load(), inFlight);
        // R0 sleeps (24 - 0) * 10 = 240 ms and R23 sleeps 10 ms, so among preparations started
        // together the last one wakes first.
        co_await harness.clock.sleep(std::chrono::milliseconds((count - index) * 10));
        --flight->now;
        // Written after the sleep, so these lines stand in the order of finishing and not in the
        // order of starting.
        calls->add(QStringLiteral("prepared ") + record.recordID().recordName);
        SyncEngine::PreparedUpsertItem item;
        item.name = record.recordID().recordName;
        co_return item;
    };
    engine().setRecordOperations(ops);

    CloudSyncEvents::FetchedRecordZoneChanges fetched;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.append(QStringLiteral("R%1").arg(i));
        fetched.modifications.push_back(record(names.back()));
    }
    // Not waited for here: the preparations sleep on the harness clock, which moves only when the
    // test advances it, so a wait at this point would not end.
    QCoro::Task<> handling = engine().handleEvent(CloudSyncEvent { cloud, fetched });
    // The clock moves once the first few wait on it together, each from the same moment.
    const int width = std::min(count, SyncEngine::preparationWidth());
    ASSERT_GT(width, 1) << "a machine of one core prepares one record at a time";
    ASSERT_TRUE(test::processEventsUntil([&] { return flight->now.load() == width; }));
    // Each poll moves the clock by 10 ms, the step between two neighbouring sleeps, until the
    // batch has been written. The lines are read under the lock and left in place, because their
    // order is checked afterwards.
    ASSERT_TRUE(test::processEventsUntil([&] {
        harness.clock.advance(10ms);
        QMutexLocker locker(&calls->mutex);
        return calls->lines.join(QLatin1Char('|')).contains(QStringLiteral("batchUpsert"));
    }));
    test::wait(std::move(handling));

    const QStringList asked = calls->take();
    EXPECT_EQ(asked.last(), QStringLiteral("batchUpsert ") + names.join(QLatin1Char(',')));
    // Several at once, never the whole event: the first window's last record finished first.
    EXPECT_EQ(flight->most.load(), width);
    EXPECT_LT(width, count);
    // Place 0 holds the policy line, so the first preparation to finish is at place 1. With a
    // width of 4 that is R3, whose 210 ms is the shortest sleep of R0 to R3.
    EXPECT_EQ(asked.indexOf(QStringLiteral("prepared R%1").arg(width - 1)), 1);
}

TEST_F(SyncEngineEvents, AFetchedEventIsWrittenInPartsASmallFirstOneThenLargeOnes)
{
    // The first part is small so that its write starts early; every record is written once, in
    // the order the records came. Records whose downloads the back-end vouches are on disk (or
    // that bring none) go in larger parts than those whose downloads' bytes must be flushed.
    enum class Files { none, onDisk, toFlush };
    // The parts are the sizes of the batches in the order they are written, and they add up to the
    // number of records.
    struct Case {
        int records;
        Files files;
        std::vector<int> parts;
    };
    // The first part takes up to 25 records, the later ones up to 200, or up to 100 if bytes are
    // to be flushed. 630 records give 25 + 3 * 200 + 5. The 225 case ends exactly on a boundary
    // and must not be followed by an empty part.
    const std::vector<Case> cases {
        { 1, Files::none, { 1 } },
        { 25, Files::none, { 25 } },
        { 26, Files::none, { 25, 1 } },
        { 225, Files::none, { 25, 200 } },
        { 400, Files::onDisk, { 25, 200, 175 } },
        { 630, Files::none, { 25, 200, 200, 200, 5 } },
        { 26, Files::toFlush, { 25, 1 } },
        { 400, Files::toFlush, { 25, 100, 100, 100, 75 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.records);
        SCOPED_TRACE(int(c.files));
        CloudSyncEvents::FetchedRecordZoneChanges fetched;
        QStringList names;
        for (int i = 0; i < c.records; ++i) {
            // The number is padded with zeros to 12 digits, so record 7 ends in 000000000007 and
            // every name is different.
            names.append(QStringLiteral("AAAAAAAA-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0')));
            CloudRecord fetchedRecord = record(names.back());
            if (c.files != Files::none) {
                CloudAsset thumbnail { QStringLiteral("/downloads/") + names.back(), QByteArray(32, '\x22'), 10 };
                // One record of the event with bytes still to flush is enough for small parts.
                thumbnail.durable = c.files == Files::onDisk || i != c.records - 1;
                fetchedRecord.setValue(QStringLiteral("thumbnail"), thumbnail);
            }
            fetched.modifications.push_back(fetchedRecord);
        }
        deliver(fetched);
        QStringList written;
        std::vector<int> parts;
        for (const QString &line : calls->take()) {
            if (!line.startsWith(QStringLiteral("batchUpsert ")))
                continue;
            // "batchUpsert " is 12 characters long with its space, so the names start at 12.
            const QStringList part = line.mid(12).split(QLatin1Char(','));
            parts.push_back(int(part.size()));
            written.append(part);
        }
        // In the 400-record case with bytes to flush, the record concerned is the last one, yet
        // the second part is already down to 100. The size thus depends on the whole event and not
        // on the records of the part.
        EXPECT_EQ(parts, c.parts);
        // The parts joined together equal the list of names, so no record is lost, written twice
        // or moved.
        EXPECT_EQ(written, names);
    }
}

TEST_F(SyncEngineEvents, FetchedChangesWithoutScreenshotsOrWithNothing)
{
    struct Case {
        const char *name;
        CloudSyncEvents::FetchedRecordZoneChanges fetched;
        const char *bucket;
    };
    // The bucket follows what the event brought, not what was kept: a foreign or unreadable record
    // still counts as 1, and an empty event is recorded too, with bucket 0.
    const Case cases[] = {
        { "only another record type",
            { { record(QStringLiteral("devicePresence.macos"), QStringLiteral("DevicePresence")) }, {} },
            "1" },
        { "every kept record unreadable",
            { { [] {
                 // The record has to be changed after it is made, so a lambda called on the spot
                 // builds it inside the table.
                 CloudRecord r = record(QStringLiteral("AAAAAAAA-1"));
                 r.setNil(QStringLiteral("source"));
                 return r;
             }() },
                {} },
            "1" },
        { "nothing at all", {}, "0" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one event, so those of the case before have to go first.
        recorder.clear();
        deliver(c.fetched);
        const QStringList asked = calls->take();
        // Looks for single words instead of an empty list, because an unreadable record is still
        // covered by a policy request.
        EXPECT_FALSE(asked.join(QLatin1Char('|')).contains(QStringLiteral("batchUpsert")));
        EXPECT_FALSE(asked.join(QLatin1Char('|')).contains(QStringLiteral("prepare")));
        const auto events = stageEvents();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].properties.value(QStringLiteral("count_bucket")), QLatin1String(c.bucket));
        // Let the next case's count start a batch of its own.
        harness.clock.advance(2h);
    }
}

TEST_F(SyncEngineEvents, AnEngineStoppedDuringTheFetchedChangesStopsWhereItIs)
{
    struct Case {
        const char *name;
        DropEngineIn drop;
        QStringList expected;
    };
    // In the first case A2 is still prepared after the preparation of A1 has dropped the engine;
    // what must not follow is the batch. In the second the batch is already written and X1 was
    // asked for, so X2 is the one left out.
    const Case cases[] = {
        { "while preparing", DropEngineIn::prepare,
            { QStringLiteral("policy A1,A2 dates=2 initialDone=0"),
                QStringLiteral("prepare A1 initialDone=0 policy=0 full=1"),
                QStringLiteral("prepare A2 initialDone=0 policy=0 full=1") } },
        { "at the first deletion", DropEngineIn::firstDelete,
            { QStringLiteral("policy A1,A2 dates=2 initialDone=0"),
                QStringLiteral("prepare A1 initialDone=0 policy=0 full=1"),
                QStringLiteral("prepare A2 initialDone=0 policy=0 full=1"),
                QStringLiteral("batchUpsert A1,A2"), QStringLiteral("deleteLocal X1") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with its engine dropped, and without a new one the filter would
        // turn the event away before any operation was asked.
        attach();
        engine().setRecordOperations(Probe::scripted(calls, c.drop));
        recorder.clear();
        CloudSyncEvents::FetchedRecordZoneChanges fetched;
        fetched.modifications = { record(QStringLiteral("A1")), record(QStringLiteral("A2")) };
        fetched.deletions = { { recordID(QStringLiteral("X1")), CloudConfig::recordType() },
            { recordID(QStringLiteral("X2")), CloudConfig::recordType() } };
        deliver(fetched);
        EXPECT_EQ(calls->take(), c.expected);
        // The stage count belongs to the end of the handling, so an event broken off midway
        // records none, even if its batch was written.
        EXPECT_TRUE(stageEvents().isEmpty());
    }
}

// ---- The fetch pass ---------------------------------------------------------------------------

TEST_F(SyncEngineEvents, WillFetchStartsThePassAndDidFetchSummarisesIt)
{
    std::vector<SyncCompletionSummary> summaries;
    std::vector<int64_t> cacheSizes;
    Probe::onFetchCompleted(
        engine(), [&](SyncCompletionSummary s) { summaries.push_back(std::move(s)); },
        [&](int64_t size) { cacheSizes.push_back(size); });
    // One save and one deletion, which the summary adds up to pending=2.
    Probe::addPending(engine(),
        { CloudPendingRecordZoneChange::saveRecord(recordID(QStringLiteral("P1"))),
            CloudPendingRecordZoneChange::deleteRecord(recordID(QStringLiteral("P2"))) });
    // Opens the reporter's session under the engine's own start generation, so that both agree for
    // the isSyncingDown checks below.
    reporter.beginSession(Probe::generation(engine()));
    // The nines and the token flag are leftovers that the will-fetch has to clear. The
    // cancellation count of 1 has to survive it, since it is what makes the summary say
    // interleaved=true.
    Probe::setPass(engine(), Probe::Pass { 9, 9, 9, 9, true, 1, 0, std::nullopt, false, false, 0 });

    deliver(CloudSyncEvents::WillFetchChanges {});
    auto pass = Probe::pass(engine());
    EXPECT_EQ(pass.changes, 0);
    EXPECT_EQ(pass.inserted, 0);
    EXPECT_EQ(pass.merged, 0);
    EXPECT_EQ(pass.deleted, 0);
    EXPECT_FALSE(pass.tokenAdvanced);
    // Can be compared exactly because the harness clock stands still until the test advances it.
    EXPECT_EQ(pass.passStart, harness.clock.now());
    EXPECT_TRUE(pass.waveInFlight);
    EXPECT_TRUE(pass.waveHeld);
    EXPECT_TRUE(reporter.isSyncingDown());

    // What the pass brought: one new row, one deletion, a state update, two transient errors.
    CloudSyncEvents::FetchedRecordZoneChanges fetched;
    fetched.modifications = { record(QStringLiteral("N1")) };
    fetched.deletions = { { recordID(QStringLiteral("X1")), CloudConfig::recordType() } };
    deliver(fetched);
    deliver(CloudSyncEvents::StateUpdate { QByteArray(R"({"version":1})") });
    // Reads the snapshot, changes one field and writes it back, so the counts of the pass so far
    // are kept.
    pass = Probe::pass(engine());
    pass.retryableNoise = 2;
    Probe::setPass(engine(), pass);
    // The flag says that originals were written since the last measurement, which makes the
    // did-fetch call the cache callback.
    Probe::setTrigger(engine(), SyncTrigger::push, true);
    // The will-fetch started the pass at the time before this step, so fetch_ms must come out as
    // 1500.
    harness.clock.advance(1500ms);

    deliver(CloudSyncEvents::DidFetchChanges {});
    ASSERT_EQ(summaries.size(), 1u);
    // The whole map is compared, so a missing key, an extra one or a different value would fail.
    EXPECT_EQ(summaries[0],
        (SyncCompletionSummary { { QStringLiteral("inserted"), QStringLiteral("1") },
            { QStringLiteral("merged"), QStringLiteral("0") },
            { QStringLiteral("deleted"), QStringLiteral("1") },
            { QStringLiteral("pending"), QStringLiteral("2") },
            { QStringLiteral("interleaved"), QStringLiteral("true") },
            { QStringLiteral("token_advanced"), QStringLiteral("true") },
            { QStringLiteral("fetch_ms"), QStringLiteral("1500") },
            { QStringLiteral("retryable_count"), QStringLiteral("2") } }));
    pass = Probe::pass(engine());
    EXPECT_EQ(pass.retryableNoise, 0);
    EXPECT_EQ(pass.cancelledSinceSettle, 0);
    EXPECT_FALSE(pass.waveInFlight);
    EXPECT_FALSE(pass.waveHeld);
    EXPECT_FALSE(reporter.isSyncingDown());
    // The originals were measured because the pass wrote some.
    EXPECT_EQ(cacheSizes.size(), 1u);
    EXPECT_EQ(Probe::lastOriginalsSizeWalk(engine()), harness.clock.now());
}

TEST_F(SyncEngineEvents, DidFetchSummaryTable)
{
    // No summary means that the callback must not be called at all, which is different from a
    // summary full of zeros.
    struct Case {
        const char *name;
        Probe::Pass pass;
        std::optional<SyncCompletionSummary> summary;
    };
    // Nothing is pending in this test, so that entry is always 0. The retryable count has no entry
    // at all when there was no noise, so it is passed as an optional.
    const auto summary = [](QString inserted, QString merged, QString deleted, QString interleaved,
                             QString token, std::optional<QString> retryable) {
        SyncCompletionSummary s { { QStringLiteral("inserted"), inserted },
            { QStringLiteral("merged"), merged }, { QStringLiteral("deleted"), deleted },
            { QStringLiteral("pending"), QStringLiteral("0") },
            { QStringLiteral("interleaved"), interleaved }, { QStringLiteral("token_advanced"), token } };
        if (retryable)
            s.insert(QStringLiteral("retryable_count"), *retryable);
        return s;
    };
    // The first row has an advanced token and a cancellation and still gives no summary. It takes
    // a change, as in the second row, or noise, as in the third; the third then reports zeros for
    // the rows.
    const Case cases[] = {
        { "nothing changed, no noise", { 0, 0, 0, 0, true, 1, 0 }, std::nullopt },
        { "changes", { 3, 2, 1, 0, false, 0, 0 },
            summary(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("false"),
                QStringLiteral("false"), std::nullopt) },
        { "only noise", { 0, 0, 0, 0, true, 3, 4 },
            summary(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("true"),
                QStringLiteral("true"), QStringLiteral("4")) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SyncCompletionSummary> summaries;
        // Set again for each case, because the list that the callback fills is a new one every
        // time round.
        Probe::onFetchCompleted(
            engine(), [&](SyncCompletionSummary s) { summaries.push_back(std::move(s)); }, {});
        Probe::setPass(engine(), c.pass); // no pass start: no "fetch_ms"
        deliver(CloudSyncEvents::DidFetchChanges {});
        if (c.summary) {
            ASSERT_EQ(summaries.size(), 1u);
            EXPECT_EQ(summaries[0], *c.summary);
        } else {
            EXPECT_TRUE(summaries.empty());
        }
        // Both counts are settled even when no summary was given, so cancellations and noise do
        // not leak into the next pass.
        EXPECT_EQ(Probe::pass(engine()).cancelledSinceSettle, 0);
        EXPECT_EQ(Probe::pass(engine()).retryableNoise, 0);
    }
}

TEST_F(SyncEngineEvents, ADidFetchOfAnOlderStartOnlyClosesTheWave)
{
    std::vector<SyncCompletionSummary> summaries;
    Probe::onFetchCompleted(
        engine(), [&](SyncCompletionSummary s) { summaries.push_back(std::move(s)); }, {});
    // Opens the wave through the normal path, so there is a held assertion for the late did-fetch
    // to release.
    deliver(CloudSyncEvents::WillFetchChanges {});
    Probe::Pass pass = Probe::pass(engine());
    // With 5 changes a did-fetch of the running engine would give a summary, so its absence below
    // is due to the missing engine and not to an empty pass.
    pass.changes = 5;
    pass.cancelledSinceSettle = 2;
    Probe::setPass(engine(), pass);

    // The engine stops while the did-fetch waits for the reporter: the hop's late end of the
    // pass still closes the wave, but summarises nothing and keeps the cancellation count.
    Probe::dropEngine(engine());
    // The handler is started inside an executor task and the wait covers the task it returns, so
    // its effects are complete when the checks run.
    test::wait(engine().executor().run(
        [this] { return SyncEngineTestProbe<EventsTag>::didFetch(engine(), cloud); }));
    ASSERT_TRUE(summaries.empty());
    pass = Probe::pass(engine());
    EXPECT_FALSE(pass.waveInFlight);
    EXPECT_FALSE(pass.waveHeld);
    // A did-fetch that settled the pass would have set this to 0.
    EXPECT_EQ(pass.cancelledSinceSettle, 2);
}

TEST_F(SyncEngineEvents, AWillFetchOfAStoppedEngineOpensNoWave)
{
    // The wave is closed and the counts are 4, so a handler that began a pass would be seen both
    // clearing the counts and opening the wave.
    Probe::setPass(engine(), Probe::Pass { 4, 4, 0, 0, true, 0, 0, std::nullopt, false, false, 0 });
    Probe::dropEngine(engine());
    test::wait(engine().executor().run(
        [this] { return SyncEngineTestProbe<EventsTag>::willFetch(engine(), cloud); }));
    const auto pass = Probe::pass(engine());
    // Still 4: the handler has to notice the missing engine before it clears the counters, not
    // just before it opens the wave.
    EXPECT_EQ(pass.changes, 4);
    EXPECT_FALSE(pass.waveInFlight);
    EXPECT_FALSE(pass.waveHeld);
}

// The flag changes between two events on the same cloud engine, so a value remembered from the
// first would fail the second round.
TEST_F(SyncEngineEvents, TheInitialDownloadFlagIsReadFromTheReporter)
{
    for (const bool done : { false, true }) {
        SCOPED_TRACE(done);
        reporter.setHasCompletedInitialSyncDown(done);
        deliver(CloudSyncEvents::FetchedRecordZoneChanges { { record(QStringLiteral("R1")) }, {} });
        const QStringList asked = calls->take();
        ASSERT_FALSE(asked.isEmpty());
        // The policy line comes first in the list, and the flag is written into it as 0 or 1.
        EXPECT_EQ(asked.first(), QStringLiteral("policy R1 dates=1 initialDone=%1").arg(done));
    }
}

} // namespace
} // namespace tessaly
