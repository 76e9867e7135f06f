/*
 * Opens a write on the connection when constructed and undoes it on destruction unless commit()
 * got through. The autocommit state, read once at construction, picks between a real transaction
 * and a savepoint, and the later statements follow that choice. A failed start is only logged and
 * leaves isOpen() false, so callers check it before writing.
 */
#include "Platform/Cloud/ContainerTransaction.h"

#include "Platform/Cloud/CloudStatement.h"

#include <QLoggingCategory>

#include <sqlite3.h>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcContainerWrite, "halvrn7.tessaly.cloud")

bool run(sqlite3 *db, const char *sql)
{
    CloudStatement statement(db, sql);
    if (statement.run())
        return true;
    qCWarning(lcContainerWrite) << "ContainerTransaction:" << sql << "failed:" << sqlite3_errmsg(db);
    return false;
}

} // namespace

ContainerTransaction::ContainerTransaction(sqlite3 *db)
    : m_db(db)
    , m_nested(sqlite3_get_autocommit(db) == 0)
{
    m_open = run(m_db, m_nested ? "SAVEPOINT container_write" : "BEGIN IMMEDIATE");
}

ContainerTransaction::~ContainerTransaction()
{
    if (!m_open)
        return;
    if (m_nested) {
        // Undoes this part only and leaves the caller's transaction open.
        run(m_db, "ROLLBACK TO container_write");
        // ROLLBACK TO undoes the changes but keeps the savepoint on the stack; the release takes
        // it off.
        run(m_db, "RELEASE container_write");
    } else {
        run(m_db, "ROLLBACK");
    }
}

bool ContainerTransaction::commit()
{
    if (!m_open)
        return false;
    if (!run(m_db, m_nested ? "RELEASE container_write" : "COMMIT"))
        return false; // the destructor rolls back what is left
    m_open = false;
    return true;
}

// Reads the connection's latest error, so call it before another statement, the destructor's
// rollback included, replaces it.
CloudError containerStorageError(sqlite3 *db, const char *what)
{
    const int rc = sqlite3_errcode(db);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        CloudError error = CloudError::make(
            CloudErrorCode::zoneBusy, QStringLiteral("%1: the container is busy").arg(QLatin1String(what)));
        error.retryAfterSeconds = 1.0;
        return error;
    }
    return CloudError::make(CloudErrorCode::internalError,
        QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db))));
}

} // namespace tessaly
