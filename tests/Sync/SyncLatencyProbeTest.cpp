// The latency probe: plausible samples collected into one "icloud_sync_latency" event with
// percentiles 5 s after the first, deferred while the persisted cooldown runs.

#include "Sync/SyncLatencyProbe.h"
#include "SyncTelemetryRecorder.h"
#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

// Drives a probe on a manual clock and reads what it sends from a recorder. The recorder outlives
// the probes, so a second probe made in the same test shares the clock, the events and the stored
// cooldown with the first.
class SyncLatencyProbeTest : public ::testing::Test {
protected:
    std::unique_ptr<SyncLatencyProbe> make()
    {
        return std::make_unique<SyncLatencyProbe>(recorder.clock, recorder.track(), recorder.suite);
    }
    // Moves the clock, then waits for an answer from the probe so that a flush which has come due
    // is done before the test looks at the events. The deadline returned is not used.
    void advance(SyncLatencyProbe &probe, std::chrono::milliseconds by)
    {
        recorder.clock.advance(by);
        wait(probe.flushDeadline());
    }
    // A record the server modified `deliveryAgo` before now, captured `captureAgo` before now.
    void sample(SyncLatencyProbe &probe, std::chrono::milliseconds deliveryAgo,
        std::optional<std::chrono::milliseconds> captureAgo = std::nullopt,
        SyncTrigger trigger = SyncTrigger::push)
    {
        // The present is read once, so that both ages and the arrival time refer to the same
        // instant. A negative age puts the date in the future.
        const QDateTime now = recorder.clock.now();
        std::optional<QDateTime> created;
        if (captureAgo)
            created = now.addMSecs(-captureAgo->count());
        wait(probe.addSample(now.addMSecs(-deliveryAgo.count()), created, QStringLiteral("macos"), trigger,
            QStringLiteral("private"), now));
    }
    QList<SyncTelemetryRecorder::Event> events() { return recorder.events(); }
    // Gives an empty set when nothing was sent, so a missing event shows up as a failed comparison
    // and not as access to an empty list.
    TelemetryService::Properties last()
    {
        return events().isEmpty() ? TelemetryService::Properties {} : events().last().properties;
    }

    SyncTelemetryRecorder recorder;
};

} // namespace

TEST_F(SyncLatencyProbeTest, ImplausibleAgesAreDroppedAndEarlyArrivalsCountAsZero)
{
    auto probe = make();
    sample(*probe, 130s); // older than two minutes: not even counted
    // Without a server time there is no delivery age, so the sample is dropped even though its
    // capture time is fine.
    wait(probe->addSample(std::nullopt, recorder.clock.now(), QStringLiteral("macos"), SyncTrigger::push,
        QStringLiteral("private"), recorder.clock.now()));
    // A dropped sample must not start the five-second wait either, or an event without samples
    // would come due.
    EXPECT_EQ(wait(probe->flushDeadline()), std::nullopt);
    sample(*probe, -5s, 10min); // server time ahead; captured 10 min ago: no end-to-end value
    sample(*probe, 2s, -1s); // captured "in the future": no end-to-end value either
    advance(*probe, 5s);
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(events().first().name, QStringLiteral("icloud_sync_latency"));
    // The two delivery ages are 0 and 2,000 ms. Both percentiles land on the second of the two, so
    // they equal the maximum. Comparing the whole set also proves that no end-to-end or clock-skew
    // key was added.
    EXPECT_EQ(last(),
        (TelemetryService::Properties { { QStringLiteral("count"), QStringLiteral("2") },
            { QStringLiteral("origin"), QStringLiteral("macos") },
            { QStringLiteral("trigger"), QStringLiteral("push") },
            { QStringLiteral("db"), QStringLiteral("private") },
            { QStringLiteral("p50_delivery_ms"), QStringLiteral("2000") },
            { QStringLiteral("p95_delivery_ms"), QStringLiteral("2000") },
            { QStringLiteral("max_delivery_ms"), QStringLiteral("2000") } }));
}

TEST_F(SyncLatencyProbeTest, PercentilesPickByIndexAndRoundHalvesAwayFromZero)
{
    {
        // The inner block ends this probe before the next one is made, while the cooldown it
        // stored stays behind.
        auto probe = make();
        const QDateTime now = recorder.clock.now();
        wait(probe->addSample(now.addMSecs(-1234), now.addMSecs(-1234), QStringLiteral("ipad"),
            SyncTrigger::launch, QStringLiteral("private"), now));
        // The negative half tells the rounding rules apart: away from zero gives -3, whereas
        // rounding up or to the even neighbour would give -2.
        wait(probe->recordClockSkew(-2.5));
        EXPECT_TRUE(wait(probe->flush(now)));
        const auto p = last();
        for (const char *key : { "p50_delivery_ms", "p95_delivery_ms", "max_delivery_ms", "p50_e2e_ms",
                 "p95_e2e_ms", "max_e2e_ms" })
            EXPECT_EQ(p.value(QLatin1String(key)), QStringLiteral("1234")) << key;
        EXPECT_EQ(p.value(QStringLiteral("clock_skew_ms")), QStringLiteral("-3"));
        EXPECT_EQ(p.value(QStringLiteral("origin")), QStringLiteral("ipad"));
    }
    recorder.clock.advance(1h); // past the first probe's cooldown
    auto probe = make();
    // The ages go in from largest to smallest, so picking by position without sorting first would
    // give wrong percentiles.
    for (int ms = 10; ms >= 1; --ms)
        sample(*probe, std::chrono::milliseconds(ms));
    EXPECT_TRUE(wait(probe->flush(recorder.clock.now())));
    const auto p = last();
    EXPECT_EQ(p.value(QStringLiteral("count")), QStringLiteral("10"));
    // Sorted, the ages are 1 to 10. Half of ten is index 5, counted from zero, which holds 6; 0.95
    // × 10 is 9.5, cut to index 9, which holds 10. No value is averaged between neighbours.
    EXPECT_EQ(p.value(QStringLiteral("p50_delivery_ms")), QStringLiteral("6"));
    EXPECT_EQ(p.value(QStringLiteral("p95_delivery_ms")), QStringLiteral("10"));
    EXPECT_EQ(p.value(QStringLiteral("max_delivery_ms")), QStringLiteral("10"));
    EXPECT_FALSE(p.contains(QStringLiteral("p50_e2e_ms")));
    // The skew recorded on the first probe does not reach this one; unlike the cooldown, it lives
    // in the instance.
    EXPECT_FALSE(p.contains(QStringLiteral("clock_skew_ms")));
}

TEST_F(SyncLatencyProbeTest, AHalfMillisecondRoundsAwayFromZero)
{
    auto probe = make();
    const QDateTime now = recorder.clock.now();
    // 1,234.5 ms: the dates carry milliseconds, so the half comes from the clock skew.
    wait(probe->addSample(now.addMSecs(-1), std::nullopt, QStringLiteral("macos"), SyncTrigger::push,
        QStringLiteral("private"), now));
    wait(probe->recordClockSkew(1234.5));
    wait(probe->recordClockSkew(-200'000)); // implausible: the last plausible one stays
    EXPECT_TRUE(wait(probe->flush(now)));
    // Rounding to the even neighbour would give 1234, so this value settles the rule for positive
    // halves as -3 did for negative ones.
    EXPECT_EQ(last().value(QStringLiteral("clock_skew_ms")), QStringLiteral("1235"));
}

TEST_F(SyncLatencyProbeTest, ASecondSampleDoesNotPostponeTheFlush)
{
    auto probe = make();
    sample(*probe, 1s);
    advance(*probe, 3s);
    sample(*probe, 1s, std::nullopt, SyncTrigger::foreground);
    // That makes 4,999 ms since the first sample. The next millisecond completes the five seconds;
    // had the second sample restarted the wait, the event would be due at 8 s.
    advance(*probe, 1999ms);
    EXPECT_TRUE(events().isEmpty());
    advance(*probe, 1ms);
    ASSERT_EQ(events().size(), 1);
    EXPECT_EQ(last().value(QStringLiteral("count")), QStringLiteral("2"));
    EXPECT_EQ(last().value(QStringLiteral("trigger")), QStringLiteral("foreground")); // the latest
}

TEST_F(SyncLatencyProbeTest, AFlushInTheCooldownKeepsCollectingAndANewSampleFlushesFiveSecondsAhead)
{
    auto probe = make();
    sample(*probe, 1s);
    advance(*probe, 5s); // sent; 60 s of cooldown from here
    ASSERT_EQ(events().size(), 1);
    // The reference for all times below: the first cooldown ends 60 s after it, the second one 180
    // s after it.
    const QDateTime emitted = recorder.clock.now();

    sample(*probe, 1s);
    advance(*probe, 5s);
    EXPECT_EQ(events().size(), 1) << "inside the cooldown nothing is sent";
    // The flush tried at 5 s was refused and moved itself to the end of the cooldown, so the
    // waiting sample goes out without needing another one to arrive.
    EXPECT_EQ(wait(probe->flushDeadline()), emitted.addSecs(60));
    advance(*probe, 20s);
    sample(*probe, 1s); // brings the flush 5 s ahead, which re-arms for the rest
    // At 25 s a new sample pulls the deadline forward from 60 s to 30 s. The attempt at 30 s is
    // refused again and the deadline returns to 60 s.
    EXPECT_EQ(wait(probe->flushDeadline()), recorder.clock.now().addSecs(5));
    advance(*probe, 5s);
    EXPECT_EQ(events().size(), 1);
    EXPECT_EQ(wait(probe->flushDeadline()), emitted.addSecs(60));
    advance(*probe, 30s);
    ASSERT_EQ(events().size(), 2);
    // Both samples collected during the cooldown are in this event: the refused attempts threw
    // nothing away.
    EXPECT_EQ(last().value(QStringLiteral("count")), QStringLiteral("2"));

    // The next cooldown is twice as long, and a new instance still knows it.
    probe.reset();
    // Built on the same settings as the old instance, from which it has to learn the running
    // cooldown.
    probe = make();
    sample(*probe, 1s);
    advance(*probe, 5s);
    // The sample came at 60 s and its flush was tried at 65 s, inside the second cooldown of 120
    // s, so the deadline is 180 s after the first event.
    EXPECT_EQ(wait(probe->flushDeadline()), emitted.addSecs(60 + 120));
}

TEST_F(SyncLatencyProbeTest, EachSampleListKeepsAtMostTwoThousandValuesWhileTheCountGoesOn)
{
    auto probe = make();
    // The clock stands still through the loop, so no timed flush can come due and split the
    // samples over two events.
    const QDateTime now = recorder.clock.now();
    for (int i = 0; i < 2100; ++i) {
        // The values after the first 2,000 are the largest; dropped, they cannot reach max.
        const int ms = i < 2000 ? 1 : 5000;
        wait(probe->addSample(now.addMSecs(-ms), now.addMSecs(-ms), QStringLiteral("macos"),
            SyncTrigger::push, QStringLiteral("private"), now));
    }
    EXPECT_TRUE(wait(probe->flush(now)));
    // The count covers all 2,100 samples while the lists stop at 2,000, so it cannot be taken from
    // the length of a list.
    EXPECT_EQ(last().value(QStringLiteral("count")), QStringLiteral("2100"));
    EXPECT_EQ(last().value(QStringLiteral("max_delivery_ms")), QStringLiteral("1"));
    EXPECT_EQ(last().value(QStringLiteral("max_e2e_ms")), QStringLiteral("1"));
}
