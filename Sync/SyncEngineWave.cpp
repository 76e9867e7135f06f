#include "Sync/SyncEngine.h"
#include "Sync/SyncLogging.h"

#include "Core/Logging.h"

namespace tessaly {

namespace {

// A wave can end on a path that forgets to end its activity; after this long without a send or
// a fetch wave in flight the activity is released anyway.
constexpr std::chrono::seconds kSafetyReleaseDelay { 30 };
} // namespace

// Linux has no App Nap to hold off, so there is no process activity to begin or end: the held
// flag stands for it, and the epoch still decides which safety timer may release it, so the
// wave bookkeeping that the send and fetch paths rely on behaves as it does where it matters.

void SyncEngine::beginSyncWaveActivity()
{
    // A wave already held keeps its first timer: restarting it would let a stream of begins
    // hold the activity forever.
    if (m_napAssertionHeld)
        return;
    m_napAssertionHeld = true;
    ++m_napAssertionEpoch;
    armSyncWaveSafetyRelease(m_napAssertionEpoch);
}

void SyncEngine::endSyncWaveActivity()
{
    m_napAssertionHeld = false;
    m_napAssertionSafetyTask.cancel();
    m_napAssertionSafetyTask = Clock::Handle();
}

void SyncEngine::armSyncWaveSafetyRelease(int epoch)
{
    m_napAssertionSafetyTask.cancel();
    // The executor's context dies with the engine, which drops a timer that outlives it.
    m_napAssertionSafetyTask = m_clock.scheduleAfter(
        kSafetyReleaseDelay, m_executor.context(), [this, epoch] { releaseSyncWaveActivityIfStale(epoch); });
}

void SyncEngine::releaseSyncWaveActivityIfStale(int epoch)
{
    if (!m_napAssertionHeld)
        return;
    // Armed for an activity that ended; another one began since and has its own timer.
    if (epoch != m_napAssertionEpoch)
        return;
    if (m_sendInFlight || m_fetchWaveInFlight) {
        armSyncWaveSafetyRelease(epoch);
        return;
    }
    qCInfo(lcSync).noquote() << QStringLiteral(
        "[off-by-one] nap assertion safety release after %1s (wake-up pending=%2)")
                                    .arg(qint64(kSafetyReleaseDelay.count()))
                                    .arg(m_pendingSendTask.isPending() ? QStringLiteral("true")
                                                                       : QStringLiteral("false"));
    endSyncWaveActivity();
}

} // namespace tessaly
