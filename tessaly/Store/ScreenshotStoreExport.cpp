// The data export's read of the library.

#include "tessaly/Store/ScreenshotStore.h"

#include "Persistence/Sql/SqlConnection.h"

namespace tessaly {

// Reads the export's rows in one database read; cancellation is checked only before that read
// starts, and errors, like the cancellation itself, reach the caller as exceptions.
QCoro::Task<ScreenshotStore::ExportSelection> ScreenshotStore::fetchAllForExport(
    std::optional<StoreTaskHandle> cancellation)
{
    if (cancellation && cancellation->isCancelled())
        throw ExportCancelled();
    auto database = m_database;
    auto read = database->dbWriter().read([](SqlConnection &db) { return readAllForExport(db); });
    co_return co_await read;
}

} // namespace tessaly
