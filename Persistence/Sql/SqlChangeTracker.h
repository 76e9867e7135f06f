#pragma once

#include "Persistence/Sql/SqlRegion.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_value;

namespace tessaly {

class SqlConnection;

// Records what the write transactions of one connection change, for value observations.
//
// SQLite's pre-update hook reports every row a statement inserts, updates or deletes, those of
// triggers and foreign-key actions included. An insertion or deletion changes the whole table;
// an update changes the columns whose old and new values differ (a changed rowid changes the
// whole table). Full-text tables are virtual and not reported themselves; their shadow tables
// ("<name>_content", "<name>_data", ...) are, and a change to one counts as a change of the
// whole "<name>" table.
//
// Changes gather while a transaction runs, are kept when it commits, dropped when it rolls back,
// and handed out with takeCommitted() once the transaction is over.
class SqlChangeTracker {
public:
    explicit SqlChangeTracker(sqlite3 *db);
    ~SqlChangeTracker();
    SqlChangeTracker(const SqlChangeTracker &) = delete;
    SqlChangeTracker &operator=(const SqlChangeTracker &) = delete;

    struct TableChange {
        bool wholeTable = false;
        std::vector<bool> columns; // by column index in the table
    };
    using Changes = std::unordered_map<std::string, TableChange>;

    // The uncommitted changes, kept by a savepoint so that rolling back to it forgets what
    // happened after it.
    Changes pending() const { return m_pending; }
    void restorePending(Changes changes);

    // A statement being prepared drops or alters a table: a change of the whole table that
    // no row hook reports.
    void noteSchemaChange(const char *table);

    // Everything committed since the last call, with column indexes resolved to names. Must be
    // called outside the hooks (it reads the schema), normally after a transaction ends.
    SqlRegion takeCommitted(SqlConnection &connection);
    bool hasCommitted() const { return !m_committed.empty(); }

    // Counts every commit into `inFlight` as it happens (before COMMIT returns, so before any
    // reader can see it); the owner takes the count back once it has reported the changes.
    // Between the two, readers know that their snapshot may hold a commit not yet reported.
    void countCommitsInto(std::atomic<int> *inFlight) { m_commitsInFlight = inFlight; }
    // The commits counted since the last call.
    int takeCountedCommits() { return std::exchange(m_countedCommits, 0); }

private:
    static void preUpdateHook(void *self, sqlite3 *db, int op, const char *database, const char *table,
        long long oldRowId, long long newRowId);
    static void updateHook(void *self, int op, const char *database, const char *table, long long rowId);
    static int commitHook(void *self);
    static void rollbackHook(void *self);
    TableChange &pendingChange(const char *table);
    void clearPending();
    void recordUpdate(TableChange &change);
    static void merge(Changes &into, const Changes &from);
    QStringList columnNames(SqlConnection &connection, const QString &table);

    sqlite3 *m_db;
    std::atomic<int> *m_commitsInFlight = nullptr;
    int m_countedCommits = 0;
    Changes m_pending;
    Changes m_committed;
    // Tables of m_pending by the name pointer SQLite passes (node addresses are stable).
    struct Lookup {
        const char *pointer;
        const std::string *name;
        TableChange *change;
    };
    std::vector<Lookup> m_lookup;
    QHash<QString, QStringList> m_columnNames;
    int64_t m_columnNamesSchemaVersion = -1;
};

} // namespace tessaly
