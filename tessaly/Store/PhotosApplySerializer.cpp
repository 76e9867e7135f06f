#include "tessaly/Store/PhotosApplySerializer.h"

#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

PhotosApplySerializer &PhotosApplySerializer::shared()
{
    static PhotosApplySerializer instance;
    return instance;
}

void PhotosApplySerializer::enqueue(const QUuid &id, Operation operation)
{
    const bool running = m_queues.contains(id);
    m_queues[id].push_back(std::move(operation));
    if (!running)
        drain(id); // runs on its own; the frame lives until the queue is empty
}

QCoro::Task<> PhotosApplySerializer::drain(QUuid id)
{
    while (true) {
        auto found = m_queues.find(id);
        if (found == m_queues.end() || found->empty()) {
            m_queues.remove(id);
            co_return;
        }
        // Kept in this frame: the operation's captures must outlive its task.
        Operation operation = std::move(found->front());
        found->pop_front();
        try {
            auto task = operation();
            co_await task;
        } catch (...) {
            qCWarning(ScreenshotStore::logger()).noquote()
                << "photos step" << ScreenshotStore::shortID(id)
                << "failed:" << ScreenshotStore::errorDescription(std::current_exception());
        }
    }
}

} // namespace tessaly
