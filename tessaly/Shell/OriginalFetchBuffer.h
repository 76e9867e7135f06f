#pragma once

#include "Core/Clock.h"
#include "Core/SerialExecutor.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace tessaly {

// Collects the sync engine's reports of downloaded originals and delivers them in batches: at
// once when 100 screenshots are waiting, otherwise one second after the first report of a
// batch. The latest report of a screenshot wins. Runs on its own serial executor; the flush
// callback is called there (the composition root's callback only posts to the main thread).
class OriginalFetchBuffer {
public:
    struct Update {
        QString originalPath;
        std::optional<QString> hiThumbPath;
        friend bool operator==(const Update &, const Update &) = default;
    };
    using Batch = QHash<QUuid, Update>;

    static constexpr int batchLimit = 100;
    static constexpr std::chrono::milliseconds delay { 1000 };

    OriginalFetchBuffer(std::function<void(Batch)> flush, Clock &clock);

    QCoro::Task<> add(QUuid id, QString originalPath, std::optional<QString> hiThumbPath);
    QCoro::Task<> flushNow();
    // Pending updates (for tests), read on the buffer's executor.
    QCoro::Task<int> pendingCount();

private:
    void addOnExecutor(const QUuid &id, Update update);
    void flushOnExecutor();

    std::function<void(Batch)> m_flush;
    Clock &m_clock;
    Batch m_pending;
    Clock::Handle m_flushTask;
    SerialExecutor m_executor { QStringLiteral("OriginalFetchBuffer") }; // last: destroyed first
};

} // namespace tessaly
