// The sync progress throttle on the manual clock: the first value at once, then at most one
// value per 0.75 s (the newest), and a finished pass at once.

#include "ShellTestSupport.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// The total is derived from uploaded and pending; failed uploads are not added to it.
SyncProgress progress(int64_t uploaded, int64_t pending, int64_t failed = 0)
{
    return { uploaded + pending, uploaded, pending, failed };
}

// The log entry expected for a value, in the order total, uploaded, pending, failed. It must match
// the text the recording notifier writes, or the comparisons fail.
QString applied(const SyncProgress &p)
{
    return QStringLiteral("notifier.uploadProgress(%1,%2,%3,%4,none)").arg(p.total).arg(p.uploaded).arg(p.pending).arg(p.failed);
}

// Starts the services and clears the log, so each test begins with an idle throttle and sees just
// its own calls.
class Throttle : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.start();
        // The indexer's backfill, scheduled 20 s after the services start, out of the way.
        f.clock.advance(std::chrono::seconds(20));
        f.log.clear();
    }
    // Picks the progress calls out of the log, since applying a value also tells the notifier
    // other things, such as the failed count.
    QStringList appliedValues() const
    {
        QStringList values;
        for (const QString &call : f.log.calls())
            if (call.startsWith(QLatin1String("notifier.uploadProgress")))
                values << call;
        return values;
    }
    ShellFixture f;
};

} // namespace

TEST_F(Throttle, TheFirstValueAtOnceAndTheNewestOfAWindowAtItsEnd)
{
    const SyncProgress a = progress(1, 9), b = progress(2, 8), c = progress(3, 7);
    f.services->receiveSyncProgress(a);
    f.clock.advance(std::chrono::milliseconds(100));
    f.services->receiveSyncProgress(b);
    f.clock.advance(std::chrono::milliseconds(100));
    f.services->receiveSyncProgress(c);
    EXPECT_EQ(appliedValues(), QStringList { applied(a) });

    // 100 + 100 + 549 = 749 ms since the first value, one short of the window's end. At 750 ms the
    // newest value, c, is applied, and b never is. The window runs from a and is not extended by
    // later values.
    f.clock.advance(std::chrono::milliseconds(549));
    EXPECT_EQ(appliedValues(), QStringList { applied(a) });
    f.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(appliedValues(), (QStringList { applied(a), applied(c) }));
    // The failed count reaches the notifier before the progress value does.
    EXPECT_TRUE(inOrder(f.log.calls(), { QStringLiteral("notifier.failedCount(0)"), applied(c) }));

    // Nothing held: the window ends and the throttle is idle again.
    f.clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(appliedValues().size(), 2);
    // An idle throttle leaves no timer on the clock.
    EXPECT_EQ(f.clock.pendingCount(), 0);
}

TEST_F(Throttle, AFinishedPassIsAppliedAtOnceAndDropsTheHeldValue)
{
    f.services->receiveSyncProgress(progress(1, 9));
    f.services->receiveSyncProgress(progress(2, 8));
    // Nothing pending marks the pass as finished, so it does not wait for the window.
    const SyncProgress done = progress(10, 0);
    f.services->receiveSyncProgress(done);
    EXPECT_EQ(appliedValues(), (QStringList { applied(progress(1, 9)), applied(done) }));
    // Well past the window: were the held value still there, it would appear now and take the
    // display back from 10 uploaded to 2.
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(appliedValues().size(), 2);

    // The next value after a finished pass is applied at once again.
    f.services->receiveSyncProgress(progress(10, 1));
    EXPECT_EQ(appliedValues().size(), 3);
}

TEST_F(Throttle, TheSameValueTwiceIsAppliedOnceAndAReturnToTheShownValueDropsTheHeldOne)
{
    const SyncProgress a = progress(1, 9), b = progress(2, 8);
    f.services->receiveSyncProgress(a);
    f.services->receiveSyncProgress(a);
    f.services->receiveSyncProgress(b);
    // Since a is already shown, this applies nothing but discards b, which would otherwise come
    // out at the end of the window.
    f.services->receiveSyncProgress(a);
    f.clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(appliedValues(), QStringList { applied(a) });
}

TEST(ShellSyncProgressThrottle, TheStatusItemShowsThePendingCount)
{
    ShellFixture f;
    // The delegate is made before the start.
    f.makeDelegate();
    f.start();
    // The total is 5 and the pending count 4; the status item gets the 4.
    f.services->receiveSyncProgress(progress(1, 4));
    EXPECT_TRUE(f.log.contains(QStringLiteral("platform.updateStatusItem(4)")));
}

TEST(ShellSyncProgressThrottle, WithoutTheImportCoordinatorNothingIsApplied)
{
    ShellFixture f;
    f.start();
    AppServices::Dependencies d = f.dependencies();
    // The same dependencies with just the coordinator taken away. A first value would normally be
    // applied at once, so an empty result cannot be put down to the throttle.
    d.importCoordinator = nullptr;
    AppServices bare(d);
    bare.receiveSyncProgress(progress(1, 1));
    EXPECT_FALSE(bare.lastAppliedSyncProgress().has_value());
}
