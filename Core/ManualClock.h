#pragma once

#include "Core/Clock.h"

#include <QPointer>

#include <mutex>
#include <vector>

namespace tessaly {

// A clock for tests: time stands still until the test moves it.
//
// advance(d) walks time forward to each due call in due-time order (ties in scheduling
// order), stepping now() and elapsed() to that call's due time before running it, and also
// runs calls scheduled during the advance that fall due within it. A call whose context
// lives on the advancing thread runs inline; one whose context lives on another thread is
// posted there (it runs when that thread's event loop does) and, as with SystemClock, stays
// pending until it runs there: a cancel() in between prevents it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override;
    std::chrono::milliseconds elapsed() const override;
    Handle scheduleAfter(
        std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override;

    // Sets the wall clock (for example backwards); elapsed() and due times are unaffected.
    void setNow(const QDateTime &when);
    void advance(std::chrono::milliseconds by);
    // Calls that are neither cancelled, run, nor dropped with their context.
    int pendingCount() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        quint64 sequence;
        QPointer<QObject> context;
        std::function<void()> callback;
        std::shared_ptr<Handle::Token> token;
    };

    mutable std::mutex m_mutex;
    QDateTime m_now;
    std::chrono::milliseconds m_elapsed { 0 };
    quint64 m_nextSequence = 0;
    std::vector<Entry> m_entries;
};

} // namespace tessaly
