#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

QCoro::Task<> ScreenshotStore::enforceLibraryCap()
{
    co_return;
}
void ScreenshotStore::setLibraryCap(std::optional<int64_t> cap, bool confirmed)
{
    if (cap && *cap < 200)
        cap = 200;
    setLibraryCapValue(cap);
    setLibraryCapConfirmedValue(confirmed);
}
QCoro::Task<int64_t> ScreenshotStore::liveScreenshotCount()
{
    co_return 0;
}
QCoro::Task<bool> ScreenshotStore::runLibraryCleanup(int64_t)
{
    co_return false;
}
void ScreenshotStore::cancelLimitTasks()
{
}

} // namespace tessaly
