#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

void ScreenshotStore::startObserving()
{
}
void ScreenshotStore::startWindowObservation()
{
}
void ScreenshotStore::resetWindow()
{
    m_windowLimit = 200;
    setStructuralVersion(m_structuralVersion + 1);
    startWindowObservation();
}
void ScreenshotStore::flushPendingWindow()
{
}
void ScreenshotStore::startPrivateObservation()
{
}
void ScreenshotStore::startSourceCountsObservation()
{
}
void ScreenshotStore::startIndexCountsObservation()
{
}
void ScreenshotStore::applySourceCounts(std::map<Screenshot::Source, int64_t> counts)
{
    setSourceCounts(std::move(counts));
}
void ScreenshotStore::applyIndexCounts(int64_t done, int64_t total)
{
    setIndexDone(done);
    setIndexTotal(total);
}
ScreenshotStore::WindowSearchFilter ScreenshotStore::windowSearchFilter() const
{
    return { m_activeFilter, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
}
void ScreenshotStore::signalRowLanded()
{
}
void ScreenshotStore::cancelWindowTasks()
{
}

} // namespace tessaly
