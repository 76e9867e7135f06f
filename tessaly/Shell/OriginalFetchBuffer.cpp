#include "tessaly/Shell/OriginalFetchBuffer.h"

namespace tessaly {

OriginalFetchBuffer::OriginalFetchBuffer(std::function<void(Batch)> flush, Clock &clock)
    : m_flush(std::move(flush))
    , m_clock(clock)
{
}

QCoro::Task<> OriginalFetchBuffer::add(QUuid id, QString originalPath, std::optional<QString> hiThumbPath)
{
    return m_executor.run([this, id, update = Update { std::move(originalPath), std::move(hiThumbPath) }] {
        addOnExecutor(id, update);
    });
}

QCoro::Task<> OriginalFetchBuffer::flushNow()
{
    return m_executor.run([this] { flushOnExecutor(); });
}

QCoro::Task<int> OriginalFetchBuffer::pendingCount()
{
    return m_executor.run([this] { return int(m_pending.size()); });
}

void OriginalFetchBuffer::addOnExecutor(const QUuid &id, Update update)
{
    m_pending.insert(id, std::move(update));
    if (m_pending.size() >= batchLimit) {
        flushOnExecutor();
        return;
    }
    if (m_flushTask.isPending())
        return;
    // The call runs on the executor's thread and dies with it.
    m_flushTask = m_clock.scheduleAfter(delay, m_executor.context(), [this] { flushOnExecutor(); });
}

void OriginalFetchBuffer::flushOnExecutor()
{
    m_flushTask.cancel();
    m_flushTask = {};
    if (m_pending.isEmpty())
        return;
    Batch batch;
    batch.swap(m_pending);
    if (m_flush)
        m_flush(std::move(batch));
}

} // namespace tessaly
