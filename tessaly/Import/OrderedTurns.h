#pragma once

#include <QFuture>
#include <QPromise>

#include <cstdint>
#include <map>
#include <set>

namespace tessaly {

// Turns in the order tickets were taken, for coroutines on one thread: the future of turn(t)
// resolves once every earlier ticket is finished. Every ticket taken is finished exactly once,
// whether or not its holder waited for its turn, or later tickets wait for ever. When the turns
// go, every waiter is let through (it finds its owner gone).
class OrderedTurns {
public:
    OrderedTurns() = default;
    OrderedTurns(const OrderedTurns &) = delete;
    OrderedTurns &operator=(const OrderedTurns &) = delete;
    ~OrderedTurns()
    {
        for (auto &[ticket, promise] : m_waiting)
            promise.finish();
    }

    uint64_t take() { return m_issued++; }

    QFuture<void> turn(uint64_t ticket)
    {
        if (ticket <= m_front)
            return QtFuture::makeReadyFuture();
        auto [at, added] = m_waiting.try_emplace(ticket);
        if (added)
            at->second.start();
        return at->second.future();
    }

    void finish(uint64_t ticket)
    {
        m_finished.insert(ticket);
        while (m_finished.erase(m_front) > 0)
            ++m_front;
        while (!m_waiting.empty() && m_waiting.begin()->first <= m_front) {
            m_waiting.begin()->second.finish();
            m_waiting.erase(m_waiting.begin());
        }
    }

    // Tickets taken and not finished yet.
    uint64_t open() const { return m_issued - m_front - uint64_t(m_finished.size()); }

private:
    uint64_t m_issued = 0;
    uint64_t m_front = 0; // the oldest ticket not finished
    std::set<uint64_t> m_finished; // finished tickets after m_front
    std::map<uint64_t, QPromise<void>> m_waiting;
};

} // namespace tessaly
