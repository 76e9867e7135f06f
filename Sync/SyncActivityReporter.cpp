/*
 * Turns reports about sync sessions and fetches into boolean flags that signal when they change.
 * Fetch reports carry a session generation and are dropped unless it is the current one. A request
 * counts as pending until its activity begins or its end is reported, and the initial sync is
 * complete once nothing is pending or active. The syncing flag follows the active count at once,
 * while its display twin falls only after a delay.
 */
#include "Sync/SyncActivityReporter.h"

namespace tessaly {

SyncActivityReporter::SyncActivityReporter(QObject *parent)
    : SyncActivityReporter(Clock::system(), parent)
{
}

SyncActivityReporter::SyncActivityReporter(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

SyncActivityReporter::~SyncActivityReporter()
{
    m_displayDebounceTask.cancel();
}

void SyncActivityReporter::assign(std::atomic<bool> &flag, bool value, Signal changed)
{
    // exchange() stores the new value and returns the old one in a single step, so repeating a
    // value emits nothing, and a directly connected slot already reads the new value.
    if (flag.exchange(value) == value)
        return;
    Q_EMIT(this->*changed)();
}

// ---- the display debounce ------------------------------------------------------------------

void SyncActivityReporter::cancelDisplayDebounce()
{
    m_displayDebounceTask.cancel();
    m_displayDebounceTask = {};
}

void SyncActivityReporter::setDisplaySyncingDown(bool value)
{
    assign(m_isDisplaySyncingDown, value, &SyncActivityReporter::isDisplaySyncingDownChanged);
}

// Leaves the display flag and its debounce alone, which lets the session methods lower both flags
// at once instead of starting a delayed call.
void SyncActivityReporter::setSyncingDownDirectly(bool value)
{
    assign(m_isSyncingDown, value, &SyncActivityReporter::isSyncingDownChanged);
}

void SyncActivityReporter::setIsSyncingDown(bool value)
{
    setSyncingDownDirectly(value);
    if (value) {
        cancelDisplayDebounce();
        setDisplaySyncingDown(true);
        return;
    }
    if (!m_isDisplaySyncingDown)
        return;
    // Each further false restarts the delay, so at most one call is waiting and it counts from the
    // latest one.
    m_displayDebounceTask.cancel();
    // The context ends the call with the reporter; the flags are read again when it runs, so a
    // stale call cannot lower the display flag while a download runs.
    m_displayDebounceTask = m_clock.scheduleAfter(displayDebounce, this, [this] {
        if (!m_isSyncingDown && m_isDisplaySyncingDown)
            setDisplaySyncingDown(false);
    });
}

// ---- sessions ------------------------------------------------------------------------------

void SyncActivityReporter::clearFetchCounts()
{
    m_pendingFetchRequests.clear();
    m_activeFetchesByGeneration.clear();
    m_activeFetches = 0;
}

void SyncActivityReporter::beginSession(int generation)
{
    cancelDisplayDebounce();
    clearFetchCounts();
    setSyncingDownDirectly(false);
    setDisplaySyncingDown(false);
    m_sessionGeneration = generation;
    setIsSyncEngineActive(true);
    setHasCompletedInitialSyncDown(false);
    assign(m_initialSyncFailed, false, &SyncActivityReporter::initialSyncFailedChanged);
    setIsQuotaExceeded(false);
    setIsSignedOut(false);
}

// Unlike endSession(), this keeps the generation and the initial-sync flags, so later reports of
// the same session are still accepted.
void SyncActivityReporter::markEngineInactive()
{
    cancelDisplayDebounce();
    clearFetchCounts();
    setSyncingDownDirectly(false);
    setDisplaySyncingDown(false);
    setIsSyncEngineActive(false);
}

void SyncActivityReporter::endSession(int generation, bool force)
{
    // A late end of an older session must not tear down the current one: with generation 3
    // running, endSession(2, false) does nothing, while `force` ends whichever session is current.
    if (!force && generation != m_sessionGeneration)
        return;
    cancelDisplayDebounce();
    clearFetchCounts();
    setSyncingDownDirectly(false);
    setDisplaySyncingDown(false);
    setIsSyncEngineActive(false);
    // Ending a session counts as completion even if no fetch ever succeeded, and clears an earlier
    // failure.
    setHasCompletedInitialSyncDown(true);
    assign(m_initialSyncFailed, false, &SyncActivityReporter::initialSyncFailedChanged);
    // Generation 0 makes the fetch reports return early until another session begins.
    m_sessionGeneration = 0;
}

// ---- fetch reports -------------------------------------------------------------------------

int SyncActivityReporter::pendingRequestSum() const
{
    int sum = 0;
    for (int count : m_pendingFetchRequests)
        sum += count;
    return sum;
}

void SyncActivityReporter::reportFetchRequested(int generation)
{
    // No session has generation 0, and the engine's generations start at 1.
    if (generation == 0 || generation != m_sessionGeneration)
        return;
    ++m_pendingFetchRequests[generation];
}

void SyncActivityReporter::reportFetchActivityBegan(int generation)
{
    if (generation == 0 || generation != m_sessionGeneration)
        return;
    // An activity without a request (the hot lane, the cloud engine's own fetch) counts as well.
    const auto pending = m_pendingFetchRequests.find(generation);
    // The entry may stay in the map at 0; pendingRequestSum() and reportFetchEnded() treat that
    // like a missing one.
    if (pending != m_pendingFetchRequests.end() && *pending > 0)
        --*pending;
    ++m_activeFetches;
    ++m_activeFetchesByGeneration[generation];
    setIsSyncingDown(m_activeFetches > 0);
}

void SyncActivityReporter::reportFetchActivityEnded(int generation)
{
    if (generation == 0 || generation != m_sessionGeneration)
        return;
    const auto active = m_activeFetchesByGeneration.find(generation);
    // An end without a counted begin, for example one from before the counts were cleared, is
    // ignored and cannot lower the total.
    if (active == m_activeFetchesByGeneration.end() || *active <= 0)
        return;
    if (--*active == 0)
        m_activeFetchesByGeneration.erase(active);
    // With two activities running, the first end takes the total from 2 to 1 and returns with the
    // flag still up; the second reaches 0 and starts the display delay.
    if (m_activeFetches > 0) {
        m_activeFetches = std::max(m_activeFetches - 1, 0);
        setIsSyncingDown(m_activeFetches > 0);
        if (m_activeFetches > 0)
            return;
    } else {
        setIsSyncingDown(false);
    }
    // The setter above can run connected slots, so the generation is compared again. A request
    // still pending holds completion back.
    if (generation == m_sessionGeneration && pendingRequestSum() == 0)
        setHasCompletedInitialSyncDown(true);
}

void SyncActivityReporter::reportFetchEnded(int generation, bool succeeded)
{
    if (generation == 0 || generation != m_sessionGeneration)
        return;
    // A request whose activity already began was consumed there; its end changes nothing.
    const auto pending = m_pendingFetchRequests.find(generation);
    if (pending == m_pendingFetchRequests.end() || *pending <= 0)
        return;
    if (--*pending == 0)
        m_pendingFetchRequests.erase(pending);
    // Failure is raised only when nothing else is outstanding: if one of two requests fails while
    // the other is pending, no flag changes, and success of the second then completes the sync. A
    // success clears the failure flag at once, even when not idle.
    const bool idle = m_activeFetches == 0 && pendingRequestSum() == 0;
    if (succeeded) {
        assign(m_initialSyncFailed, false, &SyncActivityReporter::initialSyncFailedChanged);
        if (generation == m_sessionGeneration && idle)
            setHasCompletedInitialSyncDown(true);
    } else if (idle) {
        assign(m_initialSyncFailed, true, &SyncActivityReporter::initialSyncFailedChanged);
    }
}

// ---- setters -------------------------------------------------------------------------------

void SyncActivityReporter::setIsQuotaExceeded(bool value)
{
    assign(m_isQuotaExceeded, value, &SyncActivityReporter::isQuotaExceededChanged);
}

void SyncActivityReporter::setIsSignedOut(bool value)
{
    assign(m_isSignedOut, value, &SyncActivityReporter::isSignedOutChanged);
}

// Neither beginSession() nor endSession() resets this flag, unlike the quota and signed-out flags,
// which beginSession() lowers.
void SyncActivityReporter::setAccountMismatch(bool value)
{
    assign(m_accountMismatch, value, &SyncActivityReporter::accountMismatchChanged);
}

void SyncActivityReporter::setIsSyncEngineActive(bool value)
{
    assign(m_isSyncEngineActive, value, &SyncActivityReporter::isSyncEngineActiveChanged);
}

void SyncActivityReporter::setHasCompletedInitialSyncDown(bool value)
{
    assign(m_hasCompletedInitialSyncDown, value, &SyncActivityReporter::hasCompletedInitialSyncDownChanged);
}

} // namespace tessaly
