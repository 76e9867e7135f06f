/*
 * Lines up coroutines by key, each waiting on a future that its predecessor finishes. The map
 * holds just the last entrant of a key, and that is enough because every entrant picks up the one
 * before it while it takes the tail's place under the lock.
 */
#include "tessaly/FileStore/KeyedTurns.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

namespace tessaly {

QCoro::Task<KeyedTurns::Turn> KeyedTurns::enter(QUuid key)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> previous;
    uint64_t serial = 0;
    {
        std::lock_guard lock(m_lock);
        serial = ++m_nextSerial;
        if (const auto found = m_tails.constFind(key); found != m_tails.constEnd())
            previous = found->released;
        m_tails.insert(key, Tail { serial, promise->future() });
    }
    // The turn is released when the handle goes, whether or not the waiting below ends.
    Turn turn(nullptr, [this, key, serial, promise](void *) {
        release(key, serial);
        promise->finish();
    });
    if (previous.isValid() && !previous.isFinished())
        co_await previous;
    co_return turn;
}

void KeyedTurns::release(const QUuid &key, uint64_t serial)
{
    std::lock_guard lock(m_lock);
    // Only the last entrant removes the key. If serial 2 queued behind serial 1, the release of 1
    // leaves the tail alone, and a third entrant still waits for 2.
    if (const auto found = m_tails.find(key); found != m_tails.end() && found->serial == serial)
        m_tails.erase(found);
}

int KeyedTurns::busyKeys() const
{
    std::lock_guard lock(m_lock);
    return int(m_tails.size());
}

} // namespace tessaly
