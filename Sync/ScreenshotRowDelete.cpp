#include "Sync/ScreenshotRowWrites.h"

#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

int64_t deleteScreenshotRow(SqlConnection &, const QString &)
{
    return 0; // [placeholder]
}

} // namespace tessaly
