#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaly {

class CloudStatementCache;

// A prepared statement of the cloud container's database: prepare, bind by position
// (1-based), step, read columns. Every value reaches SQLite through a bind.
class CloudStatement {
public:
    CloudStatement(sqlite3 *db, const char *sql);
    // A statement the cache prepared once (sql must be a string literal: it is the key), reset
    // for the next use when this one ends.
    CloudStatement(CloudStatementCache &cache, const char *sql);
    ~CloudStatement();
    CloudStatement(const CloudStatement &) = delete;
    CloudStatement &operator=(const CloudStatement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    // The SQLite result code of the last prepare or step.
    int resultCode() const { return m_rc; }

    void bind(int index, const QString &text);
    void bind(int index, int64_t number);
    void bindBlob(int index, const QByteArray &bytes);
    void bindNull(int index);

    // True while a row is available; false at the end or on an error (see resultCode()).
    bool step();
    // Steps to the end; true when the statement finished without an error.
    bool run();

    bool isNull(int column) const;
    int64_t int64(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = 0;
    bool *m_borrowed = nullptr;
};

// The statements a connection runs for every record of a write, prepared once instead of per
// record. Belongs to one connection and is destroyed before that connection is closed.
class CloudStatementCache {
public:
    explicit CloudStatementCache(sqlite3 *db);
    ~CloudStatementCache();
    CloudStatementCache(const CloudStatementCache &) = delete;
    CloudStatementCache &operator=(const CloudStatementCache &) = delete;

    sqlite3 *connection() const { return m_db; }

private:
    friend class CloudStatement;
    struct Entry {
        sqlite3_stmt *stmt = nullptr;
        bool inUse = false;
    };
    sqlite3 *m_db;
    std::unordered_map<const char *, Entry> m_entries;
};

} // namespace tessaly
