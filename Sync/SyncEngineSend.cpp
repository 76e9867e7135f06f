/*
 * Carries a send request from timer to cloud pass to retry. Requests arm one timer through
 * scheduleSend(); when it fires, flushSend() runs on the executor and enters sendChanges(), which
 * sendNow() reaches without the timer. A failed pass goes to handleSendFailure(), which may raise
 * the floor m_sendNotBefore through deferSends() and so arm the timer again. The start generation
 * is captured with each piece of deferred work and compared later, so that work left from before a
 * stop() cannot change the state of the next start.
 */
#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "Core/Logging.h"
#include "Core/RawValueEnum.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncActivityReporter.h"
#include "Sync/SyncErrorClassification.h"
#include "Sync/SyncErrorPredicates.h"
#include "Telemetry/AnalyticsEvent.h"
#include "Telemetry/TelemetryService.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

// Sends: at most one scheduled send, at most one pass of the cloud engine per start generation,
// a send floor that only the back-off and deferrals raise, and an exponential back-off with a
// ceiling, so that a failing cloud is asked again at a bounded pace and never in a tight loop.

namespace tessaly {

namespace {

constexpr double kThrottleDelaySeconds = 0.4;
constexpr double kLowestRetryBase = 0.4;
constexpr double kZoneLevelRetryBase = 5;
constexpr double kBackoffCeilingSeconds = 3600;
// Bounds the power of two. The smallest base already passes the ceiling at this exponent (0.4 *
// 65536 = 26214 s), so the cap never shortens a delay.
constexpr int kBackoffExponentCap = 16;
constexpr int kStallReportFailures = 9;

// The code groups the back-off tells apart.
bool isRetryableCode(int code)
{
    // A code outside this list, including a value the enum does not name, counts as not retryable;
    // as a top-level error it then gets no back-off from this group.
    switch (CloudErrorCode(code)) {
    case CloudErrorCode::internalError:
    case CloudErrorCode::networkUnavailable:
    case CloudErrorCode::networkFailure:
    case CloudErrorCode::serviceUnavailable:
    case CloudErrorCode::requestRateLimited:
    case CloudErrorCode::unknownItem:
    case CloudErrorCode::serverRecordChanged:
    case CloudErrorCode::operationCancelled:
    case CloudErrorCode::batchRequestFailed:
    case CloudErrorCode::zoneBusy:
        return true;
    default:
        return false;
    }
}

bool isAccountOrQuotaCode(int code)
{
    return code == int(CloudErrorCode::quotaExceeded) || code == int(CloudErrorCode::notAuthenticated);
}

bool isZoneMissingCode(int code)
{
    return code == int(CloudErrorCode::zoneNotFound) || code == int(CloudErrorCode::userDeletedZone);
}

// Rounds to the nearest millisecond and turns a negative delay into zero: 0.4 becomes 400 ms, -1
// becomes 0 ms.
std::chrono::milliseconds toMilliseconds(double seconds)
{
    return std::chrono::milliseconds(std::max<int64_t>(0, std::llround(seconds * 1000)));
}

// The quota flag of the activity reporter, which belongs to the main thread.
void postQuotaExceeded(SyncActivityReporter *reporter, bool exceeded)
{
    // The reporter is also the context object, so Qt runs the lambda in the reporter's thread and
    // drops a queued call if the reporter is destroyed first.
    if (reporter)
        QMetaObject::invokeMethod(reporter, [reporter, exceeded] { reporter->setIsQuotaExceeded(exceeded); });
}

} // namespace

// A scheduled send has two phases, the armed timer and the flush posted once it fires. Both must
// count, or a request landing between them would arm a second timer.
bool SyncEngine::hasScheduledSend() const
{
    return m_pendingSendTask.isPending() || m_sendFlushQueued;
}

bool SyncEngine::sendsHeldBack() const
{
    // A trim of the library limit pauses uploads (resume asks for a send again); while the
    // signed-in account is not the library's, nothing of this library may reach it.
    return m_uploadsPaused || m_accountMismatch;
}

void SyncEngine::scheduleThrottledSend()
{
    if (!m_engine || sendsHeldBack())
        return;
    // Keeps the time of the first request in a burst, so the gap logged by sendChanges() is the
    // wait of the oldest one.
    if (!m_throttledSendScheduledAt)
        m_throttledSendScheduledAt = m_clock.now();
    beginSyncWaveActivity();
    scheduleSend(kThrottleDelaySeconds);
}

// Moves the floor only forward; a shorter deferral leaves it as it is. The floor is raised even
// when scheduleSend() then does nothing because sends are held back or an earlier timer stands. A
// timer that fires too early meets the floor in sendChanges() and is armed again for the rest.
void SyncEngine::deferSends(double seconds)
{
    const QDateTime target = m_clock.now().addMSecs(toMilliseconds(seconds).count());
    if (!m_sendNotBefore || *m_sendNotBefore < target) {
        m_sendNotBefore = target;
        ++m_sendFloorEpoch;
    }
    scheduleSend(seconds);
}

void SyncEngine::scheduleSend(double afterSeconds)
{
    if (!m_engine || sendsHeldBack())
        return;
    // With a send due in 5 s, a request for 0.4 s replaces it; with one due in 0.4 s, a request
    // for 5 s is dropped.
    const std::chrono::milliseconds delay = toMilliseconds(afterSeconds);
    const QDateTime deadline = m_clock.now().addMSecs(delay.count());
    // An earlier (or equal) scheduled send stands: a later request never postpones it.
    if (m_pendingSendDeadline && hasScheduledSend() && *m_pendingSendDeadline <= deadline)
        return;
    const int generation = m_startGeneration;
    m_pendingSendDeadline = deadline;
    m_pendingSendTask.cancel();
    m_pendingSendTask = m_clock.scheduleAfter(delay, m_executor.context(), [this, generation] {
        // Until the flush runs, the fired send still counts as scheduled, so requests in between
        // join it instead of scheduling another.
        m_sendFlushQueued = true;
        m_executor.post([this, generation]() -> QCoro::Task<> { co_await flushSend(generation); });
    });
}

QCoro::Task<> SyncEngine::flushSend(int generation)
{
    // stopNow() does not reset m_sendFlushQueued, so a stale flush has to clear it here. The
    // deadline and the task stay untouched, as they may already belong to the new start.
    if (generation != m_startGeneration) {
        m_sendFlushQueued = false;
        co_return;
    }
    // Cleared before the first suspension, so that a request arriving while this flush works can
    // schedule a send of its own.
    m_sendFlushQueued = false;
    m_pendingSendDeadline.reset();
    m_pendingSendTask = {};

    // The flag is taken down before the requeue, so one request gives one attempt. An error here
    // is noted but does not keep the send below from running.
    if (m_pendingFailedRetryPromotion) {
        m_pendingFailedRetryPromotion = false;
        if (m_engine) {
            std::optional<SyncError> failure;
            try {
                QCoro::Task<> requeue = requeueUnsentRecords(m_engine.get(), generation,
                    RequeueOptions { .includeFailed = true, .resetAttempts = false, .passBudget = 1 });
                co_await requeue;
            } catch (const SyncException &error) {
                failure = error.error();
            } catch (...) {
                failure = SyncError::fromException(std::current_exception());
            }
            if (failure) {
                const QString text
                    = noteSyncError(*failure, QStringLiteral("flushSend.failedRowRetry"), true);
                qCCritical(lcSync).noquote() << "flushSend: bounded failed-row retry requeue failed:" << text;
            }
        }
    }

    co_await sendChanges(QStringLiteral("sendChanges"), SyncTrigger::interleave, generation);
}

// The generation is read when the work runs on the executor, not when it is requested. Without
// resetBackoff the floor still holds, and sendChanges() turns the call into a scheduled send.
QCoro::Task<> SyncEngine::sendNow(QString reason, SyncTrigger trigger, bool resetBackoff)
{
    return m_executor.run([this, reason, trigger, resetBackoff]() -> QCoro::Task<> {
        const int generation = m_startGeneration;
        m_pendingSendTask.cancel();
        m_pendingSendTask = {};
        m_pendingSendDeadline.reset();
        if (resetBackoff) {
            m_sendNotBefore.reset();
            m_consecutiveSendFailures = 0;
        }
        co_await sendChanges(reason, trigger, generation);
    });
}

QCoro::Task<> SyncEngine::sendChanges(QString reason, SyncTrigger trigger, int generation)
{
    if (generation != m_startGeneration || !m_engine)
        co_return;
    if (m_accountMismatch) {
        qCDebug(lcSync).noquote() << "sendChanges: held back — the signed-in account is not this library's";
        co_return;
    }

    // Too early a pass becomes a timer for what is left: with the floor 1500 ms ahead, a send is
    // scheduled in 1.5 s.
    if (m_sendNotBefore) {
        const int64_t remainingMs = m_clock.now().msecsTo(*m_sendNotBefore);
        if (remainingMs > 0) {
            scheduleSend(double(remainingMs) / 1000.0);
            co_return;
        }
    }

    // A second request during a pass is remembered as one flag, however many arrive; finishSend()
    // turns it into a single throttled send.
    if (m_sendInFlight) {
        if (m_sendInFlightGeneration == generation)
            m_sendAgain = true;
        co_return;
    }
    // From here each return must go through finishSend(), or the flag would turn away later passes
    // of this generation.
    m_sendInFlight = true;
    m_sendInFlightGeneration = generation;

    if (m_throttledSendScheduledAt) {
        const QDateTime requestedAt = *std::exchange(m_throttledSendScheduledAt, std::nullopt);
        const int64_t gapMs = requestedAt.msecsTo(m_clock.now());
        qCInfo(lcSync).noquote()
            << QStringLiteral("[off-by-one] send start %1: enqueue→send gap=%2ms").arg(reason).arg(gapMs);
    }

    beginSyncWaveActivity();
    CloudSyncEngine *engine = m_engine.get();
    if (!engine) {
        finishSend(generation);
        co_return;
    }

    // A deferral made while the pass is suspended raises the epoch. If it was 3 here and is 4 at
    // the end, a successful pass leaves the new floor in place.
    const int floorEpoch = m_sendFloorEpoch;
    const QDateTime startedAt = m_clock.now();
    CloudSyncOptions options;
    options.operationGroup = QStringLiteral("sync.private.") + rawValue(trigger);

    std::optional<SyncError> failure;
    try {
        QCoro::Task<CloudResult<void>> sending = engine->sendChanges(options);
        const CloudResult<void> result = co_await sending;
        if (!result.ok())
            failure = SyncError::fromCloud(result.error());
    } catch (...) {
        failure = SyncError::fromException(std::current_exception());
    }

    if (!failure) {
        // A pass of an earlier start that ends after stop() must not clear the floor or the
        // back-off of the start that runs now (stop() also restarts the floor epoch at 0).
        if (generation == m_startGeneration) {
            if (m_sendFloorEpoch == floorEpoch)
                m_sendNotBefore.reset();
            m_consecutiveSendFailures = 0;
            postQuotaExceeded(m_reporter, false);
        }
        recordSendTelemetry(startedAt);
        finishSend(generation);
        co_return;
    }

    const QString text = noteSyncError(*failure, reason, !isRecoverableCloudKitError(*failure));
    qCCritical(lcSync).noquote() << "sendChanges failed:" << text;
    recordSendTelemetry(startedAt);
    // The failure is handled before finishSend(), so the floor is up when a remembered request is
    // scheduled. With a 5 s back-off, that request fires after 0.4 s, meets the floor and waits
    // out the rest.
    if (generation == m_startGeneration) {
        QCoro::Task<> handling = handleSendFailure(*failure, engine, generation);
        co_await handling;
    }
    finishSend(generation);
}

void SyncEngine::finishSend(int generation)
{
    // The flags of a stale pass were reset by stopNow() and may since have been set by a new one,
    // so they are left alone.
    if (generation == m_startGeneration) {
        m_sendInFlight = false;
        m_sendInFlightGeneration.reset();
        if (m_sendAgain) {
            m_sendAgain = false;
            scheduleThrottledSend();
        }
    }
    // Checked after the follow-up is scheduled, so that the activity stays held across the gap
    // between two passes.
    if (m_napAssertionHeld && !hasScheduledSend() && !m_sendInFlight && !m_fetchWaveInFlight)
        endSyncWaveActivity();
}

void SyncEngine::recordSendTelemetry(const QDateTime &startedAt)
{
    // Taking the count resets it, so the next pass starts from zero. A pass with no records sent
    // and no retryable errors reports nothing.
    const int sent = std::exchange(m_sendRecordCount, 0);
    SyncCompletionSummary properties;
    if (sent > 0) {
        properties.insert(QStringLiteral("send_ms"), QString::number(startedAt.msecsTo(m_clock.now())));
        properties.insert(QStringLiteral("sent"), QString::number(sent));
    }
    if (m_retryableNoiseCount > 0)
        properties.insert(
            QStringLiteral("retryable_count"), QString::number(std::exchange(m_retryableNoiseCount, 0)));
    if (!properties.isEmpty())
        fire(m_callbacks.onSendCompleted, properties);
}

QCoro::Task<> SyncEngine::handleSendFailure(SyncError error, CloudSyncEngine *engine, int generation)
{
    const CloudError *cloud = error.cloudKitError();
    if (!cloud)
        co_return;
    const int code = cloud->code;

    bool recreateZone = false;
    // Must come before the account and quota branch below, which also matches this code. Stopping
    // destroys the cloud engine, so the engine pointer must not be used afterwards.
    if (code == int(CloudErrorCode::notAuthenticated)) {
        // The account is gone: no back-off, the engine waits for the account to change.
        QCoro::Task<> stopping = handleNotAuthenticated(QStringLiteral("sendChanges"), generation);
        co_await stopping;
        co_return;
    }
    if (code == int(CloudErrorCode::partialFailure)) {
        if (!hasNonRecordKeyedPartialErrors(*cloud)) {
            qCInfo(lcSync) << "sendChanges partial failure is record-keyed; deferring to handleFailedSaves "
                              "delegate callback";
            co_return;
        }
        double longest = 0;
        // The longest wait among the items decides, and a delay given by the server replaces the
        // default for its code. Items asking for 12 s and 5 s give a base of 12 s. One missing
        // zone overrides all delays, as the zone has to be recreated first.
        for (const CloudItemError &item : cloud->partialErrors) {
            if (item.error.domain != cloudErrorDomain())
                continue;
            if (isZoneMissingCode(item.error.code)) {
                recreateZone = true;
                break;
            }
            double delay = 0;
            if (item.error.retryAfterSeconds)
                delay = *item.error.retryAfterSeconds;
            else if (isAccountOrQuotaCode(item.error.code))
                delay = 3600;
            else if (isRetryableCode(item.error.code))
                delay = 5;
            longest = std::max(longest, delay);
        }
        if (!recreateZone) {
            scheduleSendRetryBackoff(std::max(kZoneLevelRetryBase, longest));
            co_return;
        }
    } else if (isRetryableCode(code) || isAccountOrQuotaCode(code)) {
        if (code == int(CloudErrorCode::quotaExceeded))
            postQuotaExceeded(m_reporter, true);
        scheduleSendRetryBackoff(std::max(kLowestRetryBase, retryAfterSeconds(cloud)));
        co_return;
    } else if (isZoneMissingCode(code)) {
        recreateZone = true;
    }

    if (!recreateZone)
        co_return; // nothing scheduled: the next send request tries again

    QCoro::Task<std::optional<SyncError>> recreating = recreateZoneAndRequeue(engine, generation);
    const std::optional<SyncError> failed = co_await recreating;
    // The error is only noted; this method schedules no retry for it.
    if (failed) {
        const QString text = noteSyncError(*failed, QStringLiteral("sendChanges.recreateZone"), true);
        qCCritical(lcSync).noquote() << "sendChanges zone recreate failed:" << text;
    }
}

// Doubles the given base with each failure in a row. A base of 0.4 gives 0.4, 0.8, 1.6 s and meets
// the ceiling at the fifteenth failure; a base of 5 meets it at the eleventh.
void SyncEngine::scheduleSendRetryBackoff(double minimumDelaySeconds)
{
    const int failures = ++m_consecutiveSendFailures;
    // Equality rather than "at least", so a streak is reported once; a success, a stop or a reset
    // by sendNow() starts the count again.
    if (failures == kStallReportFailures) {
        qCCritical(lcSync).noquote() << QStringLiteral(
            "sendChanges: %1 consecutive failures — settling into the %2s backoff ceiling instead of "
            "parking automatic retries indefinitely")
                                            .arg(kStallReportFailures)
                                            .arg(qint64(kBackoffCeilingSeconds));
        const QDateTime nextRetryAt = m_clock.now().toUTC().addSecs(qint64(kBackoffCeilingSeconds));
        TelemetryService::track(QString::fromLatin1(AnalyticsEvent::Name::icloudSyncStalled),
            { { QStringLiteral("consecutive_failures"), QString::number(kStallReportFailures) },
                { QStringLiteral("next_retry_at"), nextRetryAt.toString(Qt::ISODate) } });
    }
    const double delay = std::min(kBackoffCeilingSeconds,
        minimumDelaySeconds * std::exp2(double(std::min(failures - 1, kBackoffExponentCap))));
    deferSends(delay);
}

} // namespace tessaly
