#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tessaly {

// A part of the database: whole tables, or some columns of tables. Observations use it twice:
// for what a fetch read, and for what a committed transaction changed; a fetch runs again
// when the two intersect. Names compare without regard to ASCII case, as SQLite's do.
class SqlRegion {
public:
    // Every column of the table, and the insertion or deletion of any of its rows.
    void insertTable(const QString &table);
    void insertColumn(const QString &table, const QString &column);
    void unite(const SqlRegion &other);

    bool isEmpty() const { return m_tables.isEmpty(); }
    bool intersects(const SqlRegion &other) const;

    QStringList tables() const;
    bool containsTable(const QString &table) const;
    // True when the whole table belongs to the region, not only some of its columns.
    bool containsWholeTable(const QString &table) const;
    bool containsColumn(const QString &table, const QString &column) const;

    // The same region with each table reduced to "whole table" (columns forgotten).
    SqlRegion tablesOnly() const;

    friend bool operator==(const SqlRegion &, const SqlRegion &) = default;

private:
    struct Entry {
        bool wholeTable = false;
        QSet<QString> columns;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    QHash<QString, Entry> m_tables;
};

} // namespace tessaly
