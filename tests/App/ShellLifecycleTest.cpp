// Scene phases, panel sessions and waking from sleep, as recorded call sequences, plus the
// duration buckets of their events.

#include "ShellTestSupport.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

// Drives AppServices and AppDelegate through a fixture that writes the calls they make into one
// log, then checks that log for order, presence or absence. Time comes from a clock the tests move
// by hand, so stamps can be compared exactly. Tests that call start() clear the log afterwards,
// and work that is queued is let through with drainEvents() before the log is read. The bucket
// test needs no fixture, since it only calls static functions.
TEST(ShellLifecycle, BecomingActiveRefreshesSyncProgressAndIndexing)
{
    ShellFixture f;
    f.start();
    f.log.clear();

    f.services->handleScenePhase(AppServices::ScenePhase::background);
    EXPECT_EQ(f.services->lastBackgroundedAt(), f.clock.now());
    f.clock.advance(std::chrono::milliseconds(2500));
    f.services->handleScenePhase(AppServices::ScenePhase::active);
    drainEvents();

    // Becoming active uses up the stamp, so a further active phase with no background before it
    // has no start time to measure from.
    EXPECT_FALSE(f.services->lastBackgroundedAt().has_value());
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("syncEngine.resetHeartbeatInterval"), QStringLiteral("syncEngine.enqueuePending(foreground,1)"),
            QStringLiteral("syncEngine.fetchChanges(foreground)"),
            QStringLiteral("sharedSyncEngine.fetchChanges(foreground)") }));
    EXPECT_TRUE(f.log.contains(QStringLiteral("progress.reconcile")));
    EXPECT_TRUE(f.log.contains(QStringLiteral("indexer.backfill(0)")));

    f.log.clear();
    f.services->handleScenePhase(AppServices::ScenePhase::inactive);
    // The log was cleared just before, so an empty list proves that going inactive triggers none
    // of the recorded work.
    EXPECT_TRUE(f.log.calls().isEmpty());
}

TEST(ShellLifecycle, WithoutTheSyncServicesTheLibraryStillGetsItsUpkeep)
{
    ShellFixture f;
    // Set ahead of start(), so that the services come up without the sync engines.
    f.wireLaterSubsystems = false;
    f.start();
    f.log.clear();
    f.services->handleScenePhase(AppServices::ScenePhase::background);
    EXPECT_EQ(f.services->lastBackgroundedAt(), f.clock.now());
    f.clock.advance(std::chrono::seconds(12));
    f.services->handleScenePhase(AppServices::ScenePhase::active);
    drainEvents();
    EXPECT_FALSE(f.services->lastBackgroundedAt().has_value()) << "the warm resume was counted";
    for (const QString &call : f.log.calls())
        EXPECT_FALSE(call.startsWith(QStringLiteral("syncEngine"))) << call.toStdString();
}

TEST(ShellLifecycle, APanelSessionRunsFromTheFirstRevealToTheNextHide)
{
    ShellFixture f;
    AppDelegate &delegate = f.makeDelegate();
    delegate.syncEngine = &f.syncEngine;
    delegate.sharedSyncEngine = &f.sharedSyncEngine;
    delegate.observeInProcessNotifications();

    // No events are drained before the checks below: the delegate has to react within the post
    // itself.
    f.notifications.post(QStringLiteral("tessaly.panelDidReveal"));
    const QDateTime started = f.clock.now();
    EXPECT_EQ(delegate.sessionStartedAt, started);
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("syncEngine.setPanelVisible(1)"), QStringLiteral("syncEngine.resetHeartbeatInterval"),
            QStringLiteral("syncEngine.enqueuePending(foreground,1)"), QStringLiteral("syncEngine.fetchChanges(foreground)"),
            QStringLiteral("sharedSyncEngine.fetchChanges(foreground)") }));

    // Without this step a restarted session would carry the same stamp as the first, and the check
    // below could not tell them apart.
    f.clock.advance(std::chrono::seconds(30));
    f.notifications.post(QStringLiteral("tessaly.panelDidReveal"));
    EXPECT_EQ(delegate.sessionStartedAt, started) << "a second reveal does not restart the session";

    f.notifications.post(QStringLiteral("tessaly.panelDidHide"));
    EXPECT_FALSE(delegate.sessionStartedAt.has_value());
    EXPECT_TRUE(f.log.contains(QStringLiteral("syncEngine.setPanelVisible(0)")));
}

TEST(ShellLifecycle, WakingWhileADownloadRunsSkipsThePrivateFetchButKeepsTheBackOff)
{
    ShellFixture f;
    AppDelegate &delegate = f.makeDelegate();
    delegate.syncEngine = &f.syncEngine;
    delegate.sharedSyncEngine = &f.sharedSyncEngine;
    f.syncActivity.setIsSyncingDown(true);

    delegate.systemDidWake();
    drainEvents();

    // The whole list is compared, so a private syncEngine.fetchChanges would fail the test. The
    // pending flag is 0 here, where a reveal or an active phase passes 1.
    EXPECT_EQ(f.log.calls(),
        (QStringList { QStringLiteral("syncEngine.resetHeartbeatInterval"),
            QStringLiteral("syncEngine.enqueuePending(foreground,0)"),
            QStringLiteral("sharedSyncEngine.fetchChanges(foreground)") }));
}

TEST(ShellLifecycle, DurationBuckets)
{
    // A bound belongs to the bucket it opens: 3 gives "3-10s" and 30 gives "30s+".
    const std::vector<std::pair<double, QString>> resume { { 0.4, "<1s" }, { 2.5, "1-3s" }, { 3, "3-10s" },
        { 29.9, "10-30s" }, { 30, "30s+" } };
    for (const auto &[seconds, bucket] : resume)
        EXPECT_EQ(AppServices::launchTimingBucket(seconds), bucket) << seconds;
    // The same rule in seconds: 299 is still "1-5m", 300 is "5-30m", and exactly 1800 already
    // counts as ">30m".
    const std::vector<std::pair<double, QString>> session { { 9, "<10s" }, { 45, "10-60s" }, { 60, "1-5m" },
        { 299, "1-5m" }, { 300, "5-30m" }, { 1800, ">30m" } };
    for (const auto &[seconds, bucket] : session)
        EXPECT_EQ(AppServices::sessionBucket(seconds), bucket) << seconds;
}
