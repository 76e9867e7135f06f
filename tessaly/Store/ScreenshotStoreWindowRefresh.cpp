// One-shot re-reads of the feed window: the coalescing sessions of import scans with their
// row-landed polling, and the refresh after a sync fetch.

#include "tessaly/Store/ScreenshotStore.h"

#include "tessaly/Store/RestartingObservation.h"
#include "tessaly/Store/RowLandedStream.h"

#include <QPointer>

#include <algorithm>

namespace tessaly {

using namespace std::chrono_literals;

namespace {
// One-shot reads keep at least this distance from the last flushed or read window.
constexpr auto readSpacing = 500ms;
// Requests for a sync fetch refresh within this pause share one read.
constexpr auto syncFetchRefreshPause = 100ms;
} // namespace

// ---- coalescing sessions --------------------------------------------------------------------

void ScreenshotStore::beginCoalescingSession()
{
    ++m_activeCoalescingSessions;
    if (m_activeCoalescingSessions > 1)
        return;
    if (m_windowTask)
        m_windowTask->cancel();
    m_windowTask.reset();
    resumeWindowWaiter();
    // The handle goes too: a cancelled timer must not look like a running one to later
    // deliveries when nothing was parked for the flush to clear it.
    if (m_windowCoalesceTask)
        m_windowCoalesceTask->cancel();
    m_windowCoalesceTask.reset();
    flushPendingWindow();
    startRowLandedPolling();
}

void ScreenshotStore::endCoalescingSession()
{
    const int remaining = m_activeCoalescingSessions - 1;
    m_activeCoalescingSessions = std::max(remaining, 0);
    if (remaining > 0)
        return;
    if (m_rowLandedContinuation) {
        m_rowLandedContinuation->finish();
        m_rowLandedContinuation.reset();
    }
    m_importPollTask.reset();
    startWindowObservation();
    applyParkedSourceCounts();
    applyParkedIndexCounts();
    runDeferredCapEnforcement();
}

void ScreenshotStore::signalRowLanded()
{
    if (m_rowLandedContinuation)
        m_rowLandedContinuation->yield();
}

void ScreenshotStore::startRowLandedPolling()
{
    if (m_rowLandedContinuation)
        m_rowLandedContinuation->finish();
    m_importPollTask.cancel();
    m_rowLandedContinuation = std::make_shared<RowLandedStream>();
    m_importPollTask = StoreTaskHandle::make();
    [[maybe_unused]] auto poll = pollRowLanded(m_rowLandedContinuation, m_importPollTask);
}

QCoro::Task<> ScreenshotStore::pollRowLanded(std::shared_ptr<RowLandedStream> stream, StoreTaskHandle task)
{
    QPointer<ScreenshotStore> self(this);
    while (true) {
        auto next = stream->next();
        const bool signalled = co_await next;
        if (!signalled || task.isCancelled() || !self)
            co_return;
        auto refresh = refreshWindowAfterRowLanded(task);
        co_await refresh;
        if (!self)
            co_return;
    }
}

// One-shot window reads keep their distance from the last flushed or read window.
QCoro::Task<> ScreenshotStore::keepReadSpacing()
{
    if (!m_lastWindowFlushAt)
        co_return;
    const auto since = clock().elapsed() - *m_lastWindowFlushAt;
    if (since < readSpacing) {
        auto pause = clock().sleep(readSpacing - since);
        co_await pause;
    }
}

QCoro::Task<> ScreenshotStore::refreshWindowAfterRowLanded(StoreTaskHandle task)
{
    QPointer<ScreenshotStore> self(this);
    auto spacing = keepReadSpacing();
    co_await spacing;
    if (!self)
        co_return;
    if (task.isCancelled())
        co_return;
    // Inputs are read after the wait, so a filter change during it is honoured; one during the
    // read drops its result (the window of the new generation comes from its own observation).
    const int64_t generation = m_windowGeneration;
    auto read = fetchWindow(currentWindowInputs());
    std::optional<AppDatabase::ScreenshotWindow> window;
    try {
        window = co_await read;
    } catch (...) {
        // Dropped: the next signal reads again.
        if (self)
            qCWarning(logger()).noquote()
                << "row landed window read failed:" << errorDescription(std::current_exception());
        co_return;
    }
    if (!self || task.isCancelled() || m_windowGeneration != generation)
        co_return;
    m_lastWindowFlushAt = clock().elapsed();
    applyWindow(*window);
}

void ScreenshotStore::runDeferredCapEnforcement()
{
    if (!m_capEnforcementDeferred || m_activeCoalescingSessions > 0)
        return;
    // The end of the sync-down enforces the limit itself.
    if (isSyncingDown())
        return;
    m_capEnforcementDeferred = false;
    [[maybe_unused]] auto enforce = enforceLibraryCap();
}

// ---- sync fetch refresh ---------------------------------------------------------------------

QCoro::Task<> ScreenshotStore::refreshAfterSyncFetch()
{
    Continuation waiter;
    requestSyncFetchRefresh(waiter);
    co_await waiter;
}

void ScreenshotStore::requestSyncFetchRefresh(Continuation waiter)
{
    m_syncFetchRefreshWaiters.push_back(std::move(waiter));
    m_syncFetchRefreshAgain = true;
    if (m_syncFetchRefreshTask)
        return;
    const int64_t generation = ++m_syncFetchRefreshGeneration;
    m_syncFetchRefreshTask = StoreTaskHandle::make();
    [[maybe_unused]] auto loop = runSyncFetchRefreshLoop(generation, m_syncFetchRefreshTask);
}

QCoro::Task<> ScreenshotStore::runSyncFetchRefreshLoop(int64_t generation, StoreTaskHandle task)
{
    QPointer<ScreenshotStore> self(this);
    while (m_syncFetchRefreshAgain && !task.isCancelled()) {
        auto pause = clock().sleep(syncFetchRefreshPause);
        co_await pause;
        if (!self)
            co_return;
        if (task.isCancelled())
            break;
        m_syncFetchRefreshAgain = false;
        const std::vector<Continuation> waiters = std::exchange(m_syncFetchRefreshWaiters, {});
        try {
            auto refresh = refreshWindowAfterSyncFetch();
            co_await refresh;
        } catch (...) {
            // A throwing hook ends this refresh like a failed read; the loop and its waiters go on.
            if (self)
                qCCritical(logger()).noquote()
                    << "sync fetch invalidation failed:" << errorDescription(std::current_exception());
        }
        // Callers never stay suspended, whatever became of the store; a store that went away
        // meanwhile tells them so.
        for (const Continuation &waiter : waiters) {
            if (self)
                waiter.resume();
            else
                waiter.cancel();
        }
        if (!self)
            co_return;
    }
    if (m_syncFetchRefreshGeneration != generation)
        co_return;
    m_syncFetchRefreshTask = StoreTaskHandle();
    m_syncFetchRefreshAgain = false;
    for (const Continuation &waiter : std::exchange(m_syncFetchRefreshWaiters, {}))
        waiter.resume();
}

QCoro::Task<> ScreenshotStore::refreshWindowAfterSyncFetch()
{
    QPointer<ScreenshotStore> self(this);
    auto spacing = keepReadSpacing();
    co_await spacing;
    if (!self)
        co_return;
    bool mayReadAgain = true;
    while (true) {
        const uint64_t serial = m_windowSerial;
        const int64_t generation = m_windowGeneration;
        auto read = fetchWindow(currentWindowInputs());
        std::optional<AppDatabase::ScreenshotWindow> window;
        try {
            window = co_await read;
        } catch (...) {
            if (self)
                qCCritical(logger()).noquote()
                    << "sync fetch invalidation failed:" << errorDescription(std::current_exception());
            co_return;
        }
        if (!self)
            co_return;
        // Read for inputs that are no longer current (the filter or search changed meanwhile):
        // the new generation's observation brings the window.
        if (m_windowGeneration != generation)
            co_return;
        if (m_windowSerial == serial) {
            applyRefreshedWindow(*window);
            co_return;
        }
        if (m_pendingWindow) {
            qCDebug(logger()) << "sync fetch invalidation: newer window parked during read; flushing it";
            flushPendingWindow();
            if (hooks.onVisibleWindowRefreshed)
                hooks.onVisibleWindowRefreshed();
            co_return;
        }
        // A live observation has applied something newer than this read.
        if (m_windowTask)
            co_return;
        if (!mayReadAgain) {
            applyRefreshedWindow(*window);
            co_return;
        }
        qCDebug(logger())
            << "sync fetch invalidation: window changed during read without observation; re-reading";
        mayReadAgain = false;
    }
}

void ScreenshotStore::applyRefreshedWindow(const AppDatabase::ScreenshotWindow &window)
{
    qCDebug(logger()).noquote() << QStringLiteral("sync fetch invalidation: refreshing window with %1 row(s)")
                                       .arg(window.rows.size());
    if (m_windowCoalesceTask)
        m_windowCoalesceTask->cancel();
    m_windowCoalesceTask.reset();
    m_pendingWindow.reset();
    m_lastWindowFlushAt = clock().elapsed();
    applyWindow(window);
    if (hooks.onVisibleWindowRefreshed)
        hooks.onVisibleWindowRefreshed();
}

} // namespace tessaly
