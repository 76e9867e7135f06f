#pragma once

#include "Core/Clock.h"
#include "Core/SerialExecutor.h"
#include "Core/ThreadContext.h"
#include "Platform/Cloud/CloudIdentifiers.h"
#include "Platform/Cloud/CloudService.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tessaly {

// Guards a single resumption: the first claim wins, every later one is refused. Claims may come
// from any thread.
class ResumeOnce {
public:
    bool claim() { return !m_claimed.exchange(true); }

private:
    std::atomic<bool> m_claimed { false };
};

// The one place that names the program's cloud container, its record zones, the record type of a
// screenshot and the settings key of the sync engine's saved state, and that asks whether a
// usable account is there with a hard time-out, so that no caller (the sync engine's start, the
// store's cloud indicator, onboarding) hangs on an account query that never returns.
//
// The container is absent until the composition root installs one (and absent for good while
// the user has configured no cloud). Install and read it on the main thread.
namespace CloudConfig {

QString containerIdentifier();
// The zone of that name owned by whoever is signed in; every zone of the program is built here.
CloudZoneID zoneID(const QString &zoneName);
// The zone of the user's own "Screenshot" records in the private database.
const CloudZoneID &screenshotsZoneID();
// The zone of the device-presence records.
const CloudZoneID &devicePresenceZoneID();
QString recordType();
// The settings key of the private sync engine's serialized state.
QString stateKey();

// The installed container, or null; and the clock its delays and dates run on (null with it).
CloudService *container();
Clock *clock();
// Installs the container (null: none) and the clock. The container is held weakly: once it is
// destroyed, it reads as absent.
void setContainer(CloudService *container, Clock *clock);

// The account status, or nothing: at once without a container, as soon as the query fails, and
// when no answer came within timeout (a late answer is then ignored). Never throws.
QCoro::Task<std::optional<CloudAccountState>> accountStatus(std::chrono::milliseconds timeout);

namespace detail {

// One race between an operation and its time-out: whichever finishes first claims the
// ResumeOnce and hands its value to the waiting caller; the loser runs on and is dropped.
template<class T>
struct FirstResultRace {
    ResumeOnce once;
    std::mutex mutex;
    std::optional<T> value;
    std::coroutine_handle<> waiter;
    std::shared_ptr<SerialExecutor::ItemLife> waiterItem;
    ThreadContext::Handle home = ThreadContext::currentHandle();

    void finish(T result)
    {
        if (!once.claim())
            return;
        std::coroutine_handle<> resume;
        {
            std::lock_guard lock(mutex);
            value = std::move(result);
            resume = std::exchange(waiter, {});
        }
        // The caller always continues on its own thread, from its event loop, never inside the
        // winner's stack.
        if (resume)
            home.post([item = waiterItem, resume] { SerialExecutor::resumeItem(item, resume); });
    }
};

template<class T>
struct FirstResultAwaiter {
    std::shared_ptr<FirstResultRace<T>> race;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting)
    {
        std::lock_guard lock(race->mutex);
        if (race->value)
            return false;
        race->waiterItem = SerialExecutor::currentItem();
        if (race->waiterItem)
            race->waiterItem->park(awaiting);
        race->waiter = awaiting;
        return true;
    }
    T await_resume() { return std::move(*race->value); }
};

// Task A: the operation. An exception from it counts as no answer, so the time-out decides.
template<class T>
QCoro::Task<> runOperation(
    std::shared_ptr<FirstResultRace<T>> race, std::function<QCoro::Task<T>()> operation)
{
    try {
        QCoro::Task<T> running = operation();
        T result = co_await running;
        race->finish(std::move(result));
    } catch (...) {
    }
}

} // namespace detail

// The operation's value if it finishes within timeout, else timeoutValue. Neither side cancels
// the other: a late operation runs to its end and its value is dropped; the time-out stays
// scheduled on the clock after the operation won and then claims nothing. Two calls are two
// independent races.
template<class T>
QCoro::Task<T> firstResult(Clock &clock, std::chrono::milliseconds timeout, T timeoutValue,
    std::function<QCoro::Task<T>()> operation)
{
    auto race = std::make_shared<detail::FirstResultRace<T>>();
    // Task B: the time-out, on the caller's thread.
    clock.scheduleAfter(timeout, ThreadContext::current(),
        [race, timeoutValue = std::move(timeoutValue)]() mutable { race->finish(std::move(timeoutValue)); });
    QCoro::Task<> operationTask = detail::runOperation<T>(race, std::move(operation));
    // A named awaiter: g++ 12 destroys a temporary awaiter of a co_await twice (here: one
    // reference of the race too many).
    detail::FirstResultAwaiter<T> awaiter { race };
    co_return co_await awaiter;
}

} // namespace CloudConfig

} // namespace tessaly
