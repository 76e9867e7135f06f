/*
 * Collects sync counts as pending sums and turns each sum into one analytics event. The public
 * coroutines just hand work to the executor: there recordNow() adds to the map and arms the timer,
 * and flushNow(), reached from the timer or from flush(), passes each batch that is due to send().
 * Because the map is touched on that one thread alone, it needs no lock.
 */
#include "Sync/SyncStageTelemetry.h"

#include "Telemetry/AnalyticsEvent.h"

namespace tessaly {

namespace {

QString normalizedDatabase(const QString &database)
{
    // The match is exact: "Shared" or an empty text counts as "private", so the database part of a
    // key has two possible values.
    return database == QLatin1String("shared") ? database : QStringLiteral("private");
}

} // namespace

SyncStageTelemetry::SyncStageTelemetry(Clock &clock, Track track, std::optional<QString> defaultsSuiteName)
    : m_clock(clock)
    , m_track(std::move(track))
    , m_window(QString::fromLatin1(defaultsKey), std::move(defaultsSuiteName), clock.now())
{
    // Made once the executor exists: the flush fires on its thread.
    m_timer = std::make_unique<CoalescedFlushTimer>(
        clock, m_executor.context(), [this] { flushNow(m_clock.now()); });
}

SyncStageTelemetry::~SyncStageTelemetry() = default;

SyncStageTelemetry &SyncStageTelemetry::shared()
{
    // Never destroyed: destroyed among the statics at exit, after the application object, its
    // executor waited forever for its thread to stop and the process never ended.
    static SyncStageTelemetry *const instance = new SyncStageTelemetry(Clock::system());
    return *instance;
}

QString SyncStageTelemetry::countBucket(int64_t count)
{
    if (count <= 0)
        return QStringLiteral("0");
    if (count == 1)
        return QStringLiteral("1");
    if (count < 10)
        return QStringLiteral("2_9");
    if (count < 50)
        return QStringLiteral("10_49");
    return QStringLiteral("50_plus");
}

QCoro::Task<> SyncStageTelemetry::record(
    SyncDeliveryStage stage, QString database, int64_t count, SyncTrigger trigger)
{
    // The time is taken at the call, not when the executor gets to the work, so a busy executor
    // does not shift it.
    return record(stage, std::move(database), count, trigger, m_clock.now());
}

QCoro::Task<> SyncStageTelemetry::record(
    SyncDeliveryStage stage, QString database, int64_t count, SyncTrigger trigger, QDateTime now)
{
    return m_executor.run([this, stage, database = std::move(database), count, trigger, now] {
        recordNow(stage, database, count, trigger, now);
    });
}

QCoro::Task<bool> SyncStageTelemetry::flush(QDateTime now)
{
    return m_executor.run([this, now] { return flushNow(now); });
}

QCoro::Task<std::optional<QDateTime>> SyncStageTelemetry::flushDeadline()
{
    return m_executor.run([this] { return m_timer->deadline(); });
}

void SyncStageTelemetry::recordNow(SyncDeliveryStage stage, const QString &database, int64_t count,
    SyncTrigger trigger, const QDateTime &now)
{
    const QString db = normalizedDatabase(database);
    // Hot-lane counts skip the map, the timer and the cooldown: two calls send two events.
    if (stage == SyncDeliveryStage::hotLane) {
        send(stage, db, rawValue(trigger), count);
        return;
    }
    // The trigger is part of the key, so private counts of one stage from "push" and from "launch"
    // stay two batches, each with its own cooldown.
    const QString key = rawValue(stage) + QLatin1Char('|') + db + QLatin1Char('|') + rawValue(trigger);
    auto it = m_pending.find(key);
    if (it != m_pending.end())
        it->second.countSum += count;
    else
        m_pending.emplace(key, Pending { count, stage, db, rawValue(trigger), now });
    m_timer->schedule(now, m_window.flushDelay());
}

bool SyncStageTelemetry::flushNow(const QDateTime &now)
{
    bool sent = false;
    // The callback sets `sent` for each batch let through, so it stays false when all keys are
    // still cooling down.
    m_timer->flush(m_pending, m_window, now, [&](const QString &, const Pending &batch) {
        send(batch.stage, batch.database, batch.trigger, batch.countSum);
        sent = true;
        return true;
    });
    return sent;
}

void SyncStageTelemetry::send(
    SyncDeliveryStage stage, const QString &database, const QString &trigger, int64_t count) const
{
    // The bucket is taken from the sum, not from the single counts: passes of 4, 4 and 4 travel as
    // "10_49", not as "2_9".
    m_track(QString::fromLatin1(AnalyticsEvent::Name::icloudSyncStage),
        { { QStringLiteral("stage"), rawValue(stage) }, { QStringLiteral("database"), database },
            { QStringLiteral("trigger"), trigger }, { QStringLiteral("count_bucket"), countBucket(count) },
            { QStringLiteral("outcome"), rawValue(SyncDeliveryOutcome::completed) } });
}

} // namespace tessaly
