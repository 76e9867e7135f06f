#pragma once

#include "Core/Clock.h"
#include "Persistence/Sql/SqlObservation.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace tessaly {

// Keeps one database observation running for an owner for as long as the owner wants it.
//
// A database observation ends for good when a fetch fails. The runner then reports the failure
// (when the owner still exists), waits the retry delay on the clock and makes a fresh
// observation, so a passing fault (a busy or briefly unreadable database) does not leave a list
// frozen for the rest of the session. Values reach the owner's handler only while the owner
// exists. cancel() — or dropping the last reference — ends the runner at once, also in the
// middle of a retry wait; the observation it holds is cancelled with it.
//
// Main thread (the owner's thread) only.
class RestartingObservation : public std::enable_shared_from_this<RestartingObservation> {
public:
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // Starts the first observation at once. makeSequence(onValue, onError) makes one database
    // observation (for example AppDatabase::observeWindow with its arguments bound); onError may
    // be empty.
    template<class T, class MakeSequence>
    static std::shared_ptr<RestartingObservation> start(Clock &clock, QObject *owner,
        MakeSequence makeSequence, std::function<void(const T &)> onValue, ErrorHandler onError,
        std::chrono::milliseconds retryDelay)
    {
        QPointer<QObject> guard(owner);
        Factory factory = [guard, makeSequence = std::move(makeSequence), onValue = std::move(onValue)](
                              ErrorHandler failed) {
            std::function<void(const T &)> deliver = [guard, onValue](const T &value) {
                if (guard)
                    onValue(value);
            };
            return makeSequence(std::move(deliver), std::move(failed));
        };
        std::shared_ptr<RestartingObservation> runner(
            new RestartingObservation(clock, owner, std::move(factory), std::move(onError), retryDelay));
        runner->run();
        return runner;
    }

    ~RestartingObservation() { cancel(); }
    RestartingObservation(const RestartingObservation &) = delete;
    RestartingObservation &operator=(const RestartingObservation &) = delete;

    void cancel()
    {
        m_cancelled = true;
        m_retry.cancel();
        // Moved out first: cancelling may release callbacks that refer to this runner.
        std::unique_ptr<SqlObservation> observation = std::move(m_observation);
    }
    bool isCancelled() const { return m_cancelled; }
    // How many observations the runner has made so far (1 after the start).
    int observationsMade() const { return m_observationsMade; }

private:
    using Factory = std::function<std::unique_ptr<SqlObservation>(ErrorHandler failed)>;

    RestartingObservation(Clock &clock, QObject *owner, Factory factory, ErrorHandler onError,
        std::chrono::milliseconds retryDelay)
        : m_clock(clock)
        , m_owner(owner)
        , m_factory(std::move(factory))
        , m_onError(std::move(onError))
        , m_retryDelay(retryDelay)
    {
    }

    void run()
    {
        if (m_cancelled || !m_owner)
            return;
        std::weak_ptr<RestartingObservation> weak = weak_from_this();
        ++m_observationsMade;
        m_observation = m_factory([weak](std::exception_ptr error) {
            if (auto self = weak.lock())
                self->sequenceFailed(std::move(error));
        });
    }

    void sequenceFailed(std::exception_ptr error)
    {
        if (m_cancelled)
            return;
        // The error handler may cancel or drop this runner; it stays alive until this returns.
        std::shared_ptr<RestartingObservation> keep = shared_from_this();
        // The failed observation has ended on its own; it is only dropped here.
        std::unique_ptr<SqlObservation> ended = std::move(m_observation);
        if (!m_owner)
            return;
        if (m_onError) {
            ErrorHandler onError = m_onError;
            onError(error);
        }
        if (!m_owner || m_cancelled)
            return;
        std::weak_ptr<RestartingObservation> weak = weak_from_this();
        m_retry = m_clock.scheduleAfter(m_retryDelay, m_owner.data(), [weak] {
            if (auto self = weak.lock())
                self->run();
        });
    }

    Clock &m_clock;
    QPointer<QObject> m_owner;
    Factory m_factory;
    ErrorHandler m_onError;
    std::chrono::milliseconds m_retryDelay;
    std::unique_ptr<SqlObservation> m_observation;
    Clock::Handle m_retry;
    bool m_cancelled = false;
    int m_observationsMade = 0;
};

} // namespace tessaly
