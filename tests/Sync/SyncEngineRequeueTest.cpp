/*
 * Tests how upload work that got lost is put back into the cloud engine: a requeue pass reads the
 * sendable rows from the database and adds a save for those the engine no longer holds. Around
 * that pass they check the strikes for rows the engine keeps dropping, the count of failed
 * attempts up to five, the delayed sweep and retry, the library limit and a repair that runs once.
 * The probe runs on the engine's executor and waits, while time comes from the harness clock, so
 * delays are stepped exactly. Passes that use the cloud engine need one attached first.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// Selects this file's specialisation of the probe; the type itself is never defined or created.
struct RequeueTag;
}

template<>
struct SyncEngineTestProbe<test::RequeueTag> {
    using Options = SyncEngine::RequeueOptions;

    // The engine pointer and the start generation are read inside the executor task, at the moment
    // the pass begins, so the pass counts as belonging to the current start. An exception thrown
    // by the pass comes out of the wait, which the failed-read test depends on.
    static void requeue(SyncEngine &e, Options options)
    {
        auto pass = e.executor().run(
            [&e, options] { return e.requeueUnsentRecords(e.m_engine.get(), e.m_startGeneration, options); });
        test::wait(pass);
    }
    // A pass of an engine start that has ended.
    static void requeueStale(SyncEngine &e)
    {
        // One generation below the current one stands for a start that has been replaced in the
        // meantime.
        auto pass = e.executor().run(
            [&e] { return e.requeueUnsentRecords(e.m_engine.get(), e.m_startGeneration - 1, Options {}); });
        test::wait(pass);
    }
    static std::vector<CloudPendingRecordZoneChange> pending(SyncEngine &e)
    {
        auto read = e.executor().run([&e] { return e.m_engine->state().pendingRecordZoneChanges(); });
        return test::wait(read);
    }
    // Clears the whole pending list, deletions included, since it hands the engine its own list
    // for removal. Tests that want to keep a save have to add it again afterwards.
    static void dropSaves(SyncEngine &e)
    {
        auto drop = e.executor().run([&e] {
            e.m_engine->state().removePendingRecordZoneChanges(
                e.m_engine->state().pendingRecordZoneChanges());
        });
        test::wait(drop);
    }
    static void addSaves(SyncEngine &e, const QStringList &names)
    {
        auto add = e.executor().run([&e, names] {
            std::vector<CloudPendingRecordZoneChange> changes;
            for (const QString &name : names)
                changes.push_back(
                    CloudPendingRecordZoneChange::saveRecord(CloudRecordID { name, e.m_zoneID }));
            e.m_engine->state().addPendingRecordZoneChanges(changes);
        });
        test::wait(add);
    }
    // A batch request of the cloud engine looked at the pending saves.
    static void batchRequested(SyncEngine &e)
    {
        // Raises the serial by hand, without a real send. A strike remembers the serial it was
        // given at, so this step decides whether a lost row may be struck again.
        test::wait(e.executor().run([&e] { ++e.m_batchRequestSerial; }));
    }
    static QHash<QString, SyncEngine::StrandedStrike> strikes(SyncEngine &e)
    {
        auto read = e.executor().run([&e] { return e.m_strandedStrikes; });
        return test::wait(read);
    }
    struct Flags {
        bool retryPromotion = false;
        bool sweepPending = false;
        bool retryPending = false;
        std::optional<QDateTime> sendNotBefore;
    };
    static Flags flags(SyncEngine &e)
    {
        // All four values are read in a single task, so they describe the same moment.
        auto read = e.executor().run([&e] {
            return Flags { e.m_pendingFailedRetryPromotion, e.m_strandedSweepTask.isPending(),
                e.m_requeueRetryTask.isPending(), e.m_sendNotBefore };
        });
        return test::wait(read);
    }
    struct Calls {
        std::vector<int64_t> failed;
        std::vector<int64_t> terminal;
        std::vector<int64_t> resolved;
        int rowCommits = 0;
        // The separate counters cannot show which callback came first; this list can.
        std::vector<QString> order;
    };
    // The callbacks report into `calls`, which must outlive the engine's use of them.
    static void record(SyncEngine &e, Calls &calls)
    {
        // The two failure callbacks are coroutines and the other two plain functions. They write
        // into `calls` without a lock, so a test reads it after waiting for the work that triggers
        // them.
        auto set = e.executor().run([&e, &calls] {
            e.m_callbacks.onUploadFailed = [&calls](int64_t n) -> QCoro::Task<> {
                calls.failed.push_back(n);
                calls.order.push_back(QStringLiteral("failed"));
                co_return;
            };
            e.m_callbacks.onUploadTerminallyFailed = [&calls](int64_t n) -> QCoro::Task<> {
                calls.terminal.push_back(n);
                calls.order.push_back(QStringLiteral("terminal"));
                co_return;
            };
            e.m_callbacks.onUploadFailureResolved = [&calls](int64_t n) { calls.resolved.push_back(n); };
            e.m_callbacks.onRowCommitted = [&calls] { ++calls.rowCommits; };
        });
        test::wait(set);
    }
    static void recordFailedAttempts(SyncEngine &e, QStringList names)
    {
        test::wait(e.executor().run([&e, names] { return e.recordFailedAttempts(names); }));
    }
    static void scheduleRequeueRetry(SyncEngine &e, int generationOffset)
    {
        // An offset of 0 schedules for the running start, -1 for one that has ended.
        test::wait(e.executor().run([&e, generationOffset] {
            e.scheduleRequeueRetry(e.m_engine.get(), e.m_startGeneration + generationOffset);
        }));
    }
    static void scheduleStrandedSweep(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { e.scheduleStrandedSweep(); }));
    }
    static QStringList backlog(SyncEngine &e, QString state)
    {
        auto read = e.executor().run([&e, state] { return e.fetchBacklogRowNames(state); });
        return test::wait(read);
    }
    static std::optional<QString> lastError(SyncEngine &e)
    {
        auto read = e.executor().run([&e] { return e.m_lastError; });
        return test::wait(read);
    }
    // Sets the limit as a confirmed reset would, and says whether this build reads the allowed set.
    static bool limitTo(SyncEngine &e, int64_t limit)
    {
        // The limit generation goes up together with the limit, so the change looks like a new
        // limit and not a silent edit. A result other than "allowed" makes the caller skip its
        // test.
        auto set = e.executor().run([&e, limit]() -> QCoro::Task<bool> {
            e.m_libraryLimit = limit;
            ++e.m_libraryLimitGeneration;
            const SyncEngine::AllowedUploadNames allowed = co_await e.readAllowedUploadNames();
            co_return allowed.kind == SyncEngine::AllowedUploadNames::Kind::allowed;
        });
        return test::wait(set);
    }
    static void rescue(SyncEngine &e)
    {
        test::wait(e.executor().run([&e] { return e.rescueHotLaneOriginalFailures(); }));
    }
};

namespace {

using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<test::RequeueTag>;

// A cloud engine that already synced for the signed-in account: attaching it starts no account
// change (whose handling would re-pend every row under the test).
void attachSignedInEngine(SyncEngineHarness &harness)
{
    const CloudResult<QString> user = test::wait(harness.service->currentUserName());
    CloudSyncEngineState state;
    // Uses the same user name the service reports, so the attached engine sees no difference
    // between its saved account and the current one.
    state.setAccount(user.value());
    harness.attachCloudEngine(state.serialize());
}

// Leaves out deletions and sorts, so comparisons do not depend on the order in which the engine
// holds the changes. It stays a list and not a set, so a save queued twice would still be noticed.
QStringList pendingSaves(SyncEngine &engine)
{
    QStringList names;
    for (const CloudPendingRecordZoneChange &change : Probe::pending(engine)) {
        if (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord)
            names.append(change.recordID.recordName);
    }
    names.sort();
    return names;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// The members have defaults because a row that does not exist is reported by them: an empty state,
// no attempts and both flags false.
struct RowState {
    QString syncState;
    int64_t attempts = 0;
    bool permanentlyFailed = false;
    bool originalConfirmed = false;
};

RowState rowState(SyncEngineHarness &harness, const QUuid &id)
{
    // The column numbers below follow the order of the SELECT list and of the members of RowState,
    // so all three have to be changed together.
    auto read = harness.database->dbWriter().read([id](SqlConnection &db) {
        SqlStatement row = db.query(QStringLiteral("SELECT syncState, syncAttempts, syncPermanentlyFailed, "
                                                   "originalConfirmedOnServer FROM screenshot WHERE id = ?"),
            id);
        RowState state;
        if (row.step())
            state = { row.text(0), row.int64(1), row.boolean(2), row.boolean(3) };
        return state;
    });
    return test::wait(read);
}

TEST(SyncEngineRequeue, PendingSendableRowsComeBackAndOthersDoNot)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    std::vector<Screenshot> shots = harness.makeShots(6);
    // Rows 1 to 5 each break one condition: in the trash, private, shared, original is a
    // placeholder, already uploaded. Row 0 is left as the one sendable row.
    shots[1].trashedAt = harness.clock.now();
    shots[2].isPrivate = true;
    shots[3].isShared = true;
    shots[4].originalIsPlaceholder = true;
    shots[5].syncState = Screenshot::SyncState::uploaded;
    harness.insert(shots);

    Probe::requeue(*harness.engine, {});

    EXPECT_EQ(pendingSaves(*harness.engine), QStringList { SyncEngine::recordName(shots[0].id()) });
    // A pending save alone is not the whole result: the pass also lets the name through the upload
    // window.
    EXPECT_TRUE(harness.engine->uploadWindow().allows(SyncEngine::recordName(shots[0].id())));
}

TEST(SyncEngineRequeue, FailedRowsComeBackByTheRetryKind)
{
    struct Case {
        const char *name;
        Probe::Options options;
        // attempts of the failed rows 0, 4, 5, 9 (and one permanently failed row)
        QList<int> revived;
        std::vector<int64_t> attemptsAfter;
        std::vector<int64_t> resolved;
    };
    // With the limit of five, a start revives the rows with 0 and 4 attempts and leaves those with
    // 5 and 9. A user retry takes all four and sets them to 0, so they get a full set of attempts
    // again. The count reported as resolved is the number of revived rows, given in one call.
    const std::vector<Case> cases {
        { "a plain pass revives nothing", { false, false, 1 }, {}, { 0, 4, 5, 9 }, {} },
        { "a start revives rows below 5 attempts and keeps their counts", { true, false, 1 }, { 0, 1 },
            { 0, 4, 5, 9 }, { 2 } },
        { "a user retry revives every non-permanent row and zeroes the attempts", { true, true, 1 },
            { 0, 1, 2, 3 }, { 0, 0, 0, 0 }, { 4 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        attachSignedInEngine(harness);
        Probe::Calls calls;
        Probe::record(*harness.engine, calls);
        std::vector<Screenshot> shots = harness.makeShots(5);
        const std::vector<int64_t> attempts { 0, 4, 5, 9, 1 };
        for (size_t i = 0; i < shots.size(); ++i) {
            shots[i].syncState = Screenshot::SyncState::failed;
            shots[i].syncAttempts = attempts[i];
        }
        // The fifth row has just one attempt, so its count would allow a retry. It is the
        // permanent flag that keeps it out, even for a user retry.
        shots[4].syncPermanentlyFailed = true;
        harness.insert(shots);

        Probe::requeue(*harness.engine, c.options);

        QStringList expected;
        for (int i : c.revived)
            expected.append(SyncEngine::recordName(shots[size_t(i)].id()));
        EXPECT_EQ(pendingSaves(*harness.engine), sorted(expected));
        // Stops before the permanently failed row, which has no entry in attemptsAfter and is
        // checked by its state below.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(rowState(harness, shots[i].id()).attempts, c.attemptsAfter[i]) << i;
        EXPECT_EQ(rowState(harness, shots[4].id()).syncState, QStringLiteral("failed"));
        EXPECT_EQ(calls.resolved, c.resolved);
    }
}

TEST(SyncEngineRequeue, ARowTheEngineKeepsDroppingIsStruckThenChargedAFailedAttempt)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    Probe::Calls calls;
    Probe::record(*harness.engine, calls);
    std::vector<Screenshot> shots = harness.makeShots(2);
    harness.insert(shots);
    const QString dropped = SyncEngine::recordName(shots[0].id());
    const QString held = SyncEngine::recordName(shots[1].id());
    Probe::addSaves(*harness.engine, { held }); // still in the engine: in flight, never struck
    const QDateTime firstPass = harness.clock.now();

    struct Step {
        const char *name;
        bool dropFirst;
        bool batchRequest;
        std::chrono::milliseconds advance;
        QStringList saves; // after the pass
        // The values are the number of strikes, the batch request serial at the last strike and
        // the time of the first one. The time does not move with later strikes, because the age is
        // measured from the first.
        std::optional<SyncEngine::StrandedStrike> strike; // of `dropped` after the pass
        const char *droppedState;
    };
    // Traced through: at 0 s with serial 0 the row gets { 1, 0 }. The next pass still sees serial
    // 0, so nothing is added. At 10 s the serial is 1 and the strike becomes { 2, 1 }. At 35 s the
    // serial is 2 and the first strike is more than 30 s old, so the row is charged a failed
    // attempt and its strike is removed. Without the serial, a row could be blamed although the
    // engine had no chance to send it.
    const std::vector<Step> steps {
        { "first time out of flight: re-added with a first strike", false, false,
            std::chrono::milliseconds(0), sorted({ dropped, held }),
            SyncEngine::StrandedStrike { 1, 0, firstPass }, "pending" },
        { "dropped again before any batch request: re-added, strike unchanged", true, false,
            std::chrono::milliseconds(0), sorted({ dropped, held }),
            SyncEngine::StrandedStrike { 1, 0, firstPass }, "pending" },
        { "dropped after a batch request within 30 s: a second strike", true, true,
            std::chrono::milliseconds(10'000), sorted({ dropped, held }),
            SyncEngine::StrandedStrike { 2, 1, firstPass }, "pending" },
        { "dropped after another batch request, 30 s after the first strike: failed", true, true,
            std::chrono::milliseconds(25'000), QStringList { held }, std::nullopt, "failed" },
    };
    // The first strike is taken at the clock's start; the steps move the clock before their pass.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.dropFirst) {
            // Dropping takes away the save of `held` as well, so it is put back at once. It must
            // look in flight in each pass for the check that it is never struck.
            Probe::dropSaves(*harness.engine);
            Probe::addSaves(*harness.engine, { held });
        }
        if (step.batchRequest)
            Probe::batchRequested(*harness.engine);
        // Moving the clock by hand here would run the sweep the pass schedules; only wall time
        // matters to the strike age.
        harness.clock.setNow(harness.clock.now().addMSecs(step.advance.count()));
        Probe::requeue(*harness.engine, {});
        EXPECT_EQ(pendingSaves(*harness.engine), step.saves);
        const QHash<QString, SyncEngine::StrandedStrike> strikes = Probe::strikes(*harness.engine);
        EXPECT_FALSE(strikes.contains(held));
        if (step.strike) {
            EXPECT_EQ(strikes.value(dropped), *step.strike);
        } else {
            EXPECT_FALSE(strikes.contains(dropped));
        }
        EXPECT_EQ(rowState(harness, shots[0].id()).syncState, QString::fromUtf8(step.droppedState));
    }
    // All the strikes together cost the row one attempt, not one per strike, and the failure is
    // reported once for one row.
    EXPECT_EQ(rowState(harness, shots[0].id()).attempts, 1);
    EXPECT_EQ(calls.failed, std::vector<int64_t> { 1 });
    EXPECT_TRUE(Probe::flags(*harness.engine).retryPromotion);
}

TEST(SyncEngineRequeue, StruckRowsAreSweptAgainThirtySecondsLater)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    const std::vector<Screenshot> shots = harness.makeShots(1);
    harness.insert(shots);
    // No send pass in between: a batch request would make the lost row fail instead.
    test::wait(harness.engine->pauseUploads());
    // A row that is pending in the database but not in the engine counts as lost, and this first
    // pass finds it that way.
    Probe::requeue(*harness.engine, {}); // a first strike: the pass schedules a sweep
    EXPECT_TRUE(Probe::flags(*harness.engine).sweepPending);
    Probe::scheduleStrandedSweep(*harness.engine); // one sweep at a time

    // The engine loses the save; the sweep hands it back.
    Probe::dropSaves(*harness.engine);
    // One millisecond short of the 30 s, then the missing one, which pins the delay exactly.
    harness.clock.advance(std::chrono::milliseconds(29'999));
    EXPECT_TRUE(pendingSaves(*harness.engine).isEmpty());
    harness.clock.advance(std::chrono::milliseconds(1));
    // Moving the clock fires the timer, but the pass itself runs on the executor afterwards, so
    // the result has to be polled for.
    ASSERT_TRUE(test::processEventsUntil([&] { return pendingSaves(*harness.engine).size() == 1; }));
}

TEST(SyncEngineRequeue, TheRetryRunsAPassFiveSecondsLaterOnlyForTheSameStart)
{
    struct Case {
        const char *name;
        int generationOffset;
        bool readded;
    };
    // The ended start still has its timer, which fires as usual. The generation is compared when
    // the pass runs, so the timer does not need to be cancelled for the pass to do nothing.
    for (const Case &c : { Case { "same start", 0, true }, Case { "an ended start", -1, false } }) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        attachSignedInEngine(harness);
        harness.insert(harness.makeShots(1));
        Probe::scheduleRequeueRetry(*harness.engine, c.generationOffset);
        EXPECT_TRUE(Probe::flags(*harness.engine).retryPending);
        harness.clock.advance(std::chrono::milliseconds(4'999));
        EXPECT_TRUE(pendingSaves(*harness.engine).isEmpty());
        harness.clock.advance(std::chrono::milliseconds(1));
        if (c.readded) {
            ASSERT_TRUE(test::processEventsUntil([&] { return pendingSaves(*harness.engine).size() == 1; }));
        } else {
            // Once the retry fired, its pass is queued on the engine ahead of the next look.
            ASSERT_TRUE(
                test::processEventsUntil([&] { return !Probe::flags(*harness.engine).retryPending; }));
            test::wait(harness.engine->executor().run([] {}));
            EXPECT_TRUE(pendingSaves(*harness.engine).isEmpty());
        }
    }
}

TEST(SyncEngineRequeue, UnderALibraryLimitOnlyTheNewestPendingRowsComeBack)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    // 50 rows more than the limit set below, so the oldest 50 have to stay out although they are
    // pending and sendable.
    std::vector<Screenshot> shots = harness.makeShots(250); // newest first
    harness.insert(shots);
    // Skipped and not failed, because without the allowed set there is no choice of newest rows to
    // test.
    if (!Probe::limitTo(*harness.engine, 200))
        GTEST_SKIP() << "this build has no allowed-set reader";

    Probe::requeue(*harness.engine, {});

    QStringList newest;
    for (size_t i = 0; i < 200; ++i)
        newest.append(SyncEngine::recordName(shots[i].id()));
    EXPECT_EQ(pendingSaves(*harness.engine), sorted(newest));
}

TEST(SyncEngineRequeue, APassOfAnEndedStartDoesNothing)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    harness.insert(harness.makeShots(2));
    // The rows are sendable, so a current pass would add both. A late pass must leave no strikes
    // either, or it would count against rows of the start that replaced it.
    Probe::requeueStale(*harness.engine);
    EXPECT_TRUE(pendingSaves(*harness.engine).isEmpty());
    EXPECT_TRUE(Probe::strikes(*harness.engine).isEmpty());
}

TEST(SyncEngineRequeue, AFailedRowReadIsThrownAndEnqueuePendingNotesItAndGoesOn)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    // Dropping the tables makes the pass fail when it reads its rows, with an error from the
    // database and not one staged in the engine.
    auto drop = harness.database->dbWriter().write([](SqlConnection &db) {
        db.executeScript(QStringLiteral("DROP TABLE screenshot_index_sync; DROP TABLE screenshot;"));
    });
    test::wait(drop);

    EXPECT_THROW(Probe::requeue(*harness.engine, {}), SyncException);
    EXPECT_TRUE(pendingSaves(*harness.engine).isEmpty());

    // The same failure reaches the engine here through its public call, which must not throw: the
    // wait returns normally and the error is left in m_lastError.
    test::wait(harness.engine->enqueuePending(SyncTrigger::heartbeat, false));
    EXPECT_TRUE(Probe::lastError(*harness.engine).has_value());
}

TEST(SyncEngineRequeue, FailedAttemptsCountTowardsFiveAndTheRetryableDeferSends)
{
    struct Case {
        const char *name;
        QList<int64_t> attempts; // existing rows; -1: no row
        std::vector<int64_t> failed;
        std::vector<int64_t> terminal;
        std::vector<int64_t> attemptsAfter;
        bool retryPromotion;
    };
    // The new count decides: 3 becomes 4 and may be tried again, 4 becomes 5 and is terminal. A
    // row at 7 goes to 8 and is reported as terminal once more. A name without a row has no count
    // to raise but is reported with the retryable ones, so { -1, 0 } gives one call for 2.
    const std::vector<Case> cases {
        { "3 and 4 attempts: one retryable, one terminal", { 3, 4 }, { 1 }, { 1 }, { 4, 5 }, true },
        { "already past the limit: terminal again", { 7 }, {}, { 1 }, { 8 }, false },
        { "a name without a row is retryable", { -1, 0 }, { 2 }, {}, { -1, 1 }, true },
        { "an empty list does nothing", {}, {}, {}, {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness harness;
        attachSignedInEngine(harness);
        Probe::Calls calls;
        Probe::record(*harness.engine, calls);
        // A shot is made for a -1 entry too, because its id supplies the name. It is just not
        // stored.
        std::vector<Screenshot> shots = harness.makeShots(int(c.attempts.size()));
        std::vector<Screenshot> stored;
        QStringList names;
        for (qsizetype i = 0; i < c.attempts.size(); ++i) {
            names.append(SyncEngine::recordName(shots[size_t(i)].id()));
            if (c.attempts[i] < 0)
                continue;
            shots[size_t(i)].syncAttempts = c.attempts[i];
            stored.push_back(shots[size_t(i)]);
        }
        harness.insert(stored);

        Probe::recordFailedAttempts(*harness.engine, names);

        EXPECT_EQ(calls.failed, c.failed);
        EXPECT_EQ(calls.terminal, c.terminal);
        // The order can be checked only where both callbacks were made. Retryable failures are
        // reported before terminal ones.
        if (!c.failed.empty() && !c.terminal.empty()) {
            EXPECT_EQ(
                calls.order, (std::vector<QString> { QStringLiteral("failed"), QStringLiteral("terminal") }));
        }
        for (qsizetype i = 0; i < c.attempts.size(); ++i) {
            if (c.attempts[i] < 0)
                continue;
            const RowState state = rowState(harness, shots[size_t(i)].id());
            EXPECT_EQ(state.syncState, QStringLiteral("failed"));
            EXPECT_EQ(state.attempts, c.attemptsAfter[size_t(i)]);
            // Running out of attempts does not set the permanent flag. That is why a user retry
            // can still revive such a row, while a start cannot.
            EXPECT_FALSE(state.permanentlyFailed);
        }
        // One commit is reported for the whole list, not one per row, and none for an empty list.
        EXPECT_EQ(calls.rowCommits, names.isEmpty() ? 0 : 1);
        const Probe::Flags flags = Probe::flags(*harness.engine);
        // The flag asks for failed rows to be brought back later, so it stays clear when all of
        // them are terminal.
        EXPECT_EQ(flags.retryPromotion, c.retryPromotion);
        // Retryable rows hold sends off for 5 s, so the next send first brings them back.
        EXPECT_EQ(flags.sendNotBefore,
            c.retryPromotion ? std::optional(harness.clock.now().addSecs(5)) : std::optional<QDateTime>());
    }
}

TEST(SyncEngineRequeue, FiveFailedPassesMakeARowTerminal)
{
    SyncEngineHarness harness;
    attachSignedInEngine(harness);
    Probe::Calls calls;
    Probe::record(*harness.engine, calls);
    const std::vector<Screenshot> shots = harness.makeShots(1);
    harness.insert(shots);
    const QString name = SyncEngine::recordName(shots[0].id());
    // The row enters the five rounds with 0, 1, 2, 3 and 4 attempts, each below five, so each pass
    // accepts it. The first four failures are retryable and the fifth is terminal.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        // A start brings the failed row back as long as it has attempts left.
        Probe::requeue(*harness.engine, { true, false, 1 });
        EXPECT_EQ(pendingSaves(*harness.engine), QStringList { name }) << attempt;
        Probe::recordFailedAttempts(*harness.engine, { name });
    }
    EXPECT_EQ(calls.failed, (std::vector<int64_t> { 1, 1, 1, 1 }));
    EXPECT_EQ(calls.terminal, std::vector<int64_t> { 1 });
    EXPECT_EQ(rowState(harness, shots[0].id()).attempts, 5);

    // Clears any save left from the loop, so the check below shows what the last pass did. At 5
    // attempts the row is no longer below the limit and stays out.
    Probe::dropSaves(*harness.engine);
    Probe::requeue(*harness.engine, { true, false, 1 });
    EXPECT_TRUE(pendingSaves(*harness.engine).isEmpty());
}

TEST(SyncEngineRequeue, BacklogNamesAreTheSendableRowsOfAStateNewestFirst)
{
    // No cloud engine is attached, as the backlog is read from the database alone.
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = harness.makeShots(4); // newest first
    shots[1].isPrivate = true;
    shots[3].syncState = Screenshot::SyncState::failed;
    // Inserted oldest first, so the newest-first result has to come from the query and cannot be
    // the insertion order.
    std::vector<Screenshot> reversed(shots.rbegin(), shots.rend());
    harness.insert(reversed);
    EXPECT_EQ(Probe::backlog(*harness.engine, QStringLiteral("pending")),
        (QStringList { SyncEngine::recordName(shots[0].id()), SyncEngine::recordName(shots[2].id()) }));
    EXPECT_EQ(Probe::backlog(*harness.engine, QStringLiteral("failed")),
        QStringList { SyncEngine::recordName(shots[3].id()) });
}

TEST(SyncEngineRequeue, TheHotLaneRescueRepairsOnlyRowsWithoutALocalOriginalAndRunsOnce)
{
    // The done mark is kept in the settings and outlives a run. Left in place, it would make the
    // rescue return without touching any row.
    QSettings().remove(QStringLiteral("sync.hotLaneOriginalRescue.v2.done"));
    SyncEngineHarness harness;
    std::vector<Screenshot> shots = harness.makeShots(4);
    for (Screenshot &shot : shots) {
        shot.syncState = Screenshot::SyncState::failed;
        shot.syncPermanentlyFailed = true;
        shot.thumbnailSynced = true;
        shot.cloudRecordId = SyncEngine::recordName(shot.id());
        // Starts as true so that the rescue has something to change. Clearing it records that the
        // original is still missing on the server, although the row itself goes back to uploaded.
        shot.originalConfirmedOnServer = true;
    }
    // Rows 1 to 3 each miss one condition of the rescue, while row 0 meets them all: permanently
    // failed, thumbnail synced, a record name and no local original.
    shots[1].originalPath = QStringLiteral("/data/originals/x.png"); // had a local original
    shots[2].cloudRecordId.reset(); // no record on the server
    shots[3].thumbnailSynced = false;
    harness.insert({ shots[0], shots[1], shots[2], shots[3] });

    Probe::rescue(*harness.engine);

    const RowState rescued = rowState(harness, shots[0].id());
    EXPECT_EQ(rescued.syncState, QStringLiteral("uploaded"));
    EXPECT_FALSE(rescued.permanentlyFailed);
    EXPECT_FALSE(rescued.originalConfirmed);
    for (size_t i = 1; i < shots.size(); ++i)
        EXPECT_TRUE(rowState(harness, shots[i].id()).permanentlyFailed) << i;
    EXPECT_TRUE(QSettings().value(QStringLiteral("sync.hotLaneOriginalRescue.v2.done")).toBool());

    // Once done, a later candidate is left alone.
    std::vector<Screenshot> later = harness.makeShots(1);
    // Set up like the rescued row above, so the done mark is what keeps it from being repaired.
    later[0].syncState = Screenshot::SyncState::failed;
    later[0].syncPermanentlyFailed = true;
    later[0].thumbnailSynced = true;
    later[0].cloudRecordId = SyncEngine::recordName(later[0].id());
    later[0].sha256 = QByteArray(32, 'z');
    harness.insert(later);
    Probe::rescue(*harness.engine);
    EXPECT_TRUE(rowState(harness, later[0].id()).permanentlyFailed);
    QSettings().remove(QStringLiteral("sync.hotLaneOriginalRescue.v2.done"));
}

} // namespace
} // namespace tessaly
