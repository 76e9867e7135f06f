#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <mutex>

namespace tessaly {

// Turns per key, for coroutines: enter(key) resumes once every earlier holder of the same key
// has let go, in the order they entered; different keys never wait for each other. The turn is
// held until the returned handle (and every copy of it) is destroyed. The waiting is an awaited
// future, so the waiter resumes on its own thread through its event loop.
class KeyedTurns {
public:
    KeyedTurns() = default;
    KeyedTurns(const KeyedTurns &) = delete;
    KeyedTurns &operator=(const KeyedTurns &) = delete;

    using Turn = std::shared_ptr<void>;
    QCoro::Task<Turn> enter(QUuid key);
    // Keys with a holder or a waiter (tests).
    int busyKeys() const;

private:
    struct Tail {
        uint64_t serial = 0;
        QFuture<void> released;
    };
    void release(const QUuid &key, uint64_t serial);

    mutable std::mutex m_lock;
    QHash<QUuid, Tail> m_tails;
    uint64_t m_nextSerial = 0;
};

} // namespace tessaly
