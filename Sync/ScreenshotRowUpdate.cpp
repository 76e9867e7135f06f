#include "Sync/ScreenshotRowWrites.h"

#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

void updateRowInvalidatingIntelligence(const QUuid &, const std::vector<std::pair<QString, SqlValue>> &, SqlConnection &)
{
    // [placeholder]
}

} // namespace tessaly
