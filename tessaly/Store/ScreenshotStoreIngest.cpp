#include "tessaly/Store/ScreenshotStore.h"

namespace tessaly {

QCoro::Task<> ScreenshotStore::batchUpsert(std::vector<Screenshot>)
{
    co_return;
}
void ScreenshotStore::replaceContent(SqlConnection &, const ContentReplacement &)
{
}

} // namespace tessaly
