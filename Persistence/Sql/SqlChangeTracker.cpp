#include "Persistence/Sql/SqlChangeTracker.h"

#include "Persistence/Sql/SqlConnection.h"

// Debian's SQLite is built with the pre-update hook; its declarations need this switch.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <cstring>

namespace tessaly {
namespace {

bool sameValue(sqlite3_value *a, sqlite3_value *b)
{
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b))
        return false;
    switch (type) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT:
        return sqlite3_value_double(a) == sqlite3_value_double(b);
    case SQLITE_TEXT: {
        const auto *ta = sqlite3_value_text(a);
        const auto *tb = sqlite3_value_text(b);
        const int na = sqlite3_value_bytes(a);
        return na == sqlite3_value_bytes(b) && (na == 0 || std::memcmp(ta, tb, size_t(na)) == 0);
    }
    default: {
        const void *ba = sqlite3_value_blob(a);
        const void *bb = sqlite3_value_blob(b);
        const int na = sqlite3_value_bytes(a);
        return na == sqlite3_value_bytes(b) && (na == 0 || std::memcmp(ba, bb, size_t(na)) == 0);
    }
    }
}

// The full-text table a shadow table belongs to, or an empty name.
std::string fullTextOwner(std::string_view table)
{
    static constexpr std::string_view suffixes[] = { "_content", "_data", "_docsize", "_idx", "_config" };
    for (std::string_view suffix : suffixes) {
        if (table.size() > suffix.size() && table.substr(table.size() - suffix.size()) == suffix)
            return std::string(table.substr(0, table.size() - suffix.size()));
    }
    return {};
}

} // namespace

SqlChangeTracker::SqlChangeTracker(sqlite3 *db)
    : m_db(db)
{
    if (sqlite3_compileoption_used("ENABLE_PREUPDATE_HOOK")) {
        sqlite3_preupdate_hook(db, &SqlChangeTracker::preUpdateHook, this);
    } else {
        // Without it, changes are known per table only: every change counts as a change of
        // the whole table, so column-tracked observations fetch more often but miss nothing.
        sqlite3_update_hook(db, &SqlChangeTracker::updateHook, this);
    }
    sqlite3_commit_hook(db, &SqlChangeTracker::commitHook, this);
    sqlite3_rollback_hook(db, &SqlChangeTracker::rollbackHook, this);
}

SqlChangeTracker::~SqlChangeTracker()
{
    sqlite3_preupdate_hook(m_db, nullptr, nullptr);
    sqlite3_update_hook(m_db, nullptr, nullptr);
    sqlite3_commit_hook(m_db, nullptr, nullptr);
    sqlite3_rollback_hook(m_db, nullptr, nullptr);
}

void SqlChangeTracker::preUpdateHook(
    void *self, sqlite3 *, int op, const char *, const char *table, long long oldRowId, long long newRowId)
{
    auto *tracker = static_cast<SqlChangeTracker *>(self);
    TableChange &change = tracker->pendingChange(table);
    if (change.wholeTable)
        return;
    if (op != SQLITE_UPDATE || oldRowId != newRowId) {
        change.wholeTable = true;
        change.columns.clear();
        return;
    }
    tracker->recordUpdate(change);
}

SqlChangeTracker::TableChange &SqlChangeTracker::pendingChange(const char *table)
{
    // The hooks run for every changed row; look the table up without building a string
    // each time (SQLite passes the same name pointer for every row of a table).
    // The pointer alone is not trusted (a dropped table's name may be freed and its memory
    // reused); the name kept in the map confirms it.
    for (const Lookup &entry : m_lookup) {
        if (entry.pointer == table && *entry.name == table)
            return *entry.change;
    }
    const std::string_view name(table);
    auto &[key, change] = *m_pending.try_emplace(std::string(name)).first;
    if (const std::string owner = fullTextOwner(name); !owner.empty()) {
        // A shadow table of a full-text table: the whole full-text table changes, and there
        // is nothing to gain from comparing the shadow table's columns.
        m_pending[owner].wholeTable = true;
        m_pending[owner].columns.clear();
        change.wholeTable = true;
        change.columns.clear();
    }
    m_lookup.push_back(Lookup { table, &key, &change });
    return change;
}

void SqlChangeTracker::updateHook(void *self, int, const char *, const char *table, long long)
{
    TableChange &change = static_cast<SqlChangeTracker *>(self)->pendingChange(table);
    change.wholeTable = true;
    change.columns.clear();
}

void SqlChangeTracker::recordUpdate(TableChange &change)
{
    const int count = sqlite3_preupdate_count(m_db);
    if (change.columns.size() < size_t(count))
        change.columns.resize(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        if (change.columns[size_t(i)])
            continue;
        sqlite3_value *before = nullptr;
        sqlite3_value *after = nullptr;
        if (sqlite3_preupdate_old(m_db, i, &before) != SQLITE_OK
            || sqlite3_preupdate_new(m_db, i, &after) != SQLITE_OK || !sameValue(before, after)) {
            change.columns[size_t(i)] = true;
        }
    }
}

void SqlChangeTracker::noteSchemaChange(const char *table)
{
    if (!table)
        return;
    TableChange &change = m_pending[std::string(table)];
    change.wholeTable = true;
    change.columns.clear();
}

void SqlChangeTracker::clearPending()
{
    m_pending.clear();
    m_lookup.clear();
}

void SqlChangeTracker::restorePending(Changes changes)
{
    m_pending = std::move(changes);
    m_lookup.clear();
}

int SqlChangeTracker::commitHook(void *self)
{
    auto *tracker = static_cast<SqlChangeTracker *>(self);
    if (tracker->m_commitsInFlight) {
        tracker->m_commitsInFlight->fetch_add(1);
        ++tracker->m_countedCommits;
    }
    merge(tracker->m_committed, tracker->m_pending);
    tracker->clearPending();
    return 0;
}

void SqlChangeTracker::rollbackHook(void *self)
{
    static_cast<SqlChangeTracker *>(self)->clearPending();
}

void SqlChangeTracker::merge(Changes &into, const Changes &from)
{
    for (const auto &[table, change] : from) {
        TableChange &target = into[table];
        if (target.wholeTable)
            continue;
        if (change.wholeTable) {
            target.wholeTable = true;
            target.columns.clear();
            continue;
        }
        if (target.columns.size() < change.columns.size())
            target.columns.resize(change.columns.size(), false);
        for (size_t i = 0; i < change.columns.size(); ++i)
            target.columns[i] = target.columns[i] || change.columns[i];
    }
}

SqlRegion SqlChangeTracker::takeCommitted(SqlConnection &connection)
{
    SqlRegion region;
    const Changes committed = std::exchange(m_committed, {});
    for (const auto &[table, change] : committed) {
        const QString name = QString::fromStdString(table);
        if (change.wholeTable) {
            region.insertTable(name);
            continue;
        }
        const QStringList names = columnNames(connection, name);
        for (size_t i = 0; i < change.columns.size(); ++i) {
            if (!change.columns[i])
                continue;
            if (i >= size_t(names.size())) {
                // The table changed shape since; be safe and count all of it.
                region.insertTable(name);
                break;
            }
            region.insertColumn(name, names[qsizetype(i)]);
        }
    }
    return region;
}

QStringList SqlChangeTracker::columnNames(SqlConnection &connection, const QString &table)
{
    const int64_t schemaVersion
        = connection.fetchOne<int64_t>(QStringLiteral("PRAGMA schema_version")).value_or(0);
    if (schemaVersion != m_columnNamesSchemaVersion) {
        m_columnNames.clear();
        m_columnNamesSchemaVersion = schemaVersion;
    }
    auto found = m_columnNames.find(table);
    if (found == m_columnNames.end()) {
        QStringList names;
        SqlStatement info = connection.prepare(QStringLiteral("SELECT name FROM pragma_table_xinfo(?)"));
        info.bind(1, table);
        while (info.step())
            names.append(info.text(0));
        found = m_columnNames.insert(table, names);
    }
    return *found;
}

} // namespace tessaly
