/*
 * Wraps another indexer, passing each call on unchanged, and counts the backfills in progress so
 * that the log can tell when they have all ended. The count lives in a shared object that each
 * running backfill also holds, so a backfill that resumes after the wrapper is destroyed can still
 * sign off.
 */
#include "tessaly/Shell/WatchedVisionIndexer.h"

#include "Core/Logging.h"

namespace tessaly {

TESSALY_DECLARE_LOGGING_CATEGORY(lcLaunch)

struct WatchedVisionIndexer::Count {
    int value = 0;
    void end()
    {
        // With two backfills overlapping the value goes 1, 2, 1, 0, and the line is logged at the
        // 0, not when the first of them ends.
        if (--value == 0)
            qCInfo(lcLaunch) << "indexing: backfill idle";
    }
};

WatchedVisionIndexer::WatchedVisionIndexer(std::unique_ptr<VisionIndexerService> indexer)
    : m_indexer(std::move(indexer))
    , m_running(std::make_shared<Count>())
{
}

WatchedVisionIndexer::~WatchedVisionIndexer() = default;

void WatchedVisionIndexer::enqueue(const Screenshot &screenshot, const QByteArray &imageBytes)
{
    m_indexer->enqueue(screenshot, imageBytes);
}

void WatchedVisionIndexer::enqueuePriority(const Screenshot &screenshot)
{
    m_indexer->enqueuePriority(screenshot);
}

void WatchedVisionIndexer::recompute(const Screenshot &screenshot)
{
    m_indexer->recompute(screenshot);
}

void WatchedVisionIndexer::enqueueForSync(const Screenshot &screenshot)
{
    m_indexer->enqueueForSync(screenshot);
}

void WatchedVisionIndexer::start()
{
    m_indexer->start();
}

QCoro::Task<> WatchedVisionIndexer::backfill(bool force)
{
    // After the wait nothing may touch a member, as this object may be gone by then; the local
    // copy stands in for m_running.
    std::shared_ptr<Count> running = m_running;
    ++running->value;
    QCoro::Task<> passes = m_indexer->backfill(force);
    try {
        co_await std::move(passes);
    } catch (...) {
        // A failed backfill has ended too: without this the count would stay above zero and the
        // idle line would not come again.
        running->end();
        throw;
    }
    running->end();
}

QCoro::Task<> WatchedVisionIndexer::resetForLibraryLimitChange()
{
    // Passed straight through, so a reset is not part of the backfill count.
    return m_indexer->resetForLibraryLimitChange();
}

void WatchedVisionIndexer::installSpotlightReindexHandlers()
{
    m_indexer->installSpotlightReindexHandlers();
}

void WatchedVisionIndexer::redonateNamedIndexOnce()
{
    m_indexer->redonateNamedIndexOnce();
}

int WatchedVisionIndexer::backfillsRunning() const
{
    return m_running->value;
}

} // namespace tessaly
