// The sync telemetry aggregators: completions summed per database, failures folded per kind,
// both sent at most once per growing cooldown that outlives a restart.

#include "../Telemetry/TelemetryTestSupport.h"
#include "tessaly/Diagnostics/SyncCompletionTelemetryAggregator.h"
#include "tessaly/Diagnostics/SyncFailureTelemetryAggregator.h"
#include "tessaly/Diagnostics/SyncTelemetryAggregatorService.h"
#include "tests/support/TaskWait.h"

#include <QMutex>

using namespace tessaly;
using namespace tessaly::test;
using namespace std::chrono_literals;

namespace {

// Events and messages share one list, so their order relative to each other can be checked too.
struct Sent {
    QString name;
    std::optional<TelemetryLevel> level; // none: an analytics event
    TelemetryService::Properties properties;
};

class DiagnosticsSyncTelemetry : public TelemetryTest {
protected:
    // The two functions fill the sink in the order of its members: first the one for events, then
    // the one for messages. The lock matters for the service test, where the calls don't come from
    // the test's thread.
    DiagnosticsTelemetrySink recorder()
    {
        return { [this](const QString &name, const TelemetryService::Properties &properties) {
                    QMutexLocker locker(&m_lock);
                    m_sent.append({ name, std::nullopt, properties });
                },
            [this](const QString &message, TelemetryLevel level,
                const TelemetryService::Properties &properties) {
                QMutexLocker locker(&m_lock);
                m_sent.append({ message, level, properties });
            } };
    }
    QList<Sent> sent()
    {
        QMutexLocker locker(&m_lock);
        return m_sent;
    }
    QList<Sent> events(const QString &name)
    {
        QList<Sent> found;
        for (const Sent &item : sent()) {
            if (item.name == name)
                found << item;
        }
        return found;
    }
    // Calling this again plays a restart: a new aggregator over the same stored defaults, with
    // nothing carried over in memory.
    std::unique_ptr<SyncCompletionTelemetryAggregator> completions()
    {
        return std::make_unique<SyncCompletionTelemetryAggregator>(
            clock, &m_context, recorder(), std::nullopt, clock.now());
    }
    std::unique_ptr<SyncFailureTelemetryAggregator> failures()
    {
        return std::make_unique<SyncFailureTelemetryAggregator>(
            clock, &m_context, recorder(), std::nullopt, clock.now());
    }
    // A summary maps names to text, so even counts travel as strings and have to be parsed again
    // before they are summed.
    static SyncCompletionSummary fetch(int inserted, int merged, int deleted)
    {
        return { { QStringLiteral("inserted"), QString::number(inserted) },
            { QStringLiteral("merged"), QString::number(merged) },
            { QStringLiteral("deleted"), QString::number(deleted) } };
    }
    // A failure without error code or name. Tests change just the field they are about, so a
    // difference in the result comes from that field.
    static SyncFailureDetail failure(QString stage = QStringLiteral("fetchChanges"))
    {
        SyncFailureDetail detail;
        detail.stage = std::move(stage);
        detail.category = { SyncErrorCategory::Kind::other, 0 };
        detail.errorTypeName = QStringLiteral("NetworkError");
        detail.errorDomain = QStringLiteral("network");
        return detail;
    }

    QObject m_context; // the timers fire here, on the test's thread
    QMutex m_lock;
    QList<Sent> m_sent;
};

} // namespace

TEST_F(DiagnosticsSyncTelemetry, TwoFetchReportsMakeOneEventFiveSecondsAfterTheFirst)
{
    auto aggregator = completions();
    SyncCompletionSummary first = fetch(3, 1, 0);
    first.insert(QStringLiteral("pending"), QStringLiteral("7"));
    first.insert(QStringLiteral("fetch_ms"), QStringLiteral("120"));
    aggregator->record(first, clock.now());
    clock.advance(2s);
    SyncCompletionSummary second = fetch(2, 0, 4);
    // Had the blank been accepted, this report would also have a say in fetch_ms.
    second.insert(QStringLiteral("fetch_ms"), QStringLiteral(" 80")); // unreadable: leading blank
    second.insert(QStringLiteral("sent"), QStringLiteral("0"));
    aggregator->record(second, clock.now());
    // The window runs from the first report and is not extended by the second: nothing at 4.999 s,
    // the event at 5 s.
    clock.advance(2999ms);
    EXPECT_TRUE(sent().isEmpty());
    clock.advance(1ms);
    const auto completed = events(QStringLiteral("icloud_sync_completed"));
    ASSERT_EQ(completed.size(), 1);
    const auto &p = completed.first().properties;
    // Two reports were folded into one event: 3 + 2 inserted, 1 + 0 merged, 0 + 4 deleted. The
    // second report has no pending value, and that must not erase the 7 of the first.
    EXPECT_EQ(p.value(QStringLiteral("count")), QStringLiteral("2"));
    EXPECT_EQ(p.value(QStringLiteral("inserted")), QStringLiteral("5"));
    EXPECT_EQ(p.value(QStringLiteral("merged")), QStringLiteral("1"));
    EXPECT_EQ(p.value(QStringLiteral("deleted")), QStringLiteral("4"));
    EXPECT_EQ(p.value(QStringLiteral("pending")), QStringLiteral("7")); // the report that had one
    EXPECT_EQ(p.value(QStringLiteral("windowSeconds")), QStringLiteral("5"));
    EXPECT_EQ(p.value(QStringLiteral("fetch_ms")), QStringLiteral("120")); // readable values only
    EXPECT_EQ(p.value(QStringLiteral("db")), QStringLiteral("private"));
    EXPECT_EQ(p.value(QStringLiteral("library_total")), QStringLiteral("0"));
    // The second report did have a sent value, but 0 is left out of the event.
    EXPECT_FALSE(p.contains(QStringLiteral("sent")));
    EXPECT_FALSE(p.contains(QStringLiteral("send_ms")));
}

TEST_F(DiagnosticsSyncTelemetry, OnlySendReportsMakeNoEventAndLeaveTheCooldown)
{
    auto aggregator = completions();
    aggregator->record({ { QStringLiteral("send_ms"), QStringLiteral("40") },
                           { QStringLiteral("sent"), QStringLiteral("2") } },
        clock.now());
    // At the end of the window the send figures are dropped instead of being kept for the next
    // event.
    clock.advance(5s);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(aggregator->hasPending());
    // The next fetch is not held back by a cooldown.
    aggregator->record(fetch(1, 0, 0), clock.now());
    // Five seconds are enough here. If the dropped window had started a cooldown, the fetch would
    // have to wait longer and this count would be 0.
    clock.advance(5s);
    EXPECT_EQ(events(QStringLiteral("icloud_sync_completed")).size(), 1);
}

TEST_F(DiagnosticsSyncTelemetry, AReportDuringTheCooldownWaitsForIt)
{
    auto aggregator = completions();
    aggregator->record(fetch(1, 0, 0), clock.now());
    clock.advance(5s); // first event; cooldown 60 s from here
    clock.advance(30s);
    // Counted from the first report, this one comes at 35 s. Its own window would end at 40 s, but
    // the cooldown started at 5 s runs until 65 s, and the later of the two decides.
    aggregator->record(fetch(1, 0, 0), clock.now());
    clock.advance(5s);
    EXPECT_EQ(events(QStringLiteral("icloud_sync_completed")).size(), 1);
    // Asserted, not expected, because the next line dereferences it. At 40 s the remaining wait is
    // 65 - 40 = 25 s.
    ASSERT_TRUE(aggregator->flushDeadline());
    EXPECT_EQ(clock.now().msecsTo(*aggregator->flushDeadline()), 25'000);
    clock.advance(25s);
    const auto completed = events(QStringLiteral("icloud_sync_completed"));
    ASSERT_EQ(completed.size(), 2);
    // The window is measured from the waiting report to the event, 65 - 35 = 30 s, not from the
    // previous event.
    EXPECT_EQ(completed.last().properties.value(QStringLiteral("windowSeconds")), QStringLiteral("30"));
    EXPECT_EQ(completed.last().properties.value(QStringLiteral("is_first_sync")), QStringLiteral("false"));
}

TEST_F(DiagnosticsSyncTelemetry, TheFirstEventOfTheInstallCarriesTheFirstSyncBucketOnce)
{
    auto aggregator = completions();
    // The start lies 37 s before the report and 42 s before the event, both within 30 to 120 s.
    // Had the second call moved the start, only 5 s would have passed by the event and the bucket
    // would be a lower one.
    aggregator->markSyncClockStartIfNeeded(clock.now().addSecs(-37));
    aggregator->markSyncClockStartIfNeeded(clock.now()); // only the first start counts
    // 2001 is the first total in the open-ended top bucket, so the event carries a range instead
    // of the exact size.
    aggregator->setLibraryTotal(2001);
    aggregator->record(fetch(1, 0, 0), clock.now());
    clock.advance(5s);
    auto completed = events(QStringLiteral("icloud_sync_completed"));
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.first().properties.value(QStringLiteral("is_first_sync")), QStringLiteral("true"));
    EXPECT_EQ(completed.first().properties.value(QStringLiteral("first_sync_ms_bucket")),
        QStringLiteral("30-120s"));
    EXPECT_EQ(completed.first().properties.value(QStringLiteral("library_total")), QStringLiteral("2001+"));

    // After a restart: the marker is spent, and the stored cooldown still holds the label back.
    aggregator = completions();
    // Cooldowns are kept per database label. The private one began with the event at 5 s, and
    // shared has none yet, so only shared goes out after the usual 5 s.
    aggregator->record({ { QStringLiteral("db"), QStringLiteral("shared") },
                           { QStringLiteral("inserted"), QStringLiteral("1") } },
        clock.now());
    aggregator->record(fetch(1, 0, 0), clock.now());
    clock.advance(5s);
    completed = events(QStringLiteral("icloud_sync_completed"));
    ASSERT_EQ(completed.size(), 2); // "shared" goes; "private" still cools down
    EXPECT_EQ(completed.last().properties.value(QStringLiteral("db")), QStringLiteral("shared"));
    EXPECT_EQ(completed.last().properties.value(QStringLiteral("is_first_sync")), QStringLiteral("false"));
    EXPECT_FALSE(completed.last().properties.contains(QStringLiteral("first_sync_ms_bucket")));
    // Now 65 s after the first report, when the private cooldown of 60 s that began at 5 s has run
    // out, and its waiting fetch is sent.
    clock.advance(55s);
    EXPECT_EQ(events(QStringLiteral("icloud_sync_completed")).size(), 3);
}

TEST_F(DiagnosticsSyncTelemetry, CooldownsDoubleUpToAnHourAndStartOverAfterAQuietDay)
{
    auto aggregator = completions();
    QList<qint64> gaps;
    QDateTime last;
    for (int round = 0; round < 9; ++round) {
        // Each report comes right at the previous event, so it waits out the whole cooldown, and
        // the gap between two events is exactly that cooldown.
        aggregator->record(fetch(1, 0, 0), clock.now());
        const qsizetype before = events(QStringLiteral("icloud_sync_completed")).size();
        // Steps of one second make the gap exact to the second. The loop ends only when an event
        // arrives.
        while (events(QStringLiteral("icloud_sync_completed")).size() == before)
            clock.advance(1s);
        // The first round has no predecessor, so nine rounds give eight gaps.
        if (last.isValid())
            gaps << last.secsTo(clock.now());
        last = clock.now();
    }
    // The wait doubles from 60 s; after 1920 it would be 3840, which the cap cuts to 3600.
    EXPECT_EQ(gaps, QList<qint64>({ 60, 120, 240, 480, 960, 1920, 3600, 3600 }));
    // One second more than a day since the last event, enough to forget the long cooldown.
    clock.advance(std::chrono::seconds(86401));
    aggregator = completions(); // across a restart too
    aggregator->record(fetch(1, 0, 0), clock.now());
    clock.advance(5s);
    aggregator->record(fetch(1, 0, 0), clock.now());
    const qsizetype before = events(QStringLiteral("icloud_sync_completed")).size();
    // The event before this report started a cooldown of 60 s again. Had the old length survived,
    // nothing would come for an hour.
    clock.advance(60s);
    EXPECT_EQ(events(QStringLiteral("icloud_sync_completed")).size(), before + 1);
}

TEST_F(DiagnosticsSyncTelemetry, TenIdenticalFailuresMakeOneEventAndOneMessage)
{
    auto aggregator = failures();
    // Ten failures 400 ms apart end at 3.6 s and leave the clock at 4 s, so one more second closes
    // the 5 s window. Only the error name changes, and as it is not part of what tells kinds
    // apart, all ten are folded together.
    for (int n = 1; n <= 10; ++n) {
        SyncFailureDetail detail = failure();
        detail.category = { SyncErrorCategory::Kind::schemaError, 12 };
        detail.ckErrorCode = 12;
        detail.ckErrorName = QStringLiteral("Name%1").arg(n);
        detail.recovery = SyncErrorCategory::Recovery::requiresHumanAttention;
        aggregator->record(detail, clock.now());
        clock.advance(400ms);
    }
    clock.advance(1s);
    const QList<Sent> all = sent();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].name, QStringLiteral("icloud_sync_failed"));
    const auto &p = all[0].properties;
    EXPECT_EQ(p.value(QStringLiteral("count")), QStringLiteral("10"));
    EXPECT_EQ(p.value(QStringLiteral("windowSeconds")), QStringLiteral("5"));
    EXPECT_EQ(p.value(QStringLiteral("errorClass")), QStringLiteral("schemaError(code: 12)"));
    EXPECT_EQ(p.value(QStringLiteral("ckErrorName")), QStringLiteral("Name10")); // the latest
    EXPECT_EQ(p.value(QStringLiteral("ckErrorCode")), QStringLiteral("12"));
    // The title names the stage and the latest error name, so it agrees with the properties, which
    // are the same as the event's.
    EXPECT_EQ(all[1].name, QStringLiteral("iCloud sync failed: fetchChanges \u00B7 CKError.Name10"));
    EXPECT_EQ(all[1].level, TelemetryLevel::error);
    EXPECT_EQ(all[1].properties, p);
}

TEST_F(DiagnosticsSyncTelemetry, FailuresOfDifferentKindsGoSeparately)
{
    auto aggregator = failures();
    // Each of the other three differs from this one in a single field: database, error code or
    // category. Any one of them is enough to make a separate kind.
    SyncFailureDetail plain = failure();
    SyncFailureDetail shared = failure();
    shared.db = QStringLiteral("shared");
    SyncFailureDetail coded = failure();
    coded.ckErrorCode = 4;
    SyncFailureDetail unauthenticated = failure();
    unauthenticated.category = { SyncErrorCategory::Kind::notAuthenticated, 0 };
    for (const auto &detail : { plain, shared, coded, unauthenticated })
        aggregator->record(detail, clock.now());
    clock.advance(5s);
    const auto failed = events(QStringLiteral("icloud_sync_failed"));
    ASSERT_EQ(failed.size(), 4);
    QStringList classes;
    for (const Sent &event : failed)
        classes << event.properties.value(QStringLiteral("errorClass"));
    EXPECT_TRUE(classes.contains(QStringLiteral("notAuthenticated")));
    // A failure without a code or name: no such properties, the type names the cause, a warning.
    const auto messages = events(QStringLiteral("iCloud sync failed: fetchChanges \u00B7 NetworkError"));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first().level, TelemetryLevel::warning);
    // None of the four sets an error name, so it does not matter which event happens to come
    // first.
    EXPECT_FALSE(failed.first().properties.contains(QStringLiteral("ckErrorName")));
}

TEST_F(DiagnosticsSyncTelemetry, AFailureTenSecondsAfterItsFirstEventWaitsForTheCooldown)
{
    auto aggregator = failures();
    aggregator->record(failure(), clock.now());
    clock.advance(5s); // the key's first event
    clock.advance(10s);
    // Recorded at 15 s. The kind's first event at 5 s started a 60 s cooldown, so this failure
    // waits until 65 s: nothing at 20 s or 64 s, the event one second later, with a window of 65 -
    // 15 = 50 s.
    aggregator->record(failure(), clock.now());
    clock.advance(5s);
    EXPECT_EQ(events(QStringLiteral("icloud_sync_failed")).size(), 1);
    clock.advance(44s);
    EXPECT_EQ(events(QStringLiteral("icloud_sync_failed")).size(), 1);
    clock.advance(1s); // the 60 s cooldown has run out
    const auto failed = events(QStringLiteral("icloud_sync_failed"));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed.last().properties.value(QStringLiteral("windowSeconds")), QStringLiteral("50"));
}

TEST_F(DiagnosticsSyncTelemetry, CorruptStoredCooldownsAreIgnored)
{
    // In turn: no JSON at all, a stage of the wrong type, an object where a list is expected, and
    // an entry with text for the code and a time far out of range.
    for (const QByteArray &stored : { QByteArray("not json"),
             QByteArray("[{\"key\":{\"stage\":1},\"at\":0,\"cooldown\":60}]"), QByteArray("{\"key\":\"x\"}"),
             QByteArray("[{\"key\":{\"stage\":\"s\",\"category\":\"other\",\"db\":\"private\","
                        "\"ckErrorCode\":\"NaN\"},\"at\":1e300,\"cooldown\":60}]") }) {
        // Written before the aggregator is built. It also replaces the cooldown stored by the
        // round before, which would otherwise hold back this round's failure.
        TelemetryDefaults::open()->setValue(
            QLatin1String(SyncFailureTelemetryAggregator::defaultsKey), stored);
        m_sent.clear();
        auto aggregator = failures();
        // The stage matches that of the last stored entry, so a cooldown read from it could apply
        // to this very failure.
        aggregator->record(failure(QStringLiteral("s")), clock.now());
        clock.advance(5s);
        EXPECT_EQ(events(QStringLiteral("icloud_sync_failed")).size(), 1) << stored.constData();
    }
}

TEST_F(DiagnosticsSyncTelemetry, TheServiceRunsBothOnItsOwnExecutor)
{
    SyncTelemetryAggregatorService service(clock, recorder());
    service.recordCompletion(fetch(2, 0, 0), clock.now());
    service.recordFailure(failure(), clock.now());
    // The records are taken in on the executor. Moving the clock before they have arrived could
    // leave their timers to start only afterwards, and the 5 s would pass without effect.
    wait(service.settled());
    clock.advance(5s);
    // Three items: the completion event, the failure event and the failure's message. The clock
    // step returns before the executor has necessarily sent them, so the test waits for them
    // instead of counting at once.
    ASSERT_TRUE(processEventsUntil([&] { return sent().size() == 3; }));
    EXPECT_EQ(events(QStringLiteral("icloud_sync_completed")).size(), 1);
    EXPECT_EQ(events(QStringLiteral("icloud_sync_failed")).size(), 1);
}
