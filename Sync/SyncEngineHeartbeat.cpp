#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "Sync/SyncErrorPredicates.h"

#include "Core/Logging.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Platform/Cloud/CloudSyncEngine.h"
#include "Sync/DelegateBridge.h"
#include "Sync/SyncActivityReporter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

// The heartbeat: a repeating timer on the engine's clock that re-enqueues waiting uploads and
// fetches changes. It beats every 45 s while there is something to watch (the panel is open,
// uploads wait with no send floor, or the last beat saw progress) and slows down, doubling up to
// 300 s, while nothing happens. Beside it, the throttled measurement of the originals folder.

namespace tessaly {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kHeartbeatBaseInterval { 45'000 };
constexpr milliseconds kHeartbeatMaxInterval { 300'000 };
// However many originals arrive, the folder is measured at most once a minute.
constexpr qint64 kOriginalsWalkThrottleMs = 60'000;

QString secondsText(milliseconds interval)
{
    return QString::number(double(interval.count()) / 1000.0, 'f', 6);
}

} // namespace

void SyncEngine::resetHeartbeatInterval()
{
    m_executor.post([this] { resetHeartbeatIntervalNow(); });
}

void SyncEngine::setPanelVisible(bool visible)
{
    m_executor.post([this, visible] {
        m_isPanelVisible = visible;
        // Hiding changes nothing at once: the next interval update may lengthen the interval.
        if (visible)
            resetHeartbeatIntervalNow();
    });
}

void SyncEngine::startHeartbeat(milliseconds interval)
{
    if (m_heartbeatInterval)
        return; // a running heartbeat is only ever replaced after invalidateHeartbeat()
    m_heartbeatInterval = interval;
    ++m_heartbeatSerial;
    scheduleHeartbeatFiring();
}

void SyncEngine::invalidateHeartbeat()
{
    m_heartbeatTimer.cancel();
    m_heartbeatTimer = {};
    m_heartbeatInterval.reset();
}

void SyncEngine::scheduleHeartbeatFiring()
{
    const uint64_t serial = m_heartbeatSerial;
    m_heartbeatTimer = m_clock.scheduleAfter(*m_heartbeatInterval, m_executor.context(), [this, serial] {
        m_executor.post([this, serial]() -> QCoro::Task<> {
            auto firing = fireHeartbeat(serial);
            co_await firing;
        });
    });
}

QCoro::Task<> SyncEngine::fireHeartbeat(uint64_t serial)
{
    // The heartbeat that scheduled this firing was replaced or stopped in between.
    if (serial != m_heartbeatSerial || !m_heartbeatInterval)
        co_return;
    // The next beat follows this one's completion, so beats never overlap however long a
    // fetch takes.
    const auto complete = [this, serial] {
        if (serial == m_heartbeatSerial && m_heartbeatInterval)
            scheduleHeartbeatFiring();
    };

    auto readingSyncingDown
        = onReporterThread([](SyncActivityReporter &reporter) { return reporter.isSyncingDown(); }, false);
    if (co_await readingSyncingDown) {
        qCDebug(lcSync) << "heartbeat: skipped — already syncing-down";
        complete();
        co_return;
    }
    auto checking = hasPendingUploads();
    if (co_await checking) {
        ++m_heartbeatEnqueueRequests;
        auto enqueueing = enqueuePending(SyncTrigger::heartbeat, false);
        co_await enqueueing;
    }
    auto fetching = fetchChangesNow(SyncTrigger::heartbeat);
    const int fetchedChanges = co_await fetching;
    qCDebug(lcSync) << "heartbeat: fetch complete";
    complete();
    updateHeartbeatInterval(fetchedChanges > 0);
}

QCoro::Task<bool> SyncEngine::hasPendingUploads()
{
    std::optional<AppDatabase::UploadCounts> counts;
    try {
        auto reading = m_database->uploadCounts(m_libraryLimit);
        counts = co_await reading;
    } catch (...) {
        // A failed count falls back to the cloud engine's own pending changes.
    }
    if (counts && counts->unsent > 0)
        co_return true;
    co_return m_engine && !m_engine->state().pendingRecordZoneChanges().empty();
}

void SyncEngine::updateHeartbeatInterval(bool fetchedChanges)
{
    if (!m_heartbeatInterval)
        return;
    const int64_t pending = m_engine ? int64_t(m_engine->state().pendingRecordZoneChanges().size()) : 0;
    const std::optional<int64_t> previous = m_lastHeartbeatPendingCount;
    m_lastHeartbeatPendingCount = pending;
    const bool floorArmed = m_sendNotBefore && *m_sendNotBefore > m_clock.now();
    const milliseconds current = *m_heartbeatInterval;

    milliseconds target = kHeartbeatBaseInterval;
    if (!m_isPanelVisible && (pending == 0 || floorArmed)) {
        const bool progress = (pending > 0 && previous && pending != *previous) || fetchedChanges;
        if (!progress)
            target = std::min(kHeartbeatMaxInterval, current * 2);
    }
    if (target == current)
        return;

    invalidateHeartbeat();
    startHeartbeat(target);
    qCInfo(lcSync).noquote() << QStringLiteral(
        "[off-by-one] heartbeat interval %1s → %2s (pending=%3, previousPending=%4, floorArmed=%5)")
                                    .arg(secondsText(current), secondsText(target))
                                    .arg(pending)
                                    .arg(previous.value_or(-1))
                                    .arg(floorArmed ? QStringLiteral("true") : QStringLiteral("false"));
}

void SyncEngine::resetHeartbeatIntervalNow()
{
    if (!m_heartbeatInterval || *m_heartbeatInterval == kHeartbeatBaseInterval)
        return;
    invalidateHeartbeat();
    startHeartbeat(kHeartbeatBaseInterval);
}

void SyncEngine::noteOriginalsCacheChanged()
{
    if (m_lastOriginalsSizeWalk) {
        const qint64 sinceWalk = m_lastOriginalsSizeWalk->msecsTo(m_clock.now());
        // A walk stamped in the future (the wall clock went back) throttles nothing.
        if (sinceWalk >= 0 && sinceWalk < kOriginalsWalkThrottleMs) {
            // Made up at the end of the next fetch pass.
            m_originalsPersistedSinceLastWalk = true;
            return;
        }
    }
    measureOriginalsCache();
}

void SyncEngine::measureOriginalsCache()
{
    m_lastOriginalsSizeWalk = m_clock.now();
    m_originalsPersistedSinceLastWalk = false;
    const int64_t size = tessaly::directorySize(AppFileLocations::originalsDirectory());
    fire(m_callbacks.onOriginalsCacheChanged, size);
}

} // namespace tessaly
