#pragma once

#include "Platform/Cloud/CloudError.h"

struct sqlite3;

namespace tessaly {

// One write of the container's record store, all or nothing. It takes the write lock at once
// (BEGIN IMMEDIATE), so that reads made inside it see what the write will be based on and a
// second writer waits instead of failing half-way. Called inside a caller's own transaction it
// becomes a savepoint of that one. Rolled back unless commit() succeeded.
class ContainerTransaction {
public:
    explicit ContainerTransaction(sqlite3 *db);
    ~ContainerTransaction();
    ContainerTransaction(const ContainerTransaction &) = delete;
    ContainerTransaction &operator=(const ContainerTransaction &) = delete;

    bool isOpen() const { return m_open; }
    bool commit();

private:
    sqlite3 *m_db = nullptr;
    bool m_open = false;
    bool m_nested = false;
};

// The cloud error for a failed statement or transaction on db: a busy database (another writer
// held the lock past the busy timeout) is zoneBusy with a retry-after, anything else an
// internalError naming what failed.
CloudError containerStorageError(sqlite3 *db, const char *what);

} // namespace tessaly
