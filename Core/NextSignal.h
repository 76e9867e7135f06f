#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace tessaly {

// `co_await nextSignal(object, &Type::signal)` suspends until the object's next emission of the
// signal, then resumes on the object's thread from the event loop (never inside the emitter).
//
// Unlike awaiting the signal through QCoro 0.8, a signal emitted again before the resume cannot
// reach a waiter that has already moved on: every queued call checks the one shared state, only
// the first resumes, and a waiter that is destroyed while suspended leaves nothing to resume.
template <typename Object, typename Signal>
class NextSignal {
public:
    NextSignal(Object *object, Signal signal)
        : m_object(object)
        , m_signal(signal)
    {
    }
    ~NextSignal()
    {
        if (m_state) {
            QObject::disconnect(m_state->connection);
            QObject::disconnect(m_state->destroyed);
            m_state->waiter = {};
        }
    }

    bool await_ready() const noexcept { return m_object.isNull(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state = std::make_shared<State>();
        m_state->waiter = waiter;
        m_state->connection = QObject::connect(
            m_object.data(), m_signal, m_object.data(),
            [state = m_state] {
                QObject::disconnect(state->connection);
                QObject::disconnect(state->destroyed);
                if (auto resumed = std::exchange(state->waiter, {}))
                    resumed.resume();
            },
            Qt::QueuedConnection);
        m_state->destroyed = QObject::connect(m_object.data(), &QObject::destroyed, [state = m_state] {
            QObject::disconnect(state->connection);
            QTimer::singleShot(0, [state] {
                if (auto resumed = std::exchange(state->waiter, {}))
                    resumed.resume();
            });
        });
    }

    void await_resume() const noexcept { }

private:
    struct State {
        std::coroutine_handle<> waiter;
        QMetaObject::Connection connection;
        QMetaObject::Connection destroyed;
    };
    QPointer<Object> m_object;
    Signal m_signal;
    std::shared_ptr<State> m_state;
};

template <typename Object, typename Signal>
NextSignal<Object, Signal> nextSignal(Object *object, Signal signal)
{
    return NextSignal<Object, Signal>(object, signal);
}

} // namespace tessaly
