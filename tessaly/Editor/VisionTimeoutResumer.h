#pragma once

#include "Core/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tessaly {

// One detection of the editor raced against a time limit: whichever comes first, the detection's
// value or the limit, is handed to the waiting action; the other is dropped. A detection can
// stall (a huge picture, a stuck recogniser), and the editor must not show its busy state
// forever; the detection itself runs on to its end in the background and its late value is never
// applied.
//
// Main thread only: both deliveries arrive there, so no lock is needed and the waiter is resumed
// exactly once. The time limit runs on the injected Clock and is tied to `owner`: when the owner
// is gone before either delivery, the waiter is never resumed (it belonged to the owner).
template<class T>
class VisionTimeoutResumer {
public:
    static constexpr std::chrono::seconds limit { 15 };

    // The detection's value, or none when the limit passed first.
    static QCoro::Task<std::optional<T>> race(Clock &clock, QObject *owner, QCoro::Task<T> detection)
    {
        auto resumer = std::make_shared<VisionTimeoutResumer>(owner);
        resumer->m_timer = clock.scheduleAfter(limit, owner, [resumer] { resumer->deliver(std::nullopt); });
        runDetection(resumer, std::move(detection));
        // The awaiter owns nothing (GCC 12 destroys owning temporaries of a co_await expression
        // twice); the local above keeps the resumer alive while this waits.
        Awaiter awaiter { resumer.get() };
        std::optional<T> value = co_await awaiter;
        co_return value;
    }

    explicit VisionTimeoutResumer(QObject *owner)
        : m_owner(owner)
    {
    }

    // The first call decides; later ones are dropped.
    void deliver(std::optional<T> value)
    {
        if (m_delivered)
            return;
        m_delivered.emplace(std::move(value));
        // A quick value leaves nothing for the timer to do.
        m_timer.cancel();
        if (auto waiter = std::exchange(m_continuation, {}); waiter && m_owner)
            waiter.resume();
    }

private:
    // Not a child of the waiting action: it outlives a detection that loses the race.
    static QCoro::Task<> runDetection(std::shared_ptr<VisionTimeoutResumer> resumer, QCoro::Task<T> detection)
    {
        T value = co_await detection;
        resumer->deliver(std::move(value));
    }

    struct Awaiter {
        VisionTimeoutResumer *resumer;
        bool await_ready() const noexcept { return resumer->m_delivered.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { resumer->m_continuation = waiter; }
        std::optional<T> await_resume() { return std::move(*resumer->m_delivered); }
    };

    QPointer<QObject> m_owner;
    Clock::Handle m_timer;
    std::coroutine_handle<> m_continuation;
    // Outer: whether anything was delivered; inner: the value, none for the limit.
    std::optional<std::optional<T>> m_delivered;
};

} // namespace tessaly
