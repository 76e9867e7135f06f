#pragma once

#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlFetchMemo.h"
#include "Persistence/Sql/SqlObservation.h"

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

// An observation of one value: fetches it on a reader, delivers it on the observer's thread,
// and fetches again after every commit that changed what the fetch read (or the fixed region
// of the options). The first value is always delivered; later values equal to the last
// delivered one are dropped when the options ask for it. An error of the fetch is delivered
// once and ends the observation; so is an exception thrown by the value callback. Create through SqlDatabasePool::observe().
template<class T>
class SqlValueObservation final : public SqlObservationCore {
public:
    using Fetch = std::function<T(SqlConnection &)>;
    using OnValue = std::function<void(const T &)>;
    using OnError = std::function<void(std::exception_ptr)>;

    static std::shared_ptr<SqlValueObservation> create(
        Reader reader, Fetch fetch, OnValue onValue, OnError onError, SqlObservationOptions options)
    {
        std::shared_ptr<SqlValueObservation> observation(new SqlValueObservation(
            std::move(reader), std::move(fetch), std::move(onValue), std::move(onError), std::move(options)));
        return observation;
    }

    // Starts the first fetch; on the observer's thread, after the pool registered it.
    void begin() { start(); }

private:
    SqlValueObservation(
        Reader reader, Fetch fetch, OnValue onValue, OnError onError, SqlObservationOptions options)
        : m_reader(std::move(reader))
        , m_fetch(std::move(fetch))
        , m_onValue(std::move(onValue))
        , m_onError(std::move(onError))
        , m_options(std::move(options))
    {
    }

    QCoro::Task<bool> fetchOnce() override
    {
        m_memo.forget(willFetch());
        m_memo.beginFetch();
        std::optional<T> value;
        SqlRegion region;
        bool mayHoldUnreported = false;
        std::exception_ptr error;
        try {
            std::function<void(SqlConnection &)> job = [&](SqlConnection &connection) {
                // A fetch that waited for a reader after its observation ended does no work:
                // its owner, and the process, may be going away.
                if (isCancelled())
                    return;
                SqlRegion reads;
                connection.startRecordingReads(&reads);
                connection.setFetchMemo(&m_memo);
                try {
                    value.emplace(m_fetch(connection));
                } catch (...) {
                    connection.stopRecordingReads();
                    connection.setFetchMemo(nullptr);
                    throw;
                }
                connection.stopRecordingReads();
                connection.setFetchMemo(nullptr);
                region = trackedRegion(reads);
                mayHoldUnreported = mayHoldUnreportedCommit();
            };
            QCoro::Task<> read = m_reader(std::move(job));
            co_await read;
        } catch (...) {
            error = std::current_exception();
        }
        if (isCancelled())
            co_return false;
        if (error) {
            failed(error);
            co_return false;
        }
        const bool again = didFetch(region);
        // Between a COMMIT and its report, a snapshot can hold rows of the commit while the
        // reused values were kept as if it had not happened (rows and totals would disagree).
        // Then everything is computed again, from one snapshot.
        if (mayHoldUnreported && !m_memo.reusedRegion().isEmpty()) {
            m_memo.forgetAll();
            co_return !isCancelled();
        }
        // A reused value may be older than a commit the fetch's snapshot already held; the
        // next fetch, which follows at once, computes it again, so this value is not shown.
        if (!again || !changedDuringFetch(m_memo.reusedRegion())) {
            // A consumer that throws ends the observation like a failed fetch, so that its
            // owner hears of it (and may start a fresh one) instead of values silently ceasing.
            try {
                deliver(std::move(*value));
            } catch (...) {
                failed(std::current_exception());
                co_return false;
            }
        }
        co_return again && !isCancelled();
    }

    void failed(std::exception_ptr error) override
    {
        OnError onError = m_onError;
        cancel();
        if (onError)
            onError(error);
    }

    SqlRegion trackedRegion(const SqlRegion &reads) const
    {
        if (m_options.fixedRegion)
            return *m_options.fixedRegion;
        return m_options.trackColumns ? reads : reads.tablesOnly();
    }

    void deliver(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (m_options.removeDuplicates && m_last && *m_last == value)
                return;
            if (m_options.removeDuplicates)
                m_last = value;
        }
        // A copy: the consumer may cancel (and so release the callback) while it runs.
        OnValue onValue = m_onValue;
        if (onValue)
            onValue(value);
    }

    void releaseCallbacks() override
    {
        m_onValue = nullptr;
        m_onError = nullptr;
    }

    Reader m_reader;
    Fetch m_fetch;
    OnValue m_onValue;
    OnError m_onError;
    SqlObservationOptions m_options;
    std::optional<T> m_last;
    SqlFetchMemo m_memo; // used by one fetch at a time
};

} // namespace tessaly
