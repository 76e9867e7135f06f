#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

struct sqlite3;

namespace tessaly {

// A failure of SQLite, carried unchanged to the caller.
//
// The database layer reports failures by throwing this type, not by returning Result<T>:
// database work is mostly steps that run inside a transaction the caller opened, and an
// exception unwinds straight back to that transaction, which then rolls back. The pool's
// asynchronous reads and writes rethrow it in the awaiting coroutine.
class SqlError : public std::exception {
public:
    SqlError(int extendedCode, QString message, QString sql = {});

    // Builds the error from the connection's last failure (its extended code and message).
    static SqlError fromConnection(sqlite3 *db, int resultCode, const QString &sql = {});

    // The primary result code (SQLITE_CONSTRAINT = 19, ...), i.e. the low byte of the extended one.
    int code() const { return m_extendedCode & 0xff; }
    // The extended result code (SQLITE_CONSTRAINT_UNIQUE = 2067, ...).
    int extendedCode() const { return m_extendedCode; }
    const QString &message() const { return m_message; }
    // The statement that failed, when there was one.
    const QString &sql() const { return m_sql; }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_extendedCode;
    QString m_message;
    QString m_sql;
    QByteArray m_what;
};

} // namespace tessaly
