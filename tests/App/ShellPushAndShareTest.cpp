// Push routing to the two sync engines and the acceptance of shares.

#include "ShellTestSupport.h"
#include "Sync/SyncStageTelemetry.h"
#include "tests/Sync/SyncTelemetryRecorder.h"

using namespace tessaly;
using namespace tessaly::test;
using namespace tessaly::test::shell;

namespace {

// Checks where remote pushes go, how they are counted, and what happens when a share is accepted.
// A push enters through forwardRemoteNotification and is either routed by its database scope or
// held in pendingPushNotifications until drainPendingPushNotifications can replay it. The tests
// set the engines and the migration flag on the delegate by hand, let the event loop run, and then
// read the call log. The payload built here nests the scope under ck, met and dbs; 2 is expected
// to reach the main engine and 3 the shared one.
QVariantMap databasePush(int scope)
{
    return { { QStringLiteral("ck"),
        QVariantMap { { QStringLiteral("sid"), QStringLiteral("sub") },
            { QStringLiteral("met"), QVariantMap { { QStringLiteral("dbs"), scope } } } } } };
}

class ScriptedAcceptor : public ShareAcceptorService {
public:
    QCoro::Task<> accept(ShareMetadata, std::function<void()> onStarted) override
    {
        ++calls;
        // Signals the start before any failure, so a scripted error arrives after the caller has
        // been told that accepting began.
        onStarted();
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // Null lets accept succeed. Otherwise the exception is rethrown inside the coroutine, which
    // stores it in the task, so it surfaces where the task is awaited.
    std::exception_ptr failure;
    int calls = 0;
};

// Logged calls show the first eight digits, 6F9619FF, so the expected strings below must change
// together with this id.
const QString screenshotID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

} // namespace

TEST(ShellPushes, EachScopeReachesItsEngineFollowedByTheUploadQueue)
{
    struct Case {
        const char *name;
        QVariantMap payload;
        bool sharedEngine;
        QStringList calls;
        int queued;
    };
    // A shared push without its engine is held whole: nothing is logged, not even the upload queue
    // call, and one push stays pending. A payload without a database scope goes to both engines,
    // while scope 1 goes to the main engine and does not wait for the missing shared one.
    const std::vector<Case> cases {
        { "private", databasePush(2), true,
            { QStringLiteral("syncEngine.handlePush"), QStringLiteral("syncEngine.enqueuePending(push,0)") },
            0 },
        { "shared", databasePush(3), true,
            { QStringLiteral("sharedSyncEngine.fetchChanges(push)"),
                QStringLiteral("syncEngine.enqueuePending(push,0)") },
            0 },
        { "shared without the shared engine", databasePush(3), false, {}, 1 },
        { "not a database notice", QVariantMap { { QStringLiteral("aps"), 1 } }, true,
            { QStringLiteral("syncEngine.handlePush"), QStringLiteral("sharedSyncEngine.fetchChanges(push)"),
                QStringLiteral("syncEngine.enqueuePending(push,0)") },
            0 },
        { "public scope", databasePush(1), false,
            { QStringLiteral("syncEngine.handlePush"), QStringLiteral("syncEngine.enqueuePending(push,0)") },
            0 },
    };
    for (const Case &c : cases) {
        // A new fixture for each case keeps logged calls and queued pushes from leaking into the
        // next.
        ShellFixture f;
        AppDelegate &delegate = f.makeDelegate();
        delegate.syncEngine = &f.syncEngine;
        delegate.sharedSyncEngine = c.sharedEngine ? &f.sharedSyncEngine : nullptr;
        delegate.migrationsComplete = true;
        delegate.forwardRemoteNotification(c.payload);
        drainEvents();
        EXPECT_EQ(f.log.calls(), c.calls) << c.name;
        EXPECT_EQ(delegate.pendingPushNotifications.size(), c.queued) << c.name;
    }
}

TEST(ShellPushes, PushesWaitForTheEngineAndTheMigrationThenReplayOldestFirst)
{
    ShellFixture f;
    AppDelegate &delegate = f.makeDelegate();
    // The first push meets no engine, the second an engine but an unfinished migration; either
    // condition holds a push back, so two are queued.
    delegate.forwardRemoteNotification(databasePush(2));
    delegate.syncEngine = &f.syncEngine;
    delegate.forwardRemoteNotification(databasePush(1));
    delegate.drainPendingPushNotifications();
    EXPECT_EQ(delegate.pendingPushNotifications.size(), 2) << "no drain before the migration";
    EXPECT_TRUE(f.log.calls().isEmpty());

    delegate.migrationsComplete = true;
    delegate.drainPendingPushNotifications();
    drainEvents();
    EXPECT_TRUE(delegate.pendingPushNotifications.isEmpty());
    EXPECT_EQ(f.log.count(QStringLiteral("syncEngine.handlePush")), 2);
}

// Every push is counted as a delivery when it arrives, and a queued one again when it is
// replayed; each queued push is replayed, oldest first, none dropped as a repeat.
TEST(ShellPushes, EveryPushCountsAsADeliveryAndEachQueuedOneIsReplayed)
{
    using namespace std::chrono_literals;
    SyncTelemetryRecorder recorder;
    // The telemetry uses the recorder's clock and the fixture is given the telemetry, so declaring
    // recorder, stages and fixture in this order keeps each alive until its user is gone.
    SyncStageTelemetry stages(recorder.clock, recorder.track(), recorder.suite);
    ShellFixture f;
    f.syncStageTelemetry = &stages;
    AppDelegate &delegate = f.makeDelegate();
    // The first and third pushes are equal, so comparing the queue with this list shows that equal
    // payloads stay separate entries in arrival order.
    const QList<QVariantMap> arrived { databasePush(2), databasePush(3), databasePush(2),
        QVariantMap { { QStringLiteral("aps"), 1 } } };
    for (const QVariantMap &push : arrived)
        delegate.forwardRemoteNotification(push);
    EXPECT_EQ(delegate.pendingPushNotifications, arrived);

    delegate.syncEngine = &f.syncEngine;
    delegate.sharedSyncEngine = &f.sharedSyncEngine;
    delegate.migrationsComplete = true;
    delegate.drainPendingPushNotifications();
    drainEvents();
    EXPECT_TRUE(delegate.pendingPushNotifications.isEmpty());
    // Two private pushes and the one without a scope make three. The one without a scope also
    // joins the shared push in the next count, making two, and each of the four replays adds one
    // upload queue call.
    EXPECT_EQ(f.log.count(QStringLiteral("syncEngine.handlePush")), 3);
    EXPECT_EQ(f.log.count(QStringLiteral("sharedSyncEngine.fetchChanges(push)")), 2);
    EXPECT_EQ(f.log.count(QStringLiteral("syncEngine.enqueuePending(push,0)")), 4);

    // Counted at arrival and at replay: the shared notice twice, the three others twice each.
    wait(stages.flushDeadline());
    // Events are read only after the recorder's clock has moved five seconds and the telemetry has
    // been waited for again; no real time has to pass.
    recorder.clock.advance(5s);
    wait(stages.flushDeadline());
    QMap<QString, QString> buckets;
    for (const SyncTelemetryRecorder::Event &event : recorder.events()) {
        ASSERT_EQ(event.name, QStringLiteral("icloud_sync_stage"));
        EXPECT_EQ(event.properties.value(QStringLiteral("stage")), QStringLiteral("pushReceived"));
        EXPECT_EQ(event.properties.value(QStringLiteral("trigger")), QStringLiteral("push"));
        buckets.insert(event.properties.value(QStringLiteral("database")),
            event.properties.value(QStringLiteral("count_bucket")));
    }
    // The private count is 3 pushes times 2, or 6, which includes the push without a scope; the
    // shared count is 1 times 2. Both fall in bucket 2_9.
    EXPECT_EQ(buckets,
        (QMap<QString, QString> { { QStringLiteral("private"), QStringLiteral("2_9") },
            { QStringLiteral("shared"), QStringLiteral("2_9") } }));
}

TEST(ShellPushes, ARoutedPushIsCountedOnceWithItsDatabase)
{
    using namespace std::chrono_literals;
    for (const auto &[scope, database] :
        { std::pair { 2, QStringLiteral("private") }, std::pair { 3, QStringLiteral("shared") } }) {
        SyncTelemetryRecorder recorder;
        SyncStageTelemetry stages(recorder.clock, recorder.track(), recorder.suite);
        ShellFixture f;
        f.syncStageTelemetry = &stages;
        AppDelegate &delegate = f.makeDelegate();
        delegate.syncEngine = &f.syncEngine;
        delegate.sharedSyncEngine = &f.sharedSyncEngine;
        delegate.migrationsComplete = true;
        delegate.forwardRemoteNotification(databasePush(scope));
        drainEvents();
        wait(stages.flushDeadline());
        recorder.clock.advance(5s);
        wait(stages.flushDeadline());
        const QList<SyncTelemetryRecorder::Event> events = recorder.events();
        // With the engines and the migration in place the push is routed on arrival and not
        // replayed, so it is counted once, unlike a queued one.
        ASSERT_EQ(events.size(), 1) << database.toStdString();
        EXPECT_EQ(events[0].properties.value(QStringLiteral("database")), database);
        EXPECT_EQ(events[0].properties.value(QStringLiteral("count_bucket")), QStringLiteral("1"));
    }
}

TEST(ShellShares, AFailedAcceptIsNeverReportedAsAcceptedButTheScreenshotIsStillFetchedAndOpened)
{
    ShellFixture f;
    ScriptedAcceptor acceptor;
    acceptor.failure = std::make_exception_ptr(ShareAcceptorService::CloudError(15));
    AppDelegate &delegate = f.makeDelegate(&acceptor);
    delegate.sharedSyncEngine = &f.sharedSyncEngine;

    delegate.acceptCloudKitShare({ ShareMetadata::ParticipantStatus::pending, screenshotID });
    // Opening is the last expected step, so once it is logged the check below for a missing
    // acceptance notice is meaningful.
    ASSERT_TRUE(processEventsUntil(
        [&] { return f.log.contains(QStringLiteral("platform.openScreenshot(6F9619FF,1)")); }));
    EXPECT_EQ(acceptor.calls, 1);
    EXPECT_TRUE(inOrder(f.log.calls(),
        { QStringLiteral("platform.toast(Couldn't accept that share)"),
            QStringLiteral("sharedSyncEngine.fetchChanges(shareAccepted)"),
            QStringLiteral("platform.openScreenshot(6F9619FF,1)") }));
    EXPECT_FALSE(f.log.contains(QStringLiteral("platform.notifyShareAccepted(6F9619FF)")));
}

TEST(ShellShares, AnAcceptedOrEarlierAcceptedShareIsAnnouncedAndOpenedWithItsPreview)
{
    for (bool alreadyAccepted : { false, true }) {
        ShellFixture f;
        ScriptedAcceptor acceptor;
        AppDelegate &delegate = f.makeDelegate(&acceptor);

        const auto status = alreadyAccepted ? ShareMetadata::ParticipantStatus::accepted
                                            : ShareMetadata::ParticipantStatus::pending;
        // A share accepted earlier skips the acceptor, hence 0 calls, but is announced and opened
        // the same way as a new one.
        delegate.acceptCloudKitShare({ status, screenshotID });
        ASSERT_TRUE(processEventsUntil(
            [&] { return f.log.contains(QStringLiteral("platform.openScreenshot(6F9619FF,1)")); }));
        EXPECT_EQ(acceptor.calls, alreadyAccepted ? 0 : 1);
        EXPECT_TRUE(inOrder(f.log.calls(),
            { QStringLiteral("platform.notifyShareAccepted(6F9619FF)"),
                QStringLiteral("platform.openScreenshot(6F9619FF,1)") }));
    }
}

TEST(ShellShares, WithoutSharingWiredOrWithoutARootRecordNothingIsAnnounced)
{
    ShellFixture f;
    AppDelegate &delegate = f.makeDelegate();
    // No acceptor is passed and the record name is not a UUID, so there is no screenshot id to
    // open.
    delegate.acceptCloudKitShare({ ShareMetadata::ParticipantStatus::pending, QStringLiteral("not-a-uuid") });
    drainEvents();
    EXPECT_TRUE(f.log.contains(QStringLiteral("platform.toast(Couldn't accept that share)")));
    // Joining the log into one string catches the call whatever its arguments were.
    EXPECT_FALSE(f.log.calls().join(QLatin1Char(' ')).contains(QStringLiteral("openScreenshot")));
    EXPECT_FALSE(f.log.calls().join(QLatin1Char(' ')).contains(QStringLiteral("notifyShareAccepted")));
}
