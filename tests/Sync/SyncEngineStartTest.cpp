/*
 * Drives a SyncEngine through starts, stops and account changes, and checks whether an engine runs
 * afterwards, under which start generation and with which saved state. The probe reaches the
 * engine's private members by running lambdas on its executor and waiting for the result, so the
 * test thread does not touch them directly. Tests that need a delay or a time-out move the
 * harness's clock by hand, and ScriptedEngine feeds in the account answers. The saved state lives
 * in process-wide settings, so the fixture clears it around each test.
 */
#include "tests/Sync/SyncEngineHarness.h"
#include "tests/support/ScriptedCloudService.h"

#include <QSemaphore>
#include <QSettings>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// Never defined: the tag only picks out this file's own specialization of the probe, distinct from
// those of the other sync engine tests.
struct StartTag;
}

template<>
struct SyncEngineTestProbe<test::StartTag> {
    static bool discardStateUpdates(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_discardStateUpdates; }));
    }
    static void setDiscardStateUpdates(SyncEngine &e, bool value)
    {
        test::wait(e.executor().run([&e, value] { e.m_discardStateUpdates = value; }));
    }
    static bool accountObserverInstalled(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_accountChangeObserverInstalled; }));
    }
    // The pointer is good for a null check only. The engine keeps ownership and may drop the
    // object on its own thread after this call has returned.
    static CloudSyncEngine *cloudEngine(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_engine.get(); }));
    }
    // Gives nullopt both when there is no engine and when the engine reports no error, so a test
    // has to check separately that the engine runs.
    static std::optional<QString> stateRestoreError(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e]() -> std::optional<QString> {
            return e.m_engine ? e.m_engine->stateRestoreError() : std::nullopt;
        }));
    }
    // Sets the member alone and opens no write stream, so a later write of this data comes from
    // the code the test calls next.
    static void setPendingState(SyncEngine &e, QByteArray data)
    {
        test::wait(e.executor().run([&e, data] { e.m_pendingStateData = data; }));
    }
};

namespace {

using namespace std::chrono_literals;
using test::ScriptedCloudService;
using test::SyncEngineHarness;
using Probe = SyncEngineTestProbe<test::StartTag>;

bool running(SyncEngine &engine)
{
    return test::wait(engine.snapshot()).engineRunning;
}

// The settings are the process's: each test starts and ends without a saved state and without
// the account a library synced with.
void forgetSyncSettings()
{
    QSettings().remove(SyncEngine::stateKey());
    QSettings().remove(SyncEngine::libraryAccountKey());
}

// The harness is not a member here, so a test can put values into the settings before any engine
// is built, as the saved-state test does.
class SyncEngineStart : public ::testing::Test {
protected:
    void SetUp() override { forgetSyncSettings(); }
    void TearDown() override { forgetSyncSettings(); }
};

// An engine over a cloud whose account answers are scripted.
struct ScriptedEngine {
    ScriptedEngine()
    {
        SyncEngine::Dependencies deps = harness.dependencies();
        deps.container = &scripted;
        engine = std::make_unique<SyncEngine>(deps);
    }
    // The engine was given a bare pointer to the scripted service and has to be gone before it.
    // The member order below gives the same sequence.
    ~ScriptedEngine() { engine.reset(); }

    // The order of these members matters: the scripted service is built from the harness's clock,
    // and the engine, declared last, may use both.
    SyncEngineHarness harness;
    ScriptedCloudService scripted { harness.clock };
    std::unique_ptr<SyncEngine> engine;
};

TEST_F(SyncEngineStart, TwoOverlappingStartsMakeOneEngine)
{
    ScriptedEngine s;
    // The one-second delay holds the first start at its account query, so the second start is
    // called while the first is unfinished.
    s.scripted.queueAccountAnswer({ CloudResult<CloudAccountState>(CloudAccountState::available), 1s });

    // The harness may have timers of its own, so the wait below counts from this baseline instead
    // of from zero.
    const int timersBefore = s.harness.clock.pendingCount();
    QCoro::Task<> first = s.engine->start();
    QCoro::Task<> second = s.engine->start();
    // The answer's delay and the query's time-out.
    ASSERT_TRUE(test::processEventsUntil([&] { return s.harness.clock.pendingCount() >= timersBefore + 2; }));
    EXPECT_FALSE(running(*s.engine));
    s.harness.clock.advance(1s);
    test::wait(first);
    test::wait(second);

    EXPECT_TRUE(running(*s.engine));
    EXPECT_EQ(s.scripted.accountStatusCalls(), 1);
    // The generation begins at 1 and moves on with a stop, not with a start: two starts leave it
    // at 1 here, while a stop without any start makes it 2 in the stop test below.
    EXPECT_EQ(test::wait(s.engine->snapshot()).startGeneration, 1);
}

TEST_F(SyncEngineStart, StopWhileTheStartReadsTheRowCountLeavesNoEngineAndTheNextStartWorks)
{
    SyncEngineHarness harness;
    // The start clears the flag just before it reads the row count: its falling edge says the
    // read is under way.
    Probe::setDiscardStateUpdates(*harness.engine, true);
    // The semaphore has no permits, so the database write below blocks until the test calls
    // release().
    QSemaphore gate;
    QCoro::Task<> holdingTheDatabase
        = harness.database->dbWriter().write([&gate](SqlConnection &) { gate.acquire(); });

    QCoro::Task<> stale = harness.engine->start();
    ASSERT_TRUE(test::processEventsUntil([&] { return !Probe::discardStateUpdates(*harness.engine); }));
    // The stop has to finish while the gate is still closed. Opened earlier, the gate would let
    // the start read its row count and complete before the stop.
    test::wait(harness.engine->stopAndWait());
    gate.release();
    // Waiting here before the release would never return. The write also refers to the gate on
    // this stack, so it must end before the test does.
    test::wait(holdingTheDatabase);
    test::wait(stale);

    EXPECT_FALSE(running(*harness.engine));
    EXPECT_EQ(Probe::cloudEngine(*harness.engine), nullptr);

    test::wait(harness.engine->start());
    const SyncEngine::Snapshot after = test::wait(harness.engine->snapshot());
    EXPECT_TRUE(after.engineRunning);
    // One stop lies between the two starts, so the generation went from 1 to 2. The stale start,
    // which began under 1, must not have made an engine.
    EXPECT_EQ(after.startGeneration, 2);
}

TEST_F(SyncEngineStart, AnAccountQueryThatNeverAnswersStillStartsTheEngineAfterFiveSeconds)
{
    ScriptedEngine s;
    // An answer of nullopt is never delivered, so the query's time-out is all that can let the
    // start go on.
    s.scripted.queueAccountAnswer({ std::nullopt });

    const int timersBefore = s.harness.clock.pendingCount();
    QCoro::Task<> starting = s.engine->start();
    // The query's time-out.
    ASSERT_TRUE(test::processEventsUntil([&] { return s.harness.clock.pendingCount() > timersBefore; }));
    // Stops one millisecond short of the limit: 4999 ms must leave the start waiting, and the next
    // 1 ms makes the full 5000.
    s.harness.clock.advance(4999ms);
    EXPECT_FALSE(running(*s.engine));
    s.harness.clock.advance(1ms);
    test::wait(starting);

    EXPECT_TRUE(running(*s.engine));
}

TEST_F(SyncEngineStart, WithoutAContainerNothingStarts)
{
    SyncEngineHarness harness;
    SyncEngine::Dependencies deps = harness.dependencies();
    deps.container = nullptr;
    SyncEngine engine(deps);

    test::wait(engine.start());

    EXPECT_FALSE(running(engine));
    // With no container there is no account to wait for either, unlike the case of an unavailable
    // account below.
    EXPECT_FALSE(Probe::accountObserverInstalled(engine));
}

TEST_F(SyncEngineStart, AnUnavailableAccountWaitsForTheAccountChange)
{
    ScriptedEngine s;
    s.scripted.setAccountState(CloudAccountState::noAccount);

    test::wait(s.engine->start());
    EXPECT_FALSE(running(*s.engine));
    EXPECT_TRUE(Probe::accountObserverInstalled(*s.engine));

    // No second start() follows: the installed observer has to start the engine by itself, and it
    // is removed once that has happened.
    s.scripted.setAccountState(CloudAccountState::available);
    ASSERT_TRUE(test::processEventsUntil([&] { return running(*s.engine); }));
    EXPECT_FALSE(Probe::accountObserverInstalled(*s.engine));
}

TEST_F(SyncEngineStart, ASavedStateIsDroppedForAnEmptyLibraryAndAnUndecodableOneStartsFromScratch)
{
    struct Case {
        const char *name;
        int rows;
        // False asks for a check that the old bytes are gone. True asks for none, because the new
        // engine may already have overwritten them.
        bool keyKept;
        bool restoreError;
    };
    const Case cases[] = {
        { "empty library: the stale state goes before the engine is built", 0, false, false },
        { "rows: the undecodable state is tried and the engine starts afresh", 1, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetSyncSettings();
        // Stored before the harness exists, so the start finds it as a state left by an earlier
        // run.
        QSettings().setValue(SyncEngine::stateKey(), QByteArray("not a state"));
        SyncEngineHarness harness;
        harness.insert(harness.makeShots(c.rows));

        test::wait(harness.engine->start());

        EXPECT_TRUE(running(*harness.engine));
        // The entry is not removed for being undecodable, only overwritten by the engine's next
        // state; the dropped one is gone whatever the new engine stored since.
        if (!c.keyKept) {
            EXPECT_NE(QSettings().value(SyncEngine::stateKey()).toByteArray(), QByteArray("not a state"));
        }
        // With 0 rows no error may appear, as the state was dropped before an engine could try it.
        // With 1 row the error proves that it was tried.
        EXPECT_EQ(Probe::stateRestoreError(*harness.engine).has_value(), c.restoreError);
    }
}

TEST_F(SyncEngineStart, StopStoresTheNewestStateUnlessStateUpdatesAreDiscarded)
{
    for (const bool discarding : { false, true }) {
        SCOPED_TRACE(discarding ? "discarding" : "keeping");
        forgetSyncSettings();
        // No start: no drain writes anything, so what is stored comes from stop() alone.
        SyncEngineHarness harness;
        Probe::setPendingState(*harness.engine, QByteArray("newest"));
        Probe::setDiscardStateUpdates(*harness.engine, discarding);

        test::wait(harness.engine->stopAndWait());

        EXPECT_EQ(QSettings().contains(SyncEngine::stateKey()), !discarding);
        if (!discarding) {
            EXPECT_EQ(QSettings().value(SyncEngine::stateKey()).toByteArray(), QByteArray("newest"));
        }
        EXPECT_EQ(test::wait(harness.engine->snapshot()).startGeneration, 2);
    }
}

TEST_F(SyncEngineStart, NotAuthenticatedStopsOnlyTheCurrentGeneration)
{
    SyncEngineHarness harness;
    test::wait(harness.engine->start());

    // The running engine belongs to generation 1, so a report carrying 0 comes from an earlier one
    // and must change nothing.
    test::wait(harness.engine->handleNotAuthenticated(QStringLiteral("bulkLane"), 0));
    EXPECT_TRUE(running(*harness.engine));

    test::wait(harness.engine->handleNotAuthenticated(QStringLiteral("bulkLane"), 1));
    const SyncEngine::Snapshot after = test::wait(harness.engine->snapshot());
    EXPECT_FALSE(after.engineRunning);
    EXPECT_EQ(after.startGeneration, 2);
    // After the stop the engine waits for an account change, just as it does when a start finds no
    // account.
    EXPECT_TRUE(Probe::accountObserverInstalled(*harness.engine));
}

} // namespace
} // namespace tessaly
