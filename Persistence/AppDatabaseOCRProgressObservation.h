#pragma once

#include "Core/Clock.h"
#include "Persistence/AppDatabaseOCRProgress.h"
#include "Persistence/Sql/SqlObservation.h"
#include "Persistence/Sql/SqlValue.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class SqlDatabasePool;

// The text-recognition progress stream behind AppDatabase::observeOCRProgress(): counts once at
// once, then after commits that changed what the count reads, but never more often than once
// per pause (measured from the end of a count); any number of changes during a count or a pause
// collapse into one more count, so the last change is always followed by a fresh one. Equal
// consecutive pairs are not delivered. Indexing changes "ocrIndexed" row by row, and counting
// the whole library after each of those commits would cost more than the progress is worth.
//
// Lives on the thread that made it (which needs an event loop); everything happens there. It is
// held through an SqlObservation handle; cancelling stops the change observation and any
// pending count.
class AppDatabaseOCRProgressObservation final : public SqlObservationCore {
public:
    using OnValue = std::function<void(const AppDatabaseOCRProgress &)>;
    using OnError = std::function<void(std::exception_ptr)>;

    static constexpr std::chrono::milliseconds pause { 500 };

    static std::shared_ptr<AppDatabaseOCRProgressObservation> start(std::shared_ptr<SqlDatabasePool> pool,
        Clock &clock, std::optional<int64_t> libraryCap, OnValue onValue, OnError onError);

private:
    AppDatabaseOCRProgressObservation(std::shared_ptr<SqlDatabasePool> pool, Clock &clock,
        std::optional<int64_t> libraryCap, OnValue onValue, OnError onError);

    void trigger();
    QCoro::Task<> count();
    void pauseEnded();
    void finish(std::exception_ptr error);

    // Never registered with the pool: the change observation below does the watching.
    QCoro::Task<bool> fetchOnce() override { co_return false; }
    void releaseCallbacks() override;

    std::shared_ptr<SqlDatabasePool> m_pool;
    Clock &m_clock;
    std::optional<int64_t> m_libraryCap;
    OnValue m_onValue;
    OnError m_onError;
    std::unique_ptr<SqlObservation> m_changes;
    std::unique_ptr<QObject> m_timerContext; // dropping it drops the pending end of a pause
    bool m_busy = false; // counting or pausing
    bool m_pending = false; // a change arrived meanwhile
    std::optional<AppDatabaseOCRProgress> m_last;
};

} // namespace tessaly
