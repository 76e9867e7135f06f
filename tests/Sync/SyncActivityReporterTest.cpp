// The sync activity reporter: the 1 s display debounce on a manual clock, sessions by
// generation, and the first-download and failure answers of fetch requests.

#include "Sync/SyncActivityReporter.h"

#include "Core/ManualClock.h"

#include <QMetaObject>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// The reporter is built on the clock, so the clock must stay declared first: members are built in
// order of declaration and destroyed in reverse.
struct Fixture {
    ManualClock clock;
    SyncActivityReporter reporter { clock };
    int displayChanges = 0;
    int initialChanges = 0;
    Fixture()
    {
        // With no receiver object given, Qt calls the lambda directly in the emitting thread, so a
        // counter is up to date as soon as the signal has been emitted.
        QObject::connect(
            &reporter, &SyncActivityReporter::isDisplaySyncingDownChanged, [this] { ++displayChanges; });
        QObject::connect(&reporter, &SyncActivityReporter::hasCompletedInitialSyncDownChanged,
            [this] { ++initialChanges; });
    }
};

TEST(SyncActivityReporter, DisplayFlagFallsOneSecondAfterTheLastActivity)
{
    Fixture f;
    f.reporter.beginSession(1);
    f.reporter.reportFetchActivityBegan(1);
    EXPECT_TRUE(f.reporter.isSyncingDown());
    EXPECT_TRUE(f.reporter.isDisplaySyncingDown());

    // The real flag falls with the last activity, while the display flag waits out its second.
    f.reporter.reportFetchActivityEnded(1);
    EXPECT_FALSE(f.reporter.isSyncingDown());
    EXPECT_TRUE(f.reporter.isDisplaySyncingDown());

    // A new activity within the second keeps the display flag up throughout.
    f.clock.advance(500ms);
    // The first fall was due at 1000 ms. Activity resumes at 500 ms and the clock then runs to
    // 2500 ms, so a fall left pending would show up here.
    f.reporter.reportFetchActivityBegan(1);
    f.clock.advance(2s);
    EXPECT_TRUE(f.reporter.isDisplaySyncingDown());

    f.reporter.reportFetchActivityEnded(1);
    // The second counts anew from this end: at 999 ms the flag is still up, at 1000 ms it is down.
    f.clock.advance(999ms);
    EXPECT_TRUE(f.reporter.isDisplaySyncingDown());
    f.clock.advance(1ms);
    EXPECT_FALSE(f.reporter.isDisplaySyncingDown());
    EXPECT_EQ(f.displayChanges, 2) << "one rise, one fall";
}

TEST(SyncActivityReporter, SessionOperationsLowerTheDisplayFlagAtOnce)
{
    const struct {
        const char *name;
        void (*operation)(SyncActivityReporter &);
    } cases[] = {
        { "beginSession", [](SyncActivityReporter &r) { r.beginSession(2); } },
        { "markEngineInactive", [](SyncActivityReporter &r) { r.markEngineInactive(); } },
        { "endSession", [](SyncActivityReporter &r) { r.endSession(1, false); } },
    };
    for (const auto &c : cases) {
        Fixture f;
        f.reporter.beginSession(1);
        f.reporter.reportFetchActivityBegan(1);
        f.reporter.reportFetchActivityEnded(1);
        // Without the flag still up from the ended fetch, the checks after the operation would
        // pass for nothing.
        ASSERT_TRUE(f.reporter.isDisplaySyncingDown()) << c.name;

        c.operation(f.reporter);
        EXPECT_FALSE(f.reporter.isDisplaySyncingDown()) << c.name;
        EXPECT_EQ(f.clock.pendingCount(), 0) << c.name << ": the pending fall is cancelled";
    }
}

TEST(SyncActivityReporter, AFallWithTheDisplayFlagDownStartsNoTimer)
{
    Fixture f;
    // The flag was never raised, so there is no fall to delay, and neither a timer nor a signal
    // may come of it.
    f.reporter.setIsSyncingDown(false);
    EXPECT_EQ(f.clock.pendingCount(), 0);
    EXPECT_EQ(f.displayChanges, 0);
}

TEST(SyncActivityReporter, ReportsOfAnotherGenerationChangeNothing)
{
    Fixture f;
    f.reporter.beginSession(5);
    // Reports numbered 4 reach a session numbered 5. The failing end that closes the sequence
    // would set initialSyncFailed if it were counted.
    f.reporter.reportFetchRequested(4);
    f.reporter.reportFetchActivityBegan(4);
    EXPECT_FALSE(f.reporter.isSyncingDown());
    f.reporter.reportFetchActivityEnded(4);
    f.reporter.reportFetchEnded(4, false);
    EXPECT_FALSE(f.reporter.hasCompletedInitialSyncDown());
    EXPECT_FALSE(f.reporter.initialSyncFailed());

    // A stale session's end leaves the running one alone; force ends it whatever the generation.
    f.reporter.reportFetchActivityBegan(5);
    f.reporter.endSession(4, false);
    EXPECT_TRUE(f.reporter.isSyncEngineActive());
    EXPECT_TRUE(f.reporter.isSyncingDown());
    EXPECT_EQ(f.reporter.sessionGeneration(), 5);
    // Session 5 still has a fetch running when it is forced to end. Its activity flag falls all
    // the same, and the initial sync counts as completed though no end was reported.
    f.reporter.endSession(4, true);
    EXPECT_FALSE(f.reporter.isSyncEngineActive());
    EXPECT_FALSE(f.reporter.isSyncingDown());
    EXPECT_TRUE(f.reporter.hasCompletedInitialSyncDown());
    EXPECT_EQ(f.reporter.sessionGeneration(), 0);

    // Without a session every report is ignored.
    f.reporter.reportFetchActivityBegan(0);
    // The generation is 0 once a session has ended, so a report for 0 matches by number and must
    // still not count.
    EXPECT_EQ(f.reporter.activeFetches(), 0);
}

TEST(SyncActivityReporter, SessionFlags)
{
    Fixture f;
    // These are set before a session exists, to see which of them beginSession clears.
    f.reporter.setIsQuotaExceeded(true);
    f.reporter.setIsSignedOut(true);
    f.reporter.setAccountMismatch(true);
    f.reporter.beginSession(3);
    EXPECT_TRUE(f.reporter.isSyncEngineActive());
    EXPECT_FALSE(f.reporter.isQuotaExceeded());
    EXPECT_FALSE(f.reporter.isSignedOut());
    EXPECT_TRUE(f.reporter.accountMismatch()) << "the engine owns it; sessions leave it alone";

    // Paused, not ended: its generation and answers stay, and late reports still count.
    f.reporter.reportFetchRequested(3);
    // Raised while the session runs, this must outlast the pause and later the end of the session
    // too.
    f.reporter.setIsQuotaExceeded(true);
    f.reporter.markEngineInactive();
    EXPECT_FALSE(f.reporter.isSyncEngineActive());
    EXPECT_EQ(f.reporter.sessionGeneration(), 3);
    EXPECT_TRUE(f.reporter.isQuotaExceeded());
    f.reporter.reportFetchActivityBegan(3);
    f.reporter.reportFetchActivityEnded(3);
    // One request and one activity pair off, so the end of the activity completes the initial sync
    // without a reportFetchEnded.
    EXPECT_TRUE(f.reporter.hasCompletedInitialSyncDown());

    f.reporter.setIsSignedOut(true);
    f.reporter.endSession(3, false);
    EXPECT_TRUE(f.reporter.isQuotaExceeded());
    EXPECT_TRUE(f.reporter.isSignedOut());
}

TEST(SyncActivityReporter, FetchRequestOutcomes)
{
    enum Step { request, began, ended, succeeded, failed };
    const struct {
        const char *name;
        std::vector<Step> steps;
        // Both expectations false means the answer is still open: a request is waiting or an
        // activity is running.
        bool completed;
        bool syncFailed;
    } cases[] = {
        { "request, activity, late success", { request, began, ended, succeeded }, true, false },
        { "activity without a request", { began, ended }, true, false },
        { "activity ends while a request waits", { request, request, began, ended }, false, false },
        { "request fails before any activity", { request, failed }, false, true },
        { "failure, then a success", { request, failed, request, succeeded }, true, false },
        { "first of two overlapping fails", { request, request, failed }, false, false },
        { "the second of two fails", { request, request, failed, failed }, false, true },
        { "failure while an activity runs", { began, request, failed }, false, false },
        { "success while an activity runs", { began, request, succeeded }, false, false },
    };
    // Two requests and one failure leave a request that may still succeed, so no failure is told;
    // the second failure leaves none and sets initialSyncFailed. A later success withdraws an
    // earlier failure. Two requests against one activity also leave one waiting, so the end of
    // that activity completes nothing.
    for (const auto &c : cases) {
        Fixture f;
        f.reporter.beginSession(1);
        for (Step step : c.steps) {
            switch (step) {
            case request:
                f.reporter.reportFetchRequested(1);
                break;
            case began:
                f.reporter.reportFetchActivityBegan(1);
                break;
            case ended:
                f.reporter.reportFetchActivityEnded(1);
                break;
            case succeeded:
                f.reporter.reportFetchEnded(1, true);
                break;
            case failed:
                f.reporter.reportFetchEnded(1, false);
                break;
            }
        }
        EXPECT_EQ(f.reporter.hasCompletedInitialSyncDown(), c.completed) << c.name;
        EXPECT_EQ(f.reporter.initialSyncFailed(), c.syncFailed) << c.name;
    }
}

TEST(SyncActivityReporter, InitialSyncDownOnlyRisesWithinASession)
{
    Fixture f;
    f.reporter.beginSession(1);
    f.reporter.reportFetchActivityBegan(1);
    f.reporter.reportFetchActivityEnded(1);
    f.reporter.reportFetchActivityBegan(1);
    f.reporter.reportFetchActivityEnded(1);
    f.reporter.reportFetchActivityEnded(1); // unmatched: ignored
    EXPECT_TRUE(f.reporter.hasCompletedInitialSyncDown());
    EXPECT_EQ(f.reporter.activeFetches(), 0);
    // The second round ends with the answer already yes, so the signal is not sent again.
    EXPECT_EQ(f.initialChanges, 1);

    f.reporter.beginSession(2);
    EXPECT_FALSE(f.reporter.hasCompletedInitialSyncDown());
}

TEST(SyncActivityReporter, TheEngineCanPostToIt)
{
    Fixture f;
    // The method is looked up by name at run time: invokeMethod returns false when no invokable
    // method of that name takes these argument types, where a plain call would fail to compile.
    // The direct connection runs it before the checks below read the result.
    EXPECT_TRUE(QMetaObject::invokeMethod(&f.reporter, "beginSession", Qt::DirectConnection, Q_ARG(int, 7)));
    EXPECT_TRUE(QMetaObject::invokeMethod(
        &f.reporter, "setAccountMismatch", Qt::DirectConnection, Q_ARG(bool, true)));
    EXPECT_EQ(f.reporter.sessionGeneration(), 7);
    EXPECT_TRUE(f.reporter.accountMismatch());
}

} // namespace
} // namespace tessaly
