/*
 * Collects the ages of fetched records and reports them as one telemetry event per batch. The
 * public calls only hop onto the probe's executor, where the private methods ending in Now do the
 * work, so the pending batch, the counter and the last clock offset need no lock. The first
 * accepted sample opens a batch and later ones join it. A flush, asked for or fired by the timer,
 * either sends the batch and starts a new cooldown or keeps it and arms the timer for the time
 * left.
 */
#include "Sync/SyncLatencyProbe.h"

#include "Telemetry/AnalyticsEvent.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

namespace {

// The probe reports under one key: the whole probe shares one cooldown.
const QString windowKey;

// Once full, the earliest samples are kept and later ones dropped, which bounds memory during a
// long cooldown.
void appendCapped(std::vector<double> &samples, double value)
{
    if (samples.size() < SyncLatencyProbe::maxSamples)
        samples.push_back(value);
}

// Rounded half away from zero, in decimal.
QString roundedText(double value)
{
    return QString::number(static_cast<long long>(std::llround(value)));
}

// p50, p95 and max of the samples under "p50_<suffix>", "p95_<suffix>" and "max_<suffix>".
void addPercentiles(
    TelemetryService::Properties &properties, std::vector<double> samples, const QString &suffix)
{
    // Without samples the three keys are left out entirely, rather than reported as zero.
    if (samples.empty())
        return;
    // Sorts its own copy, since the vector is passed by value; the batch keeps its order.
    std::sort(samples.begin(), samples.end());
    const size_t last = samples.size() - 1;
    const auto at = [&](double fraction) {
        // Ten samples give index 5 for p50 and index 9 for p95, which is also the maximum. The cap
        // at the last index keeps any fraction inside the vector.
        return samples[std::min(last, size_t(std::floor(fraction * double(samples.size()))))];
    };
    properties.insert(QStringLiteral("p50_") + suffix, roundedText(at(0.5)));
    properties.insert(QStringLiteral("p95_") + suffix, roundedText(at(0.95)));
    properties.insert(QStringLiteral("max_") + suffix, roundedText(samples[last]));
}

} // namespace

// The clock is held by reference and must outlive the probe. The track function must not be empty,
// as calling an empty one throws.
SyncLatencyProbe::SyncLatencyProbe(Clock &clock, Track track, std::optional<QString> defaultsSuiteName)
    : m_clock(clock)
    , m_track(std::move(track))
    , m_window(QString::fromLatin1(defaultsKey), std::move(defaultsSuiteName), clock.now())
{
    // Made once the executor exists: the flush fires on its thread.
    m_timer = std::make_unique<CoalescedFlushTimer>(
        clock, m_executor.context(), [this] { flushNow(m_clock.now()); });
}

SyncLatencyProbe::~SyncLatencyProbe() = default;

SyncLatencyProbe &SyncLatencyProbe::shared()
{
    // Never destroyed: destroyed among the statics at exit, after the application object, its
    // executor waited forever for its thread to stop and the process never ended.
    static SyncLatencyProbe *const instance = new SyncLatencyProbe(Clock::system());
    return *instance;
}

QCoro::Task<> SyncLatencyProbe::addSample(std::optional<QDateTime> serverModifiedAt,
    std::optional<QDateTime> createdAt, QString origin, SyncTrigger trigger, QString db, QDateTime now)
{
    // The lambda owns copies of the arguments, so it does not depend on the caller's objects when
    // it runs on the executor.
    return m_executor.run(
        [this, serverModifiedAt, createdAt, origin = std::move(origin), trigger, db = std::move(db), now] {
            addSampleNow(serverModifiedAt, createdAt, origin, trigger, db, now);
        });
}

QCoro::Task<> SyncLatencyProbe::recordClockSkew(double milliseconds)
{
    return m_executor.run([this, milliseconds] { recordClockSkewNow(milliseconds); });
}

QCoro::Task<bool> SyncLatencyProbe::flush(QDateTime now)
{
    return m_executor.run([this, now] { return flushNow(now); });
}

QCoro::Task<std::optional<QDateTime>> SyncLatencyProbe::flushDeadline()
{
    return m_executor.run([this] { return m_timer->deadline(); });
}

void SyncLatencyProbe::addSampleNow(const std::optional<QDateTime> &serverModifiedAt,
    const std::optional<QDateTime> &createdAt, const QString &origin, SyncTrigger trigger, const QString &db,
    const QDateTime &now)
{
    if (!serverModifiedAt)
        return;
    const double delivery = double(serverModifiedAt->msecsTo(now));
    // A delivery age of 120,000 ms is still accepted, while 120,001 drops the whole sample, its
    // end-to-end age included.
    if (!(std::abs(delivery) <= maxPlausibleMs))
        return;
    std::optional<double> endToEnd;
    if (createdAt) {
        const double age = double(createdAt->msecsTo(now));
        // An age below zero or from ten minutes up is left out, not clamped; the delivery age of
        // the same record still counts.
        if (age >= 0 && age < 600'000)
            endToEnd = age;
    }
    // Counts every accepted sample, even those the full vectors drop, so the reported count can
    // exceed 2000.
    ++m_sampleCount;
    // A small negative age is the two clocks disagreeing: it counts as arriving at once.
    const double stored = std::max(0.0, delivery);
    if (!m_pending) {
        // Takes over an offset recorded before the batch existed.
        m_pending = Pending { { stored }, {}, origin, rawValue(trigger), db, m_lastClockSkewMs, now };
        if (endToEnd)
            m_pending->endToEndMsSamples.push_back(*endToEnd);
    } else {
        appendCapped(m_pending->deliveryMsSamples, stored);
        if (endToEnd)
            appendCapped(m_pending->endToEndMsSamples, *endToEnd);
        m_pending->lastOrigin = origin;
        m_pending->lastTrigger = rawValue(trigger);
        m_pending->lastDb = db;
        if (m_lastClockSkewMs)
            m_pending->lastClockSkewMs = m_lastClockSkewMs;
    }
    m_timer->schedule(now, m_window.flushDelay());
}

void SyncLatencyProbe::recordClockSkewNow(double milliseconds)
{
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // rejected too.
    if (!(std::abs(milliseconds) <= maxPlausibleMs))
        return;
    m_lastClockSkewMs = milliseconds;
    if (m_pending)
        m_pending->lastClockSkewMs = milliseconds;
}

bool SyncLatencyProbe::flushNow(const QDateTime &now)
{
    // Disarms first: a flush asked for by hand must not leave the old deadline standing. The
    // cooldown branch below arms a new one.
    m_timer->clear();
    if (!m_pending)
        return false;
    // The batch stays pending here, so samples that arrive meanwhile join it and go out in the
    // same event.
    if (const double remaining = m_window.remainingCooldown(windowKey, now); remaining > 0) {
        m_timer->schedule(now, remaining);
        return false;
    }
    send(*m_pending);
    m_window.recordEmission(windowKey, now);
    m_pending.reset();
    // Counter and offset belong to the batch just sent. Without the reset, the next event would
    // count old samples again and could repeat an outdated offset.
    m_sampleCount = 0;
    m_lastClockSkewMs.reset();
    return true;
}

void SyncLatencyProbe::send(const Pending &batch) const
{
    TelemetryService::Properties properties { { QStringLiteral("count"), QString::number(m_sampleCount) },
        { QStringLiteral("origin"), batch.lastOrigin }, { QStringLiteral("trigger"), batch.lastTrigger },
        { QStringLiteral("db"), batch.lastDb } };
    addPercentiles(properties, batch.deliveryMsSamples, QStringLiteral("delivery_ms"));
    addPercentiles(properties, batch.endToEndMsSamples, QStringLiteral("e2e_ms"));
    if (batch.lastClockSkewMs)
        properties.insert(QStringLiteral("clock_skew_ms"), roundedText(*batch.lastClockSkewMs));
    m_track(QString::fromLatin1(AnalyticsEvent::Name::icloudSyncLatency), properties);
}

} // namespace tessaly
