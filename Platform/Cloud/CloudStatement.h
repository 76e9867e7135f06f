#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace tessaly {

// A prepared statement of the cloud container's database: prepare, bind by position
// (1-based), step, read columns. Every value reaches SQLite through a bind.
class CloudStatement {
public:
    CloudStatement(sqlite3 *db, const char *sql);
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
};

} // namespace tessaly
