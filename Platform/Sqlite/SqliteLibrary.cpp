#include "Platform/Sqlite/SqliteLibrary.h"

#include <sqlite3.h>

#include <mutex>

namespace tessaly {

void prepareSqliteLibrary()
{
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        // Refused (and harmless) when something opened a connection before.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

} // namespace tessaly
