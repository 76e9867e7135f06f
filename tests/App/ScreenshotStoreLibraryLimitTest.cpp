/*
 * Checks how the store settles and enforces a limit on the number of live screenshots: when it
 * asks, when it applies a number at once and which rows it trims. A test puts a limit pair (number
 * and confirmed flag) into the settings, builds the store from them, inserts numbered rows where a
 * higher number means a newer row, and awaits a store call. Enforcement trims for a confirmed
 * limit, asks for an unconfirmed one that is exceeded, and waits while a sync is bringing rows
 * down. The same pair can also arrive through the shared key-value store. The last tests cover the
 * upload burst, the upload progress rule and the cut-off date.
 */
#include "StoreLibraryLimitFakes.h"

#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/CloudKeyValueStore.h"

using namespace std::chrono_literals;

namespace tessaly::test {
namespace {

using Decision = ScreenshotStore::LibraryCapCommitDecision;
using Pending = ScreenshotStore::PendingLibraryCapConfirmation;
using Pair = ScreenshotStore::LibraryCapPair;

void useLimit(StoreFixture &f, std::optional<int64_t> cap, bool confirmed)
{
    // The settings are written first because the store made below starts from them. An empty cap
    // stands for an unlimited library. Hooks belong to the store object, so the tests install them
    // after this call.
    f.settings->setLibraryCap(cap);
    f.settings->setLibraryCapConfirmed(confirmed);
    f.makeStore();
}

// Records the limit pairs the store reports as changed.
struct CapChanges {
    std::vector<Pair> calls;
    void install(StoreFixture &f)
    {
        // Captures this, so the recorder must stay in place and alive for as long as the store can
        // call the hook.
        f.store->hooks.onLibraryCapChanged
            = [this](std::optional<int64_t> cap, bool confirmed) -> QCoro::Task<> {
            // Runs without suspending, so the pair is recorded before the store gets its task
            // back.
            calls.push_back(Pair { cap, confirmed });
            co_return;
        };
    }
};

// ---- unconfirmed limit: the confirmation -------------------------------------------------------

TEST(ScreenshotStoreLibraryLimit, AnUnconfirmedLimitBelowTheLiveCountAsksOnceAndNotAfterDismissal)
{
    StoreFixture f;
    useLimit(f, 200, false);
    insertRange(f, 1, 250);
    insertRange(f, 251, 300, Kind::privateRow); // not counted
    std::vector<std::optional<Pending>> presented;
    // Receives the new value on each change: a filled one when the store asks, an empty one when
    // the question goes away.
    f.store->onPendingLibraryCapConfirmationChanged = [&](const auto &value) { presented.push_back(value); };
    CapChanges changes;
    changes.install(f);

    wait(f.store->enforceLibraryCap());
    wait(f.store->enforceLibraryCap()); // already pending: nothing
    ASSERT_EQ(presented.size(), 1u);
    // The question carries the limit and the live count. With the 50 private rows counted it would
    // read 300 instead of 250.
    EXPECT_EQ(presented[0], (Pending { 200, 250 }));
    EXPECT_EQ(f.store->pendingLibraryCapConfirmation(), (Pending { 200, 250 }));
    // The pair to go back to is recorded when the question is raised. Here it equals the current
    // pair, so the dismissal below has nothing to report.
    EXPECT_EQ(f.store->confirmedLibraryCapBeforeDeferral(), (Pair { 200, false }));
    EXPECT_TRUE(f.store->didLogUnconfirmedCapSkip());
    EXPECT_EQ(liveCount(f), 250);

    wait(f.store->cancelLibraryCapConfirmation());
    ASSERT_EQ(presented.size(), 2u);
    EXPECT_EQ(presented[1], std::nullopt);
    EXPECT_EQ(f.store->libraryCap(), 200);
    EXPECT_FALSE(f.store->libraryCapConfirmed());
    EXPECT_EQ(f.settings->libraryCap(), 200);
    EXPECT_FALSE(f.settings->libraryCapConfirmed());
    // The dismissed number is remembered and silences the question for that number alone: 200
    // stays quiet below, while 220 asks again.
    EXPECT_EQ(f.store->dismissedUnconfirmedLibraryCap(), 200);
    EXPECT_TRUE(changes.calls.empty()); // the pair did not change

    wait(f.store->enforceLibraryCap());
    EXPECT_EQ(presented.size(), 2u);
    EXPECT_EQ(liveCount(f), 250);

    // Another value may ask again.
    f.store->setLibraryCap(220, false);
    wait(f.store->enforceLibraryCap());
    ASSERT_EQ(presented.size(), 3u);
    EXPECT_EQ(presented[2], (Pending { 220, 250 }));
}

TEST(ScreenshotStoreLibraryLimit, DismissalRestoresThePairInForceBefore)
{
    StoreFixture f;
    useLimit(f, 500, true);
    insertRange(f, 1, 250);
    CapChanges changes;
    changes.install(f);
    // Nothing pending: nothing happens.
    wait(f.store->cancelLibraryCapConfirmation());
    EXPECT_EQ(f.store->libraryCap(), 500);
    EXPECT_TRUE(changes.calls.empty());

    // Without a recorded pair the library goes back to unlimited and unconfirmed.
    f.store->setLibraryCap(200, false);
    // Raises the question by hand. enforceLibraryCap would also have recorded the pair to restore,
    // and this part is about a dismissal without one.
    f.store->setPendingLibraryCapConfirmation(Pending { 200, 250 });
    wait(f.store->cancelLibraryCapConfirmation());
    EXPECT_EQ(f.store->libraryCap(), std::nullopt);
    EXPECT_FALSE(f.store->libraryCapConfirmed());
    EXPECT_EQ(f.settings->libraryCap(), std::nullopt);
    // The hook reports the pair that results from the dismissal, not the 200 that was turned down.
    EXPECT_EQ(changes.calls, (std::vector<Pair> { Pair { std::nullopt, false } }));
}

TEST(ScreenshotStoreLibraryLimit, ConfirmingRaisesTheLimitToTheSmallestAndTrims)
{
    StoreFixture f;
    useLimit(f, 200, false);
    insertRange(f, 1, 250);
    RecordingHandOff handOff;
    handOff.install(f);
    CapChanges changes;
    changes.install(f);
    // Raises the question and records the earlier pair, so that the empty values checked below
    // show that confirming clears both.
    wait(f.store->enforceLibraryCap());
    ASSERT_TRUE(f.store->pendingLibraryCapConfirmation().has_value());

    // 150 lies below the smallest limit, so 200 is stored. Of the 250 live rows, 250 - 200 = 50
    // have to go.
    EXPECT_TRUE(wait(f.store->confirmLibraryCap(150)));

    EXPECT_EQ(f.settings->libraryCap(), 200);
    EXPECT_TRUE(f.settings->libraryCapConfirmed());
    EXPECT_EQ(f.store->libraryCap(), 200);
    EXPECT_TRUE(f.store->libraryCapConfirmed());
    EXPECT_FALSE(f.store->pendingLibraryCapConfirmation().has_value());
    EXPECT_FALSE(f.store->confirmedLibraryCapBeforeDeferral().has_value());
    EXPECT_EQ(changes.calls, (std::vector<Pair> { Pair { 200, true } }));
    // The trim takes the oldest rows, which are numbers 1 to 50.
    EXPECT_EQ(handOff.allIds(), idsOfRange(1, 50));
    EXPECT_EQ(liveCount(f), 200);
}

TEST(ScreenshotStoreLibraryLimit, AnUnconfirmedLimitTheLibraryFitsAsksNothing)
{
    StoreFixture f;
    useLimit(f, 300, false);
    // Exactly as many rows as the limit allows: 300 of 300 still fits, so there is nothing to ask.
    insertRange(f, 1, 300);
    int presented = 0;
    f.store->onPendingLibraryCapConfirmationChanged = [&](const auto &) { ++presented; };
    wait(f.store->enforceLibraryCap());
    EXPECT_EQ(presented, 0);
    // The flag that marks the check as running must be down again even when the check ends without
    // a question.
    EXPECT_FALSE(f.store->isResolvingUnconfirmedLibraryCap());
}

// ---- a count that cannot be read ----------------------------------------------------------------

TEST(ScreenshotStoreLibraryLimit, AFailedLiveCountNeverConfirmsOrTrims)
{
    StoreFixture f;
    useLimit(f, 300, false);
    insertRange(f, 1, 250);
    RecordingHandOff handOff;
    handOff.install(f);
    CapChanges changes;
    changes.install(f);
    int presented = 0;
    f.store->onPendingLibraryCapConfirmationChanged = [&](const auto &) { ++presented; };
    // Makes each later read of the count fail. The rows are gone with the table, so from here on
    // the tests look at the limit, the question and the hand-off.
    f.write([](SqlConnection &c) { c.execute(QStringLiteral("DROP TABLE screenshot")); });

    // This call turns a failed read into 0, which looks like an empty library. The next one
    // returns an empty value, so a caller can tell the two apart. Taking the 0 at face value would
    // make a limit of 300 look harmless and confirm it.
    EXPECT_EQ(wait(f.store->liveScreenshotCount()), 0);
    EXPECT_FALSE(wait(f.store->readLiveScreenshotCount()).has_value());

    // The check after the first download stays pending and confirms nothing.
    f.store->setPendingCapSyncCompletionCheck(true);
    // False means undecided: the check stays pending and can be run again once the count can be
    // read.
    EXPECT_FALSE(wait(f.store->resolveCapSyncCompletionCheck()));
    EXPECT_TRUE(f.store->pendingCapSyncCompletionCheck());
    wait(f.store->enforceLibraryCap());
    EXPECT_TRUE(f.store->pendingCapSyncCompletionCheck());
    EXPECT_FALSE(f.store->libraryCapConfirmed());
    EXPECT_FALSE(f.settings->libraryCapConfirmed());

    // A commit of a number asks instead of applying.
    EXPECT_EQ(wait(f.store->commitLibraryCap(400)), Decision::confirmationRequired(0, true));
    // The request for 400 came back as a question with count 0 and the flag for an uncertain count
    // set. The old pair must stay in both the store and the settings until someone answers.
    EXPECT_EQ(f.store->libraryCap(), 300);
    EXPECT_FALSE(f.store->libraryCapConfirmed());
    EXPECT_EQ(f.settings->libraryCap(), 300);

    // The unconfirmed enforcement raises nothing.
    f.store->setPendingCapSyncCompletionCheck(false);
    // With the pending check out of the way, this call reaches the ordinary path for an
    // unconfirmed limit, which has to give up on the failed count as well.
    wait(f.store->enforceLibraryCap());
    EXPECT_EQ(presented, 0);
    EXPECT_TRUE(handOff.batches.empty());
    EXPECT_TRUE(changes.calls.empty());
}

// ---- the check after the first download ---------------------------------------------------------

struct SyncCheckCase {
    const char *name;
    int liveCount;
    bool confirms;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes.
void PrintTo(const SyncCheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenshotStoreLibraryLimitSyncCheck : public ::testing::TestWithParam<SyncCheckCase> { };

TEST_P(ScreenshotStoreLibraryLimitSyncCheck, ConfirmsWhatRemovesNothingAndAsksOtherwise)
{
    const auto &c = GetParam();
    StoreFixture f;
    useLimit(f, 500, false);
    insertRange(f, 1, c.liveCount);
    RecordingHandOff handOff;
    handOff.install(f);
    // The check is requested before the engine becomes active, and the first download is not yet
    // marked complete, so the first enforcement below finds the count still open.
    f.store->setPendingCapSyncCompletionCheck(true);
    f.syncActivity.setIsSyncEngineActive(true);

    // While the first download runs the check waits (and the enforcement defers).
    wait(f.store->enforceLibraryCap());
    EXPECT_TRUE(f.store->pendingCapSyncCompletionCheck());
    EXPECT_FALSE(f.store->pendingLibraryCapConfirmation().has_value());

    // The count is final now. 400 rows fit into 500, so the limit is confirmed without asking; 600
    // do not, so the question {500, 600} is raised.
    f.syncActivity.setHasCompletedInitialSyncDown(true);
    wait(f.store->enforceLibraryCap());
    EXPECT_FALSE(f.store->pendingCapSyncCompletionCheck());
    EXPECT_EQ(f.store->libraryCapConfirmed(), c.confirms);
    EXPECT_EQ(f.settings->libraryCapConfirmed(), c.confirms);
    if (c.confirms)
        EXPECT_FALSE(f.store->pendingLibraryCapConfirmation().has_value());
    else
        EXPECT_EQ(f.store->pendingLibraryCapConfirmation(), (Pending { 500, c.liveCount }));
    // Neither outcome deletes anything: confirming happens when there is nothing to trim, and
    // asking leaves the rows until the answer.
    EXPECT_EQ(liveCount(f), c.liveCount);
}

// The case name becomes part of the test name, where GoogleTest accepts letters, digits and
// underscores, so a new case needs a name without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenshotStoreLibraryLimitSyncCheck,
    ::testing::Values(SyncCheckCase { "Fits", 400, true }, SyncCheckCase { "Exceeds", 600, false }),
    [](const auto &info) { return std::string(info.param.name); });

// ---- deferral ----------------------------------------------------------------------------------

struct DeferralCase {
    const char *name;
    bool syncingDown;
    bool engineActive;
    bool initialDone;
};

void PrintTo(const DeferralCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenshotStoreLibraryLimitDeferral : public ::testing::TestWithParam<DeferralCase> { };

TEST_P(ScreenshotStoreLibraryLimitDeferral, WaitsForAQuietSyncAndRunsOnTheDeferredCall)
{
    const auto &c = GetParam();
    StoreFixture f;
    useLimit(f, 200, true);
    insertRange(f, 1, 250);
    RecordingHandOff handOff;
    handOff.install(f);
    f.syncActivity.setIsSyncingDown(c.syncingDown);
    f.syncActivity.setIsSyncEngineActive(c.engineActive);
    f.syncActivity.setHasCompletedInitialSyncDown(c.initialDone);

    // The limit is confirmed and exceeded by 50, so the sync state is all that holds the trim
    // back. The call returns at once and leaves the deferred flag as a reminder.
    wait(f.store->enforceLibraryCap());
    EXPECT_TRUE(f.store->capEnforcementDeferred());
    EXPECT_TRUE(handOff.batches.empty());
    EXPECT_EQ(liveCount(f), 250);

    // The sync goes quiet; the deferred run (made by the path that ends the busy state) trims.
    f.syncActivity.setIsSyncingDown(false);
    // One of the two setters is a change in each case; together they bring both cases to the same
    // quiet state. The engine stays active, which alone does not defer anything.
    f.syncActivity.setHasCompletedInitialSyncDown(true);
    ASSERT_TRUE(f.store->capEnforcementDeferred());
    // Setting the sync state neither lowers the flag nor starts the run. The caller does both,
    // lowering the flag before it enforces again.
    f.store->setCapEnforcementDeferred(false);
    wait(f.store->enforceLibraryCap());
    EXPECT_FALSE(f.store->capEnforcementDeferred());
    EXPECT_EQ(liveCount(f), 200);
}

TEST_P(ScreenshotStoreLibraryLimitDeferral, AnUnconfirmedLimitAsksOnlyOnceTheSyncIsQuiet)
{
    const auto &c = GetParam();
    StoreFixture f;
    useLimit(f, 200, false);
    insertRange(f, 1, 250);
    f.syncActivity.setIsSyncingDown(c.syncingDown);
    f.syncActivity.setIsSyncEngineActive(c.engineActive);
    f.syncActivity.setHasCompletedInitialSyncDown(c.initialDone);

    wait(f.store->enforceLibraryCap());
    // While rows are still arriving the count could change, so even the question is put off and no
    // number is shown.
    EXPECT_TRUE(f.store->capEnforcementDeferred());
    EXPECT_FALSE(f.store->pendingLibraryCapConfirmation().has_value());

    f.syncActivity.setIsSyncingDown(false);
    f.syncActivity.setHasCompletedInitialSyncDown(true);
    f.store->setCapEnforcementDeferred(false);
    wait(f.store->enforceLibraryCap());
    // The question appears on the repeated call, with the count read at that time.
    EXPECT_EQ(f.store->pendingLibraryCapConfirmation(), (Pending { 200, 250 }));
}

// Each case has one reason to wait. The first is a download in progress although the initial one
// is complete, the second an active engine whose initial download is not.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenshotStoreLibraryLimitDeferral,
    ::testing::Values(DeferralCase { "SyncingDown", true, true, true },
        DeferralCase { "InitialDownloadIncomplete", false, true, false }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScreenshotStoreLibraryLimit, AConfirmedUnlimitedLibraryIsLeftAlone)
{
    StoreFixture f;
    // An empty cap combined with the confirmed flag: the library is unlimited by choice, so
    // enforcement neither trims, asks nor defers.
    useLimit(f, std::nullopt, true);
    insertRange(f, 1, 250);
    RecordingHandOff handOff;
    handOff.install(f);
    wait(f.store->enforceLibraryCap());
    EXPECT_TRUE(handOff.batches.empty());
    EXPECT_FALSE(f.store->capEnforcementDeferred());
    EXPECT_EQ(liveCount(f), 250);
}

// ---- commits -----------------------------------------------------------------------------------

struct CommitCase {
    const char *name;
    // The pair in force before the commit. When the commit ends in a question, the result pair
    // further down must be the same.
    std::optional<int64_t> storeCap;
    bool storeConfirmed;
    std::optional<int64_t> requested;
    int live;
    bool initialDownloadRunning;
    Decision decision;
    std::optional<int64_t> resultCap;
    bool resultConfirmed;
    // The hook reports changes of the pair, so an applied commit that leaves both values as they
    // were counts 0.
    size_t hookCalls;
    int liveAfter;
};

void PrintTo(const CommitCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScreenshotStoreLibraryLimitCommit : public ::testing::TestWithParam<CommitCase> { };

TEST_P(ScreenshotStoreLibraryLimitCommit, DecidesBetweenApplyingAndAsking)
{
    const auto &c = GetParam();
    StoreFixture f;
    useLimit(f, c.storeCap, c.storeConfirmed);
    insertRange(f, 1, c.live);
    RecordingHandOff handOff;
    handOff.install(f);
    CapChanges changes;
    changes.install(f);
    // An active engine without a completed first download makes the live count provisional.
    if (c.initialDownloadRunning)
        f.syncActivity.setIsSyncEngineActive(true);

    EXPECT_EQ(wait(f.store->commitLibraryCap(c.requested)), c.decision);
    EXPECT_EQ(f.store->libraryCap(), c.resultCap);
    EXPECT_EQ(f.store->libraryCapConfirmed(), c.resultConfirmed);
    // The settings are compared with the same values as the store, because the two must not drift
    // apart after either outcome.
    EXPECT_EQ(f.settings->libraryCap(), c.resultCap);
    EXPECT_EQ(f.settings->libraryCapConfirmed(), c.resultConfirmed);
    EXPECT_EQ(changes.calls.size(), c.hookCalls);
    EXPECT_EQ(liveCount(f), c.liveAfter);
    // The task is released whether the commit was applied or turned into a question.
    EXPECT_FALSE(f.store->hasLibraryCapCommitTask());
}

// A request for 300 asks with 350 live rows and applies with 250. It asks with 250 too while the
// first download runs, since the count may pass 300 later. Removing the limit cannot delete
// anything, so it applies even during that download. A request for 150 becomes 200 and just fits
// the 200 rows. Repeating 400 over an unconfirmed 400 still calls the hook, because the confirmed
// flag changes.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenshotStoreLibraryLimitCommit,
    ::testing::Values(CommitCase { "BelowTheCountAsks", 1000, true, 300, 350, false,
                          Decision::confirmationRequired(350, false), 1000, true, 0, 350 },
        CommitCase {
            "AboveTheCountApplies", 1000, true, 300, 250, false, Decision::applied(), 300, true, 1, 250 },
        CommitCase { "SmallRequestIsRaised", std::nullopt, false, 150, 200, false, Decision::applied(), 200,
            true, 1, 200 },
        CommitCase { "CountMayStillGrow", 1000, true, 300, 250, true,
            Decision::confirmationRequired(250, true), 1000, true, 0, 250 },
        CommitCase { "UnlimitedAgain", std::nullopt, true, std::nullopt, 250, false, Decision::applied(),
            std::nullopt, true, 0, 250 },
        CommitCase { "UnlimitedFromANumber", 300, true, std::nullopt, 350, true, Decision::applied(),
            std::nullopt, true, 1, 350 },
        CommitCase {
            "SameConfirmedNumberNoHook", 300, true, 300, 250, false, Decision::applied(), 300, true, 0, 250 },
        CommitCase {
            "ConfirmsTheSameNumber", 400, false, 400, 350, false, Decision::applied(), 400, true, 1, 350 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScreenshotStoreLibraryLimit, ANewerCommitSupersedesAnUndecidedOne)
{
    StoreFixture f;
    useLimit(f, 1000, true);
    insertRange(f, 1, 250);
    CapChanges changes;
    changes.install(f);
    // Both commits are started before either is awaited, so the second arrives while the first is
    // undecided. Each start raises the generation, here from 0 to 2, and an older commit gives way
    // to a newer one.
    auto first = f.store->commitLibraryCap(300);
    auto second = f.store->commitLibraryCap(400);
    EXPECT_EQ(f.store->libraryCapCommitGeneration(), 2);
    EXPECT_EQ(wait(std::move(first)), Decision::superseded());
    EXPECT_EQ(wait(std::move(second)), Decision::applied());
    EXPECT_EQ(f.store->libraryCap(), 400);
    // The superseded 300 leaves no trace in the hook calls; 400 is the one pair reported.
    EXPECT_EQ(changes.calls, (std::vector<Pair> { Pair { 400, true } }));
    EXPECT_FALSE(f.store->hasLibraryCapCommitTask());
}

TEST(ScreenshotStoreLibraryLimit, AConfirmationWinsOverARunningCommit)
{
    StoreFixture f;
    useLimit(f, 1000, true);
    insertRange(f, 1, 250);
    RecordingHandOff handOff;
    handOff.install(f);
    auto commit = f.store->commitLibraryCap(300);
    // Started while the commit is still open. The confirmation takes over, so the commit must not
    // write its 300 afterwards.
    auto confirm = f.store->confirmLibraryCap(200);
    EXPECT_EQ(wait(std::move(commit)), Decision::superseded());
    EXPECT_TRUE(wait(std::move(confirm)));
    EXPECT_EQ(f.store->libraryCap(), 200);
    // 250 rows under a limit of 200: the confirmation has trimmed 50 by the time its task ends.
    EXPECT_EQ(liveCount(f), 200);
    EXPECT_FALSE(f.store->hasLibraryCapCommitTask());
}

TEST(ScreenshotStoreLibraryLimit, AThrowingHookFailsItsCommitAndLaterCommitsStillRun)
{
    StoreFixture f;
    useLimit(f, 1000, true);
    insertRange(f, 1, 250);
    StoreLogCapture log;
    bool fail = true;
    std::vector<Pair> calls;
    f.store->hooks.onLibraryCapChanged = [&](std::optional<int64_t> cap, bool confirmed) -> QCoro::Task<> {
        // Recorded before the throw, which is why the failed 300 is among the calls compared at
        // the end.
        calls.push_back(Pair { cap, confirmed });
        // The exception leaves through the coroutine's task and reaches whoever awaits it, so the
        // commit itself fails with it.
        if (fail)
            throw std::runtime_error("hook failed");
        co_return;
    };
    EXPECT_THROW(wait(f.store->commitLibraryCap(300)), std::runtime_error);
    EXPECT_TRUE(log.contains(QStringLiteral("library limit commit failed: ")));
    // A failed commit has to release its task as well, or the store would go on reporting a commit
    // in progress.
    EXPECT_FALSE(f.store->hasLibraryCapCommitTask());
    fail = false;
    EXPECT_EQ(wait(f.store->commitLibraryCap(400)), Decision::applied());
    EXPECT_EQ(f.store->libraryCap(), 400);
    EXPECT_EQ(calls, (std::vector<Pair> { Pair { 300, true }, Pair { 400, true } }));
    EXPECT_FALSE(f.store->hasLibraryCapCommitTask());
}

// ---- the key-value store -------------------------------------------------------------------------

class ScreenshotStoreLibraryLimitRemote : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two containers opened on one folder play two machines of the same account: what one
        // writes, the other can read.
        auto here = CloudContainer::open(m_cloud.path() + QStringLiteral("/Container"));
        auto there = CloudContainer::open(m_cloud.path() + QStringLiteral("/Container"));
        ASSERT_TRUE(here.ok());
        ASSERT_TRUE(there.ok());
        m_here = std::move(here.value());
        m_there = std::move(there.value());
    }
    // Settings that mirror into this machine's key-value store, as outside a test host.
    void useCloudSettings(StoreFixture &f, bool testHost)
    {
        // Kept in the test class because the settings object made next is built on it. The file
        // lies in the temporary folder, so no real settings are touched.
        m_settingsFile = std::make_unique<QSettings>(
            m_cloud.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        f.settings = std::make_unique<AppSettings>(*m_settingsFile, &here(), [testHost] { return testHost; });
        f.makeStore();
        // Has to follow makeStore, since the key-value store is set on the store object that call
        // creates.
        f.store->setKeyValueStore(&here());
    }
    CloudKeyValueStore &here() { return m_here->keyValueStore(); }
    CloudKeyValueStore &there() { return m_there->keyValueStore(); }

    // Declared first and so destroyed last: the containers and the settings file are closed before
    // the folder is removed.
    QTemporaryDir m_cloud;
    std::unique_ptr<CloudContainer> m_here;
    std::unique_ptr<CloudContainer> m_there;
    std::unique_ptr<QSettings> m_settingsFile;
};

TEST_F(ScreenshotStoreLibraryLimitRemote, AnExternalChangeAppliesTheAccountsLimit)
{
    StoreFixture f;
    useCloudSettings(f, false);
    // Written after the store was made, so the store takes this limit over when it starts
    // observing.
    f.settings->setLibraryCap(300);
    f.settings->setLibraryCapConfirmed(false);
    insertRange(f, 1, 230);
    RecordingHandOff handOff;
    handOff.install(f);
    CapChanges changes;
    changes.install(f);

    f.store->observeUbiquitousStore();
    // A second call must not register a second observer; otherwise the change below would be
    // reported twice.
    f.store->observeUbiquitousStore();
    EXPECT_EQ(f.store->libraryCap(), 300);
    // The start-up reconciliation finds the key-value store already holding our pair.
    ASSERT_TRUE(processEventsUntil([&] { return here().longLong(QStringLiteral("import.screenshotCount")) == 300; }));

    // Another machine confirms 210.
    ASSERT_TRUE(there().setLongLong(QStringLiteral("import.screenshotCount"), 210).ok());
    ASSERT_TRUE(there().setBool(QStringLiteral("library.capConfirmed"), true).ok());
    // Asks for the check directly, after both values are written, so the store sees 210 together
    // with its confirmed flag and not half of the pair.
    here().checkForExternalChanges();
    // The change is handled through the event loop, so the test waits for its last effect: 230
    // rows minus the 20 oldest leaves 210.
    ASSERT_TRUE(processEventsUntil([&] { return liveCount(f) == 210; }));

    EXPECT_EQ(f.store->libraryCap(), 210);
    EXPECT_TRUE(f.store->libraryCapConfirmed());
    EXPECT_EQ(f.settings->libraryCap(), 210);
    EXPECT_TRUE(f.settings->libraryCapConfirmed());
    EXPECT_EQ(changes.calls, (std::vector<Pair> { Pair { 210, true } })); // one observer
    EXPECT_EQ(handOff.allIds(), idsOfRange(1, 20));

    // A change of another key re-applies the same values: nothing more happens.
    ASSERT_TRUE(there().setString(QStringLiteral("other.key"), QStringLiteral("x")).ok());
    here().checkForExternalChanges();
    // Something that should not happen cannot be waited for, so a few rounds of the event loop
    // give queued work its chance to run first.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(changes.calls.size(), 1u);
    // The trim's file deletions may still run on the thread pool: the file store goes only after.
    wait(f.files->waitForBackgroundWork());
}

TEST_F(ScreenshotStoreLibraryLimitRemote, UnderATestHostTheStartUpReconciliationDoesNothing)
{
    StoreFixture f;
    useCloudSettings(f, true);
    f.settings->setLibraryCap(400);
    // Empties the store's own value, so the 400 found below must have come from the settings.
    f.store->setLibraryCapValue(std::nullopt);
    f.store->observeUbiquitousStore();
    // The settings' limit is copied into the store.
    EXPECT_EQ(f.store->libraryCap(), 400);
    EXPECT_TRUE(f.store->isObservingUbiquitousStore());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Neither setting the limit nor observing has written to the key-value store, so a test host
    // leaves the account's values alone.
    EXPECT_FALSE(here().object(QStringLiteral("import.screenshotCount")).has_value());
}

TEST_F(ScreenshotStoreLibraryLimitRemote, AFlippedConfirmationAppliesWithoutALimitChange)
{
    StoreFixture f;
    useCloudSettings(f, false);
    f.settings->setLibraryCap(300);
    f.settings->setLibraryCapConfirmed(false);
    // Builds the store again so that it starts from the pair 300 and unconfirmed. The new object
    // needs its key-value store set once more.
    f.makeStore();
    f.store->setKeyValueStore(&here());
    CapChanges changes;
    changes.install(f);
    // The same number as the local one, so the confirmed flag is the sole difference that can
    // trigger the hook.
    ASSERT_TRUE(here().setLongLong(QStringLiteral("import.screenshotCount"), 300).ok());
    ASSERT_TRUE(here().setBool(QStringLiteral("library.capConfirmed"), true).ok());
    // Called directly, without an observer, so the result is complete when the task ends.
    wait(f.store->applyRemoteLibraryLimit());
    EXPECT_EQ(f.store->libraryCap(), 300);
    EXPECT_TRUE(f.store->libraryCapConfirmed());
    EXPECT_EQ(changes.calls, (std::vector<Pair> { Pair { 300, true } }));
    // The same values again: nothing after writing the settings.
    wait(f.store->applyRemoteLibraryLimit());
    EXPECT_EQ(changes.calls.size(), 1u);
}

TEST_F(ScreenshotStoreLibraryLimitRemote, ReconcilingSeedsAnEmptyStoreAndOtherwiseReadsTheAccount)
{
    const AppSettings::LibraryLimit local { std::nullopt, true };
    // With nothing stored yet, the local pair is written out and returned unchanged.
    EXPECT_EQ(AppSettings::reconcileCloudLibraryLimit(here(), local), local);
    // An unlimited library is stored as an explicit value, which keeps it apart from a key that
    // was never written.
    EXPECT_EQ(here().longLong(QStringLiteral("import.screenshotCount")), AppSettings::unlimitedStoredLimit);
    EXPECT_EQ(here().boolValue(QStringLiteral("library.capConfirmed")), true);

    // An unconfirmed account limit does not count: the local pair stays.
    ASSERT_TRUE(there().setLongLong(QStringLiteral("import.screenshotCount"), 250).ok());
    ASSERT_TRUE(there().setBool(QStringLiteral("library.capConfirmed"), false).ok());
    EXPECT_EQ(AppSettings::reconcileCloudLibraryLimit(here(), local), local);
    ASSERT_TRUE(there().setBool(QStringLiteral("library.capConfirmed"), true).ok());
    // Once confirmed, the account's 250 wins over the local pair, although that one is confirmed
    // too.
    EXPECT_EQ(
        AppSettings::reconcileCloudLibraryLimit(here(), local), (AppSettings::LibraryLimit { 250, true }));
    // A small account limit is raised to the smallest.
    ASSERT_TRUE(there().setLongLong(QStringLiteral("import.screenshotCount"), 120).ok());
    EXPECT_EQ(
        AppSettings::reconcileCloudLibraryLimit(here(), local), (AppSettings::LibraryLimit { 200, true }));
}

// ---- upload burst and cut-off -------------------------------------------------------------------

TEST(ScreenshotStoreLibraryLimit, AnUploadBurstLastsOneSecondAfterTheLastEvent)
{
    StoreFixture f;
    // Events fall at 0 and 600 ms. The clear set up by the first is due at 1000 ms and must not
    // end the burst; the one from the second is due at 1600 ms.
    f.store->beginUploadBurst();
    EXPECT_TRUE(f.store->isUploadBursting());
    f.clock.advance(600ms);
    f.store->beginUploadBurst();
    // The clock now stands at 1200 ms: past the first second, but just 600 ms after the latest
    // event.
    f.clock.advance(600ms);
    EXPECT_TRUE(f.store->isUploadBursting()); // the first clear task did nothing
    // Reaches 1600 ms, exactly one second after the second event, and the burst is over at that
    // very moment.
    f.clock.advance(400ms);
    EXPECT_FALSE(f.store->isUploadBursting());
}

TEST(ScreenshotStoreLibraryLimit, WhatCountsTowardTheUploadProgress)
{
    // Each case alters the same basic screenshot, which counts when left unchanged, so a false
    // result comes from the change alone.
    struct Case {
        const char *name;
        std::function<void(Screenshot &)> change;
        bool counts;
    };
    const std::vector<Case> cases {
        { "pending", [](Screenshot &) {}, true },
        { "trashed", [](Screenshot &s) { s.trashedAt = s.createdAt; }, false },
        { "private", [](Screenshot &s) { s.isPrivate = true; }, false },
        { "shared", [](Screenshot &s) { s.isShared = true; }, false },
        { "placeholder", [](Screenshot &s) { s.originalIsPlaceholder = true; }, false },
        { "uploadedWithRecord",
            [](Screenshot &s) {
                // An upload is finished when the state and the record ID are both there; the next
                // case, with the state alone, still counts.
                s.syncState = Screenshot::SyncState::uploaded;
                s.cloudRecordId = QStringLiteral("r");
            },
            false },
        { "uploadedWithoutRecord", [](Screenshot &s) { s.syncState = Screenshot::SyncState::uploaded; },
            true },
        { "failedFourTimes",
            [](Screenshot &s) {
                s.syncState = Screenshot::SyncState::failed;
                // Four failed attempts leave the screenshot waiting for another try, and the fifth
                // takes it out of the progress. A permanent failure does so whatever the number of
                // attempts.
                s.syncAttempts = 4;
            },
            true },
        { "failedFiveTimes",
            [](Screenshot &s) {
                s.syncState = Screenshot::SyncState::failed;
                s.syncAttempts = 5;
            },
            false },
        { "failedForGood",
            [](Screenshot &s) {
                s.syncState = Screenshot::SyncState::failed;
                s.syncPermanentlyFailed = true;
            },
            false },
    };
    for (const auto &c : cases) {
        Screenshot s = limitScreenshot(1);
        c.change(s);
        // The name is added to the message because the loop would otherwise not show which case
        // failed.
        EXPECT_EQ(s.countsTowardUploadProgress(), c.counts) << c.name;
    }
}

TEST(ScreenshotStoreLibraryLimit, TheCutOffIsTheCreationOfTheNthNewestLiveScreenshot)
{
    StoreFixture f;
    insertRange(f, 1, 199);
    // 21 private rows on top of 199 live ones. Counted together they would make 220 and pass the
    // smallest limit of 200.
    insertRange(f, 400, 420, Kind::privateRow);
    // The requested 150 is raised to 200, and 199 live rows have no 200th newest, so there is no
    // cut-off. Without the raise there would be one.
    EXPECT_FALSE(wait(f.store->libraryCapCutoffDate(150)).has_value());
    insertRange(f, 200, 300);
    // 300 live: the 200th newest is number 101.
    EXPECT_EQ(wait(f.store->libraryCapCutoffDate(150)), limitScreenshot(101).createdAt);
    // 250 is above the smallest limit and is used as given: the 250th newest of 300 is number 300
    // - 250 + 1 = 51.
    EXPECT_EQ(wait(f.store->libraryCapCutoffDate(250)), limitScreenshot(51).createdAt);
}

} // namespace
} // namespace tessaly::test
