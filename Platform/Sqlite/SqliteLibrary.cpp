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
        // The statement journal stays at SQLite's own spill size. Kept in memory up to 4 MiB (to
        // spare a fetched batch's inserts the writes to a temporary file), a journal that passed a
        // few hundred KiB ended its statement with "database or disk is full" in SQLite 3.40: a
        // large batch failed, and a large library's migration left it unopened.
    });
}

} // namespace tessaly
