// The sync progress model: event operations, the seed that never lowers, the reconciliation
// that yields to upload events, and the confirmed library limit.

#include "ShellTestSupport.h"
#include "tessaly/Services/SyncProgressModel.h"

#include <QCoro/QCoroTask>

#include <map>
#include <string>

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// A model on temporary settings whose database read is a coroutine under the test's control. The
// model is declared last because its reader uses the members above it: they are built before it
// and destroyed after it. In the same way the settings file comes before the settings made from
// it.
struct ProgressFixture {
    ProgressFixture()
        : settings(settingsFile.make())
        , model(
              [this](std::optional<int64_t> cap) -> QCoro::Task<std::optional<AppDatabaseUploadCounts>> {
                  capsAsked.push_back(cap);
                  // Runs between the model's request and its answer, which lets a test place an
                  // upload event in the middle of a read.
                  if (duringRead)
                      duringRead();
                  co_return counts;
              },
              settings.get())
    {
    }
    TemporarySettings settingsFile;
    std::unique_ptr<AppSettings> settings;
    // Empty, as at the start, stands for a read that failed.
    std::optional<AppDatabaseUploadCounts> counts;
    std::function<void()> duringRead;
    std::vector<std::optional<int64_t>> capsAsked;
    SyncProgressModel model;
};

} // namespace

TEST(ShellSyncProgressModel, EventOperationsFollowTheirTable)
{
    ProgressFixture f;
    SyncProgressModel &m = f.model;
    EXPECT_EQ(m.progress(), SyncProgress {});
    EXPECT_FALSE(m.isSettled());

    m.recordUploadEnqueued(10);
    // Done is held to the total: 15 finished out of 10 counts as 10.
    m.recordUploadDone(15);
    EXPECT_EQ(m.rawUploadTotal(), 10);
    EXPECT_EQ(m.rawUploadDone(), 10);

    const int64_t version = m.uploadMutationVersion();
    // A negative count leaves the total alone but still moves the version on, whereas the bulk
    // removal of 0 below does not.
    m.recordUploadEnqueued(-3);
    EXPECT_EQ(m.rawUploadTotal(), 10);
    EXPECT_EQ(m.uploadMutationVersion(), version + 1);

    m.recordBulkRemoval(0);
    EXPECT_EQ(m.uploadMutationVersion(), version + 1);

    m.recordUploadFailed(3);
    m.recordUploadFailureResolved(5);
    EXPECT_EQ(m.rawFailedCount(), 0);

    m.recordDownload(4);
    // 4 less 6 is held at 0.
    m.recordDownloadBulkRemoval(6);
    EXPECT_EQ(m.rawDownloadedThisSession(), 0);
    // One step for the enqueue and one each for the failure and its resolution make 3. The two
    // download calls add none, so a download does not look like an upload event to a
    // reconciliation.
    EXPECT_EQ(m.uploadMutationVersion(), version + 3);
}

TEST(ShellSyncProgressModel, TerminalFailuresCountAsDoneARetryResolvesThemAndBulkRemovalKeepsTheDone)
{
    ProgressFixture f;
    SyncProgressModel &m = f.model;
    m.seed(9, 10, 2, 0);
    // The two given-up uploads count as done: 9 + 2 = 11, held to the total of 10, which leaves
    // nothing pending. The retryable count of 2 is untouched.
    m.recordUploadTerminallyFailed(2);
    EXPECT_EQ(m.rawTerminalFailedCount(), 2);
    EXPECT_EQ(m.rawUploadDone(), 10);
    EXPECT_EQ(m.rawFailedCount(), 2);
    EXPECT_EQ(m.progress().pending, 0);

    // A user's retry revives the given-up rows too: what the retryable count cannot take comes
    // off the terminal count, and nothing goes below zero.
    m.recordUploadFailureResolved(3);
    // Of the 3 resolved, 2 use up the retryable count and 1 comes off the terminal count, 2 - 1 =
    // 1.
    EXPECT_EQ(m.rawFailedCount(), 0);
    EXPECT_EQ(m.rawTerminalFailedCount(), 1);
    m.recordUploadFailureResolved(4);
    EXPECT_EQ(m.rawTerminalFailedCount(), 0);
    EXPECT_EQ(m.rawUploadDone(), 10);

    // A removal never takes the total below what is done.
    ProgressFixture g;
    g.model.seed(80, 100, 0, 0);
    // 100 - 30 would be 70, below the 80 already done, so the total stops at 80. The high-water
    // mark comes down with it from 100.
    g.model.recordBulkRemoval(30);
    EXPECT_EQ(g.model.rawUploadTotal(), 80);
    EXPECT_EQ(g.model.uploadTotalHighWaterMark(), 80);
}

TEST(ShellSyncProgressModel, TheSeedNeverLowersAndSettles)
{
    ProgressFixture f;
    f.model.recordUploadEnqueued(12);
    f.model.recordUploadDone(7);
    // Each figure is merged by itself and the larger one stays: done 7 over 5, total 12 over 10.
    f.model.seed(5, 10, 0, 0);
    EXPECT_EQ(f.model.rawUploadDone(), 7);
    EXPECT_EQ(f.model.rawUploadTotal(), 12);
    EXPECT_TRUE(f.model.isSettled());
}

TEST(ShellSyncProgressModel, AReconciliationRacedByAnUploadEventAppliesNothing)
{
    ProgressFixture f;
    f.counts = AppDatabaseUploadCounts { 50, 10, 5, 0 };
    // The event moves the mutation version while the read is under way, so the counts that come
    // back are stale and are dropped whole. Otherwise the total would have become 50.
    f.duringRead = [&] { f.model.recordUploadDone(1); };
    test::wait(f.model.reconcileFromDatabase());
    EXPECT_EQ(f.model.uploadTotalHighWaterMark(), 0);
    EXPECT_EQ(f.model.rawUploadTotal(), 0);

    // Unraced, with a mark of 60: the denominator stays at the mark, the rest counts as done.
    f.duringRead = nullptr;
    f.model.seed(0, 60, 0, 0);
    test::wait(f.model.reconcileFromDatabase());
    EXPECT_EQ(f.model.uploadTotalHighWaterMark(), 60);
    EXPECT_EQ(f.model.rawUploadTotal(), 60);
    // 60 less the 10 and the 5 of the counts read is 45. The 50 lies below the mark and does not
    // lower the total.
    EXPECT_EQ(f.model.rawUploadDone(), 45);
    EXPECT_EQ(f.model.rawFailedCount(), 5);

    // A failed read changes nothing.
    f.counts.reset();
    test::wait(f.model.reconcileFromDatabase());
    // An empty answer is not taken as zeros; the figures of the last good read stay.
    EXPECT_EQ(f.model.rawUploadDone(), 45);
}

TEST(ShellSyncProgressModel, ProgressIsHeldToTheConfirmedLimitAndTellsItsObserver)
{
    struct Case {
        std::optional<int64_t> cap;
        bool confirmed;
        int64_t total;
    };
    // A limit counts only when it is both set and confirmed. One below 200 is raised to 200, so
    // 150 gives a total of 200, not 150.
    for (const Case c : { Case { 300, true, 300 }, Case { 300, false, 1000 }, Case { std::nullopt, true, 1000 },
             Case { 150, true, 200 } }) {
        ProgressFixture f;
        f.settings->setLibraryCap(c.cap);
        f.settings->setLibraryCapConfirmed(c.confirmed);
        f.model.seed(0, 1000, 0, 0);
        EXPECT_EQ(f.model.progress().total, c.total);
        test::wait(f.model.reconcileFromDatabase());
        // The read gets the same limit as the display: 300 stays 300, 150 becomes 200, and an
        // unconfirmed or missing one is passed as no limit.
        EXPECT_EQ(f.capsAsked.back(), c.confirmed ? c.cap ? std::optional<int64_t>(std::max<int64_t>(*c.cap, 200)) : std::nullopt : std::nullopt);
    }

    ProgressFixture f;
    std::vector<SyncProgress> seen;
    f.model.setProgressObserver([&](SyncProgress value) { seen.push_back(value); });
    f.model.recordUploadEnqueued(10);
    f.model.recordUploadDone(4);
    f.model.recordUploadFailed(8);
    f.model.recordDownload(3); // no change of progress: not told
    ASSERT_EQ(seen.size(), 3u);
    // 10 - 4 - 8 would be -2 pending; the figure is held at 0.
    EXPECT_EQ(seen.back(), (SyncProgress { 10, 4, 0, 8 }));
}

// Each counter tells its readers when it changes and only then; progress() tells them when the
// shown figures change, the confirmed limit included.
TEST(ShellSyncProgressModel, EachCounterSignalsItsOwnChangesAndEqualValuesStaySilent)
{
    ProgressFixture f;
    SyncProgressModel &m = f.model;
    // An entry appears when its signal first fires, so comparing the whole map also proves the
    // other signals silent. That has to come before the single lookups below, since operator[]
    // adds missing keys itself.
    std::map<std::string, int> heard;
    QObject::connect(&m, &SyncProgressModel::rawUploadTotalChanged, [&] { ++heard["total"]; });
    QObject::connect(&m, &SyncProgressModel::rawUploadDoneChanged, [&] { ++heard["done"]; });
    QObject::connect(&m, &SyncProgressModel::rawFailedCountChanged, [&] { ++heard["failed"]; });
    QObject::connect(&m, &SyncProgressModel::rawDownloadedThisSessionChanged, [&] { ++heard["downloaded"]; });
    QObject::connect(&m, &SyncProgressModel::isSettledChanged, [&] { ++heard["settled"]; });
    std::vector<SyncProgress> shown;
    QObject::connect(&m, &SyncProgressModel::progressChanged, [&](SyncProgress p) { shown.push_back(p); });

    m.recordUploadEnqueued(300);
    m.recordUploadEnqueued(0); // bumps the version, changes no counter
    m.recordUploadDone(0);
    m.recordUploadFailureResolved(4); // already 0
    EXPECT_EQ(heard, (std::map<std::string, int> { { "total", 1 } }));
    m.recordDownload(2);
    m.seed(0, 0, 0, 0);
    // The second seed finds the model settled already and gives no further signal. The zeros do
    // not lower the total of 300 either, so nothing shown changes.
    m.seed(0, 0, 0, 0);
    EXPECT_EQ(heard["downloaded"], 1);
    EXPECT_EQ(heard["settled"], 1);
    EXPECT_EQ(heard["total"], 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back().total, 300);

    f.settings->setLibraryCap(150);
    EXPECT_EQ(shown.size(), 1u); // not confirmed: nothing shown changes
    // Confirming is enough to update the display without any upload event: the total drops from
    // 300 to 200, the least limit applied.
    f.settings->setLibraryCapConfirmed(true);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back().total, 200);
}
