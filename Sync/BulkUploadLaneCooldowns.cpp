// The lane's three cooldowns (account or quota, retry, thermal), the thermal cooldown's growing
// length and the rule that ends it, and the bounded waits before a phase.
#include "Sync/BulkUploadLane.h"

#include "Platform/Thermal/ThermalStateSource.h"
#include "Telemetry/TelemetryService.h"

#include <QPointer>

namespace tessaly {

namespace {

// A state between nominal and serious does not count as hot, so it holds back no phase. It still
// breaks the calm spell that handleThermalChangeNow measures, because that one accepts nominal
// alone.
bool isHot(ThermalState state)
{
    return state == ThermalState::serious || state == ThermalState::critical;
}

// The comparison is strict: a cooldown whose end equals the given moment is already over, and an
// unset end is never active. Ends may therefore stay stored after they pass without holding
// anything back.
bool activeAt(const std::optional<QDateTime> &end, const QDateTime &at)
{
    return end && *end > at;
}

} // namespace

// Takes up a stored cooldown only while its end lies ahead; an end that has passed is removed from
// the settings. The growing cooldown length is not read here.
void BulkUploadLane::restoreThermalCooldown()
{
    auto settings = openSettings();
    const QVariant stored = settings->value(thermalCooldownUntilKey());
    if (stored.typeId() != QMetaType::QDateTime)
        return; // missing or not a date: left as it is
    const QDateTime end = stored.toDateTime();
    if (end > m_clock.now())
        m_thermalCooldownUntil = end;
    else
        settings->remove(thermalCooldownUntilKey());
}

void BulkUploadLane::startThermalObserver()
{
    if (m_thermalObserverStarted || !m_thermal)
        return;
    // Set only once a thermal source exists, so a call made without one leaves a later call free
    // to connect.
    m_thermalObserverStarted = true;
    // The connection's context lives on the lane's executor, so it ends with the lane.
    std::weak_ptr<Life> life = m_life;
    QObject::connect(m_thermal, &ThermalStateSource::stateChanged, m_executor.context(), [this, life] {
        if (life.expired())
            return;
        // State and time are taken when the signal arrives, before the work is queued, so the
        // handler judges the moment of the change and not the moment its turn comes.
        const ThermalState state = thermalState();
        const QDateTime now = m_clock.now();
        m_executor.post([this, state, now]() -> QCoro::Task<> { co_await handleThermalChangeNow(state, now); });
    });
}

ThermalState BulkUploadLane::thermalState() const
{
    return m_thermal ? m_thermal->currentState() : ThermalState::nominal;
}

bool BulkUploadLane::isCoolingDownNow(const QDateTime &at) const
{
    return activeAt(m_thermalCooldownUntil, at) || activeAt(m_accountOrQuotaBackoffUntil, at)
        || activeAt(m_retryNotBefore, at);
}

// The cooldowns overlap rather than add up: with 30 s of retry and 120 s of account backoff left,
// the result is 120. It is empty when none is active.
std::optional<double> BulkUploadLane::cooldownRemainingNow(const QDateTime &now) const
{
    std::optional<double> longest;
    for (const auto *end : { &m_retryNotBefore, &m_accountOrQuotaBackoffUntil, &m_thermalCooldownUntil }) {
        if (!activeAt(*end, now))
            continue;
        const double remaining = double(now.msecsTo(**end)) / 1000.0;
        if (!longest || remaining > *longest)
            longest = remaining;
    }
    return longest;
}

void BulkUploadLane::extendRetryNotBeforeNow(const QDateTime &now, double seconds)
{
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!(seconds > 0))
        return;
    const QDateTime candidate = now.addMSecs(qint64(seconds * 1000.0));
    // The retry end only moves later. With 60 s still pending, a request for 20 s changes nothing,
    // though listeners are notified all the same.
    if (!m_retryNotBefore || *m_retryNotBefore < candidate)
        m_retryNotBefore = candidate;
    notifyCooldownChanged(now);
}

// Reports the active cooldown that ends last, together with its reason. When none is active both
// values are empty, which tells the listener that the pause is over.
void BulkUploadLane::notifyCooldownChanged(const QDateTime &now)
{
    std::optional<QDateTime> end;
    std::optional<SyncPauseReason> reason;
    // The order decides ties. armAccountBackoff can give the first two the same end, and the
    // account reason is then the one reported.
    const std::pair<const std::optional<QDateTime> *, SyncPauseReason> candidates[] = {
        { &m_accountOrQuotaBackoffUntil, SyncPauseReason::accountOrQuota },
        { &m_retryNotBefore, SyncPauseReason::retryBackoff },
        { &m_thermalCooldownUntil, SyncPauseReason::thermal },
    };
    for (const auto &[candidate, why] : candidates) {
        if (!activeAt(*candidate, now))
            continue;
        // Strictly later only: on equal ends the earlier candidate keeps its place.
        if (!end || **candidate > *end) {
            end = **candidate;
            reason = why;
        }
    }
    if (m_onCooldownChanged)
        m_onCooldownChanged(end, reason);
}

void BulkUploadLane::resetCooldownsNow()
{
    m_retryNotBefore.reset();
    m_accountOrQuotaBackoffUntil.reset();
    auto settings = openSettings();
    if (m_thermalCooldownUntil) {
        m_thermalCooldownUntil.reset();
        settings->remove(thermalCooldownUntilKey());
        TelemetryService::track(QStringLiteral("bulk_upload_thermal_resumed"),
            { { QStringLiteral("thermal_state"), thermalStateName(thermalState()) } });
    }
    // Forgetting the calm spell makes the next nominal report start the count afresh.
    m_thermalNominalSince.reset();
    m_thermalCooldownDuration = kThermalInitialSeconds;
    settings->setValue(thermalCooldownDurationKey(), kThermalInitialSeconds);
    notifyCooldownChanged(m_clock.now());
}

// Starts a cooldown of the current length and only then doubles that length for the next one. From
// an initial length d, successive cooldowns last d, 2d, 4d and so on, up to the cap. Both the end
// and the next length are stored.
void BulkUploadLane::thermalWaitExhausted(ThermalState state, const QDateTime &now)
{
    qCInfo(lcBulk, "bulk: thermal wait budget exhausted — still hot, keeping ownership for a later drain");
    m_thermalCooldownUntil = now.addMSecs(qint64(m_thermalCooldownDuration * 1000.0));
    m_thermalCooldownDuration = std::min(m_thermalCooldownDuration * 2, kThermalCapSeconds);
    auto settings = openSettings();
    settings->setValue(thermalCooldownUntilKey(), *m_thermalCooldownUntil);
    settings->setValue(thermalCooldownDurationKey(), m_thermalCooldownDuration);
    notifyCooldownChanged(now);
    TelemetryService::track(
        QStringLiteral("bulk_upload_thermal_deferred"), { { QStringLiteral("thermal_state"), thermalStateName(state) } });
}

void BulkUploadLane::resetThermalBackoffIfNominalNow()
{
    if (thermalState() != ThermalState::nominal || m_thermalCooldownDuration == kThermalInitialSeconds)
        return;
    m_thermalCooldownDuration = kThermalInitialSeconds;
    openSettings()->setValue(thermalCooldownDurationKey(), kThermalInitialSeconds);
}

QCoro::Task<> BulkUploadLane::handleThermalChangeNow(ThermalState state, QDateTime now)
{
    // Repeated nominal reports keep the first time, so the spell is measured from its start; any
    // other state clears it.
    if (state != ThermalState::nominal)
        m_thermalNominalSince.reset();
    else if (!m_thermalNominalSince)
        m_thermalNominalSince = now;

    // Two conditions must hold together: the cooldown's end has been reached, and the device has
    // been nominal without a break for the required time. Reaching the end alone leaves the value
    // set until a later call finds both true.
    const bool ended = m_thermalCooldownUntil && now >= *m_thermalCooldownUntil && m_thermalNominalSince
        && m_thermalNominalSince->msecsTo(now) >= qint64(kThermalNominalSeconds * 1000.0);
    if (!ended)
        co_return;
    m_thermalCooldownUntil.reset();
    openSettings()->remove(thermalCooldownUntilKey());
    notifyCooldownChanged(now);
    TelemetryService::track(
        QStringLiteral("bulk_upload_thermal_resumed"), { { QStringLiteral("thermal_state"), thermalStateName(state) } });
    // The engine is held weakly; if it is gone, the cooldown still ends but nothing is reclaimed.
    if (Engine engine = m_engine.lock())
        co_await reclaimStrandedOwnedNow(engine);
}

// Polls until the device is no longer hot, the lane is cancelled or the budget runs out. The state
// is read before the deadline is checked, so a device that cooled during the last sleep proceeds
// and starts no cooldown.
QCoro::Task<ThermalWaitOutcome> BulkUploadLane::deferIfHotNow()
{
    if (cancelled())
        co_return ThermalWaitOutcome::cancelled;
    // Both the budget and the steps run on the injected clock's monotonic time.
    const auto deadline = m_clock.elapsed() + std::chrono::milliseconds(kThermalWaitBudget);
    for (;;) {
        const ThermalState state = thermalState();
        if (!isHot(state))
            co_return ThermalWaitOutcome::proceed;
        if (cancelled())
            co_return ThermalWaitOutcome::cancelled;
        // Checked between sleeps only, so the wait can overrun the budget by up to about one check
        // interval.
        if (m_clock.elapsed() >= deadline) {
            thermalWaitExhausted(state, m_clock.now());
            co_return ThermalWaitOutcome::exhausted;
        }
        qCInfo(lcBulk, "bulk: device hot (%s) — deferring next phase start", qPrintable(thermalStateName(state)));
        co_await m_clock.sleep(kThermalCheckInterval);
    }
}

// Has no deadline of its own: it lasts until pacing is released or the lane is cancelled. Without
// a pacing callback it returns at once.
QCoro::Task<> BulkUploadLane::waitBeforeNextPhase()
{
    while (m_pacingEngaged && m_pacingEngaged() && !cancelled())
        co_await m_clock.sleep(kPacingCheckInterval);
}

void BulkUploadLane::armAccountBackoff()
{
    const QDateTime now = m_clock.now();
    extendRetryNotBeforeNow(now, kAccountOrQuotaBackoffSeconds);
    m_accountOrQuotaBackoffUntil = now.addSecs(qint64(kAccountOrQuotaBackoffSeconds));
    // The call above notified before the account end was set, so a second notice is needed to
    // carry the account reason.
    notifyCooldownChanged(now);
}

QCoro::Task<bool> BulkUploadLane::isCoolingDown(QDateTime at)
{
    // The public methods from here on run their counterparts ending in Now through the executor,
    // which keeps access to the cooldown fields in one place.
    return m_executor.run([this, at] { return isCoolingDownNow(at); });
}

QCoro::Task<std::optional<double>> BulkUploadLane::cooldownRemaining(QDateTime now)
{
    return m_executor.run([this, now] { return cooldownRemainingNow(now); });
}

QCoro::Task<> BulkUploadLane::extendRetryNotBefore(QDateTime now, double seconds)
{
    return m_executor.run([this, now, seconds] { extendRetryNotBeforeNow(now, seconds); });
}

QCoro::Task<> BulkUploadLane::resetCooldowns()
{
    return m_executor.run([this] { resetCooldownsNow(); });
}

QCoro::Task<ThermalWaitOutcome> BulkUploadLane::deferIfHot()
{
    return m_executor.run([this]() -> QCoro::Task<ThermalWaitOutcome> { co_return co_await deferIfHotNow(); });
}

QCoro::Task<> BulkUploadLane::handleThermalChange(ThermalState state, QDateTime now)
{
    return m_executor.run([this, state, now]() -> QCoro::Task<> { co_await handleThermalChangeNow(state, now); });
}

QCoro::Task<> BulkUploadLane::resetThermalBackoffIfNominal()
{
    return m_executor.run([this] { resetThermalBackoffIfNominalNow(); });
}

QCoro::Task<BulkUploadLane::Cooldowns> BulkUploadLane::cooldowns()
{
    // The five values are copied in a single step on the executor, so they describe the same
    // moment.
    return m_executor.run([this] {
        return Cooldowns { m_accountOrQuotaBackoffUntil, m_retryNotBefore, m_thermalCooldownUntil,
            m_thermalCooldownDuration, m_thermalNominalSince };
    });
}

} // namespace tessaly
