#pragma once

#include "Persistence/Sql/SqlObservation.h"

#include <functional>
#include <memory>

namespace tessaly {

// Calls back on the observer's thread after commits that changed a fixed region, without
// fetching anything itself. Several commits in a row may give one call. Create through
// SqlDatabasePool::observeChanges().
class SqlChangeObservation final : public SqlObservationCore {
public:
    static std::shared_ptr<SqlChangeObservation> create(SqlRegion region, std::function<void()> onChange)
    {
        std::shared_ptr<SqlChangeObservation> observation(
            new SqlChangeObservation(std::move(region), std::move(onChange)));
        observation->didFetch(observation->m_regionToTrack);
        return observation;
    }

private:
    SqlChangeObservation(SqlRegion region, std::function<void()> onChange)
        : m_regionToTrack(std::move(region))
        , m_onChange(std::move(onChange))
    {
    }

    QCoro::Task<bool> fetchOnce() override
    {
        willFetch();
        const bool again = didFetch(m_regionToTrack);
        std::function<void()> onChange = m_onChange;
        if (onChange)
            onChange();
        co_return again;
    }

    void releaseCallbacks() override { m_onChange = nullptr; }

    SqlRegion m_regionToTrack;
    std::function<void()> m_onChange;
};

} // namespace tessaly
