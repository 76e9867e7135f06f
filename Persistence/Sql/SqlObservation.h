#pragma once

#include "Core/ThreadContext.h"
#include "Persistence/Sql/SqlRegion.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tessaly {

class SqlConnection;

// How an observation decides which commits make it fetch again.
struct SqlObservationOptions {
    // Drop a fetched value equal to the last one delivered (for types with operator==).
    bool removeDuplicates = true;
    // Track the columns the fetch read (true) or whole tables (false). Inserting or deleting
    // rows always counts as a change of every column.
    bool trackColumns = true;
    // Track this fixed region instead of what the fetch read.
    std::optional<SqlRegion> fixedRegion;
};

// The shared part of every database observation: the tracked region, and the decision, made on
// the writer's thread after each commit, whether to fetch again. Everything else happens on the
// thread that created the observation (the observer's thread), which needs an event loop.
//
// No commit is missed: while a fetch runs, every commit is remembered, and when the fetch ends
// the remembered changes are compared with the region it read; a commit that touched it makes
// the observation fetch again. Commits that arrive while a fetch is pending are folded into the
// next fetch, so a burst of writes may give one value instead of one per commit, always
// ending with the value of the last commit.
class SqlObservationCore : public std::enable_shared_from_this<SqlObservationCore> {
public:
    // Runs a job on some connection of the database (a read), resuming on the caller's thread.
    using Reader = std::function<QCoro::Task<>(std::function<void(SqlConnection &)>)>;

    SqlObservationCore();
    virtual ~SqlObservationCore() = default;

    // Called by the pool on its writer thread after every commit that changed something.
    void databaseDidCommit(const SqlRegion &changes);
    // The pool's count of commits made but not yet reported; set before the first fetch.
    void watchUnreportedCommits(std::shared_ptr<const std::atomic<int>> count)
    {
        m_unreportedCommits = std::move(count);
    }
    // Stops deliveries; on the observer's thread. Idempotent.
    void cancel();
    bool isCancelled() const;

protected:
    // Starts the first fetch; on the observer's thread.
    void start();
    // Fetches once and delivers; answers whether to fetch again at once (a commit touched
    // what the fetch read while it ran). Runs on the observer's thread; must not throw.
    virtual QCoro::Task<bool> fetchOnce() = 0;
    // Drops the consumer's callbacks (and what they hold) once cancelled.
    virtual void releaseCallbacks() = 0;
    // Ends the observation after an exception escaped a fetch: cancels it and tells the
    // consumer where it has a way to hear errors.
    virtual void failed(std::exception_ptr error);

    // Marks the start of one fetch (before its read begins); answers everything committed
    // since the previous fetch began, for the values kept from earlier fetches.
    SqlRegion willFetch();
    // Records the region the fetch read and answers whether a commit during the fetch touched
    // it (then the caller fetches again).
    bool didFetch(const SqlRegion &region);
    // Whether a commit during the current fetch touched the region.
    bool changedDuringFetch(const SqlRegion &region) const;
    // Asked inside a fetch's read, after it read: whether its snapshot may hold a commit whose
    // changes have not reached this observation yet.
    bool mayHoldUnreportedCommit() const { return m_unreportedCommits && m_unreportedCommits->load() > 0; }

private:
    void requestFetch();
    QCoro::Task<> runLoop();

    ThreadContext::Handle m_observerThread;
    std::shared_ptr<const std::atomic<int>> m_unreportedCommits;
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    bool m_fetching = false;
    bool m_loopRunning = false; // observer thread only
    bool m_restart = false; // observer thread only
    SqlRegion m_region;
    SqlRegion m_changesDuringFetch;
    SqlRegion m_changesSinceFetchBegan;
};

// The handle of an observation: the observation stops when the handle is destroyed.
class SqlObservation {
public:
    explicit SqlObservation(std::shared_ptr<SqlObservationCore> core)
        : m_core(std::move(core))
    {
    }
    ~SqlObservation() { cancel(); }
    SqlObservation(const SqlObservation &) = delete;
    SqlObservation &operator=(const SqlObservation &) = delete;

    void cancel()
    {
        if (m_core)
            m_core->cancel();
    }

private:
    std::shared_ptr<SqlObservationCore> m_core;
};

} // namespace tessaly
