/*
 * Checks which account a library may sync with, and what an account change does to its rows, its
 * saved engine state and its cloud zone. The probe runs the engine's internal steps on the
 * engine's executor, and the fixture supplies rows in a known uploaded state, predicates to read
 * them back, and a reporter. The library's account and the engine state live in QSettings, which
 * outlasts an engine, so they are cleared around each test and again between table cases that
 * depend on them. Where a test rebuilds the engine, it does so before attaching a cloud engine,
 * because the rebuilt one starts without the old attachment.
 */
#include "tests/Sync/SyncEngineHarness.h"

#include "Sync/SyncActivityReporter.h"

#include "tests/support/ForwardingCloudService.h"
#include "tests/support/FaultInjectingCloudDatabase.h"
#include "tests/support/RecordedLogLines.h"

#include <QCryptographicHash>
#include <QSettings>

#include <gtest/gtest.h>

namespace tessaly {
namespace test {
// Declared and never defined here: it serves just as a template argument that gives this file its
// own specialization of the probe, apart from those with other tags.
struct AccountsTag;
}

template<>
struct SyncEngineTestProbe<test::AccountsTag> {
    // Hands the current cloud engine an account change, as the event handler does.
    static void accountChange(SyncEngine &e, CloudSyncEvents::AccountChange change)
    {
        auto handled = e.executor().run([&e, change]() -> QCoro::Task<> {
            // The engine pointer and the generation are read on the executor at the moment of the
            // call, so the change counts as coming from the current start.
            QCoro::Task<> handling = e.handleAccountChange(change, e.m_engine.get(), e.m_startGeneration);
            co_await std::move(handling);
        });
        test::wait(handled);
    }
    // True means a start may go on with the signed-in account. The check has effects too: it can
    // store a first account and set or lift the mismatch.
    static bool checkLibraryAccount(SyncEngine &e)
    {
        auto checked = e.executor().run([&e]() -> QCoro::Task<bool> {
            QCoro::Task<bool> checking = e.checkLibraryAccount(e.m_startGeneration);
            co_return co_await std::move(checking);
        });
        return test::wait(checked);
    }
    // On the engine's executor already.
    static QCoro::Task<std::optional<SyncError>> recreateZoneHere(SyncEngine &e)
    {
        // The task is handed back unawaited and the engine pointer is read right here, so the
        // caller must already be on the executor and await the result there.
        return e.recreateZoneAndRequeue(e.m_engine.get(), e.m_startGeneration);
    }
    // An empty result means no error, which also covers a recreation that was skipped or found
    // another one running. Tests therefore look at the rows or the log to learn whether it did its
    // work.
    static std::optional<SyncError> recreateZone(SyncEngine &e)
    {
        auto recreated = e.executor().run([&e]() -> QCoro::Task<std::optional<SyncError>> {
            QCoro::Task<std::optional<SyncError>> recreating
                = e.recreateZoneAndRequeue(e.m_engine.get(), e.m_startGeneration);
            co_return co_await std::move(recreating);
        });
        return test::wait(recreated);
    }
    // The ways to identify the caller of markAllPending: no engine at all, the right engine and
    // generation, or one of the two wrong.
    enum class Caller { none, currentEngine, staleGeneration, otherEngine };
    static void markAllPending(SyncEngine &e, Caller caller, bool force)
    {
        auto marked = e.executor().run([&e, caller, force]() -> QCoro::Task<> {
            CloudSyncEngine *engine = nullptr;
            int generation = e.m_startGeneration;
            if (caller == Caller::currentEngine)
                engine = e.m_engine.get();
            // The engine pointer is the current one and the generation is one too low, so the
            // generation alone gives the caller away.
            if (caller == Caller::staleGeneration) {
                engine = e.m_engine.get();
                generation -= 1;
            }
            // Any pointer that is not the current engine; never dereferenced.
            if (caller == Caller::otherEngine)
                engine = reinterpret_cast<CloudSyncEngine *>(&e);
            QCoro::Task<> marking = e.markAllPending(engine, generation, force);
            co_await std::move(marking);
        });
        test::wait(marked);
    }
    // Hands an account change with the engine and generation of an earlier start.
    static void staleAccountChange(SyncEngine &e, CloudSyncEvents::AccountChange change)
    {
        auto handled = e.executor().run([&e, change]() -> QCoro::Task<> {
            // As in markAllPending, the pointer is current and just the generation is one behind.
            QCoro::Task<> handling = e.handleAccountChange(change, e.m_engine.get(), e.m_startGeneration - 1);
            co_await std::move(handling);
        });
        test::wait(handled);
    }
    // Puts a cloud engine in place without going through start(), so the test picks the service
    // and clock. Both must stay alive for as long as the cloud engine uses them.
    static void attachCloudEngine(SyncEngine &e, CloudService &service, Clock &clock)
    {
        test::wait(e.executor().run([&e, &service, &clock] {
            CloudSyncEngine::Configuration configuration { service.privateDatabase(), std::nullopt,
                *e.m_delegateBridge, clock, nullptr, false };
            e.m_engine = std::make_unique<CloudSyncEngine>(configuration);
        }));
    }
    static void dropCloudEngine(SyncEngine &e)
    {
        // The reset runs on the executor, so it cannot cut into other work there that is using the
        // pointer at that moment.
        test::wait(e.executor().run([&e] { e.m_engine.reset(); }));
    }
    static bool engineRunning(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_engine != nullptr; }));
    }
    static bool mismatch(SyncEngine &e)
    {
        return test::wait(e.executor().run([&e] { return e.m_accountMismatch; }));
    }
    // Replaces the callback after construction. It is stored by value because it is called long
    // after this method has returned.
    static void onRetryScheduled(
        SyncEngine &e, std::function<void(std::optional<QDateTime>, std::optional<SyncPauseReason>)> f)
    {
        test::wait(e.executor().run([&e, f] { e.m_callbacks.onRetryScheduled = f; }));
    }
};

namespace {

using Probe = SyncEngineTestProbe<test::AccountsTag>;
using test::SyncEngineHarness;
using Change = CloudSyncEvents::AccountChange;

const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");

class SyncEngineAccounts : public ::testing::Test {
protected:
    // Cleared before as well as after, so settings left by an aborted run cannot decide the first
    // test.
    void SetUp() override { forgetSettings(); }
    void TearDown() override { forgetSettings(); }
    static void forgetSettings()
    {
        // A stored account left over from one case would make the next library look like alice's
        // before its test has said so.
        QSettings().remove(SyncEngine::libraryAccountKey());
        QSettings().remove(SyncEngine::stateKey());
    }

    // The harness's engine, rebuilt to report to `reporter` and to record its pause reports.
    void useReporter(SyncEngineHarness &h)
    {
        // The old engine goes first, so two engines never work on the same library at once. Call
        // this before attaching a cloud engine, which would otherwise vanish with the old engine.
        h.engine.reset();
        SyncEngine::Dependencies deps = h.dependencies();
        deps.reporter = &reporter;
        h.engine = std::make_unique<SyncEngine>(deps);
        Probe::onRetryScheduled(
            *h.engine, [this](std::optional<QDateTime> at, std::optional<SyncPauseReason> reason) {
                // The engine reports from its own executor while the test reads from its thread,
                // hence the lock.
                std::lock_guard lock(pausesLock);
                pauses.push_back({ at, reason });
            });
    }
    // Returns a copy made under the lock, so callers can look through it while the engine goes on
    // reporting.
    std::vector<std::pair<std::optional<QDateTime>, std::optional<SyncPauseReason>>> recordedPauses()
    {
        std::lock_guard lock(pausesLock);
        return pauses;
    }
    // The names of the records in the user's screenshots zone (none when the zone is missing).
    static QSet<QString> recordNamesIn(CloudService &service)
    {
        auto fetching
            = service.privateDatabase().fetchZoneChanges(CloudConfig::screenshotsZoneID(), std::nullopt);
        const CloudResult<CloudZoneChanges> changes = test::wait(fetching);
        QSet<QString> names;
        // A failed fetch of whatever kind reads as an empty set, so a wait for certain names
        // simply goes on until the zone can be read.
        if (changes.ok()) {
            for (const CloudRecord &record : changes.value().changedRecords)
                names.insert(record.recordID().recordName);
        }
        return names;
    }
    // The names come from the function that the engine itself offers, so the set can be compared
    // directly with what a zone holds.
    static QSet<QString> recordNamesOf(const std::vector<Screenshot> &shots)
    {
        QSet<QString> names;
        for (const Screenshot &shot : shots)
            names.insert(SyncEngine::recordName(shot.id()));
        return names;
    }

    // The harness's shots, with digests of their own so that several batches fit one library.
    static std::vector<Screenshot> freshShots(SyncEngineHarness &h, int n)
    {
        std::vector<Screenshot> shots = h.makeShots(n);
        for (Screenshot &shot : shots)
            shot.sha256 = QCryptographicHash::hash(shot.id().toRfc4122(), QCryptographicHash::Sha256);
        return shots;
    }
    // Gives rows that look fully uploaded. The four fields set here are the ones that
    // markedPending and untouched read, so a change to one of these helpers must be made in the
    // others and in reuploadAll.
    static std::vector<Screenshot> insertUploaded(SyncEngineHarness &h, int n)
    {
        std::vector<Screenshot> shots = freshShots(h, n);
        for (Screenshot &shot : shots) {
            shot.syncState = Screenshot::SyncState::uploaded;
            shot.thumbnailSynced = true;
            shot.originalConfirmedOnServer = true;
            shot.ckSystemFields = QByteArray("system fields");
        }
        h.insert(shots);
        return shots;
    }
    static void reuploadAll(SyncEngineHarness &h)
    {
        // Written straight to the table so that a second round of marking has something to change.
        // The bytes must equal those of insertUploaded, or untouched would reject the rows.
        auto write = h.database->dbWriter().write([](SqlConnection &db) {
            db.execute(QStringLiteral("UPDATE screenshot SET syncState = 'uploaded', thumbnailSynced = 1, "
                                      "originalConfirmedOnServer = 1, ckSystemFields = ?"),
                QByteArray("system fields"));
        });
        test::wait(write);
    }
    static Screenshot row(SyncEngineHarness &h, const Screenshot &shot)
    {
        // Reads the row anew, since the caller's copy does not see what the engine wrote. A
        // missing row fails the test and the caller's copy is returned, so the checks that follow
        // do not open an empty optional.
        auto read = h.database->screenshot(shot.id(), std::nullopt);
        std::optional<Screenshot> found = test::wait(read);
        EXPECT_TRUE(found.has_value());
        return found.value_or(shot);
    }
    // Requires the whole reset: new state, both confirmations gone and the system fields empty. A
    // row reset in part is neither markedPending nor untouched, which is why some tests check
    // both.
    static bool markedPending(const Screenshot &s)
    {
        return s.syncState == Screenshot::SyncState::pending && !s.thumbnailSynced
            && !s.originalConfirmedOnServer && !s.ckSystemFields;
    }
    static bool untouched(const Screenshot &s)
    {
        return s.syncState == Screenshot::SyncState::uploaded && s.thumbnailSynced
            && s.originalConfirmedOnServer && s.ckSystemFields == QByteArray("system fields");
    }
    // A failed fetch is recorded as a test failure and then reads as no zones, so callers need no
    // check of their own.
    static std::vector<CloudZoneID> zonesOf(CloudService &service)
    {
        auto fetching = service.privateDatabase().fetchAllZones();
        CloudResult<std::vector<CloudZoneID>> zones = test::wait(fetching);
        EXPECT_TRUE(zones.ok());
        return zones.ok() ? zones.value() : std::vector<CloudZoneID> {};
    }

    // Belongs to the fixture, so it outlives the harness that a test body holds locally and the
    // engine that reports to it.
    SyncActivityReporter reporter;
    std::mutex pausesLock;
    std::vector<std::pair<std::optional<QDateTime>, std::optional<SyncPauseReason>>> pauses;
};

TEST_F(SyncEngineAccounts, LibraryAccountIsTheFirstOneAndOnlyItPasses)
{
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> signedIn;
        bool passes;
        std::optional<QString> storedAfter;
    };
    // With alice stored and bob signed in, the check fails, the mismatch is set and alice stays
    // stored. With nobody signed in there is nothing to compare, so it passes and changes nothing.
    const Case cases[] = {
        { "a library that never synced takes the first account", std::nullopt, alice, true, alice },
        { "the library's own account", alice, alice, true, alice },
        { "another account", alice, bob, false, alice },
        { "nobody signed in: the start meets that itself", alice, std::nullopt, true, alice },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetSettings();
        // Without a stored account the key stays absent, which is how a library that never synced
        // looks.
        if (c.stored)
            QSettings().setValue(SyncEngine::libraryAccountKey(), *c.stored);
        SyncEngineHarness h;
        h.service->setSignedInUser(c.signedIn);
        EXPECT_EQ(Probe::checkLibraryAccount(*h.engine), c.passes);
        // The flag must be the exact opposite of the answer; a refusal that left it down would not
        // tell the user why sync stands still.
        EXPECT_EQ(Probe::mismatch(*h.engine), !c.passes);
        const QString stored = QSettings().value(SyncEngine::libraryAccountKey()).toString();
        EXPECT_EQ(stored, c.storedAfter.value_or(QString()));
    }
}

TEST_F(SyncEngineAccounts, SignOutMarksRowsPendingOnlyForTheLibrarysAccount)
{
    struct Case {
        const char *name;
        std::optional<QString> signedOut;
        bool rowsPending;
    };
    // The rows' upload marks speak of alice's cloud. Her sign-out voids them, while carol leaving
    // says nothing about them.
    const Case cases[] = {
        { "the library's account signs out", alice, true },
        { "an account the library never synced with signs out", QStringLiteral("carol"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetSettings();
        SyncEngineHarness h;
        useReporter(h);
        QSettings().setValue(SyncEngine::libraryAccountKey(), alice);
        QSettings().setValue(SyncEngine::stateKey(), QByteArray("saved state"));
        const std::vector<Screenshot> shots = insertUploaded(h, 3);
        h.attachCloudEngine();

        // The change goes straight to the handler and is waited for, so the rows can be read right
        // after it.
        Probe::accountChange(
            *h.engine, Change { CloudAccountChangeType::signOut, c.signedOut, std::nullopt });

        for (const Screenshot &shot : shots) {
            EXPECT_EQ(markedPending(row(h, shot)), c.rowsPending);
            EXPECT_EQ(untouched(row(h, shot)), !c.rowsPending);
        }
        // The saved state goes in both cases, even when the rows keep their marks.
        EXPECT_FALSE(QSettings().contains(SyncEngine::stateKey()));
        // The reporter gets its news through the event loop, so the test has to pump events until
        // the flag arrives.
        EXPECT_TRUE(test::processEventsUntil([&] { return reporter.isSignedOut(); }));
        EXPECT_FALSE(reporter.isSyncEngineActive());
        // The library keeps its account: the same account signing in again is recognised.
        EXPECT_EQ(QSettings().value(SyncEngine::libraryAccountKey()).toString(), alice);
        EXPECT_FALSE(Probe::engineRunning(*h.engine));
    }
}

TEST_F(SyncEngineAccounts, SameAccountSigningInAgainRecreatesTheZoneAndRequeues)
{
    SyncEngineHarness h;
    useReporter(h);
    QSettings().setValue(SyncEngine::libraryAccountKey(), alice);
    const std::vector<Screenshot> shots = insertUploaded(h, 2);
    h.attachCloudEngine();
    // Nothing of the library is in alice's cloud yet: what arrives there below came with the restart.
    ASSERT_TRUE(recordNamesIn(*h.service).isEmpty());
    Probe::accountChange(*h.engine, Change { CloudAccountChangeType::signOut, alice, std::nullopt });
    // The service's user is cleared as well, so that setting alice below is a real change and
    // wakes the observer.
    h.service->setSignedInUser(std::nullopt);
    EXPECT_FALSE(Probe::engineRunning(*h.engine));
    test::RecordedLogLines log;
    // Taken before the sign-in, so that the wait below counts just the lines the restart writes.
    const qsizetype mark = log.mark();

    // The account-changed observer restarts the engine when the account returns; the restart
    // lets the library's own account through.
    h.service->setSignedInUser(alice);
    EXPECT_TRUE(test::processEventsUntil([&] { return Probe::engineRunning(*h.engine); }));
    EXPECT_TRUE(Probe::checkLibraryAccount(*h.engine));
    EXPECT_FALSE(Probe::mismatch(*h.engine));

    // The new engine (its state went with the sign-out) announces the account as a sign-in: the
    // zone is saved again and every row queued and sent to the same account.
    EXPECT_TRUE(log.waitForSince(
        mark, QStringLiteral("accountChange: signIn — recreating zone, re-queuing all rows")));
    // The upload runs in the background after the restart. The sets must be equal, so a row left
    // out or a foreign record keeps this waiting until it fails.
    EXPECT_TRUE(test::processEventsUntil([&] { return recordNamesIn(*h.service) == recordNamesOf(shots); }));
    const std::vector<CloudZoneID> zones = zonesOf(*h.service);
    EXPECT_NE(std::find(zones.begin(), zones.end(), CloudConfig::screenshotsZoneID()), zones.end());
    EXPECT_FALSE(Probe::mismatch(*h.engine));
    EXPECT_EQ(QSettings().value(SyncEngine::libraryAccountKey()).toString(), alice);
}

TEST_F(SyncEngineAccounts, AnotherAccountGetsNothingUntilAdopted)
{
    struct Case {
        const char *name;
        Change change;
    };
    // The first change names both the old and the new account. The second names just bob, so the
    // engine has to compare him with the stored account to notice the mismatch.
    const Case cases[] = {
        { "switch to another account", Change { CloudAccountChangeType::switchAccounts, alice, bob } },
        { "a new engine signs in as another account",
            Change { CloudAccountChangeType::signIn, std::nullopt, bob } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetSettings();
        // No engine is alive at this point, the previous case's harness being gone, so the list
        // can be cleared without the lock.
        pauses.clear();
        SyncEngineHarness h;
        useReporter(h);
        QSettings().setValue(SyncEngine::libraryAccountKey(), alice);
        QSettings().setValue(SyncEngine::stateKey(), QByteArray("alice's state"));
        const std::vector<Screenshot> shots = insertUploaded(h, 2);
        // A row that was not uploaded yet, beside the two that were: it would be the first to go
        // up if bob were let through.
        std::vector<Screenshot> waiting = freshShots(h, 1);
        h.insert(waiting);
        h.attachCloudEngine();

        // Bob's own screenshot from another of his machines.
        std::unique_ptr<ContainerCloudService> bobsMachine = h.otherService(bob);
        {
            // The zone has to exist before a record can be saved into it.
            auto zone = bobsMachine->privateDatabase().saveZone(CloudConfig::screenshotsZoneID());
            ASSERT_TRUE(test::wait(zone).ok());
            CloudModifyRequest request;
            request.recordsToSave.push_back(CloudRecord(CloudConfig::recordType(),
                CloudRecordID {
                    SyncEngine::recordName(QUuid::createUuid()), CloudConfig::screenshotsZoneID() }));
            auto saved = bobsMachine->privateDatabase().modifyRecords(request);
            ASSERT_TRUE(test::wait(saved).ok());
        }

        // The service answers with bob before the change is handed over, and the later account
        // checks and starts meet him as well.
        h.service->setSignedInUser(bob);
        Probe::accountChange(*h.engine, c.change);

        EXPECT_TRUE(Probe::mismatch(*h.engine));
        EXPECT_TRUE(test::processEventsUntil([&] { return reporter.accountMismatch(); }));
        // An assertion that stops the test, because back() on an empty vector is undefined.
        ASSERT_FALSE(recordedPauses().empty());
        // No retry time is given: the pause waits for an account and not for a moment.
        EXPECT_EQ(recordedPauses().back().first, std::nullopt);
        EXPECT_EQ(recordedPauses().back().second, SyncPauseReason::accountOrQuota);
        EXPECT_FALSE(QSettings().contains(SyncEngine::stateKey()));
        // The rows keep their marks because they are still uploaded as far as alice's cloud is
        // concerned.
        for (const Screenshot &shot : shots)
            EXPECT_TRUE(untouched(row(h, shot)));
        EXPECT_FALSE(Probe::engineRunning(*h.engine));

        // Whatever asks for sync work meanwhile, and every start with bob, finds nothing to do.
        test::wait(h.engine->enqueuePending(SyncTrigger::foreground, true));
        test::wait(h.engine->sendNow(QStringLiteral("test"), SyncTrigger::foreground, true));
        test::wait(h.engine->fetchChanges(SyncTrigger::foreground));
        EXPECT_FALSE(Probe::checkLibraryAccount(*h.engine));
        test::wait(h.engine->start());
        EXPECT_TRUE(Probe::mismatch(*h.engine));
        EXPECT_FALSE(Probe::engineRunning(*h.engine));
        auto bobsRecords
            = bobsMachine->privateDatabase().fetchZoneChanges(CloudConfig::screenshotsZoneID(), std::nullopt);
        const CloudResult<CloudZoneChanges> changes = test::wait(bobsRecords);
        ASSERT_TRUE(changes.ok());
        // The one record is bob's own. A second would mean that a row of the library had reached
        // his cloud.
        EXPECT_EQ(changes.value().changedRecords.size(), 1u);
        // Two uploaded rows and one waiting make three; a fourth would be bob's screenshot,
        // fetched into a library that is not his.
        EXPECT_EQ(test::wait(h.database->screenshotCount()), 3);
        for (const Screenshot &shot : shots)
            EXPECT_TRUE(untouched(row(h, shot)));

        // The user chooses to use this library with bob: the engine starts again and every row
        // goes up to bob, beside his own record.
        const QSet<QString> bobsOwn = recordNamesIn(*bobsMachine);
        test::wait(h.engine->adoptCurrentAccount());
        EXPECT_EQ(QSettings().value(SyncEngine::libraryAccountKey()).toString(), bob);
        EXPECT_FALSE(Probe::mismatch(*h.engine));
        EXPECT_TRUE(test::processEventsUntil([&] { return !reporter.accountMismatch(); }));
        // A report without a reason is what ends the pause.
        EXPECT_EQ(recordedPauses().back().second, std::nullopt);
        EXPECT_TRUE(Probe::engineRunning(*h.engine));
        // One name of bob's, two uploaded rows and one waiting make four. The uploaded ones are in
        // it because adoption must send them again to the new account.
        const QSet<QString> everything = bobsOwn + recordNamesOf(shots) + recordNamesOf(waiting);
        EXPECT_TRUE(test::processEventsUntil([&] { return recordNamesIn(*bobsMachine) == everything; }));
    }
}

TEST_F(SyncEngineAccounts, TheLibrarysAccountReturningEndsTheWait)
{
    SyncEngineHarness h;
    useReporter(h);
    QSettings().setValue(SyncEngine::libraryAccountKey(), alice);
    const std::vector<Screenshot> shots = insertUploaded(h, 1);
    h.attachCloudEngine();
    h.service->setSignedInUser(bob);
    Probe::accountChange(*h.engine, Change { CloudAccountChangeType::switchAccounts, alice, bob });
    ASSERT_TRUE(Probe::mismatch(*h.engine));

    h.service->setSignedInUser(alice);
    // Called directly, this stands in for the check of a start. It must lift the mismatch as well
    // as pass, or the reporter would go on showing it.
    EXPECT_TRUE(Probe::checkLibraryAccount(*h.engine));
    EXPECT_FALSE(Probe::mismatch(*h.engine));
    EXPECT_TRUE(test::processEventsUntil([&] { return !reporter.accountMismatch(); }));
    EXPECT_EQ(recordedPauses().back().second, std::nullopt);
    EXPECT_EQ(QSettings().value(SyncEngine::libraryAccountKey()).toString(), alice);
}

TEST_F(SyncEngineAccounts, ZoneRecreationIsSkippedWithinSixtySecondsOfTheLast)
{
    SyncEngineHarness h;
    QSettings().setValue(SyncEngine::libraryAccountKey(), alice);
    const std::vector<Screenshot> shots = insertUploaded(h, 2);
    h.attachCloudEngine();
    // Nothing goes up meanwhile: the rows' pending marks are what the test reads.
    test::wait(h.engine->pauseUploads());
    test::RecordedLogLines log;

    // No recreation has run before, so this one goes through, and the sixty seconds count from it.
    EXPECT_FALSE(Probe::recreateZone(*h.engine).has_value());
    const std::vector<CloudZoneID> zones = zonesOf(*h.service);
    EXPECT_NE(std::find(zones.begin(), zones.end(), CloudConfig::screenshotsZoneID()), zones.end());
    for (const Screenshot &shot : shots)
        EXPECT_TRUE(markedPending(row(h, shot)));

    struct Step {
        int advanceSeconds;
        bool recreates;
    };
    // Elapsed 59 s, then 60 s since the recreation that ran.
    const Step steps[] = { { 59, false }, { 1, true } };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.advanceSeconds);
        // Puts the upload marks back, so that pending rows can come from this step alone.
        reuploadAll(h);
        h.clock.advance(std::chrono::seconds(step.advanceSeconds));
        const qsizetype mark = log.mark();
        EXPECT_FALSE(Probe::recreateZone(*h.engine).has_value());
        for (const Screenshot &shot : shots)
            EXPECT_EQ(markedPending(row(h, shot)), step.recreates);
        // The log must hold the skip line in the 59 s step and must not in the other. The number
        // in the text is the elapsed time, so it changes with the steps table.
        EXPECT_EQ(
            log.containsSince(mark,
                QStringLiteral("recreateZoneAndRequeue: skipping — zone was already recreated 59s ago")),
            !step.recreates);
    }
}

TEST_F(SyncEngineAccounts, MarkAllPendingRules)
{
    using Caller = Probe::Caller;
    struct Case {
        const char *name;
        Caller caller;
        bool force;
        bool marks;
    };
    // Without an engine there is no caller to check, so the rows are marked. With one, both
    // pointer and generation must be current, unless force overrides the check.
    const Case cases[] = {
        { "no engine given", Caller::none, false, true },
        { "the current engine and start", Caller::currentEngine, false, true },
        { "an older start of the engine", Caller::staleGeneration, false, false },
        { "another engine", Caller::otherEngine, false, false },
        { "another engine, forced", Caller::otherEngine, true, true },
        { "an older start, forced", Caller::staleGeneration, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncEngineHarness h;
        std::vector<Screenshot> shots = insertUploaded(h, 2);
        // A trashed row whose upload failed must be marked too, so marking cannot be limited to
        // uploaded or visible rows. Its thumbnail mark is set to give the reset something to
        // clear.
        Screenshot trashed = freshShots(h, 1).front();
        trashed.trashedAt = h.clock.now();
        trashed.syncState = Screenshot::SyncState::failed;
        trashed.thumbnailSynced = true;
        h.insert({ trashed });
        shots.push_back(trashed);
        h.attachCloudEngine();
        Probe::markAllPending(*h.engine, c.caller, c.force);
        for (const Screenshot &shot : shots)
            EXPECT_EQ(markedPending(row(h, shot)), c.marks);
    }
}

// The harness's cloud with a fault injector in front of its private database.
class FaultyCloud final : public test::ForwardingCloudService {
public:
    FaultyCloud(CloudService &inner, Clock &clock)
        : ForwardingCloudService(inner)
        , m_private(inner.privateDatabase(), clock)
    {
    }
    // Just the private database is swapped here; the base class is built on the harness's cloud
    // for the rest.
    CloudDatabase &privateDatabase() override { return m_private; }
    // The same object that privateDatabase returns, so a fault queued here strikes the next
    // matching call of the engine.
    test::FaultInjectingCloudDatabase &faults() { return m_private; }

private:
    test::FaultInjectingCloudDatabase m_private;
};

TEST_F(SyncEngineAccounts, AFailedZoneSaveOpensNoWindowAndOneRecreationRunsAtATime)
{
    SyncEngineHarness h;
    FaultyCloud cloud(*h.service, h.clock);
    // The harness's engine is replaced by one on the faulty cloud, so that its own calls run into
    // the queued faults too.
    h.engine.reset();
    SyncEngine::Dependencies deps = h.dependencies();
    deps.container = &cloud;
    h.engine = std::make_unique<SyncEngine>(deps);
    const std::vector<Screenshot> shots = insertUploaded(h, 1);
    Probe::attachCloudEngine(*h.engine, cloud, h.clock);
    test::RecordedLogLines log;

    // The save fails: the error comes back and no window starts.
    cloud.faults().failNext(
        test::CloudCall::saveZone, test::CloudFault::failing(CloudErrorCode::networkFailure));
    // The test needs the error itself: it must come back to the caller with its cloud cause
    // intact.
    const std::optional<SyncError> failed = Probe::recreateZone(*h.engine);
    ASSERT_TRUE(failed.has_value());
    ASSERT_TRUE(failed->cloud.has_value());
    EXPECT_TRUE(failed->cloud->is(CloudErrorCode::networkFailure));

    // Ten seconds later the next one runs; while its save is outstanding a second one for the
    // same start returns at once without marking anything.
    h.clock.advance(std::chrono::seconds(10));
    reuploadAll(h);
    const qsizetype mark = log.mark();
    // The delay runs on the manual clock, so the save stays outstanding until the test advances it
    // by three seconds.
    cloud.faults().failNext(test::CloudCall::saveZone, test::CloudFault::delayed(std::chrono::seconds(3)));
    // Started and not waited for: waiting here would hang, since the clock that ends the delay
    // moves further down.
    auto first = h.engine->executor().run([&h]() -> QCoro::Task<std::optional<SyncError>> {
        QCoro::Task<std::optional<SyncError>> recreating = Probe::recreateZoneHere(*h.engine);
        co_return co_await std::move(recreating);
    });
    // The rows turn pending before the save is done, so seeing it shows that the first recreation
    // is under way.
    EXPECT_TRUE(test::processEventsUntil([&] { return markedPending(row(h, shots.front())); }));
    // The marks are set back while the first one hangs, so a second marking would be visible in
    // the row.
    reuploadAll(h);
    EXPECT_FALSE(Probe::recreateZone(*h.engine).has_value());
    EXPECT_TRUE(untouched(row(h, shots.front())));
    h.clock.advance(std::chrono::seconds(3));
    EXPECT_FALSE(test::wait(first).has_value());
    // The second call was turned away because one was running, not because of the sixty seconds,
    // which would have logged a skip. The failed save ten seconds earlier opened no window either.
    EXPECT_FALSE(log.containsSince(mark, QStringLiteral("recreateZoneAndRequeue: skipping")));
    // The cloud is declared after the harness and so destroyed before it. The cloud engine on its
    // database is dropped while that database still exists.
    Probe::dropCloudEngine(*h.engine);
}

TEST_F(SyncEngineAccounts, StaleAndUnknownAccountChangesDoNothing)
{
    SyncEngineHarness h;
    QSettings().setValue(SyncEngine::libraryAccountKey(), alice);
    QSettings().setValue(SyncEngine::stateKey(), QByteArray("saved state"));
    const std::vector<Screenshot> shots = insertUploaded(h, 1);
    h.attachCloudEngine();
    test::RecordedLogLines log;

    const qsizetype staleMark = log.mark();
    Probe::staleAccountChange(*h.engine, Change { CloudAccountChangeType::signOut, alice, std::nullopt });
    // The prefix stands for the handler's messages as a whole, so a stale change must be dropped
    // before the handler logs one of them.
    EXPECT_FALSE(log.containsSince(staleMark, QStringLiteral("accountChange: ")));

    const qsizetype unknownMark = log.mark();
    // A number cast to the enum gives a type the handler does not know. It names the library's own
    // account on both sides, and must log and leave things as they are.
    Probe::accountChange(*h.engine, Change { CloudAccountChangeType(7), alice, alice });
    EXPECT_TRUE(log.containsSince(unknownMark, QStringLiteral("accountChange: unknown change type")));

    // Read after both changes, so one set of checks covers the stale and the unknown one: rows,
    // saved state, engine and mismatch are as before.
    EXPECT_TRUE(untouched(row(h, shots.front())));
    EXPECT_TRUE(QSettings().contains(SyncEngine::stateKey()));
    EXPECT_TRUE(Probe::engineRunning(*h.engine));
    EXPECT_FALSE(Probe::mismatch(*h.engine));
}

} // namespace
} // namespace tessaly
