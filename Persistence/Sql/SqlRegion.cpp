/*
 * Set arithmetic on tables and columns, kept in a hash from lower-cased table name to entry. An
 * entry is either a whole table with an empty column set or a list of lower-cased columns, and
 * every method that writes entries keeps to this. Lookups lower-case their arguments the same way.
 */
#include "Persistence/Sql/SqlRegion.h"

namespace tessaly {

void SqlRegion::insertTable(const QString &table)
{
    Entry &entry = m_tables[table.toLower()];
    entry.wholeTable = true;
    entry.columns.clear();
}

void SqlRegion::insertColumn(const QString &table, const QString &column)
{
    Entry &entry = m_tables[table.toLower()];
    // A whole table already covers the column; leaving the set empty keeps equal regions equal
    // under the defaulted operator==.
    if (!entry.wholeTable)
        entry.columns.insert(column.toLower());
}

void SqlRegion::unite(const SqlRegion &other)
{
    for (auto it = other.m_tables.cbegin(); it != other.m_tables.cend(); ++it) {
        // Creates an empty entry when the table is new here, which the code below then fills.
        Entry &entry = m_tables[it.key()];
        if (entry.wholeTable)
            continue;
        if (it->wholeTable) {
            entry.wholeTable = true;
            entry.columns.clear();
        } else {
            entry.columns.unite(it->columns);
        }
    }
}

bool SqlRegion::intersects(const SqlRegion &other) const
{
    // Walks the region with fewer tables and looks each one up in the other.
    const SqlRegion &small = m_tables.size() <= other.m_tables.size() ? *this : other;
    const SqlRegion &large = &small == this ? other : *this;
    for (auto it = small.m_tables.cbegin(); it != small.m_tables.cend(); ++it) {
        const auto found = large.m_tables.constFind(it.key());
        if (found == large.m_tables.cend())
            continue;
        // Columns {a, b} and {c} of one table do not meet, but a whole table meets any entry for
        // that table.
        if (it->wholeTable || found->wholeTable || it->columns.intersects(found->columns))
            return true;
    }
    return false;
}

QStringList SqlRegion::tables() const
{
    QStringList names = m_tables.keys();
    // Hash order is unspecified; sorting makes the result repeatable.
    names.sort();
    return names;
}

bool SqlRegion::containsTable(const QString &table) const
{
    return m_tables.contains(table.toLower());
}

bool SqlRegion::containsWholeTable(const QString &table) const
{
    const auto found = m_tables.constFind(table.toLower());
    return found != m_tables.cend() && found->wholeTable;
}

bool SqlRegion::containsColumn(const QString &table, const QString &column) const
{
    const auto found = m_tables.constFind(table.toLower());
    return found != m_tables.cend() && (found->wholeTable || found->columns.contains(column.toLower()));
}

SqlRegion SqlRegion::tablesOnly() const
{
    SqlRegion result;
    for (auto it = m_tables.cbegin(); it != m_tables.cend(); ++it)
        result.m_tables[it.key()].wholeTable = true;
    return result;
}

} // namespace tessaly
