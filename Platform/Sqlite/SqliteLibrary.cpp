#include "Platform/Sqlite/SqliteLibrary.h"

#include <sqlite3.h>

#include <mutex>

namespace tessaly {

namespace {
constexpr int kStatementJournalInMemoryBytes = 4 * 1024 * 1024;
} // namespace

void prepareSqliteLibrary()
{
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        // Refused (and harmless) when something opened a connection before.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        // A statement that may fail half-way (an INSERT with triggers and a dozen indexes, as a
        // screenshot's is) keeps the old contents of the pages it changes in a statement journal,
        // for undoing that one statement. SQLite writes it to a temporary file once it passes
        // 64 KiB, and a fetched batch's inserts did: each row then paid for page writes to a
        // file that is deleted unread (a third of the batch's write). Up to 4 MiB stays in
        // memory. The journal plays no part in surviving a crash (the write-ahead log does).
        sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalInMemoryBytes);
    });
}

} // namespace tessaly
