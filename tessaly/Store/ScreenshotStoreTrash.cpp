#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

QCoro::Task<> ScreenshotStore::restoreFromTrash(QUuid)
{
    co_return;
}
void ScreenshotStore::donateScreenshotToSpotlight(const Screenshot &)
{
}

} // namespace tessaly
