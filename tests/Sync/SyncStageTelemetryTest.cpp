// Stage telemetry: counts of one stage, database and trigger summed into one event 5 s after the
// first, at most once per growing cooldown that outlives the instance; hot-lane counts at once.

#include "Sync/SyncStageTelemetry.h"
#include "SyncTelemetryRecorder.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

class SyncStageTelemetryTest : public ::testing::Test {
protected:
    std::unique_ptr<SyncStageTelemetry> make()
    {
        return std::make_unique<SyncStageTelemetry>(recorder.clock, recorder.track(), recorder.suite);
    }
    // Moves the clock; a flush it makes due runs on the actor before the next call there.
    void advance(SyncStageTelemetry &telemetry, std::chrono::milliseconds by)
    {
        recorder.clock.advance(by);
        wait(telemetry.flushDeadline());
    }
    void record(SyncStageTelemetry &telemetry, SyncDeliveryStage stage, int64_t count,
        QString database = QStringLiteral("private"), SyncTrigger trigger = SyncTrigger::launch)
    {
        wait(telemetry.record(stage, std::move(database), count, trigger, recorder.clock.now()));
    }
    QList<SyncTelemetryRecorder::Event> events() { return recorder.events(); }

    SyncTelemetryRecorder recorder;
};

} // namespace

TEST(SyncStageTelemetryBuckets, CountsTravelAsCoarseBucketsWithTheirEdges)
{
    const struct {
        int64_t count;
        const char *bucket;
    } cases[] = { { -3, "0" }, { 0, "0" }, { 1, "1" }, { 2, "2_9" }, { 9, "2_9" }, { 10, "10_49" },
        { 49, "10_49" }, { 50, "50_plus" }, { 1'000'000, "50_plus" } };
    for (const auto &c : cases)
        EXPECT_EQ(SyncStageTelemetry::countBucket(c.count), QLatin1String(c.bucket)) << c.count;
}

TEST_F(SyncStageTelemetryTest, ThreeSendsWithinTheDelayMakeOneEventFiveSecondsAfterTheFirst)
{
    auto telemetry = make();
    record(*telemetry, SyncDeliveryStage::sentRecord, 4);
    advance(*telemetry, 3s);
    record(*telemetry, SyncDeliveryStage::sentRecord, 5); // does not push the flush back
    record(*telemetry, SyncDeliveryStage::sentRecord, 6);
    advance(*telemetry, 1999ms);
    EXPECT_TRUE(events().isEmpty());
    advance(*telemetry, 1ms);
    const auto sent = events();
    ASSERT_EQ(sent.size(), 1);
    const auto &event = sent.first();
    EXPECT_EQ(event.name, QStringLiteral("icloud_sync_stage"));
    EXPECT_EQ(event.properties,
        (TelemetryService::Properties { { QStringLiteral("stage"), QStringLiteral("sentRecord") },
            { QStringLiteral("database"), QStringLiteral("private") },
            { QStringLiteral("trigger"), QStringLiteral("launch") },
            { QStringLiteral("count_bucket"), QStringLiteral("10_49") },
            { QStringLiteral("outcome"), QStringLiteral("completed") } }));
    EXPECT_EQ(wait(telemetry->flushDeadline()), std::nullopt);
}

TEST_F(SyncStageTelemetryTest, EveryDatabaseButSharedIsReportedAsPrivate)
{
    auto telemetry = make();
    for (const char *label : { "shared", "Shared", "", "public", "private" })
        record(*telemetry, SyncDeliveryStage::fetchedRecord, 1, QString::fromLatin1(label));
    advance(*telemetry, 5s);
    QMap<QString, QString> buckets; // database -> bucket
    for (const auto &event : events())
        buckets.insert(event.properties.value(QStringLiteral("database")),
            event.properties.value(QStringLiteral("count_bucket")));
    EXPECT_EQ(buckets,
        (QMap<QString, QString> { { QStringLiteral("shared"), QStringLiteral("1") },
            { QStringLiteral("private"), QStringLiteral("2_9") } }));
}

TEST_F(SyncStageTelemetryTest, HotLaneCountsGoOutAtOnceAndNeverWaitForACooldown)
{
    auto telemetry = make();
    for (int round = 0; round < 3; ++round)
        record(*telemetry, SyncDeliveryStage::hotLane, 0);
    ASSERT_EQ(events().size(), 3);
    EXPECT_EQ(events().first().properties.value(QStringLiteral("count_bucket")), QStringLiteral("0"));
    EXPECT_EQ(events().first().properties.value(QStringLiteral("stage")), QStringLiteral("hotLane"));
    EXPECT_EQ(wait(telemetry->flushDeadline()), std::nullopt);
}

TEST_F(SyncStageTelemetryTest, TheCooldownDoublesUpToAnHourAndSurvivesANewInstance)
{
    auto telemetry = make();
    // Each emission starts a cooldown twice the last: 60, 120, 240 ... capped at 3600 s.
    const std::chrono::seconds cooldowns[] = { 60s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s };
    record(*telemetry, SyncDeliveryStage::statePersist, 1);
    advance(*telemetry, 5s);
    ASSERT_EQ(events().size(), 1);
    for (const auto cooldown : cooldowns) {
        recorder.clear();
        record(*telemetry, SyncDeliveryStage::statePersist, 1);
        const QDateTime recorded = recorder.clock.now();
        advance(*telemetry, 5s);
        EXPECT_TRUE(events().isEmpty()) << "inside the cooldown of " << cooldown.count() << " s";
        // Recorded right at the last emission: the flush comes back when its cooldown ends.
        EXPECT_EQ(wait(telemetry->flushDeadline()), recorded.addSecs(cooldown.count()));
        advance(*telemetry, cooldown - 5s);
        EXPECT_EQ(events().size(), 1) << "when the cooldown of " << cooldown.count() << " s ends";
    }

    // A new instance (a relaunch) reads the cooldown back: a report now waits out the hour.
    recorder.clear();
    telemetry.reset();
    telemetry = make();
    record(*telemetry, SyncDeliveryStage::statePersist, 1);
    advance(*telemetry, 5s);
    EXPECT_TRUE(events().isEmpty());
    advance(*telemetry, 3600s);
    EXPECT_EQ(events().size(), 1);
}

TEST_F(SyncStageTelemetryTest, AFlushSendsTheKeysOutOfCooldownAndReArmsForTheEarliestOther)
{
    auto telemetry = make();
    record(*telemetry, SyncDeliveryStage::sentRecord, 1);
    advance(*telemetry, 5s); // sentRecord cools down 60 s
    advance(*telemetry, 20s);
    record(*telemetry, SyncDeliveryStage::fetchedRecord, 1);
    advance(*telemetry, 5s); // fetchedRecord cools down 60 s, 20 s after sentRecord's
    recorder.clear();

    record(*telemetry, SyncDeliveryStage::sentRecord, 2);
    record(*telemetry, SyncDeliveryStage::fetchedRecord, 3);
    record(*telemetry, SyncDeliveryStage::pushReceived, 1, QStringLiteral("shared"), SyncTrigger::push);
    advance(*telemetry, 5s);
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events().first().properties.value(QStringLiteral("stage")), QStringLiteral("pushReceived"));
    // sentRecord has 30 s left, fetchedRecord 55 s: the flush comes back for the first.
    advance(*telemetry, 30s);
    ASSERT_EQ(events().size(), 2);
    EXPECT_EQ(events().last().properties.value(QStringLiteral("stage")), QStringLiteral("sentRecord"));
    // A record while a long cooldown waits arms a flush 5 s ahead, which re-arms for the rest.
    record(*telemetry, SyncDeliveryStage::statePersist, 1);
    advance(*telemetry, 5s);
    ASSERT_EQ(events().size(), 3);
    EXPECT_EQ(events().last().properties.value(QStringLiteral("stage")), QStringLiteral("statePersist"));
    advance(*telemetry, 20s);
    ASSERT_EQ(events().size(), 4);
    EXPECT_EQ(events().last().properties.value(QStringLiteral("stage")), QStringLiteral("fetchedRecord"));
    EXPECT_EQ(events().last().properties.value(QStringLiteral("count_bucket")), QStringLiteral("2_9"));
}
