/*
 * Decides after each commit whether a tracked query must run again, and drives the fetches. The
 * writer's thread enters through databaseDidCommit(), which at most posts requestFetch() to the
 * observer's thread; there runLoop() calls fetchOnce() until it answers false. willFetch() and
 * didFetch() bracket one fetch and share the change regions and m_fetching with the writer under
 * m_mutex.
 */
#include "Persistence/Sql/SqlObservation.h"

#include <utility>

namespace tessaly {

SqlObservationCore::SqlObservationCore()
    : m_observerThread(ThreadContext::currentHandle())
{
}

void SqlObservationCore::databaseDidCommit(const SqlRegion &changes)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_changesSinceFetchBegan.unite(changes);
        if (m_fetching) {
            // The running fetch may have started before this commit; decide when it ends.
            m_changesDuringFetch.unite(changes);
            return;
        }
        if (!m_region.intersects(changes))
            return;
        // Set before posting, so commits that land before the job runs are gathered above instead
        // of posting a second one.
        m_fetching = true;
    }
    std::weak_ptr<SqlObservationCore> weak = weak_from_this();
    m_observerThread.post([weak] {
        if (auto self = weak.lock())
            self->requestFetch();
    });
}

void SqlObservationCore::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
    }
    // Called with the mutex released: it is not recursive, so dropped callbacks that lead back to
    // isCancelled() would deadlock.
    releaseCallbacks();
}

bool SqlObservationCore::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void SqlObservationCore::start()
{
    {
        std::lock_guard lock(m_mutex);
        m_fetching = true;
    }
    requestFetch();
}

void SqlObservationCore::requestFetch()
{
    // The loop may be suspended inside a fetch; the flag makes it go round once more instead of
    // starting a second loop.
    if (m_loopRunning) {
        m_restart = true;
        return;
    }
    [[maybe_unused]] auto task = runLoop();
}

QCoro::Task<> SqlObservationCore::runLoop()
{
    const auto self = shared_from_this(); // alive while a fetch is under way
    m_loopRunning = true;
    std::exception_ptr error;
    try {
        do {
            m_restart = false;
            while (!isCancelled()) {
                QCoro::Task<bool> fetch = fetchOnce();
                if (!co_await fetch)
                    break;
            }
        } while (m_restart && !isCancelled());
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared on every path: a loop flag left set would swallow every later request.
    m_loopRunning = false;
    m_restart = false;
    if (error)
        failed(error);
}

void SqlObservationCore::failed(std::exception_ptr)
{
    cancel();
}

SqlRegion SqlObservationCore::willFetch()
{
    std::lock_guard lock(m_mutex);
    m_fetching = true;
    m_changesDuringFetch = SqlRegion();
    return std::exchange(m_changesSinceFetchBegan, SqlRegion());
}

bool SqlObservationCore::didFetch(const SqlRegion &region)
{
    std::lock_guard lock(m_mutex);
    m_region = region;
    // m_fetching stays true here, so commits arriving before the next willFetch() are still
    // gathered and post nothing.
    if (m_changesDuringFetch.intersects(region))
        return true;
    m_fetching = false;
    return false;
}

bool SqlObservationCore::changedDuringFetch(const SqlRegion &region) const
{
    std::lock_guard lock(m_mutex);
    return m_changesDuringFetch.intersects(region);
}

} // namespace tessaly
